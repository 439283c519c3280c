#pragma once
// The histograms of what the levels receive, binned for the editor's channel, and their drawing; the shares of
// the photo the current levels clip. Both are cached by key and rebuilt only when their key moves.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "adjust/curves.h"
#include "features/levels/levels_input.h"

namespace levelsui {

using Bins = std::array<uint32_t, 256>;

struct LevelsHistograms {
  uint64_t key = 0;
  std::optional<Bins> main;  // drawn filled
  ImU32 main_colour = 0;
  std::vector<std::pair<Bins, ImU32>> channels;  // drawn as lines over the fill
};

// The bin of a value: ⌊clamp(v, 0, 1) × 255 + 0.5⌋ (a value that is no number falls in the first).
size_t level_bin(float v);

// The cache key of the histograms of channel c.
uint64_t histograms_key(uint64_t input_key, int channel, const Levels& levels);
// Bins every k-th sample (k = max(1, ⌊n / 250,000⌋)): for the master channel of RGB or CMYK, the combined tone of
// the levelled components filled and each levelled component as a line; otherwise the raw component filled;
// nothing for the black of CMYK.
LevelsHistograms bin_levels_histograms(const LevelsInput& in, const Levels& levels, int channel);

// A histogram appended in the line colour of a channel (RGB, CMYK) or grey otherwise.
ImU32 channel_line_colour(Mode mode, int channel);

// Draws the histograms in the inner rect, on a square-root scale set by bins 1..254 of all of them.
void draw_levels_histogram(ImDrawList* dl, ImVec2 min, ImVec2 size, const LevelsHistograms& h);

struct ClipShares {
  uint64_t key = 0;
  float dark = 0, light = 0;
};
uint64_t clip_key(uint64_t input_key, const Levels& levels);
ClipShares clip_shares(const LevelsInput& in, const Levels& levels);

}  // namespace levelsui
