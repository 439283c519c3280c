/*
 * Develops one raw layer of the reduced document within the call and installs the result,
 * returning false with the layer unchanged when the layer, its decoded photo or the development is
 * not available.
 */
#include "composite/develop_now.h"

#include "composite/develop_start.h"
#include "develop_gpu/develop_raw.h"

bool develop_reduced_now(const DevelopJobs& jobs, Session& session, uint64_t layer_id) {
  Document& d = session.reduced.document;
  Layer* layer = nullptr;
  for (Layer& l : d.layers)
    if (l.id == layer_id) layer = &l;
  if (!layer || !layer->raw || !layer->is_pixels()) return false;
  const float scale = session.reduced.scale;
  const DevelopedInputs in = jobs.find_developed_raw(*layer->raw, scale);
  if (!in.decoded) return false;
  const DecodedRaw& decoded = *in.decoded;
  const RawLayer raw = *layer->raw;
  const uint64_t width = layer->pixels()->width, height = layer->pixels()->height;
  // The kept copy is used only if its size equals the product of these sides; otherwise, and at
  // scale 1, develop_at_scale starts from the decoded photo.
  const uint64_t tw = scaled_side(decoded.width, scale), th = scaled_side(decoded.height, scale);
  // The jobs' smaller copy for this scale when they keep one; otherwise the photo is brought to the scale here.
  DevelopJobMessage m =
      in.scaled && in.scaled->size() == tw * th && scale != 1.0f
          ? develop_gpu::develop_raw(raw, LinearImage::of_rows(*in.scaled, tw, th), decoded, scale, d.mode, d.space,
                                     width, height)
          : develop_at_scale(raw, decoded, scale, d.mode, d.space, width, height);
  if (!m) return false;
  layer->kind = std::move(m->pixels);
  if (m->k_plane) layer->k_plane = std::move(m->k_plane);
  // Recording the key marks the layer as up to date: while its settings stand, the frame
  // coordinator starts no preview for it and drops a background result that arrives later.
  layer->raw->developed_key = develop_key(*layer->raw, d.mode, d.space, width, height);
  session.view_changed = true;
  session.panels_changed = true;
  return true;
}
