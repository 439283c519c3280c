// How large frames are cut: the margin each setting needs and the plans of bands and tiles, with the worked
// values of the plan and the pieces' padding; and the colour tone table's known points.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "develop_gpu/limits.h"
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

TEST(DevelopPlan, CutsByTheWorkedValues) {
  const uint64_t P = develop_gpu::PIECE_BYTES / develop_gpu::WORKING_BYTES_PER_PIXEL;  // 3,947,580
  struct Case {
    const char* what;
    uint64_t w, h, m, side, pixels;
    Plan::Kind kind;
    uint64_t width, height;  // band rows in `height` for bands
  };
  const Case cases[] = {
      // Bands of the full 6000 would be 548 rows with 330 inside; 4 x 2 tiles padded 1718 x 2218 cost the least.
      {"24 MP in the piece bytes", 6000, 4000, 109, 16384, P, Plan::Kind::Tiles, 1500, 2000},
      {"100 MP in the piece bytes", 12000, 8400, 157, 16384, P, Plan::Kind::Tiles, 1500, 1680},
      // 1000 rows a piece with no margin: 3300 rows in four even bands rather than three and a sliver.
      {"bands without margins", 1000, 3300, 0, 16384, 1000 * 1000, Plan::Kind::Bands, 1000, 825},
      {"a small frame in bands", 320, 240, 30, 16384, 20000, Plan::Kind::Bands, 320, 60},
      // Two tiles of the full height (8100 x 3000 each) beat two bands of the full width (8000 x 1550 each).
      {"two halves across", 8000, 3000, 50, 16384, 16777216, Plan::Kind::Tiles, 4000, 3000},
      // Wider than a texture side of 640: tiles whose padded width fits it.
      {"wider than a texture", 700, 160, 30, 640, 50000, Plan::Kind::Tiles, 234, 160},
      // Higher than a texture side of 4096 but not wider: bands.
      {"higher than a texture", 3000, 6000, 20, 4096, P, Plan::Kind::Bands, 3000, 1200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto plan = develop_gpu::plan_frame(c.w, c.h, c.m, c.side, c.pixels);
    ASSERT_TRUE(plan.ok());
    EXPECT_EQ(plan->kind, c.kind);
    EXPECT_FALSE(plan->even);
    if (c.kind == Plan::Kind::Bands) {
      EXPECT_EQ(plan->band_rows, c.height);
    } else {
      EXPECT_EQ(plan->tile_width, c.width);
      EXPECT_EQ(plan->tile_height, c.height);
    }
  }
  // A side of 4096 and m = 2000 leaves an interior of 32, and one of 560 with m = 0 one of 496: too large.
  for (auto [w, h, m, side] : {std::array<uint64_t, 4>{5000, 4000, 2000, 4096}, {700, 100, 0, 560}}) {
    auto none = develop_gpu::plan_frame(w, h, m, side, P);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), gpu::GpuDevelopError::TooLarge);
  }
}

// The pieces of a frame, as plan_frame cuts them and padded evenly: inside the frame, with the whole margin on
// each side of the interior that the frame has (as plan_frame cuts them, exactly that, and those of one padded size
// one after another; even, all of one size), the interiors covering the frame once, and within the piece's pixels
// unless the least interior (2 x margin, or 64) is more.
TEST(DevelopPlan, PiecesKeepTheirMarginsAndCoverTheFrameOnce) {
  const struct {
    uint64_t w, h, m, side, pixels;
  } frames[] = {{6000, 4000, 109, 16384, 3947580}, {701, 453, 16, 16384, 40000}, {333, 2049, 40, 16384, 30000},
                {1100, 97, 7, 640, 20000},         {257, 255, 100, 16384, 5000},  {64, 4000, 3, 16384, 4096},
                {12240, 8160, 142, 16384, 3947580}};
  for (const auto& f : frames) {
    for (const bool even : {false, true}) {
      SCOPED_TRACE(testing::Message() << f.w << " x " << f.h << " m " << f.m << (even ? " even" : ""));
      auto plan = develop_gpu::plan_frame(f.w, f.h, f.m, f.side, f.pixels);
      ASSERT_TRUE(plan.ok());
      plan->even = even;
      const auto pieces = develop_gpu::plan_pieces(*plan, f.w, f.h, f.m);
      ASSERT_GE(pieces.size(), 2u);
      const uint64_t least = std::max<uint64_t>(64, 2 * f.m);
      std::vector<uint8_t> covered(f.w * f.h, 0);
      std::vector<std::pair<uint64_t, uint64_t>> sizes;  // padded sizes in the order met
      for (const auto& p : pieces) {
        const uint64_t pw = p.px1 - p.px0, ph = p.py1 - p.py0;
        EXPECT_TRUE(pw * ph <= f.pixels || (pw - std::min(pw, 2 * f.m)) <= least ||
                    (ph - std::min(ph, 2 * f.m)) <= least)
            << pw << " x " << ph;
        EXPECT_LE(std::max(pw, ph), f.side);
        if (even) {
          EXPECT_EQ(pw, pieces[0].px1 - pieces[0].px0);
          EXPECT_EQ(ph, pieces[0].py1 - pieces[0].py0);
          EXPECT_LE(p.px0, p.x0 - std::min(p.x0, f.m));
          EXPECT_LE(p.py0, p.y0 - std::min(p.y0, f.m));
          EXPECT_GE(p.px1, std::min(f.w, p.x1 + f.m));
          EXPECT_GE(p.py1, std::min(f.h, p.y1 + f.m));
        } else {
          EXPECT_EQ(p.px0, p.x0 - std::min(p.x0, f.m));
          EXPECT_EQ(p.py0, p.y0 - std::min(p.y0, f.m));
          EXPECT_EQ(p.px1, std::min(f.w, p.x1 + f.m));
          EXPECT_EQ(p.py1, std::min(f.h, p.y1 + f.m));
        }
        EXPECT_LE(p.px1, f.w);
        EXPECT_LE(p.py1, f.h);
        if (sizes.empty() || sizes.back() != std::pair{pw, ph}) {
          EXPECT_EQ(std::count(sizes.begin(), sizes.end(), std::pair{pw, ph}), 0) << "a size met again";
          sizes.emplace_back(pw, ph);
        }
        for (uint64_t y = p.y0; y < p.y1; ++y)
          for (uint64_t x = p.x0; x < p.x1; ++x) ++covered[y * f.w + x];
      }
      EXPECT_EQ(std::count(covered.begin(), covered.end(), 1), static_cast<std::ptrdiff_t>(covered.size()));
    }
  }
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
  // Padded 316, 332 and 116 wide, 216, 232 and 66 high: the middle tile, the largest, comes first.
  EXPECT_EQ(pieces[0].x0, 300u);
  EXPECT_EQ(pieces[0].y0, 200u);
  EXPECT_EQ(pieces[1].x0, 0u) << "then the rest of its row, the wider first";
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
