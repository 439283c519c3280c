/*
 * Checks for a selection before the keys, so from_modifiers is true only when a key chose the
 * mode, even if the options bar holds the same one.
 */
#include "parts/gesture_mode.h"

#include "host/open_document.h"
#include "host/services/documents/document_ops.h"

bool has_selection(const feature::Context& cx) {
  const OpenDocument* od = cx.ops().active_document();
  return od && od->session.selection.has_value();
}

GestureMode gesture_mode(const feature::Context& cx, bool shift, bool alt) {
  const SelMode own = cx.settings().sel_mode;
  if (!has_selection(cx)) return {own, false};
  if (shift) return {alt ? SelMode::Intersect : SelMode::Add, true};
  if (alt) return {SelMode::Subtract, true};
  return {own, false};
}
