#pragma once
// What the development masks show over the photo: the chosen mask in red where it acts, the outlines and
// handles of the selected mask's parts, a marker for every other mask, and the mask brush's cursor.
#include <imgui.h>

#include <cstdint>
#include <optional>

#include "host/canvas_input.h"
#include "host/feature.h"

class UiRenderer;

namespace maskui {

// The red overlay's texture and the key it was made for, kept between frames.
struct MaskOverlayCache {
  uint64_t key = 0;
  ImTextureID texture = nullptr;
  UiRenderer* renderer = nullptr;
  uint64_t builds = 0;  // overlays made, for the tests
  double built_at = 0;  // the interface clock when the texture was made
  void drop();
};

// The mask the overlay shows: the row hovered in the masks list (for two frames after), else the selected mask
// while the overlay switch is on, a gesture edits it, or it has no adjustment yet.
std::optional<size_t> mask_shown_in_red(const feature::Context& cx);

void draw_raw_mask_overlays(feature::Context& cx, const CanvasInput& in);

}  // namespace maskui
