#include "features/develop/shared/raw_develop_write.h"

#include "host/open_document.h"
#include "host/services/tools/tools_service.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"

namespace feature {

void write_raw_develop(Context& cx, const Develop& develop) {
  OpenDocument* doc = cx.ops().active_document();
  if (!doc) return;
  Session& s = doc->session;
  Layer* layer = s.document.active_layer();
  if (!layer || !layer->raw) return;
  layer->raw->develop = develop;
  // The twin is found by id: the reduced copy's own active index may name another layer after a reorder.
  for (Layer& twin : s.reduced.document.layers)
    if (twin.id == layer->id && twin.raw) twin.raw->develop = develop;
  s.panels_changed = true;
  // The view is not composited again here: its pixels change when the new development lands, which marks it.
  // Marking it here made every frame of a slider drag composite the unchanged photo.
}

void apply_develop_edit(Context& cx, const Develop& develop, std::string_view label) {
  if (cx.tools().begin_gesture_step()) cx.commands().push_history(label);
  write_raw_develop(cx, develop);
}

void apply_develop_step(Context& cx, const Develop& develop, std::string_view label) {
  if (!cx.ops().active_document()) return;
  cx.commands().push_history(label);
  (void)cx.tools().begin_gesture_step();
  apply_develop_edit(cx, develop, label);
}

}  // namespace feature
