#include "panels/raw/develop_edit.h"

#include "host/feature.h"
#include "host/open_document.h"

namespace rawui {


void apply_develop_edit(feature::Context& cx, const Develop& develop, std::string_view label) {
  if (cx.begin_gesture_step()) cx.push_history(label);
  OpenDocument* doc = cx.active_document();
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

void apply_develop_step(feature::Context& cx, const Develop& develop, std::string_view label) {
  if (!cx.active_document()) return;
  cx.push_history(label);
  (void)cx.begin_gesture_step();
  apply_develop_edit(cx, develop, label);
}

bool masks_differ(const Develop& a, const Develop& b) { return !(a.masks == b.masks); }

bool raw_wb_available(const feature::Context& cx) {
  const Layer* l = active_raw_layer(cx);
  return l && !l->raw->develop.scan;
}


}  // namespace rawui
