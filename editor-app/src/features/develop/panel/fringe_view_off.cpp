#include "features/develop/panel/fringe_view_off.h"

#include <algorithm>

#include "host/feature.h"
#include "host/services/documents/document_ops.h"
#include "host/open_document.h"
#include "shell/window.h"

namespace {

// Enough for the slider moves of one look at the view; the oldest go first.
constexpr size_t VIEW_KEYS_KEPT = 32;

ViewlessDevelopments::Kept& entry(ViewlessDevelopments& all, bool reduced, uint64_t layer) {
  for (ViewlessDevelopments::Kept& k : all.kept)
    if (k.reduced == reduced && k.layer == layer) return k;
  all.kept.push_back({});
  all.kept.back().reduced = reduced;
  all.kept.back().layer = layer;
  return all.kept.back();
}

bool seen(const std::vector<uint64_t>& keys, uint64_t key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

bool step_layer(Layer& l, const Document& d, bool reduced, ViewlessDevelopments& all) {
  const RasterRgba16* px = l.pixels();
  if (!l.raw || !px) return false;
  ViewlessDevelopments::Kept& k = entry(all, reduced, l.id);
  const uint64_t now = develop_key(*l.raw, d.mode, d.space, px->width, px->height);
  if (l.raw->develop.defringe.view) {
    if (!seen(k.view_keys, now)) {
      if (k.view_keys.size() >= VIEW_KEYS_KEPT) k.view_keys.erase(k.view_keys.begin());
      k.view_keys.push_back(now);
    }
    return false;
  }
  if (!seen(k.view_keys, l.raw->developed_key)) {
    // A development without the view: the one to come back to. Its tiles are shared, not copied.
    if (k.key != l.raw->developed_key || !k.pixels) {
      k.pixels = *px;
      k.k_plane = l.k_plane;
      k.key = l.raw->developed_key;
    }
    return false;
  }
  if (!k.pixels || k.pixels->width != px->width || k.pixels->height != px->height) return false;
  l.kind = *k.pixels;
  l.k_plane = k.k_plane;
  l.raw->developed_key = k.key;
  return true;
}

}  // namespace

bool keep_fringe_view_off(Session& session, ViewlessDevelopments& all) {
  if (all.session != session.id) all = ViewlessDevelopments{session.id, {}};
  bool changed = false;
  for (const bool reduced : {false, true}) {
    Document& d = reduced ? session.reduced.document : session.document;
    for (Layer& l : d.layers) changed = step_layer(l, d, reduced, all) || changed;
  }
  // Layers gone from both documents let their developments go.
  std::erase_if(all.kept, [&](const ViewlessDevelopments::Kept& k) {
    const Document& d = k.reduced ? session.reduced.document : session.document;
    return std::none_of(d.layers.begin(), d.layers.end(), [&](const Layer& l) { return l.id == k.layer && l.raw; });
  });
  if (changed) {
    session.view_changed = true;
    session.panels_changed = true;
  }
  return changed;
}

void install_fringe_view_off(feature::Registry& registry) {
  registry.add_frame_step([](feature::Context& cx) {
    OpenDocument* tab = cx.ops().active_document();
    ViewlessDevelopments& kept = cx.state<ViewlessDevelopments>();
    // A closed document's developments, shared with it until then, would be all that is left of it (the whole
    // photo and its reduced copy) until another document is shown.
    if (!kept.kept.empty() && !cx.ops().find_document(kept.session)) kept = ViewlessDevelopments{};
    if (!tab || !keep_fringe_view_off(tab->session, kept)) return;
    tab->view_dirty[0] = tab->view_dirty[1] = true;
    tab->view_at_once = true;
    cx.window().request_repaint();
  });
}
