// The vectorscope's measurement against a plain count, and the moods: applying one, the current look, the
// previews' sizes and their 17-point grading against a pixel-by-pixel twin.
#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "adjust/moods.h"
#include "adjust/vectorscope.h"

namespace {

// One opaque colour over the whole picture, four bytes a pixel, row after row without padding.
std::vector<uint8_t> image(uint64_t w, uint64_t h, std::array<uint8_t, 3> rgb) {
  std::vector<uint8_t> out(w * h * 4);
  for (size_t i = 0; i < w * h; ++i) {
    out[4 * i] = rgb[0];
    out[4 * i + 1] = rgb[1];
    out[4 * i + 2] = rgb[2];
    out[4 * i + 3] = 255;
  }
  return out;
}

// The shown bins: (x, y) -> RGBA.
std::map<std::pair<int, int>, std::array<int, 4>> shown(const std::vector<uint8_t>& scope) {
  std::map<std::pair<int, int>, std::array<int, 4>> out;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 160; ++x) {
      const uint8_t* p = &scope[(y * 160 + x) * 4];
      // Alpha decides whether a bin is shown, not its colour: the bin of black pixels is 0, 0, 0
      // with alpha 255 and must be kept.
      if (p[3]) out[{x, y}] = {p[0], p[1], p[2], p[3]};
    }
  return out;
}

}  // namespace

TEST(Vectorscope, MeasureSizes) {
  // 6000 x 4000 shrinks by 25. A small picture is not enlarged, and a very flat one keeps at least
  // one row, although 3 * 240 / 10000 is only 0.07.
  EXPECT_EQ(scope_measure_size(6000, 4000), (std::pair<uint64_t, uint64_t>{240, 160}));
  EXPECT_EQ(scope_measure_size(100, 50), (std::pair<uint64_t, uint64_t>{100, 50}));
  EXPECT_EQ(scope_measure_size(10000, 3), (std::pair<uint64_t, uint64_t>{240, 1}));
}

TEST(Vectorscope, GreyBlackAndALoneColour) {
  // The number beside each colour is the expected red, green and blue of its bin. Alpha is 255 in
  // both cases, since a lone bin is also the fullest.
  for (const auto& [rgb, want] : std::vector<std::pair<std::array<uint8_t, 3>, int>>{{{128, 128, 128}, 255},
                                                                                     {{0, 0, 0}, 0}}) {
    const auto bins = shown(measure_vectorscope(image(20, 10, rgb).data(), 20, 10));
    ASSERT_EQ(bins.size(), 1u);
    const auto& [at, px] = *bins.begin();
    // a and b of a grey come out about 1e-8 either side of 0: the centre bin or its neighbour.
    EXPECT_TRUE(at.first == 79 || at.first == 80) << at.first;
    EXPECT_TRUE(at.second == 79 || at.second == 80) << at.second;
    EXPECT_EQ(px, (std::array<int, 4>{want, want, want, 255}));
  }
  // One saturated orange among 9,999 greys: alpha trunc(255 * max(ln 2 / ln(1 + 9999), 0.15)) = 38.
  std::vector<uint8_t> img = image(100, 100, {128, 128, 128});
  img[0] = 230, img[1] = 120, img[2] = 40;
  const auto bins = shown(measure_vectorscope(img.data(), 100, 100));
  ASSERT_EQ(bins.size(), 2u);
  // Stays -1 if both bins come out at full alpha, so the check below then fails too.
  int lone_alpha = -1;
  for (const auto& [at, px] : bins)
    if (px[3] != 255) lone_alpha = px[3];
  EXPECT_EQ(lone_alpha, 38);
  // Pure blue lies beyond chroma 0.25: nothing is shown.
  EXPECT_TRUE(shown(measure_vectorscope(image(4, 4, {0, 0, 255}).data(), 4, 4)).empty());
}

TEST(Vectorscope, AgreesWithAPlainCount) {
  // A fixed seed gives the same picture on each run.
  std::mt19937 rng(7);
  const uint64_t w = 240, h = 160;
  std::vector<uint8_t> img(w * h * 4);
  // Values from 96 to 159 stay near grey, so many pixels share a bin and the counts vary. The
  // alpha bytes are random as well, and the plain count ignores them.
  for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>(96 + rng() % 64);
  std::map<std::pair<int, int>, int> count;
  for (size_t i = 0; i < w * h; ++i) {
    const ScopeBin b = scope_bin(img[4 * i], img[4 * i + 1], img[4 * i + 2]);
    if (b.inside()) ++count[{b.x, b.y}];
  }
  // Starting at 1 keeps the divisor log1p(n_max) above zero even if no pixel was inside.
  int n_max = 1;
  for (const auto& [at, n] : count) n_max = std::max(n_max, n);
  const auto bins = shown(measure_vectorscope(img.data(), w, h));
  ASSERT_EQ(bins.size(), count.size());
  for (const auto& [at, n] : count) {
    // With 3 pixels in a bin and 50 in the fullest, ln 4 / ln 51 = 0.353, times 255 is 89.9, cut
    // to 89. Rounding instead of cutting would differ from the measurement.
    const int alpha = static_cast<int>(255.0 * std::min(1.0, std::max(std::log1p(double(n)) / std::log1p(double(n_max)), 0.15)));
    ASSERT_TRUE(bins.count(at));
    EXPECT_EQ(bins.at(at)[3], alpha);
  }
}

