#pragma once
// The sharp on-screen part of a zoomed raw photo, painted over the reduced view where it covers the screen.
#include <imgui.h>

#include <optional>

#include "canvas/canvas_view.h"

// The part's rectangle in screen points for a document width x height shown at zoom (points per document pixel)
// with its origin at `origin`; empty (x1 <= x0) for a part of no size.
RectF part_screen_rect(const ScreenPart& part, uint64_t doc_width, uint64_t doc_height, Vec2f origin, float zoom);

// How the screen rectangle `cover` (points, inside the part's rectangle) samples the part: each axis starts from
// its own scale of the part (its scaled side over the document's), so a part whose sides were rounded apart
// lines up in both. The sampling step is the horizontal one: the presentation steps both axes alike.
ScreenMapping part_screen_mapping(const ScreenPart& part, uint64_t doc_width, uint64_t doc_height, RectF cover,
                                  Vec2f origin, float zoom, float pixels_per_point);

// The part presented at its own pixels instead of the screen's, for a mapping that stretches it (a step under
// one): the whole part pixels the mapping reads from (clamped to the part's width x height) and where the
// mapping's rectangle lies in them (texture coordinates, 0..1 across the presented pixels). Nothing for a
// mapping that does not stretch the part.
struct PartTexels {
  uint64_t x0 = 0, y0 = 0, width = 0, height = 0;
  RectF uv;
};
std::optional<PartTexels> part_texels(const ScreenMapping& m, uint64_t part_width, uint64_t part_height);

// The frame of the part's own pixels made on its job's thread, when it serves the mapping as the slot's own
// present at the part's pixels would: made for the whole part, with these display options, of the composite
// (not one channel in gray), and the mapping stretches the part. Its pixels are the whole part, so the texture
// coordinates are those of the mapping's rectangle in the whole part.
std::optional<PartTexels> presented_texels(const ScreenMapping& m, const ScreenPart& part,
                                           const gpu::screen::ShowOptions& options, bool composite);

// Paints the part within `shown` (screen points); the base key carries the display options. Nothing when the
// part covers nothing shown or cannot be presented (the reduced view beneath stays).
void paint_screen_part(CanvasTab& t, UiRenderer& renderer, ImDrawList* dl, const ScreenPart& part, uint64_t doc_width,
                       uint64_t doc_height, RectF shown, Vec2f origin, float zoom, float pixels_per_point,
                       const CanvasTexture::Key& base_key, const gpu::screen::ScreenSource& source,
                       const gpu::screen::ShowOptions& options, bool& log_once);
