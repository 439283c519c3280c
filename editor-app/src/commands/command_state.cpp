/*
 * Reads the active tab into a snapshot of flags for the command rows to test; its pointers are
 * borrowed from the tab, so it is read afresh at each test.
 */
#include "commands/command_state.h"
#include "host/services/documents/document_ops.h"

namespace commands {

TabState tab_state(const feature::Context& cx) {
  TabState t;
  t.tab = cx.ops().active_document();
  if (!t.tab) return t;
  const Session& s = t.tab->session;
  t.session = &s;
  t.active = s.document.active_layer();
  t.mask_target = s.paint_target == 1;
  // Only the pixels of a RAW layer are locked; with the mask as target this is false.
  t.raw_locked = t.active && t.active->raw && !t.mask_target;
  t.editable = t.active && t.active->is_pixels() && !t.raw_locked;
  t.paintable = t.active && (t.mask_target ? t.active->mask.has_value() : t.active->is_pixels() && !t.active->raw);
  t.selection = s.selection.has_value();
  t.transform = t.tab->has(TabMode::Transform);
  return t;
}

Session& session(const feature::Context& cx) { return cx.ops().active_document()->session; }

}  // namespace commands
