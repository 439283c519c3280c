// How large frames are cut: the margin each setting needs and the plans of bands and tiles, with the worked
// values of the plan; and the colour tone table's known points.
#include <gtest/gtest.h>

#include <cmath>

#include "develop_gpu/plan.h"
#include "develop/tone_table.h"
#include "develop_gpu/tone_table.h"

namespace {

using develop_gpu::Plan;

Develop quiet() {
  Develop d;
  d.noise_color = 0;
  d.sharpen = 0;
  return d;
}

TEST(DevelopPlan, MarginOfEachSetting) {
  // Everything off: twice the base radius, 5 and the extra.
  EXPECT_EQ(develop_gpu::band_margin(quiet(), 6000, 4000, 1, 0), 2u * 24 + 5);
  EXPECT_EQ(develop_gpu::band_margin(quiet(), 300, 200, 1, 7), 2u * 2 + 5 + 7);
  Develop scan = quiet();
  scan.scan = true;
  scan.texture = 50;
  EXPECT_EQ(develop_gpu::band_margin(scan, 6000, 4000, 1, 9), 11u) << "a film scan needs only the extra and 2";
  struct Case {
    const char* what;
    void (*set)(Develop&);
    uint64_t added;
  };
  const Case cases[] = {
      // 2 round((10 c + 2) s) + 1 with c = 0.25: n = round(4.5) = 5 (halves away from zero).
      {"colour noise", [](Develop& d) { d.noise_color = 0.25f; }, 11},
      {"colour noise above a half also adds 2", [](Develop& d) { d.noise_color = 0.75f; }, 2 * 17 + 1 + 2},
      {"luminance noise at full size, three levels", [](Develop& d) { d.noise_luma = 0.3f; }, 72},
      {"sharpening of radius 1", [](Develop& d) { d.sharpen = 0.5f; }, 3},
      {"texture", [](Develop& d) { d.texture = 10; }, 13},  // reach(5): boxes of 9, 9 and 11
      {"clarity", [](Develop& d) { d.clarity = 10; }, 2 * 72 + 1},
      {"defringe of reach 4", [](Develop& d) { d.defringe.purple.amount = 1; }, 6 * 4 - 2 + 1},
  };
  for (const Case& c : cases) {
    Develop d = quiet();
    c.set(d);
    EXPECT_EQ(develop_gpu::band_margin(d, 6000, 4000, 1, 0), 53u + c.added) << c.what;
  }
  EXPECT_EQ(develop_gpu::blur_reach(1.0f), 3u);
  EXPECT_EQ(develop_gpu::blur_reach(3.0f), 9u);
  EXPECT_EQ(develop_gpu::capture_margin(std::nullopt), 0u);
  EXPECT_EQ(develop_gpu::capture_margin(1.0f), 18u + 17u);
}

TEST(DevelopPlan, BandsAndTilesByTheWorkedValues) {
  const uint64_t P = 16777216;
  // 8000 x 3000 with m = 50: B = 1997, two bands of 1500 rows.
  auto bands = develop_gpu::plan_frame(8000, 3000, 50, 16384, P);
  ASSERT_TRUE(bands.ok());
  EXPECT_EQ(bands->kind, Plan::Kind::Bands);
  EXPECT_EQ(bands->band_rows, 1500u);
  // 20000 wide with m = 100: tiles 8192 wide, 1799 high.
  auto wide = develop_gpu::plan_frame(20000, 3000, 100, 16384, P);
  ASSERT_TRUE(wide.ok());
  EXPECT_EQ(wide->kind, Plan::Kind::Tiles);
  EXPECT_EQ(wide->tile_width, 8192u);
  EXPECT_EQ(wide->tile_height, 1799u);
  // A side of 4096 and m = 2000 leaves an interior of 32: too large.
  auto none = develop_gpu::plan_frame(5000, 4000, 2000, 4096, P);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), gpu::GpuDevelopError::TooLarge);
  // 6000 x 3000 on a side of 4096: tiles.
  auto over = develop_gpu::plan_frame(6000, 3000, 20, 4096, P);
  ASSERT_TRUE(over.ok());
  EXPECT_EQ(over->kind, Plan::Kind::Tiles);
  // One band fewer when that makes them at most 10 % taller: H = 3 x 1100 with B = 1000 gives three bands.
  auto fewer = develop_gpu::plan_frame(1000, 3300, 0, 16384, 1000 * 1000);
  ASSERT_TRUE(fewer.ok());
  EXPECT_EQ(fewer->band_rows, 1100u);
  // Bands whose margins reach three quarters of the height become square tiles.
  auto square = develop_gpu::plan_frame(16000, 1500, 300, 16384, P);
  ASSERT_TRUE(square.ok());
  EXPECT_EQ(square->kind, Plan::Kind::Tiles);
  EXPECT_EQ(square->tile_width, 3496u);
  EXPECT_EQ(square->tile_height, 1500u);
}

TEST(DevelopPlan, BandsOfEqualPaddedHeightFollowOneAnother) {
  // Starts 0, 100, 200, 300 of 350 rows with m = 10: padded heights 110, 120, 120, 60.
  EXPECT_EQ(develop_gpu::plan_bands(350, 100, 10), (std::vector<uint64_t>{0, 100, 200, 300}));
  // 0: 110, 100: 120, 200: 120, 300: 120, 400: 110 -> the last joins the first.
  EXPECT_EQ(develop_gpu::plan_bands(500, 100, 10), (std::vector<uint64_t>{0, 400, 100, 200, 300}));
  // Pieces cover the frame exactly once, and their padding stays in the frame.
  Plan tiles;
  tiles.kind = Plan::Kind::Tiles;
  tiles.tile_width = 300;
  tiles.tile_height = 200;
  const auto pieces = develop_gpu::plan_pieces(tiles, 700, 450, 16);
  ASSERT_EQ(pieces.size(), 9u);
  uint64_t area = 0;
  for (const auto& p : pieces) {
    area += (p.x1 - p.x0) * (p.y1 - p.y0);
    EXPECT_LE(p.px1, 700u);
    EXPECT_LE(p.py1, 450u);
    EXPECT_EQ(p.x0 - p.px0, std::min<uint64_t>(p.x0, 16));
  }
  EXPECT_EQ(area, 700u * 450u);
  EXPECT_EQ(pieces[1].x0, 300u) << "left to right within a row of tiles";
  EXPECT_EQ(pieces[3].y0, 200u);
}

TEST(DevelopToneTable, SlopesOfTheDevelopmentTable) {
  const std::vector<float> table = develop::tone_curve_table(Develop{});
  const auto slopes = develop_gpu::tone_table_slopes(table);
  ASSERT_EQ(slopes.size(), table.size());
  EXPECT_NEAR(slopes[100], 1.0f, 0.01f) << "the deep shadows run at slope 1";
  EXPECT_NEAR(slopes.back(), 0.0f, 0.01f) << "white is flat";
  const std::vector<float> doubling = [] {
    std::vector<float> t(2048);
    for (size_t i = 0; i < t.size(); ++i) t[i] = std::exp2(-16.0f + 20.0f * static_cast<float>(i) / 2047.0f * 2.0f);
    return t;
  }();
  EXPECT_NEAR(develop_gpu::tone_table_slopes(doubling)[1000], 2.0f, 0.01f);
}

}  // namespace
