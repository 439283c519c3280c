/*
 * Registers the new-mask commands and the overlay switch, and lends the brush-size keys to the
 * mask brush. Commands and keys both require an active raw layer that is not a scan, and what they
 * change is the shared RawMaskState, so a key press and a sizing drag on the photo alter the same
 * brush.
 */
#include "features/develop/masks/raw_mask_commands.h"

#include <algorithm>

#include "host/services/develop/develop_service.h"
#include "parts/brush_override.h"
#include "host/feature.h"
#include "host/open_document.h"
#include "features/develop/shared/raw_availability.h"
#include "features/develop/masks/raw_mask_brush_on.h"
#include "features/develop/masks/raw_mask_state.h"
#include "host/raw_picks.h"

namespace {

using feature::Context;
using C = Command;

const Layer* usable_raw_layer(const Context& cx) {
  const Layer* l = feature::active_raw_layer(cx);
  return l && !feature::raw_is_scan(*l) ? l : nullptr;
}

}  // namespace

bool raw_masks_available(const Context& cx) {
  const Layer* l = usable_raw_layer(cx);
  return l && cx.develop().raw_source_read(*l->raw);
}

bool raw_mask_brush_adjust(Context& cx, Command c) {
  feature::RawMaskState& st = cx.state<feature::RawMaskState>();
  if (st.drawing != 2 || !usable_raw_layer(cx)) return false;
  feature::MaskBrush& b = st.brush;
  switch (c) {
    // Size moves by a factor, so steps feel alike at any size: 0.06 grows to 0.0708 and shrinks
    // back. At a limit the way back differs: 0.55 is cut to 0.6, and one step down gives about
    // 0.508.
    case C::BrushSmaller: b.size = std::max(b.size / 1.18f, feature::MASK_BRUSH_MIN); return true;
    case C::BrushBigger: b.size = std::min(b.size * 1.18f, feature::MASK_BRUSH_MAX); return true;
    case C::BrushSofter: b.feather = std::min(b.feather + 0.1f, 1.0f); return true;
    case C::BrushHarder: b.feather = std::max(b.feather - 0.1f, 0.0f); return true;
    default: return false;
  }
}

void install_raw_mask_commands(feature::Registry& r) {
  // The bracket keys and the canvas's sizing drag go to the mask brush while it is on.
  r.state<feature::BrushOverride>() = {.sizes = mask_brush_sizes, .adjust = raw_mask_brush_adjust};
  const std::pair<C, uint8_t> kinds[] = {{C::MaskLinear, 0}, {C::MaskRadial, 1}, {C::MaskBrush, 2}};
  // The lambda copies the kind, because the local table is gone by the time a command runs.
  for (const auto& [c, kind] : kinds)
    r.add_command({.command = c, .needs_document = true, .available = raw_masks_available,
                   .run = [kind = kind](Context& cx) {
                     feature::toggle_new_mask(cx.state<feature::RawMaskState>(), cx.state<feature::RawPicks>(), kind);
                   }});
  r.add_command({.command = C::MaskOverlay, .needs_document = true, .available = raw_masks_available,
                 .run = [](Context& cx) {
                   bool& on = cx.state<feature::RawMaskState>().overlay;
                   on = !on;
                 }});
}
