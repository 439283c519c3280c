#include "features/grade/panel/grade_edit.h"

#include "document/document.h"
#include "host/feature.h"
#include "host/services/commands/commands_service.h"
#include "host/services/documents/document_ops.h"
#include "host/services/tools/tools_service.h"
#include "features/grade/windows/grade_windows.h"
#include "host/open_document.h"

namespace {

const Layer* active_layer(const feature::Context& cx) {
  const OpenDocument* doc = cx.ops().active_document();
  return doc ? doc->session.document.active_layer() : nullptr;
}

// Equal settings print alike; a NaN read from a file then counts as unchanged instead of as a change in every
// frame.
bool same(const Adjustments& a, const Adjustments& b) { return a.key_text() == b.key_text(); }

void end_matte(feature::Context& cx) {
  OpenDocument* doc = cx.ops().active_document();
  if (!doc || !doc->session.document.shown_selection) return;
  doc->session.document.shown_selection.reset();
  doc->session.reduced.document.shown_selection.reset();
  cx.ops().document_view_changed();
}

}  // namespace

bool grading_document(const feature::Context& cx) {
  const OpenDocument* doc = cx.ops().active_document();
  return doc && (doc->session.document.mode == Mode::Rgb || doc->session.document.mode == Mode::Lab);
}

GradeEdit begin_grade_edit(const feature::Context& cx) {
  GradeEdit e;
  const Layer* layer = active_layer(cx);
  if (layer && layer->is_adjust()) {
    e.working = *layer->adjustments();
    e.no_node = false;
    e.layer_id = layer->id;
  }
  e.before = e.working;
  return e;
}

bool grade_matte_shown(const feature::Context& cx) {
  const OpenDocument* doc = cx.ops().active_document();
  const Layer* layer = active_layer(cx);
  return doc && layer && doc->session.document.shown_selection == layer->id;
}

bool finish_grade_edit(feature::Context& cx, const GradeEdit& edit) {
  Grade others = edit.working.grade;
  others.qualifier = edit.before.grade.qualifier;
  if (others.key_text() != edit.before.grade.key_text()) end_matte(cx);

  if (same(edit.working, edit.before)) return false;
  if (edit.no_node && grade_is_default(edit.working.grade)) return false;
  const Layer* layer = active_layer(cx);
  const bool node_now = layer && layer->is_adjust();
  if (edit.no_node) {
    // A node that appeared during the frame (its button) is not this copy's to fill.
    if (node_now) return false;
    cx.commands().push_history("layer.new.adjustment");
    cx.tools().begin_gesture_step();
    feature::ensure_grade_layer(cx);
  } else {
    // The copy belongs to the node it was taken from; another layer made active meanwhile keeps its own.
    if (!node_now || edit.layer_id != layer->id) return false;
    if (cx.tools().begin_gesture_step() && !edit.gesture_continues) cx.commands().push_history("h.grade");
  }
  OpenDocument* doc = cx.ops().active_document();
  Layer* target = doc ? doc->session.document.active_layer() : nullptr;
  if (!target || !target->is_adjust()) return false;
  *target->adjustments() = edit.working;
  cx.ops().layer_edited();
  return true;
}
