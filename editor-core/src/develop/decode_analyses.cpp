#include "develop/decode_analyses.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <limits>

#include "base/huge_pages.h"
#include "base/numeric.h"
#include "develop/ca.h"
#include "develop/capture.h"
#include "develop/denoise.h"
#include "platform/threads.h"
#include "raster/pool.h"

namespace {
float ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - t).count();
}
}  // namespace

uint64_t ca_reduction(uint64_t width, uint64_t height) {
  const float f = std::ceil(std::sqrt(static_cast<float>(width * height) / 2.6e7f));
  return std::max<uint64_t>(1, static_cast<uint64_t>(f));
}

CaFit ca_estimate(std::span<const std::array<float, 3>> px, uint64_t w, uint64_t h, const std::array<float, 3>& ca_white,
                  bool skip_ca, float step) {
  if (skip_ca || w < 64 || h < 64 || px.size() < w * h) return CaFit{};
  const uint64_t f = ca_reduction(w, h);
  if (f == 1) return ca::measure(px.first(w * h), w, h, ca_white, step);
  auto reduced = ca::reduce(px, w, h, f, ca_white);
  return ca::measure(reduced, w / f, h / f, ca_white);
}

// Pixels above which the noise measure waits for the aberration estimate (see below).
constexpr uint64_t CHAIN_ABOVE = 48'000'000;

DecodeAnalyses decode_analyses(std::span<const std::array<float, 3>> px, uint64_t w, uint64_t h,
                               const std::array<float, 3>& white, const std::optional<camcolor::Transform>& transform,
                               const std::array<float, 3>& ca_white, bool skip_ca, float step) {
  DecodeAnalyses r;
  // Blur and noise each on a thread of its own beside the aberration estimate: all three only read the pixels,
  // no result depends on which thread runs it, and each leaves the shared pool idle in its serial stretches
  // (which the others fill), so the step takes about the longest of the three rather than blur plus noise.
  // A large photo's noise follows the aberration estimate on this thread instead: the branches' planes and
  // sample lists held at once are what its decode peaks at (at 100 MP about 0.15 GB for blur, 0.4 GB for noise
  // and 0.5 GB for the aberration estimate, over the pixels' own 1.2 GB), and in turn the two largest never
  // meet: about 0.3 GB less at the peak, in much the same time on three cores.
  const bool chained = w * h > CHAIN_ABOVE;
  r.noise_after_ca = chained;
  std::exception_ptr blur_failure, noise_failure;
  const auto noise = [&] {
    try {
      const auto t = std::chrono::steady_clock::now();
      r.noise = denoise::measure(px, w, h, white, transform);
      r.noise_ms = ms_since(t);
    } catch (...) {
      noise_failure = std::current_exception();
    }
  };
  platform::NamedThread b("decode blur", [&] {
    try {
      const auto t = std::chrono::steady_clock::now();
      r.blur = capture::measure(px, w, h, white);
      r.blur_ms = ms_since(t);
    } catch (...) {
      blur_failure = std::current_exception();
    }
  });
  platform::NamedThread n;
  if (!chained) n = platform::NamedThread("decode noise", noise);
  std::exception_ptr own;
  try {
    const auto t = std::chrono::steady_clock::now();
    r.ca = ca_estimate(px, w, h, ca_white, skip_ca, step);
    r.ca_ms = ms_since(t);
  } catch (...) {
    own = std::current_exception();
  }
  if (chained) noise();
  b.join();
  if (n.joinable()) n.join();
  if (own) std::rethrow_exception(own);
  if (blur_failure) std::rethrow_exception(blur_failure);
  if (noise_failure) std::rethrow_exception(noise_failure);
  return r;
}

void scale_pixels(std::span<std::array<float, 3>> px, float factor) {
  pool::parallel_for_chunks(px.size(), 16384, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i)
      for (float& v : px[i]) v *= factor;
  });
}

void apply_matrix(std::span<std::array<float, 3>> px, const color::Mat3& m) {
  pool::parallel_for_chunks(px.size(), 16384, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) px[i] = color::mul(m, px[i]);
  });
}

namespace {

uint16_t to16(float v, float scale) {
  // Nearest, halves away from zero, limited to 0..65535: sat_u16(std::round(q)) without round's library call,
  // which kept the packing loops scalar. Below 65534.5 the fraction q - trunc(q) is exact.
  const float q = v / scale;
  if (!(q >= 0.5f)) return 0;  // NaN, negatives and what rounds to 0
  if (q >= 65534.5f) return 65535;
  const int t = static_cast<int>(q);
  return static_cast<uint16_t>(t + (q - static_cast<float>(t) >= 0.5f ? 1 : 0));
}

}  // namespace

float packing_max(std::span<const std::array<float, 3>> px) {
  const size_t chunks = (px.size() + 16383) / 16384;
  std::vector<float> maxima(chunks, 0.0f);
  pool::parallel_for(chunks, [&](size_t k) {
    const float* v = px.data()->data() + k * 16384 * 3;
    const size_t n = 3 * (std::min(px.size(), (k + 1) * 16384) - k * 16384);
    // Branch-free, so that the loop runs many samples a step: a NaN never wins the compare.
    float mx = 0.0f;
    bool bad = false;
    for (size_t i = 0; i < n; ++i) {
      bad |= !(v[i] >= 0.0f) | (v[i] == std::numeric_limits<float>::infinity());
      mx = v[i] > mx ? v[i] : mx;
    }
    maxima[k] = bad ? std::numeric_limits<float>::infinity() : mx;
  });
  float mx = 0.0f;
  for (float m : maxima) mx = std::fmax(mx, m);
  return mx;
}

void to_u16(std::span<const std::array<float, 3>> px, float scale, std::span<std::array<uint16_t, 3>> out) {
  pool::parallel_for_chunks(px.size(), 16384, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i)
      for (int c = 0; c < 3; ++c) out[i][c] = to16(px[i][c], scale);
  });
}

void to_u16_giving_back(std::span<std::array<float, 3>> px, float scale, std::span<std::array<uint16_t, 3>> out) {
  pool::parallel_for_chunks(px.size(), 16384, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i)
      for (int c = 0; c < 3; ++c) out[i][c] = to16(px[i][c], scale);
    huge_pages::discard(px.data() + b, (e - b) * sizeof(px[0]));
  });
}