TEST(Moods, ApplyKeepsTheNodesOwnFields) {
  const auto& moods = grade::mood_presets();
  ASSERT_EQ(moods.size(), 12u);
  // current_mood answers with a position in this list, so this 7 and the one expected below belong
  // together.
  const Grade& noir = moods[7].grade;
  Grade node;
  node.lut = {1234, 0.4f, false};
  node.qualifier.on = true;
  node.qualifier.hue = 200;
  node.mix = 0.7f;
  node.skin = 0.9f;
  node.contrast = -0.5f;
  const Grade applied = apply_mood(node, noir);
  EXPECT_EQ(applied.lut, node.lut);
  EXPECT_EQ(applied.qualifier, node.qualifier);
  EXPECT_EQ(applied.mix, 0.7f);
  // Skin is the one field where both sides count: the larger value wins. The second call, with the
  // node at 0, lets the mood's value through.
  EXPECT_EQ(applied.skin, std::max(0.9f, noir.skin));
  EXPECT_EQ(applied.contrast, noir.contrast);
  EXPECT_EQ(applied.curves, noir.curves);
  node.skin = 0.0f;
  EXPECT_EQ(apply_mood(node, noir).skin, noir.skin);

  // The applied mood is the current look; another contrast turns it off, setting it back turns it on.
  Grade current = applied;
  // The look still carries the node's own lut, qualifier and mix, and these must not stop it from
  // matching the mood.
  EXPECT_EQ(current_mood(current), std::optional<size_t>(7));
  current.contrast += 0.1f;
  EXPECT_EQ(current_mood(current), std::nullopt);
  // Copied back, because subtracting 0.1 again need not restore the same float.
  current.contrast = applied.contrast;
  EXPECT_TRUE(mood_is_current(current, noir));
}

TEST(Moods, ThumbnailSizes) {
  using P = std::pair<uint64_t, uint64_t>;
  // The picture is scaled to cover 264 x 172, keeping its shape: 4000 x 3000 takes the factor 264
  // / 4000 and 6000 x 2000 takes 172 / 2000. A picture that is already smaller keeps its size.
  EXPECT_EQ(mood_thumbnail_size(4000, 3000), (P{264, 198}));
  EXPECT_EQ(mood_thumbnail_size(3000, 4000), (P{264, 352}));
  EXPECT_EQ(mood_thumbnail_size(6000, 2000), (P{516, 172}));
  EXPECT_EQ(mood_thumbnail_size(200, 100), (P{200, 100}));
}

TEST(Moods, GridGradingMatchesItsTwinBitForBit) {
  // A picture over two tiles wide, with values outside 0..1 and a varying alpha.
  const uint64_t w = 300, h = 40;
  RasterRgbaF32 src = RasterRgbaF32::zeroed(w, h);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x)
      src.pixel_mut(x, y) = RgbaF32{x / 280.0f - 0.03f, y / 39.0f, 0.5f + 0.6f * std::sin(x * 0.1f), (x % 7) / 6.0f};
  for (const auto& mood : grade::mood_presets()) {
    // The twin below writes the grid size out as 16 cells, 17 points and 289 = 17 * 17 points a
    // layer, so it holds only while MOOD_GRID_POINTS is 17.
    const GradeGrid grid = grade::bake_grade_lut(mood.grade, MOOD_GRID_POINTS, Space::Srgb);
    const std::optional<RasterRgbaF32> got = apply_mood_grid(src, grid);
    ASSERT_TRUE(got);
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x) {
        const RgbaF32 p = src.pixel_at(x, y);
        float v[3] = {p.r, p.g, p.b}, f[3];
        int i[3];
        for (int k = 0; k < 3; ++k) {
          const float c = std::min(std::max(v[k], 0.0f), 1.0f);
          // The cell is capped at 15 so that its upper corner, i + 1, stays inside the 17 points.
          // A value of 1.0 gives cell 15 with fraction 1; 0.7 gives 11.2, cell 11 with fraction
          // 0.2.
          i[k] = std::min(static_cast<int>(16.0f * c), 15);
          f[k] = 16.0f * c - static_cast<float>(i[k]);
        }
        float want[3] = {0, 0, 0};
        for (int corner = 0; corner < 8; ++corner) {
          // The bits of the corner number pick the upper side along red, green and blue: corner 5
          // is upper red, lower green, upper blue.
          const int dr = corner & 1, dg = (corner >> 1) & 1, db = corner >> 2;
          const float wgt = (dr ? f[0] : 1 - f[0]) * (dg ? f[1] : 1 - f[1]) * (db ? f[2] : 1 - f[2]);
          // Red runs fastest in the table. The corners are added in a fixed order because float
          // sums depend on it, and the result is compared bit for bit.
          for (int k = 0; k < 3; ++k) want[k] += wgt * grid.entries[(i[0] + dr) + 17 * (i[1] + dg) + 289 * (i[2] + db)][k];
        }
        const RgbaF32 q = got->pixel_at(x, y);
        // Compares r, g and b as raw bytes, which relies on the three floats lying next to each
        // other in the pixel.
        ASSERT_EQ(std::memcmp(&q.r, want, sizeof want), 0) << mood.key << " at " << x << "," << y;
        ASSERT_EQ(q.a, p.a);
      }
  }
  // The flag is set before the call, so the grading gives up and returns no picture.
  std::atomic<bool> stop{true};
  EXPECT_FALSE(apply_mood_grid(src, grade::bake_grade_lut(Grade{}, 17, Space::Srgb), &stop));
}
