/*
 * Checks two pure functions against tables of expected values: the reduced size chosen for a
 * photo's coverage, and the black-and-white settings built for each kind. Both tables are written
 * out by hand, so a changed rule or preset fails here until its row is changed too.
 */
#include <gtest/gtest.h>

#include "develop/analysis_jobs.h"

// The coverage is made at the largest power-of-two step down that fits 2048 pixels a side.
TEST(AnalysisJobs, CoverageSizeFitsTheLongerSide) {
  // Odd sizes round up: 2049 at step 2 gives 1025. For 3 x 9000, step 4 would leave 2250, still
  // over 2048, so step 8 gives 1125 and the short side stays at 1. An empty photo also gets 1 x 1,
  // never a zero side.
  const struct {
    uint64_t w, h, step, cw, ch;
  } cases[] = {
      {6000, 4000, 4, 1500, 1000}, {4096, 2000, 2, 2048, 1000}, {2048, 2048, 1, 2048, 2048},
      {2049, 10, 2, 1025, 5},      {1, 1, 1, 1, 1},             {0, 0, 1, 1, 1},
      {3, 9000, 8, 1, 1125},
  };
  for (const auto& c : cases) {
    const CoverageSize s = coverage_size(c.w, c.h);
    EXPECT_EQ(s.step, c.step) << c.w << "x" << c.h;
    EXPECT_EQ(s.width, c.cw) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.ch) << c.w << "x" << c.h;
  }
}

// Each kind's preview is developed with the kind's own filter and mixer; the rest of the part is neutral.
TEST(AnalysisJobs, BlackAndWhitePresetsPerKind) {
  // An empty mix means eight zeros, so a row lists mixer values only where its kind moves them.
  const struct {
    BwKind kind;
    Emulsion emulsion;
    BwFilter filter;
    float strength;
    std::array<float, 8> mix;
  } table[] = {
      {BwKind::Classic, Emulsion::Pan, BwFilter::Yellow, 100, {}},
      {BwKind::Rich, Emulsion::Pan, BwFilter::Yellow, 50, {}},
      {BwKind::Hard, Emulsion::Pan, BwFilter::Yellow, 100, {}},
      {BwKind::Sky, Emulsion::Pan, BwFilter::Red, 100, {}},
      {BwKind::Landscape, Emulsion::Pan, BwFilter::Orange, 100, {0, 0, 0, 20, 0, 0, 0, 0}},
      {BwKind::Portrait, Emulsion::Pan, BwFilter::Orange, 50, {15, 10, 0, 0, 0, 0, 0, 0}},
      {BwKind::Ortho, Emulsion::Ortho, BwFilter::None, 100, {}},
      {BwKind::Infrared, Emulsion::Pan, BwFilter::Red, 100, {0, 0, 60, 100, 30, -40, 0, 0}},
      {BwKind::HighKey, Emulsion::Pan, BwFilter::Yellow, 50, {}},
      {BwKind::LowKey, Emulsion::Pan, BwFilter::Orange, 100, {}},
      {BwKind::Sensor, Emulsion::Sensor, BwFilter::None, 100, {}},
  };
  for (const auto& c : table) {
    const Bw b = Bw::for_kind(c.kind);
    // The number identifies the failing row.
    const int k = static_cast<int>(c.kind);
    EXPECT_EQ(b.kind, c.kind) << k;
    EXPECT_EQ(b.emulsion, c.emulsion) << k;
    EXPECT_EQ(b.filter, c.filter) << k;
    EXPECT_EQ(b.filter_strength, c.strength) << k;
    EXPECT_EQ(b.mix, c.mix) << k;
    EXPECT_TRUE(b.points.empty() && !b.grade && !b.split && b.toner == Toner::None) << k;
    EXPECT_EQ(b.toning, 100.0f) << k;
    EXPECT_EQ(b.toning_reach, 50.0f) << k;
  }
}
