/*
 * Compares the block-wise matting solve with a guided filter computed directly in doubles, then
 * checks properties that follow from the filter's formula. Most inputs come from a seeded soft
 * disc whose guide and coverage share an edge, and each test supplies its own band. The band
 * decides which blocks are solved; the others must hand back p unchanged. Further tests cover
 * degenerate windows, overshoot, agreement between thread counts and the refusal of short buffers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "filters/boxmean.h"
#include "selection/matting_fixture.h"
#include "selection/matting_solve.h"

namespace {

// Both planes are row-major with w * h entries. The band is not part of this, since tests run the
// same input under different bands.
struct Input {
  size_t w, h;
  std::vector<RgbF32> guide;
  std::vector<float> p;
};

// A soft disc of coverage over a guide with a colour edge along the same circle and some texture.
Input disc_input(size_t w, size_t h, uint32_t seed) {
  Input in{w, h, std::vector<RgbF32>(w * h), std::vector<float>(w * h)};
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> noise(-0.03f, 0.03f);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      float dx = float(x) - float(w) * 0.45f, dy = float(y) - float(h) * 0.5f;
      // Signed distance to the circle, negative inside. For 100 x 70 the centre is (45, 35) and
      // the radius 21, so the edge reaches just past column 64 into the second block column.
      float d = std::sqrt(dx * dx + dy * dy) - float(std::min(w, h)) * 0.3f;
      // The guide changes over 3 pixels and the coverage below over 6, so the coverage is the
      // blurrier of the two. One pixel outside the circle, at d = 1, they are about 0.17 and 0.33.
      float inside = std::clamp(0.5f - d / 3.0f, 0.0f, 1.0f);
      in.p[y * w + x] = std::clamp(0.5f - d / 6.0f, 0.0f, 1.0f);
      in.guide[y * w + x] = {0.2f + 0.6f * inside + noise(rng), 0.7f - 0.4f * inside + noise(rng), 0.3f + noise(rng)};
    }
  return in;
}

// The guided filter over the whole image in doubles, straight from its definition.
std::vector<double> reference_filter(const Input& in, size_t r) {
  const size_t w = in.w, h = in.h, n = w * h;
  auto boxd = [&](const std::vector<double>& v) {
    std::vector<double> out(n);
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) {
        double s = 0;
        size_t c = 0;
        // The window is clipped to the image and the sum divided by the pixels really visited:
        // with r = 3 a corner averages 4 x 4 = 16 values. Testing y >= r first keeps the unsigned
        // subtraction from wrapping.
        for (size_t yy = y >= r ? y - r : 0; yy <= std::min(h - 1, y + r); ++yy)
          for (size_t xx = x >= r ? x - r : 0; xx <= std::min(w - 1, x + r); ++xx) s += v[yy * w + xx], ++c;
        out[y * w + x] = s / double(c);
      }
    return out;
  };
  std::vector<double> I[3], P(n);
  for (auto& c : I) c.resize(n);
  for (size_t i = 0; i < n; ++i) {
    I[0][i] = in.guide[i].r, I[1][i] = in.guide[i].g, I[2][i] = in.guide[i].b, P[i] = in.p[i];
  }
  // Gives the window mean of a product; subtracting the product of the two means later turns it
  // into a covariance.
  auto prod = [&](const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> o(n);
    for (size_t i = 0; i < n; ++i) o[i] = a[i] * b[i];
    return boxd(o);
  };
  std::vector<double> m[3] = {boxd(I[0]), boxd(I[1]), boxd(I[2])}, mp = boxd(P);
  std::vector<double> mip[3] = {prod(I[0], P), prod(I[1], P), prod(I[2], P)};
  std::vector<double> mii[3][3];
  for (int a = 0; a < 3; ++a)
    for (int b = a; b < 3; ++b) mii[a][b] = prod(I[a], I[b]);
  std::vector<double> A[3], Bc(n);
  for (auto& c : A) c.resize(n);
  for (size_t i = 0; i < n; ++i) {
    double S[3][3], c[3];
    for (int a = 0; a < 3; ++a) {
      c[a] = mip[a][i] - m[a][i] * mp[i];
      // Only the upper triangle of mii is filled, so each entry is mirrored here. The 1e-4 on the
      // diagonal keeps the matrix invertible where the guide is constant and its covariance is
      // zero.
      for (int b = a; b < 3; ++b) S[a][b] = S[b][a] = mii[a][b][i] - m[a][i] * m[b][i] + (a == b ? 1e-4 : 0.0);
    }
    // Cramer's rule.
    auto det = [](double M[3][3]) {
      return M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) - M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
             M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
    };
    double D = det(S);
    for (int k = 0; k < 3; ++k) {
      double T[3][3];
      for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) T[a][b] = b == k ? c[a] : S[a][b];
      // T is S with column k replaced by the covariances with p, so the ratio of determinants is
      // the weight of colour channel k.
      A[k][i] = det(T) / D;
    }
    Bc[i] = mp[i] - (A[0][i] * m[0][i] + A[1][i] * m[1][i] + A[2][i] * m[2][i]);
  }
  // A pixel lies in the windows of all its neighbours within r, so their fits are averaged before
  // use. The result at one pixel therefore depends on input up to 2r away, which a block-wise
  // solve has to cover with its margins.
  std::vector<double> ma[3] = {boxd(A[0]), boxd(A[1]), boxd(A[2])}, mb = boxd(Bc), q(n);
  for (size_t i = 0; i < n; ++i) q[i] = ma[0][i] * I[0][i] + ma[1][i] * I[1][i] + ma[2][i] * I[2][i] + mb[i];
  return q;
}

TEST(MattingSolve, FullBandIsTheGuidedFilterOfTheWholeInput) {
  // 100 x 70: blocks of 64 x 64, 36 x 64, 64 x 6 and 36 x 6, margins clipped at the edges.
  const Input in = disc_input(100, 70, 1);
  std::vector<uint8_t> band(in.w * in.h, 1);
  for (size_t r : {1u, 3u}) {
    SCOPED_TRACE(r);
    auto q = matting_solve(in.guide, in.p, band, in.w, in.h, r);
    ASSERT_TRUE(q.ok());
    std::vector<double> want = reference_filter(in, r);
    double worst = 0;
    for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::fabs((*q)[i] - want[i]));
    EXPECT_LT(worst, 2e-3);
  }
}

TEST(MattingSolve, OnlyBandBlocksChangeAndBlocksDoNotDependOnEachOther) {
  const Input in = disc_input(100, 70, 2);
  std::vector<uint8_t> none(in.w * in.h, 0);
  auto same = matting_solve(in.guide, in.p, none, in.w, in.h, 2);
  ASSERT_TRUE(same.ok());
  EXPECT_TRUE(std::equal(same->begin(), same->end(), in.p.begin(), in.p.end()));

  // One band pixel in the block (1, 0): all its 36 x 64 pixels take q, all others keep p.
  std::vector<uint8_t> one(in.w * in.h, 0);
  // Column 80 and row 10 fall in the block spanning columns 64 to 99 and rows 0 to 63.
  one[10 * in.w + 80] = 1;
  auto q1 = matting_solve(in.guide, in.p, one, in.w, in.h, 2);
  std::vector<uint8_t> all(in.w * in.h, 1);
  auto qa = matting_solve(in.guide, in.p, all, in.w, in.h, 2);
  ASSERT_TRUE(q1.ok() && qa.ok());
  size_t changed_outside = 0;
  double worst_inside = 0;
  for (size_t y = 0; y < in.h; ++y)
    for (size_t x = 0; x < in.w; ++x) {
      const size_t i = y * in.w + x;
      // Inside the block the result must match the run where every block was solved, so it cannot
      // depend on whether neighbours were. Outside, p must come back exactly, hence the comparison
      // without a tolerance.
      if (x >= 64 && y < 64)
        worst_inside = std::max(worst_inside, double(std::fabs((*q1)[i] - (*qa)[i])));
      else
        changed_outside += (*q1)[i] != in.p[i];
    }
  EXPECT_EQ(changed_outside, 0u);
  EXPECT_LT(worst_inside, 1e-5);
  // The disc's edge runs through this block, so q really differs from p there.
  size_t differs = 0;
  for (size_t y = 0; y < 64; ++y)
    for (size_t x = 64; x < in.w; ++x) differs += std::fabs((*q1)[y * in.w + x] - in.p[y * in.w + x]) > 1e-3f;
  EXPECT_GT(differs, 10u);
}

TEST(MattingSolve, LimitCases) {
  Input in = disc_input(70, 66, 3);
  std::vector<uint8_t> all(in.w * in.h, 1);
  // r = 0: one-pixel windows, a = 0 and q = p up to rounding.
  auto q0 = matting_solve(in.guide, in.p, all, in.w, in.h, 0);
  ASSERT_TRUE(q0.ok());
  for (size_t i = 0; i < in.p.size(); ++i) ASSERT_NEAR((*q0)[i], in.p[i], 1e-4f);
  // A constant guide: q is the box mean of the box mean of p.
  Input flat = in;
  // Without colour variation the covariance with p is zero, so a = 0 and b is the window mean of
  // p; averaging b over the windows applies the box mean a second time.
  for (auto& c : flat.guide) c = {0.3f, 0.6f, 0.1f};
  auto qf = matting_solve(flat.guide, flat.p, all, in.w, in.h, 2);
  std::vector<float> twice = box_mean_f32(box_mean_f32(flat.p, in.w, in.h, 2), in.w, in.h, 2);
  for (size_t i = 0; i < twice.size(); ++i) ASSERT_NEAR((*qf)[i], twice[i], 1e-4f);
  // p constant 1: q is 1 everywhere.
  std::vector<float> ones(in.w * in.h, 1.0f);
  // A constant p has no covariance with the guide, so a = 0 and b = 1 whatever the colours are.
  auto q1 = matting_solve(in.guide, ones, all, in.w, in.h, 3);
  for (float v : *q1) ASSERT_NEAR(v, 1.0f, 1e-3f);
}

TEST(MattingSolve, OvershootIsNotClampedAndThreadsAgree) {
  // A colour ramp under a coverage step: each window's linear fit runs past 0 and 1 at its ends.
  const size_t w = 130, h = 90;
  Input in{w, h, std::vector<RgbF32>(w * h), std::vector<float>(w * h)};
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      in.guide[y * w + x] = {float(x) / float(w), 0.5f, 0.5f};
      // Take the 9-wide window centred on column 64: p has mean 4/9, and with the reference's 1e-4
      // term the fit falls by about 0.13 per column. Four columns to the right it reaches 0.44 -
      // 0.53, about -0.09.
      in.p[y * w + x] = x < 64 ? 1.0f : 0.0f;
    }
  std::vector<uint8_t> band(w * h, 1);
  auto many = matting_solve(in.guide, in.p, band, w, h, 4);
  // The result is unwrapped inside the lambda because the helper default-constructs a value of the
  // returned type before filling it; here that is a plain vector.
  auto one = matting_fixture::on_one_thread([&] { return *matting_solve(in.guide, in.p, band, w, h, 4); });
  ASSERT_TRUE(many.ok());
  float lo = 1, hi = 0;
  for (float v : *many) lo = std::min(lo, v), hi = std::max(hi, v);
  EXPECT_TRUE(lo < 0.0f || hi > 1.0f) << lo << " " << hi;
  ASSERT_EQ(one.size(), many->size());
  EXPECT_EQ(std::memcmp(one.data(), many->data(), one.size() * sizeof(float)), 0);
}

TEST(MattingSolve, ShortBuffersAreRefused) {
  const Input in = disc_input(20, 10, 4);
  std::vector<uint8_t> band(200, 1);
  // The size needed is 20 * 10 = 200 entries. Each call shortens one buffer alone, the first by a
  // single byte, and the last call shows that full buffers are accepted.
  EXPECT_FALSE(matting_solve(in.guide, in.p, std::vector<uint8_t>(199, 1), 20, 10, 1).ok());
  EXPECT_FALSE(matting_solve(std::vector<RgbF32>(150), in.p, band, 20, 10, 1).ok());
  EXPECT_FALSE(matting_solve(in.guide, std::vector<float>(3), band, 20, 10, 1).ok());
  EXPECT_TRUE(matting_solve(in.guide, in.p, band, 20, 10, 1).ok());
}

}  // namespace
