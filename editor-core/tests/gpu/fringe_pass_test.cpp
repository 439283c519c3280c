// The fringes step on the GPU against the CPU filter Remove Color Fringes on the same pixels: correction at full
// size and in a preview, the view of what is found, and nothing changed when both amounts are 0.
#include <algorithm>
#include <cmath>
#include <vector>

#include "color/gamut.h"
#include "filters/defringe.h"
#include "gpu/fringe_pass.h"
#include "gpu_test_util.h"

namespace {

using gpu::GpuTexture;
using gpu::TextureFormat;

// The cases show the rule: reach times scale, rounded to whole pixels and held between 1 and 12.
// So 30 at 1 stops at 12, 3 at 0.5 is 1.5 and gives 2, and a negative or NaN reach falls back to
// 1.
TEST(Fringes, RadiusFromReachAndScale) {
  const struct {
    float reach, scale;
    uint32_t r;
  } cases[] = {{0, 1, 1}, {-3, 1, 1}, {30, 1, 12}, {2, 0.25f, 1}, {3, 0.5f, 2}, {4, 1, 4}, {NAN, 1, 1}};
  for (auto c : cases) {
    EXPECT_EQ(gpu::fringe_radius(c.reach, c.scale), c.r) << c.reach << " at " << c.scale;
    // NaN is checked only against the expected 1, not against the CPU function.
    if (!std::isnan(c.reach)) {
      EXPECT_EQ(gpu::fringe_radius(c.reach, c.scale), defringe_radius(c.reach, c.scale));
    }
  }
}

// A dark-on-bright edge with purple and green fringes along it, and a purple patch on a flat area.
std::vector<float> scene(int w, int h) {
  std::vector<float> v;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float r, g, b;
      if (x < w / 2) r = g = b = 0.03f;
      else r = g = b = 0.8f;
      // The fringe is three columns wide around the edge, x = 19 to 21 at w = 40, purple in the
      // upper half and green in the lower.
      if (std::abs(x - w / 2) <= 1 && y < h / 2) {
        r = 0.35f, g = 0.08f, b = 0.55f;  // purple
      } else if (std::abs(x - w / 2) <= 1) {
        r = 0.12f, g = 0.45f, b = 0.1f;  // green
      }
      if (x < 14 && y < 14) r = 0.3f, g = 0.1f, b = 0.5f;  // purple, but nothing contrasts near its middle
      // Alpha is the same 0.5 everywhere, so a test can tell that it came through untouched.
      v.insert(v.end(), {r, g, b, 0.5f});
    }
  return v;
}

