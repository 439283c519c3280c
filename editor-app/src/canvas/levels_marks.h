#pragma once
// The marks of the levels black and white eyedroppers: while one is armed on an adjustment layer, the darkest
// or the brightest parts of what the layer receives are shown in orange over the photo, so that a click lands
// on a meaningful spot. Drawn from the levels input measurement, whose grid is stretched over the photo.
#include <imgui.h>

#include <cstdint>
#include <memory>

#include "canvas/overlays.h"
#include "host/feature.h"
#include "host/levels_input.h"
#include "kit/view_mapping.h"

class UiRenderer;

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
