/*
 * Connects the development masks to the program: the list in the raw panel, the gestures and
 * overlays on the photo, and Escape. The panel, the canvas claim and the shortcut keep no state of
 * their own here; they work on what the context holds. Escape reaches the masks through the claim
 * named "raw-masks", so that name must match in the claim and the shortcut.
 */
#include "features/develop/masks/raw_masks_feature.h"

#include "commands/shortcuts.h"
#include "host/canvas_input.h"
#include "host/feature.h"
#include "features/develop/shared/raw_panel_frame.h"
#include "features/develop/masks/mask_overlay_draw.h"
#include "features/develop/masks/mask_photo.h"
#include "features/develop/masks/masks_list.h"
#include "features/develop/masks/raw_mask_state.h"
#include "rawmask/frame.h"

namespace maskui {

void install_raw_masks(feature::Registry& r) {
  r.add_panel({"raw/masks", [](feature::Context& cx) {
                 const feature::RawPanelFrame& f = cx.state<feature::RawPanelFrame>();
                 // Scan mode is checked in the panel's working settings as well as in the layer,
                 // and either one hides the list.
                 if (!f.raw || !f.work || f.work->scan || f.raw->in_scan_mode() || !mask_raw_layer(cx)) return;
                 develop_masks_list(cx, *f.work, {rawmask::frame_longer(*f.raw), f.raw->shot.mono});
               }});
  r.add_claim({.place = "raw-masks",
                     .tools = feature::ClaimTools::NotHandOrZoom,
                     .frame = [](feature::Context& cx, const CanvasInput& in, ToolId,
                                 std::optional<CanvasCursor>& cursor) { return raw_mask_canvas(cx, in, cursor); },
                     .overlay = draw_raw_mask_overlays,
                     .holds_key = [](const feature::Context& cx,
                                     ToolKey key) { return key == ToolKey::Escape && raw_mask_holds_escape(cx); },
                     .key = [](feature::Context& cx, ToolKey key) {
                       if (key == ToolKey::Escape) raw_mask_escape(cx);
                     }});
  // Escape drops a mask being drawn or the selection of one; a name being typed takes the keys for itself.
  r.add_shortcut({.read = [](const feature::Context& cx, ShortcutState& s) {
                    // Asks the claim's holds_key, so the shortcut and the canvas agree on when
                    // Escape belongs to the masks.
                    s.mask_drawing_or_selected = feature::claim_holds(cx, "raw-masks", ToolKey::Escape);
                    // Tests that a text exists, not its length: a name emptied while typing still
                    // counts as being edited.
                    s.mask_name_editing = cx.state<feature::RawMaskState>().rename.text.has_value();
                  },
                  .actions = {{ToolAction::DevelopMasksEscape, [](feature::Context& cx) {
                                 feature::claim_key(cx, "raw-masks", ToolKey::Escape);
                               }}}});
  r.add_frame_step(settle_raw_masks);
}

}  // namespace maskui