TEST(Fringes, MatchesTheCpuFilter) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 40, h = 28;
  const auto src = scene(w, h);
  const auto& ok = color::oklab_space_data(Space::ProPhoto);
  struct Case {
    const char* what;
    float purple, green, reach, scale;
    bool view;
  } cases[] = {{"full size", 80, 60, 3, 1, false},
               {"a preview", 100, 100, 4, 0.5f, false},
               {"the view of what is found", 0, 0, 2, 1, true},
               {"both amounts 0", 0, 0, 4, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Hue and range keep their defaults and are copied across below, so both filters work from the
    // same settings.
    Defringe d;
    d.purple.amount = c.purple;
    d.green.amount = c.green;
    d.reach = c.reach;
    d.view = c.view;
    gpu::FringeSettings s;
    s.purple = {d.purple.amount, d.purple.hue, d.purple.range};
    s.green = {d.green.amount, d.green.hue, d.green.range};
    s.reach = d.reach;
    s.view = d.view;
    gpu::TexturePool pool(ctx, w, h);
    GpuTexture in = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, src);
    // Opened before anything is recorded, so errors from recording and from the submission are
    // both caught by the pop below.
    gpu::ErrorScopes scopes(*ctx);
    gpu::KernelBatch batch(ctx, 0);
    GpuTexture out = gpu::record_fringes(batch, pool, in, s, c.scale, ok.rgb_to_lms, ok.lms_to_rgb);
    batch.submit();
    auto got = gputest::read_float_texture(*ctx, out);
    EXPECT_FALSE(scopes.pop_and_log());
    // The pass takes its input over; the caller's handle is no longer valid after recording.
    EXPECT_FALSE(in.valid());

    std::vector<float> rgb;
    // The CPU filter takes three floats per pixel without alpha, hence i * 3 for its values and i
    // * 4 for the GPU's below.
    for (int i = 0; i < w * h; ++i) rgb.insert(rgb.end(), {src[i * 4], src[i * 4 + 1], src[i * 4 + 2]});
    defringe_linear_rgb(rgb, w, h, Space::ProPhoto, c.scale, d);
    ASSERT_EQ(got.size(), src.size());
    float worst = 0;
    int changed = 0;
    for (int i = 0; i < w * h; ++i) {
      // The error is relative, with a floor of 0.05 on the divisor so that dark values don't
      // inflate it: 0.8 may be off by 0.0008, 0.03 by 0.00005.
      for (int k = 0; k < 3; ++k)
        worst = std::max(worst, std::fabs(got[i * 4 + k] - rgb[i * 3 + k]) / std::max(0.05f, rgb[i * 3 + k]));
      EXPECT_EQ(got[i * 4 + 3], 0.5f);
      changed += got[i * 4] != src[i * 4] || got[i * 4 + 2] != src[i * 4 + 2];
    }
    EXPECT_LE(worst, 1e-3f);
    // With nothing to correct the output must equal the input bit for bit; otherwise more than 10
    // pixels must differ in red or blue, so that a pass doing nothing can't succeed.
    if (c.purple == 0 && c.green == 0 && !c.view) EXPECT_EQ(got, src);
    else EXPECT_GT(changed, 10);
    // The purple patch on the flat area is no fringe.
    if (!c.view) {
      // Blue at pixel (2, 2), well inside the 14 by 14 patch and away from its borders, must be
      // exactly the input.
      EXPECT_EQ(got[(2 * w + 2) * 4 + 2], src[(2 * w + 2) * 4 + 2]);
    }
  }
}

}  // namespace

namespace {

// A band of a larger frame, developed with a margin, gives the whole frame's pixels inside it.
TEST(Fringes, BandEqualsTheWholeFrameInside) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // The band is rows 13 to 76. With 24 rows dropped at each end, rows 37 to 52 are compared, which
  // cross the middle scene's change from purple to green at row 45.
  const int w = 40, h = 90, y0 = 13, y1 = 77, margin = 24;
  std::vector<float> src;
  for (int band = 0; band < 3; ++band) {
    auto part = scene(w, 30);
    src.insert(src.end(), part.begin(), part.end());
  }
  const auto& ok = color::oklab_space_data(Space::ProPhoto);
  gpu::FringeSettings s;
  s.purple.amount = 90;
  s.green.amount = 70;
  s.reach = 3;
  auto develop = [&](int first, int rows) {
    gpu::TexturePool pool(ctx, w, rows);
    // Tells the pool where its rows lie in the full frame; the whole-frame run passes 0 as its
    // first row.
    pool.set_frame(w, h, 0, first);
    std::vector<float> part(src.begin() + size_t(first) * w * 4, src.begin() + size_t(first + rows) * w * 4);
    GpuTexture in = gputest::make_float_texture(*ctx, w, rows, TextureFormat::Rgba32Float, part);
    gpu::ErrorScopes scopes(*ctx);
    gpu::KernelBatch batch(ctx, 0);
    GpuTexture out = gpu::record_fringes(batch, pool, in, s, 1.0f, ok.rgb_to_lms, ok.lms_to_rgb);
    batch.submit();
    auto got = gputest::read_float_texture(*ctx, out);
    EXPECT_FALSE(scopes.pop_and_log());
    return got;
  };
  const auto whole = develop(0, h);
  const auto band = develop(y0, y1 - y0);
  float worst = 0;
  int moved = 0;
  for (int y = y0 + margin; y < y1 - margin; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) {
        // Indexes the whole frame; the band's own rows start at y0, so y0 is taken off for its
        // index.
        const size_t i = (size_t(y) * w + x) * 4 + c;
        worst = std::max(worst, std::fabs(whole[i] - band[(size_t(y - y0) * w + x) * 4 + c]));
        moved += whole[i] != src[i];
      }
  EXPECT_LE(worst, 1e-5f);
  // Guards against an empty success: the compared rows must hold values that the pass really
  // changed.
  EXPECT_GT(moved, 10);
}

}  // namespace
