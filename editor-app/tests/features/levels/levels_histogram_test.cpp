// What the levels histograms bin for each mode and channel, how they are scaled when drawn, and the percent text
// of a clipped share.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <numeric>

#include "headless_ui.h"
#include "kit/number_text.h"
#include "kit/overlay_draw.h"
#include "features/levels/levels_histogram.h"

using namespace levelsui;

namespace {

LevelsInput input(Mode mode, std::vector<Vec3> samples) {
  LevelsInput in;
  in.mode = mode;
  // The count is taken before the samples are moved out; read afterwards, it would come from a
  // moved-from vector.
  in.count = samples.size();
  in.samples = std::move(samples);
  in.key = 7;
  return in;
}

// The uint64_t{0} seed sets the type of the running sum, so the addition is done in 64 bits rather
// than in int.
uint64_t total(const Bins& b) { return std::accumulate(b.begin(), b.end(), uint64_t{0}); }

}  // namespace

TEST(LevelsHistograms, WhatEachModeAndChannelBins) {
  // One sample: red 1.0, green 0.5, blue 0; the red channel's own level halves red.
  Levels levels;
  // Index 0 is the master level and 1 is red, so red 1.0 comes out as 0.5 while green and blue
  // pass unchanged.
  levels.levels[1].out_white = 0.5f;
  const LevelsInput rgb = input(Mode::Rgb, {{1.0f, 0.5f, 0.0f}});

  const LevelsHistograms master = bin_levels_histograms(rgb, levels, 0);
  ASSERT_TRUE(master.main);
  ASSERT_EQ(master.channels.size(), 3u);
  EXPECT_EQ(master.channels[0].first[level_bin(0.5f)], 1u) << "red through its own level";
  EXPECT_EQ(master.channels[1].first[128], 1u);
  EXPECT_EQ(master.channels[2].first[0], 1u);
  // 0.1063 + 0.3576 = 0.4639, with blue adding nothing. Weighing the raw red instead would give
  // 0.5702 and land in another bin.
  EXPECT_EQ((*master.main)[level_bin(0.2126f * 0.5f + 0.7152f * 0.5f)], 1u) << "the tone of the levelled channels";
  EXPECT_EQ(master.channels[0].second, IM_COL32(232, 96, 92, 255));

  const LevelsHistograms green = bin_levels_histograms(rgb, levels, 2);
  ASSERT_TRUE(green.main);
  EXPECT_TRUE(green.channels.empty());
  EXPECT_EQ((*green.main)[128], 1u) << "a single channel bins the raw component";
  EXPECT_EQ(green.main_colour, overlay::premul(50, 90, 54, 115));

  const LevelsInput cmyk = input(Mode::Cmyk, {{0.3f, 0.6f, 0.9f}});
  const LevelsHistograms cmaster = bin_levels_histograms(cmyk, Levels{}, 0);
  // (0.3 + 0.6 + 0.9) / 3 = 0.6, whereas the RGB weights would give about 0.558.
  EXPECT_EQ((*cmaster.main)[level_bin(0.6f)], 1u) << "CMYK's tone is the mean";
  EXPECT_FALSE(bin_levels_histograms(cmyk, Levels{}, 4).main) << "the black ink has no histogram";

  for (Mode m : {Mode::Gray, Mode::Lab}) {
    // Lab starts at channel 1 because it has no master, Gray at 0. The 0.9 components are there to
    // show up if they were mixed in: the mean would be 0.683, not 0.25.
    const LevelsHistograms one = bin_levels_histograms(input(m, {{0.25f, 0.9f, 0.9f}}), Levels{}, m == Mode::Lab ? 1 : 0);
    ASSERT_TRUE(one.main);
    EXPECT_TRUE(one.channels.empty());
    EXPECT_EQ((*one.main)[level_bin(0.25f)], 1u);
    EXPECT_EQ(one.main_colour, overlay::premul(79, 79, 79, 115));
  }
  // Values out of range or not numbers land in the end bins.
  EXPECT_EQ(level_bin(-3.0f), 0u);
  EXPECT_EQ(level_bin(7.0f), 255u);
  // NaN fails every ordered comparison and converting it to an integer is undefined, so it needs a
  // defined bin of its own.
  EXPECT_EQ(level_bin(std::nanf("")), 0u);
}

TEST(LevelsHistograms, KeysMoveWithTheLevelsOnlyForTheMaster) {
  Levels a, b;
  b.levels[2].gamma = 2.0f;
  // The master bins the channels after their own levels, so a green gamma changes its picture;
  // channel 3 bins raw values and can keep its histogram.
  EXPECT_NE(histograms_key(1, 0, a), histograms_key(1, 0, b));
  EXPECT_EQ(histograms_key(1, 3, a), histograms_key(1, 3, b));
  EXPECT_NE(histograms_key(1, 3, a), histograms_key(2, 3, a));
  EXPECT_NE(clip_key(1, a), clip_key(1, b));
}

TEST(LevelsHistograms, LargeInputsAreThinnedAndTheScaleIgnoresTheEnds) {
  // A million samples: every fourth is binned.
  std::vector<Vec3> many(1000000, Vec3{0.5f, 0.5f, 0.5f});
  const LevelsHistograms h = bin_levels_histograms(input(Mode::Gray, std::move(many)), Levels{}, 0);
  EXPECT_EQ(total(*h.main), 250000u);

  // An all-black photo: bins 1..254 are empty, so the scale is 1 and the first column stands at full height.
  HeadlessUi ui(ImVec2(400, 300));
  ImGui::NewFrame();
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  const LevelsHistograms black = bin_levels_histograms(input(Mode::Gray, std::vector<Vec3>(50, Vec3{})), Levels{}, 0);
  draw_levels_histogram(dl, ImVec2(10, 10), ImVec2(255, 56), black);
  float top = FLT_MAX;
  // Screen y grows downwards, so the smallest y among the first column's vertices is its top,
  // expected at the box's upper edge of 10. If nothing matches, top stays FLT_MAX and the check
  // fails.
  for (const ImDrawVert& v : dl->VtxBuffer)
    if (v.col == black.main_colour && v.pos.x < 10.5f) top = std::min(top, v.pos.y);
  EXPECT_NEAR(top, 10.0f, 0.6f);
  ImGui::EndFrame();
}

TEST(LevelsHistograms, SharesShowTenthsAtMostWithTheLanguagesSeparator) {
  struct Case {
    float share;
    bool comma;
    const char* text;
  };
  // From 0.1 upwards a zero tenth is dropped (25 %), below it the tenth stays (5.0 %). The choice
  // goes by the share before rounding: 0.0996 is 9.96, written 10.0 %.
  const Case cases[] = {
      {0.23503191f, false, "23.5 %"}, {0.23503191f, true, "23,5 %"}, {0.25f, false, "25 %"},
      {0.999f, false, "99.9 %"},      {1.0f, true, "100 %"},         {0.0996f, false, "10.0 %"},
      {0.05f, false, "5.0 %"},
  };
  for (const Case& c : cases) EXPECT_EQ(levels_share_text(c.share, c.comma), c.text) << c.share;
}

TEST(LevelsHistograms, SharesAreWrittenWithACommaInBothLanguages) {
  EXPECT_EQ(levels_share_text(0.0004f, true), "0,0 %");
  EXPECT_EQ(levels_share_text(0.004f, true), "0,4 %");
  EXPECT_EQ(levels_share_text(0.099f, true), "9,9 %");
  EXPECT_EQ(levels_share_text(0.25f, true), "25 %");
}
