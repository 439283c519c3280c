// The merge a list of photos suggests from their exposures, and the bracket sizes that split them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "merge/bracket_guess.h"

namespace {

using merge::MergeMode;

// Exposures in stops from a base of 1/100 s at f/8 and ISO 100.
std::vector<float> stops(std::initializer_list<double> evs) {
  std::vector<float> out;
  for (const double ev : evs) out.push_back(float(0.01 * 100.0 / 64.0 * std::exp2(ev)));
  return out;
}

}  // namespace

TEST(MergeGuess, ModeFollowsTheExposures) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<float> exposures;
    MergeMode want;
  } cases[] = {
      {"one photo", stops({0}), MergeMode::Panorama},
      {"-2 0 +2", stops({-2, 0, 2}), MergeMode::Hdr},
      {"+2 -2 0", stops({2, -2, 0}), MergeMode::Hdr},
      {"0 +2 -2", stops({0, 2, -2}), MergeMode::Hdr},
      {"two brackets of three", stops({-2, 0, 2, -2, 0, 2}), MergeMode::PanoramaHdr},
      {"two brackets, each in its own order", stops({0, -2, 2, 2, 0, -2}), MergeMode::PanoramaHdr},
      {"three brackets of two", stops({0, 1, 0, 1, 0, 1}), MergeMode::PanoramaHdr},
      {"four at one exposure", stops({0, 0, 0, 0}), MergeMode::Panorama},
      {"within a quarter stop of one another", stops({0, 0.1, 0.2, 0.12}), MergeMode::Panorama},
      {"seven different", stops({-3, -2, -1, 0, 1, 2, 3}), MergeMode::Hdr},
      {"two missing", {0.0f, 0.0f}, MergeMode::Hdr},
      {"one missing, one known", {0.0f, 1.0f}, MergeMode::Hdr},
      {"damaged values count as missing", {nan, inf, -1.0f}, MergeMode::Hdr},
      {"0.24 stop apart", stops({0, 0.24}), MergeMode::Panorama},
      {"0.25 stop apart", stops({0, 0.25}), MergeMode::Hdr},
      {"brackets that differ by a quarter stop", stops({-2, 0, 2, -2, 0, 2.25}), MergeMode::Hdr},
      {"brackets within 0.24 stop of each other", stops({-2, 0, 2, -2, 0.24, 2}), MergeMode::PanoramaHdr},
      {"brackets spanning less than a stop", stops({0, 0.5, 0, 0.5}), MergeMode::Hdr},
  };
  for (const Case& c : cases) EXPECT_EQ(merge::guess_mode(c.exposures), c.want) << c.name;
}

TEST(MergeGuess, BracketSizeNeedsTwoEqualGroupsInNameOrder) {
  const std::vector<float> six = stops({-2, 0, 2, -2, 0, 2});
  struct Case {
    std::vector<float> exposures;
    size_t n;
    bool want;
  } cases[] = {
      {six, 3, true},
      {six, 2, false},  // (-2, 0) then (+2, -2)
      {six, 6, false},  // one group only
      {six, 4, false},  // does not divide
      {six, 0, false},
      {stops({-2, 0, 2}), 3, false},
      {stops({-2, -2, 0, 0}), 2, false},       // in name order the first pair is one exposure twice
      {stops({-2, 0, -2, 0}), 2, true},
      {{0.0f, 1.0f, 0.0f, 1.0f}, 2, false},    // a missing exposure never starts a bracket
      {stops({0, 1, 0, 1.3}), 2, false},       // the second bracket's top is 0.3 stop off
  };
  for (const Case& c : cases) EXPECT_EQ(merge::is_bracket_size(c.exposures, c.n), c.want) << c.n;
}
