#pragma once
// The marks of the levels black and white eyedroppers: while one is armed on an adjustment layer, the darkest
// or the brightest parts of what the layer receives are shown in orange over the photo, so that a click lands
// on a meaningful spot. Drawn from the levels input measurement, whose grid is stretched over the photo.
#include <imgui.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/feature.h"
#include "features/levels/levels_input.h"
#include "kit/view_mapping.h"

class UiRenderer;

namespace overlay {
// The marks' grid: the measurement's samples and its cells, one colour each where the photo has one.
struct LevelsCell {
  bool present = false;
  float r = 0, g = 0, b = 0;
};
struct LevelsInput {
  std::vector<std::array<float, 3>> samples;
  std::vector<LevelsCell> cells;
  uint64_t w = 0, h = 0;
  bool single_channel = false;
};
// The w × h RGBA image of the marks of the black (white false) or white eyedropper.
std::vector<uint8_t> levels_marks_image(const LevelsInput& in, bool white);
}  // namespace overlay

// The measurement as the marks read it: its grid's cells with their colours; one channel in Gray and Lab,
// where the levels work on the lightness alone.
overlay::LevelsInput levels_marks_input(const LevelsInput& in);

// The marks' texture and what it was made from, kept between frames.
struct LevelsMarksCache {
  std::shared_ptr<const LevelsInput> made_from;
  bool white = false;
  ImTextureID texture = nullptr;
  UiRenderer* renderer = nullptr;
  uint64_t builds = 0;  // how many textures were made
  void drop();
};

// Each canvas frame, over the photo's rectangle: the marks of the armed black or white eyedropper; nothing for
// the gray and curves ones, without an adjustment layer, or before the layer's input is measured.
void draw_levels_marks(feature::Context& cx, UiRenderer& renderer, ImDrawList* dl, RectF image);
