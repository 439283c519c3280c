#include "composite/develop_request.h"

#include <cmath>

#include "develop/rawlayer.h"

namespace gpu {

SoleRawLayer sole_raw_layer(const Document& d) {
  if (d.mode != Mode::Rgb) return {};
  const Layer* cand = nullptr;
  uint64_t index = 0;
  for (size_t i = 0; i < d.layers.size(); ++i) {
    const Layer& l = d.layers[i];
    if (l.is_group()) return {};
    if (!l.visible) continue;
    if (cand) return {};
    cand = &l;
    index = i;
  }
  if (!cand) return {};
  const Layer& l = *cand;
  const bool mask_active = l.mask.has_value() && l.mask_enabled;
  if (!l.raw || !l.is_pixels() || !(l.opacity >= 0.999f) || l.blend != BlendMode::Normal || mask_active ||
      l.k_plane || l.clipped || l.parent || l.scan || !l.mask_parts.empty() || l.raw->in_scan_mode())
    return {};
  const RasterRgba16* px = l.pixels();
  if (px->width != d.width || px->height != d.height) return {};
  return SoleRawLayer{true, index};
}

float view_part_scale(float zoom) {
  const float z = std::isnan(zoom) || !(zoom > 0) ? 1.0f : std::min(zoom, 1.0f);
  const float t = z * 0.97f;
  // Below the ladder the part is the view's own size, in steps of 1/64 so that small zoom changes reuse it: a
  // slider change at fit zoom develops about as many pixels as the screen shows (at most a sixty-fourth of the
  // photo's side more), not the reduced copy's.
  float scale = std::max(std::ceil(t * 64.0f), 1.0f) / 64.0f;
  if (scale > 0.25f) {
    scale = 1.0f;
    for (float rung : {0.25f, 0.35f, 0.5f, 0.7f, 0.85f})
      if (rung >= t) {
        scale = rung;
        break;
      }
  }
  return scale;
}

std::optional<DevelopRequest> next_develop_request(const Session& session, bool view_shown, float zoom) {
  const Document& d = session.document;
  const SoleRawLayer sole = sole_raw_layer(d);
  if (!sole.found || !view_shown) return std::nullopt;
  const float z = std::isnan(zoom) || !(zoom > 0) ? 1.0f : std::min(zoom, 1.0f);
  const float scale = view_part_scale(zoom);
  const Layer& l = d.layers[sole.index];
  // No sharper than the reduced copy, the part only comes sooner than its preview: wanted while that is stale.
  if (z <= session.reduced.scale * 1.15f) {
    const Document& small = session.reduced.document;
    bool stale = true;
    for (const Layer& r : small.layers)
      if (r.id == l.id && r.raw && r.pixels())
        stale = r.raw->developed_key != develop_key(*r.raw, small.mode, small.space, r.pixels()->width,
                                                    r.pixels()->height);
    if (!stale) return std::nullopt;
  }
  const RasterRgba16* px = l.pixels();
  const uint64_t key = develop_key(*l.raw, d.mode, d.space, px->width, px->height);
  // A preview below full size is wanted even while the layer's own pixels are current.
  if (key != l.raw->developed_key || scale < 1.0f) return DevelopRequest{sole.index, l.id, key, scale};
  return std::nullopt;
}

rawmask::Mask mask_with_part(rawmask::Part part) {
  rawmask::Mask m;
  m.parts.push_back(std::move(part));
  m.amount = 1.0f;
  m.on = true;
  return m;
}

}  // namespace gpu
