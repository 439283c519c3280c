/*
 * Small tests for the raw panel: whether mask lists differ, and whether white balance can be
 * picked.
 */
#include "features/develop/panel/develop_edit.h"

#include "host/feature.h"
#include "host/open_document.h"

namespace rawui {

bool masks_differ(const Develop& a, const Develop& b) { return !(a.masks == b.masks); }

bool raw_wb_available(const feature::Context& cx) {
  const Layer* l = active_raw_layer(cx);
  return l && !l->raw->develop.scan;
}


}  // namespace rawui
