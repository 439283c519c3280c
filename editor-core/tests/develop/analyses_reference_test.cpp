// The decode analyses' parallel selections against their plain serial forms, bit for bit, on planes with many
// equal values, clipped (NaN) and infinite pixels, and sizes that leave partial blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "develop/capture.h"

namespace {

uint32_t bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// The block noise as one serial pass: every sample in one list, nth_element for the rank and a walk in sample
// order for the ties.
float block_noise_reference(const std::vector<float>& l, uint64_t width, uint64_t height) {
  if (width < 4 || height < 4) return 0.004f;
  struct BlockSample {
    float roughness, residual;
  };
  std::vector<BlockSample> all;
  const uint64_t rows = (height - 4 + 2) / 3, cols = (width - 4 + 2) / 3;
  for (uint64_t y = 2; y < 2 + 3 * rows && y + 1 < height; y += 3)
    for (uint64_t x = 2; x < 2 + 3 * cols && x + 1 < width; x += 3) {
      auto L = [&](uint64_t xx, uint64_t yy) { return l[yy * width + xx]; };
      const float ctr = L(x, y);
      if (!(ctr >= 0.01f && ctr < 0.7f)) continue;
      float sum = 0.0f;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum += L(x + dx, y + dy);
      if (std::isnan(sum)) continue;
      const float k = std::sqrt(0.18f / ctr);
      const float mean = sum / 9.0f;
      all.push_back({k * (std::fabs(L(x, y + 1) - L(x, y - 1)) + std::fabs(L(x + 1, y) - L(x - 1, y))),
                     1.0606601f * k * std::fabs(ctr - mean)});
    }
  const size_t n = all.size();
  if (n < 100) return 0.004f;
  const size_t count = n / 5;
  std::vector<float> r(n);
  for (size_t i = 0; i < n; ++i) r[i] = all[i].roughness;
  std::nth_element(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(count - 1), r.end());
  const float edge = r[count - 1];
  size_t below = 0;
  for (const BlockSample& b : all) below += b.roughness < edge;
  size_t ties = count - below;
  std::vector<float> res;
  for (const BlockSample& b : all) {
    if (b.roughness < edge) {
      res.push_back(b.residual);
    } else if (b.roughness == edge && ties > 0) {
      res.push_back(b.residual);
      --ties;
    }
  }
  std::nth_element(res.begin(), res.begin() + static_cast<std::ptrdiff_t>(n / 10), res.end());
  return std::fmax(1.4826f * res[n / 10], 0.00001f);
}

}  // namespace

TEST(AnalysesReference, BlockNoiseMatchesTheSerialSelection) {
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    uint64_t w, h;
    int kind;  // 0 smooth noise, 1 few levels (many equal roughnesses), 2 constant, 3 clipped and infinite pixels
  } cases[] = {{4, 4, 0},     {37, 41, 1},   {64, 64, 2},   {101, 67, 0},  {250, 199, 1},
               {640, 481, 0}, {512, 512, 3}, {1003, 997, 1}, {998, 1001, 3}, {2048, 1536, 0}};
  std::mt19937 rng(11);
  for (const Case& c : cases) {
    std::vector<float> l(c.w * c.h);
    for (uint64_t y = 0; y < c.h; ++y)
      for (uint64_t x = 0; x < c.w; ++x) {
        const float base = 0.05f + 0.5f * static_cast<float>(x + y) / static_cast<float>(c.w + c.h);
        const float noise = static_cast<float>(rng() % 2001) / 2000.0f - 0.5f;
        float v = c.kind == 0   ? base + 0.02f * noise
                  : c.kind == 1 ? 0.1f + 0.05f * static_cast<float>(rng() % 3)
                  : c.kind == 2 ? 0.25f
                                : base + 0.01f * noise;
        if (c.kind == 3) {
          const uint32_t r = rng() % 50;
          if (r == 0) v = nan;
          if (r == 1) v = -inf;  // two below one another make a NaN roughness
          if (r == 2) v = inf;
          if (r == 3) v = 0.0f;
        }
        l[y * c.w + x] = v;
      }
    EXPECT_EQ(bits(capture::block_noise(l, c.w, c.h)), bits(block_noise_reference(l, c.w, c.h)))
        << c.w << "x" << c.h << " kind " << c.kind;
  }
}
