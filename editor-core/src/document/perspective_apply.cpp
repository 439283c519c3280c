// Perspective correction of a whole document. The cache it leaves makes the correction editable: an untouched
// layer is warped again from its uncorrected pixels rather than resampled twice.
#include <memory>

#include "document/perspective_apply.h"
#include "perspective/homography.h"
#include "perspective/perspective_cache.h"
#include "perspective/warp.h"

namespace {

// The first entry with the layer's id decides. A different content key means the layer was edited
// after the last correction, so its uncorrected rasters no longer stand for it.
const PerspectiveCacheEntry* cache_hit(const PerspectiveCache* cache, const Layer& layer) {
  if (!cache) return nullptr;
  for (const PerspectiveCacheEntry& e : cache->entries)
    if (e.layer_id == layer.id) {
      if (e.content_key != Layer::content_key(layer)) return nullptr;
      if (!e.uncorrected_pixels && !e.uncorrected_mask) return nullptr;
      return &e;
    }
  return nullptr;
}

}  // namespace

std::optional<Homography> apply_perspective(Document& doc, PerspectiveSettings settings) {
  using namespace perspective;
  std::vector<Layer>& layers = doc.layers;
  std::shared_ptr<PerspectiveCache>& cache = doc.cache;
  const Mode mode = doc.mode;
  const Space space = doc.space;
  const uint64_t W = doc.width, H = doc.height;
  // This second owner keeps the old cache alive: old points into it and is still read after
  // cache.reset() below.
  const std::shared_ptr<PerspectiveCache> kept = cache;
  const PerspectiveCache* old = (kept && kept->width == W && kept->height == H) ? kept.get() : nullptr;

  const bool identity = is_identity(settings.params);
  Homography inv = IDENTITY_HOMOGRAPHY, pnew = IDENTITY_HOMOGRAPHY;
  if (!identity) {
    pnew = perspective_homography_px(settings.params, W, H);
    const std::optional<Homography> i = invert(pnew);
    // Refused before anything changed: the document keeps everything, its cache included.
    if (!i) return std::nullopt;
    inv = *i;
  }
  cache.reset();
  // rel leads from a position after this call to the one the current rasters show. With an earlier
  // correction that is inv back to the uncorrected position, then pc forward to the old corrected
  // one. With identity settings inv is the identity, so rel is pc alone and undoes the old
  // correction.
  Homography pc = IDENTITY_HOMOGRAPHY, rel = inv;
  if (old) {
    pc = perspective_homography_px(old->settings.params, W, H);
    rel = multiply(pc, inv);
  }

  std::vector<PerspectiveCacheEntry> entries;
  entries.reserve(layers.size());
  for (Layer& l : layers) {
    const PerspectiveCacheEntry* hit = cache_hit(old, l);
    l.mask_parts.clear();
    PerspectiveCacheEntry entry;
    entry.layer_id = l.id;
    if (l.raw) {
      const uint64_t shown = l.raw->developed_key;
      // Taken before the geometry list changes, to learn whether the shown pixels matched the raw
      // settings up to now.
      const uint64_t before = develop_key(*l.raw, mode, space, W, H);
      bool replaced = false;
      std::vector<GeomOp>& ops = l.raw->geometry;
      GeomOp warp;
      warp.kind = GeomOp::Kind::Warp;
      if (old && !ops.empty() && ops.back().kind == GeomOp::Kind::Warp) {
        // The last warp is this cache's correction: replace it by the whole correction from the raw source.
        ops.pop_back();
        replaced = true;
        if (!identity) {
          warp.warp = inv;
          ops.push_back(warp);
        }
      } else if (rel != IDENTITY_HOMOGRAPHY) {
        warp.warp = rel;
        ops.push_back(warp);
      }
      if (RasterRgba16* px = l.pixels()) {
        *px = warp_rgba_homography(*px, rel);
        if (l.k_plane) *l.k_plane = warp_rgba_homography(*l.k_plane, rel);
      }
      if (l.mask) *l.mask = warp_plane_homography(*l.mask, rel, 65535, 1.0f);
      // Pixels that matched before still match after receiving the same warp as the geometry list,
      // so their key moves on; a key that was already stale is left alone. After a replaced warp
      // the list holds one warp from the source while the shown pixels were resampled again, so
      // the key is unset.
      if (replaced)
        l.raw->developed_key = DEVELOPED_KEY_UNSET;
      else if (shown == before)
        l.raw->developed_key = develop_key(*l.raw, mode, space, W, H);
    } else {
      // Uncorrected rasters need the whole correction, inv; rasters that already carry the old one
      // need only the difference, rel.
      const Homography& m = hit ? inv : rel;
      std::optional<std::pair<RasterRgba16, std::optional<RasterRgba16>>> src_pixels;
      std::optional<RasterU16> src_mask;
      if (hit) {
        src_pixels = hit->uncorrected_pixels;
        src_mask = hit->uncorrected_mask;
      } else {
        if (const RasterRgba16* px = l.pixels()) src_pixels.emplace(*px, l.k_plane);
        src_mask = l.mask;
      }
      if (RasterRgba16* px = l.pixels()) {
        if (src_pixels) {
          *px = warp_rgba_homography(src_pixels->first, m);
          if (src_pixels->second)
            l.k_plane = warp_rgba_homography(*src_pixels->second, m);
          else
            l.k_plane.reset();
        }
      }
      if (src_mask)
        l.mask = warp_plane_homography(*src_mask, m, 65535, 1.0f);
      else
        l.mask.reset();
      if (hit) {
        entry.uncorrected_pixels = hit->uncorrected_pixels;
        // An edited layer under an old cache gets neither raster. cache_hit then refuses its entry
        // next time, and the layer goes on being warped by rel from what it shows.
        entry.uncorrected_mask = hit->uncorrected_mask;
      } else if (!old) {
        // Without a cache the rasters before this warp are the uncorrected ones.
        entry.uncorrected_pixels = std::move(src_pixels);
        entry.uncorrected_mask = std::move(src_mask);
      }
    }
    // Computed after the warp, so that the next call finds the same key on a layer nobody touched.
    entry.content_key = Layer::content_key(l);
    if (const RasterRgba16* px = l.pixels()) entry.corrected_pixels = *px;
    entry.corrected_k = l.k_plane;
    entry.corrected_mask = l.mask;
    entries.push_back(std::move(entry));
  }
  // Channels have no uncorrected copy in the cache, so each call resamples their present samples.
  for (Channel& c : doc.channels) c.plane = warp_plane_homography(c.plane, rel, 0, 0.0f);

  if (!identity) {
    auto made = std::make_shared<PerspectiveCache>();
    made->settings = std::move(settings);
    made->entries = std::move(entries);
    made->width = W;
    made->height = H;
    cache = std::move(made);
  }
  // Goes from the old corrected position to the uncorrected one through x, then to the new
  // corrected one through pnew. Without an old cache x stays the identity and the result is pnew.
  Homography x = IDENTITY_HOMOGRAPHY;
  if (old) x = invert(pc).value_or(IDENTITY_HOMOGRAPHY);
  return multiply(pnew, x);
}
