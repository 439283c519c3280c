/*
 * Pushes a history step, when one is due, before it writes the settings, and lets picks and
 * commands reuse that same write path.
 */
#include "panels/raw/develop_edit.h"

#include "host/feature.h"
#include "host/open_document.h"
#include "host/raw_develop_write.h"

namespace rawui {


void apply_develop_edit(feature::Context& cx, const Develop& develop, std::string_view label) {
  if (cx.begin_gesture_step()) cx.push_history(label);
  feature::write_raw_develop(cx, develop);
}

void apply_develop_step(feature::Context& cx, const Develop& develop, std::string_view label) {
  if (!cx.active_document()) return;
  cx.push_history(label);
  (void)cx.begin_gesture_step();
  // The gesture already counts as stepped here, so this call writes without pushing a second step.
  apply_develop_edit(cx, develop, label);
}

bool masks_differ(const Develop& a, const Develop& b) { return !(a.masks == b.masks); }

bool raw_wb_available(const feature::Context& cx) {
  const Layer* l = active_raw_layer(cx);
  return l && !l->raw->develop.scan;
}


}  // namespace rawui
