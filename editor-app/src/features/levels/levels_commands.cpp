// The eyedropper commands arm or disarm their pick as the editors' buttons do; auto levels changes the active
// adjustment layer as one undo step of its own.
#include "features/levels/levels_commands.h"

#include "host/feature.h"
#include "host/services/documents/document_ops.h"
#include "features/levels/levels_edits.h"
#include "host/open_document.h"

namespace {

bool adjustment_layer_active(const feature::Context& cx) {
  const OpenDocument* od = cx.ops().active_document();
  const Layer* layer = od ? od->session.document.active_layer() : nullptr;
  return layer && layer->is_adjust();
}

void add_pick(feature::Registry& r, Command c, uint8_t kind) {
  r.add_command({.command = c,
                 .needs_document = true,
                 .available = adjustment_layer_active,
                 .run = [kind](feature::Context& cx) { toggle_levels_picker(cx, kind); }});
}

}  // namespace

void install_levels_commands(feature::Registry& r) {
  add_pick(r, Command::LevelsBlack, 0);
  add_pick(r, Command::LevelsGray, 1);
  add_pick(r, Command::LevelsWhite, 2);
  add_pick(r, Command::CurvesPoint, 3);
  r.add_command({.command = Command::LevelsAuto,
                 .needs_document = true,
                 .available = adjustment_layer_active,
                 .run = [](feature::Context& cx) { auto_levels(cx, nullptr); }});
}
