#pragma once
// The sharp on-screen part of a zoomed raw photo, painted over the reduced view where it covers the screen.
#include <imgui.h>

#include "canvas/canvas_view.h"

// The part's rectangle in screen points for a document width x height shown at zoom (points per document pixel)
// with its origin at `origin`; empty (x1 <= x0) for a part of no size.
RectF part_screen_rect(const ScreenPart& part, uint64_t doc_width, uint64_t doc_height, Vec2f origin, float zoom);

// How the screen rectangle `cover` (points, inside the part's rectangle) samples the part: each axis starts from
// its own scale of the part (its scaled side over the document's), so a part whose sides were rounded apart
// lines up in both. The sampling step is the horizontal one: the presentation steps both axes alike.
ScreenMapping part_screen_mapping(const ScreenPart& part, uint64_t doc_width, uint64_t doc_height, RectF cover,
                                  Vec2f origin, float zoom, float pixels_per_point);

// Paints the part within `shown` (screen points); the base key carries the display options. Nothing when the
// part covers nothing shown or cannot be presented (the reduced view beneath stays).
void paint_screen_part(CanvasTab& t, UiRenderer& renderer, ImDrawList* dl, const ScreenPart& part, uint64_t doc_width,
                       uint64_t doc_height, RectF shown, Vec2f origin, float zoom, float pixels_per_point,
                       const CanvasTexture::Key& base_key, const gpu::screen::ScreenSource& source,
                       const gpu::screen::ShowOptions& options, bool& log_once);
