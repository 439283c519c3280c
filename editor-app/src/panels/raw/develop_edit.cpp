#include "panels/raw/develop_edit.h"

#include "host/feature.h"
#include "host/open_document.h"

namespace rawui {

Layer* active_raw_layer(const feature::Context& cx) {
  OpenDocument* doc = cx.active_document();
  if (!doc || doc->session.paint_target != 0) return nullptr;
  Layer* layer = doc->session.document.active_layer();
  return layer && layer->raw ? layer : nullptr;
}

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
  cx.document_view_changed();
}

void apply_develop_step(feature::Context& cx, const Develop& develop, std::string_view label) {
  if (!cx.active_document()) return;
  cx.push_history(label);
  (void)cx.begin_gesture_step();
  apply_develop_edit(cx, develop, label);
}

bool masks_differ(const Develop& a, const Develop& b) { return !(a.masks == b.masks); }

bool process_update_offered(const Develop& d) {
  if (d.process == 0 || d.process == 1) return true;
  return d.process == 3 && !d.bw && d.look != Look::Monochrome && (d.noise_luma > 0.0f || d.noise_color > 0.0f);
}

bool raw_wb_available(const feature::Context& cx) {
  const Layer* l = active_raw_layer(cx);
  return l && !l->raw->develop.scan;
}

bool raw_process_available(const feature::Context& cx) {
  const Layer* l = active_raw_layer(cx);
  return l && process_update_offered(l->raw->develop);
}

bool raw_bw_available(const feature::Context& cx) {
  const Layer* l = active_raw_layer(cx);
  if (!l) return false;
  const RawLayer& r = *l->raw;
  return !r.develop.scan && cx.raw_source_read(r) && (!r.shot.mono || !r.develop.bw);
}

bool raw_bw_panel_available(const feature::Context& cx) {
  const Layer* l = active_raw_layer(cx);
  if (!l) return false;
  const RawLayer& r = *l->raw;
  return r.develop.bw && !r.develop.scan && cx.raw_source_read(r) && !r.shot.mono;
}

}  // namespace rawui
