#pragma once
// Whether the development-mask brush is on over a raw photo it can paint: a brush-sizing drag is then the mask
// brush's, whatever the tool's own brush.
#include "host/feature.h"
#include "host/open_document.h"
#include "features/develop/shared/raw_availability.h"
#include "features/develop/masks/raw_mask_state.h"

inline bool mask_brush_sizes(const feature::Context& cx) {
  const Layer* layer = feature::active_raw_layer(cx);
  return layer && !feature::raw_is_scan(*layer) && cx.state<feature::RawMaskState>().drawing == 2;
}
