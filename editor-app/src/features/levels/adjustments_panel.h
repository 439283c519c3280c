#pragma once
// The adjustment column of the side panel: for an adjustment layer, its framed box of controls (grading
// button, film, light, colour, levels and curves) with the link back to the RAW layer below; for any other
// layer, the card that adds an adjustment layer. The controls edit a copy of the layer's settings; a copy that
// changed is written back with one undo step per gesture.
#include <optional>

#include "adjust/adjustments.h"
#include "document/document.h"
#include "host/feature.h"

// Whether two settings hold the same bits: a NaN read from a file equals itself, so it is no edit.
bool same_adjustments(const Adjustments& a, const Adjustments& b);

// The clipping view a held slider asks for with Alt: true shadows (blacks, shadows), false highlights
// (whites, exposure, highlights); none otherwise.
struct HeldSliders {
  bool exposure = false, highlights = false, shadows = false, whites = false, blacks = false;
};
std::optional<bool> clip_request(const HeldSliders& held, bool alt);

// The controls inside the box for the copy; the clipping request.
std::optional<bool> adjustments_panel(feature::Context& cx, Adjustments& settings, const Document& document);
// The add-adjustment card (raw: the text for a RAW layer).
void add_adjustment_card(feature::Context& cx, bool raw);
// The whole column part for the active document.
void adjustment_column(feature::Context& cx);

void install_adjustments_panel(feature::Registry& registry);
