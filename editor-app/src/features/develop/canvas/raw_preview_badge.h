#pragma once
// The canvas's word while a raw photo's new development is on its way: the photo shown is the last one
// developed, not yet the settings' own, so the view says it is catching up instead of passing old pixels off
// as the change.
#include <cstdint>
#include <optional>
#include <string>

#include "document/document.h"
#include "host/feature.h"
#include "kit/view_mapping.h"

struct ImDrawList;

// Whether a raw layer of the document shows a development made with other settings than its own.
bool document_shows_stale_development(const Document& d);

// The badge's text: after 0.4 s of a stale development with development work in flight, "view.raw.catching"
// ("Developing the photo…"); none otherwise. `since` keeps when the stale view began (cleared once it ends).
std::optional<std::string> raw_catch_up_text(std::optional<double>& since, double now, bool stale, bool working,
                                             uint8_t language);

// Each frame of the canvas, under the full-resolution badge's place: the badge while the active document's raw
// development catches up.
void draw_raw_catch_up_badge(feature::Context& cx, ImDrawList* dl, RectF canvas);

// The badge's row among the canvas's claims, at the last place: drawn after every claim's drawing, in the
// canvas's area, and taking no pointer.
void install_raw_catch_up_badge(feature::Registry& registry);
