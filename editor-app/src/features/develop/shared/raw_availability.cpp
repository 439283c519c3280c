/*
 * Answers which raw commands can run, starting from the active raw layer and adding each command's
 * own conditions on its settings and source.
 */
#include "features/develop/shared/raw_availability.h"

#include "host/open_document.h"
#include "host/services/documents/document_ops.h"

namespace feature {

Layer* active_raw_layer(const Context& cx) {
  OpenDocument* doc = cx.ops().active_document();
  if (!doc || doc->session.paint_target != 0) return nullptr;
  Layer* l = doc->session.document.active_layer();
  return l && l->raw ? l : nullptr;
}

bool raw_is_scan(const Layer& layer) { return layer.raw && (layer.raw->develop.scan || layer.raw->in_scan_mode()); }

// Process 0 or 1 is always offered the update and 2 never is. Process 3 is offered it with noise
// reduction above zero and no black-and-white: noise_luma 20 in colour gives true, the same with
// bw set gives false.
bool process_update_offered(const Develop& d) {
  if (d.process <= 1) return true;
  return d.process == 3 && !d.bw && d.look != Look::Monochrome && (d.noise_luma > 0.0f || d.noise_color > 0.0f);
}

bool raw_process_available(const Context& cx) {
  const Layer* l = active_raw_layer(cx);
  return l && process_update_offered(l->raw->develop);
}

bool raw_bw_available(const Context& cx) {
  const Layer* l = active_raw_layer(cx);
  if (!l || raw_is_scan(*l) || !l->raw->source_can_decode()) return false;
  // A colour sensor passes either way; a monochrome one passes until bw is set.
  return !l->raw->shot.mono || !l->raw->develop.bw;
}

bool raw_bw_zones_available(const Context& cx) {
  const Layer* l = active_raw_layer(cx);
  return l && !raw_is_scan(*l) && l->raw->source_can_decode() && l->raw->develop.bw.has_value();
}

bool raw_bw_panel_available(const Context& cx) {
  const Layer* l = active_raw_layer(cx);
  // The zones test comes first because it proves that the layer isn't null.
  return raw_bw_zones_available(cx) && !l->raw->shot.mono;
}

bool raw_bw_overlay_available(const Context& cx) { return raw_bw_panel_available(cx) || raw_bw_zones_available(cx); }

}  // namespace feature
