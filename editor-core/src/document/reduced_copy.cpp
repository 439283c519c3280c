/*
 * Keeps a smaller copy of a document in step with the full-size one and resamples as little as it
 * can. For every layer id, record_tiles notes the tiles of the full-size rasters and of the
 * reduced rasters that stand for them. sync compares the present tile buffers with these records:
 * a matching layer only has its attributes refreshed, and a changed one goes through a slower path
 * built on reduce_one. A different size, scale, mode or space leads to rebuild instead.
 * forget_replaced_layers drops the records of layers whose reduced rasters were exchanged from
 * elsewhere, so the next sync remakes them.
 */
#include "document/reduced_copy.h"

#include <algorithm>
#include <atomic>

#include "raster/resample.h"

namespace {

// A lone number that guards no other data, so relaxed loads and stores are enough.
std::atomic<uint64_t> g_preferred_reduced_side{2560};

template <TileElement T>
bool same_tiles(const std::vector<Tile<T>>& a, const std::vector<Tile<T>>& b) {
  // Compares buffers, not samples: equal samples in two separate buffers count as a change. The
  // counts must agree first, because b is indexed by a's positions.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!a[i].same_buffer(b[i])) return false;
  return true;
}

// Presence must match, then the tiles.
template <TileElement T>
bool same_optional(const std::optional<std::vector<Tile<T>>>& list, const Raster<T>* raster) {
  // Two absent rasters match; one absent and one present do not.
  if (!list || !raster) return !list && !raster;
  return same_tiles(*list, raster->tiles);
}

template <TileElement T>
std::optional<std::vector<Tile<T>>> list_of(const Raster<T>* r) {
  if (!r) return std::nullopt;
  // The copied tiles go on sharing their buffers with the raster, which is what lets same_tiles
  // recognise them later.
  return r->tiles;
}

const RasterU16* mask_of(const Layer& l) { return l.mask ? &*l.mask : nullptr; }
const RasterRgba16* k_of(const Layer& l) { return l.k_plane ? &*l.k_plane : nullptr; }

// The sizes are arguments and so are read before r is tested: a caller with a possibly null raster
// must test it first, as reusable does.
bool sized(const void* r, uint64_t rw, uint64_t rh, uint64_t w, uint64_t h) { return r && rw == w && rh == h; }

// Source rectangles mapped into the reduced raster, clipped to it; empty results dropped.
std::vector<PixelRect> map_rects(const std::vector<PixelRect>& rects, float fx, float fy, uint64_t dw, uint64_t dh) {
  std::vector<PixelRect> mapped;
  for (const PixelRect& r : rects) {
    // Rounded outwards so that a reduced pixel touched only in part is refreshed as well: with fx
    // = 4, source columns 5 to 9 give floor(1.25) = 1 and ceil(2.25) = 3.
    PixelRect d{sat_u64(static_cast<double>(std::floor(static_cast<float>(r.x0) / fx))),
                sat_u64(static_cast<double>(std::floor(static_cast<float>(r.y0) / fy))),
                std::min(dw, sat_u64(static_cast<double>(std::ceil(static_cast<float>(r.x1) / fx)))),
                std::min(dh, sat_u64(static_cast<double>(std::ceil(static_cast<float>(r.y1) / fy))))};
    if (!d.empty()) mapped.push_back(d);
  }
  return mapped;
}

// The tile rows and columns that cover the union of the rectangles, visited tile row by tile row in parallel.
template <class PerTile>
void for_tiles_under(const std::vector<PixelRect>& mapped, PerTile&& per_tile) {
  // mapped must not be empty, since front() has no value then; both callers return early in that
  // case.
  PixelRect u = mapped.front();
  for (const PixelRect& r : mapped) {
    u.x0 = std::min(u.x0, r.x0);
    u.y0 = std::min(u.y0, r.y0);
    u.x1 = std::max(u.x1, r.x1);
    u.y1 = std::max(u.y1, r.y1);
  }
  // Tiles are 256 pixels wide, and the last index is inclusive. Since x1 is exclusive, 1 is taken
  // off first: x1 = 256 ends in tile 0, not in tile 1.
  uint64_t tx0 = u.x0 >> 8, tx1 = (u.x1 - 1) >> 8, ty0 = u.y0 >> 8, ty1 = (u.y1 - 1) >> 8;
  pool::parallel_for(static_cast<size_t>(ty1 - ty0 + 1), [&](size_t k) {
    // Each task owns one tile row, so no two tasks write the same tile. The union can span tiles
    // that no rectangle touches, so per_tile has to clip against the rectangles itself.
    for (uint64_t tx = tx0; tx <= tx1; ++tx) per_tile(tx, ty0 + k);
  });
}

}  // namespace

namespace {
// The dirty rectangles in the reduced raster's pixels, with the scale factors; empty for an empty raster.
std::vector<PixelRect> reduced_rects(uint64_t sw, uint64_t sh, uint64_t dw, uint64_t dh,
                                     const std::vector<PixelRect>& rects, float& fx, float& fy) {
  // Guards the divisions below; fx and fy are then left as the caller set them, and the empty list
  // tells it to stop.
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0) return {};
  fx = static_cast<float>(sw) / static_cast<float>(dw);
  fy = static_cast<float>(sh) / static_cast<float>(dh);
  return map_rects(rects, fx, fy, dw, dh);
}
}  // namespace

// destination must already hold the reduction of an earlier state of source: only the pixels under
// the rectangles are brought up to date, the rest is kept.
void reduce_dirty_rects(const RasterRgba16& source, RasterRgba16& destination, const std::vector<PixelRect>& rects) {
  uint64_t sw = source.width, sh = source.height, dw = destination.width, dh = destination.height;
  float fx = 0, fy = 0;
  std::vector<PixelRect> mapped = reduced_rects(sw, sh, dw, dh, rects, fx, fy);
  if (mapped.empty()) return;
  for_tiles_under(mapped, [&](uint64_t tx, uint64_t ty) {
    reduced_tile_update(source, destination.tiles[ty * destination.tiles_x + tx], tx, ty, mapped, fx, fy);
  });
}

void reduce_dirty_rects(const RasterU16& source, RasterU16& destination, const std::vector<PixelRect>& rects) {
  uint64_t sw = source.width, sh = source.height, dw = destination.width, dh = destination.height;
  float fx = 0, fy = 0;
  std::vector<PixelRect> mapped = reduced_rects(sw, sh, dw, dh, rects, fx, fy);
  if (mapped.empty()) return;
  // The spans of the whole plane resample, so that refreshed samples equal a full rebuild's.
  SpanTable spans = split_range_even(sw, sh, dw, dh);
  for_tiles_under(mapped, [&](uint64_t tx, uint64_t ty) {
    // The tile's own area in reduced pixels; each rectangle is cut to it so that writes stay
    // inside this tile's buffer.
    PixelRect square{tx * TILE_SIDE, ty * TILE_SIDE, tx * TILE_SIDE + TILE_SIDE, ty * TILE_SIDE + TILE_SIDE};
    uint16_t* buf = nullptr;
    // Where rectangles overlap a pixel is computed twice with the same result, as it depends on
    // the source alone.
    for (const PixelRect& r : mapped) {
      PixelRect c{std::max(r.x0, square.x0), std::max(r.y0, square.y0), std::min(r.x1, square.x1),
                  std::min(r.y1, square.y1)};
      if (c.empty()) continue;
      // Asked for only once a rectangle really meets the tile, so an untouched tile keeps its
      // buffer and still compares equal in same_tiles.
      if (!buf) buf = destination.tiles[ty * destination.tiles_x + tx].make_mut();
      for (uint64_t y = c.y0; y < c.y1; ++y) {
        auto [y0, y1] = box_rows(y, spans.scale, sh);
        for (uint64_t x = c.x0; x < c.x1; ++x) {
          auto [x0, x1] = spans.spans[x];
          float q = 0.0f;
          for (uint64_t sy = y0; sy < y1; ++sy)
            for (uint64_t sx = x0; sx < x1; ++sx) q += static_cast<float>(source.pixel_at(sx, sy)) / 65535.0f;
          // The plain mean of the source box: four samples 65535, 65535, 0 and 0 sum to q = 2, and
          // 2 / 4 stores one half.
          buf[RasterU16::element_index(x, y)] = quantize16(q / static_cast<float>((x1 - x0) * (y1 - y0)));
        }
      }
    }
  });
}

RasterRgba16 reduce_plane_cached(const RasterRgba16& raster, uint64_t width, uint64_t height) {
  // Looked up by the source's tiles and the wanted size, so a state that returns with the same
  // tiles, as after an undo, needs no resampling.
  if (auto hit = ResizedRasterCache::lookup(raster.tiles, width, height)) return *hit;
  return resampled_rgba16(raster, width, height);
}

uint64_t preferred_reduced_side() { return g_preferred_reduced_side.load(std::memory_order_relaxed); }
void set_preferred_reduced_side(uint64_t side) { g_preferred_reduced_side.store(side, std::memory_order_relaxed); }
uint64_t preferred_side_for(float longer_side_points, float pixels_per_point) {
  uint64_t px = sat_u64(static_cast<double>(longer_side_points * pixels_per_point));
  // 1000 points at 2 pixels per point make 2000 and are raised to 2560; 1500 points make 3000 and
  // stay; 2500 points make 5000 and are cut to 4096.
  return std::clamp<uint64_t>(px, 2560, 4096);
}

// Takes over a copy that was made beforehand, with its scale, or else makes one at the preferred
// side.
ReducedCopy::ReducedCopy(const Document& full, std::optional<std::pair<Document, float>> given) {
  uint64_t preferred = preferred_reduced_side();
  if (given) {
    document = std::move(given->first);
    scale = given->second;
  } else {
    auto [copy, s] = full.reduced_copy(preferred);
    document = std::move(copy);
    scale = s;
  }
  // The limit later syncs measure with. For a reduced copy it is the copy's own longer side, so
  // that an unchanged document gives the same size again. For an unreduced one it is at least the
  // full longer side: a 3000 x 2000 document held at scale 1 with 2560 preferred gets 3000, not
  // 2560, and stays unreduced.
  max_side = scale < 1.0f ? std::max(document.width, document.height)
                          : std::max(preferred, std::max(full.width, full.height));
  record_tiles(full);
}

// Starts over from the full document but keeps max_side, so a preferred side set in the meantime
// has no effect on an existing copy.
void ReducedCopy::rebuild(const Document& full, const std::optional<Shape>& selection) {
  auto [copy, s] = full.reduced_copy(max_side);
  document = std::move(copy);
  document.active = full.active;
  scale = s;
  record_tiles(full);
  if (selection) {
    // A stopped rasterisation is never kept: its fill tiles would select everything.
    Result<RasterU16, JobStopped> mask = Shape::rasterize_unless_stopped(*selection, document.width, document.height, scale);
    selection_mask = mask ? std::optional<RasterU16>(std::move(mask.value())) : std::nullopt;
  }
}

void ReducedCopy::record_tiles(const Document& full) {
  // Filled aside and moved in at the end, which also discards the records of layers that no longer
  // exist.
  std::unordered_map<uint64_t, LayerTiles> map;
  for (size_t i = 0; i < full.layers.size(); ++i) {
    const Layer& l = full.layers[i];
    LayerTiles t;
    t.pixels = list_of(l.pixels());
    t.mask = list_of(mask_of(l));
    t.k_plane = list_of(k_of(l));
    // The reduced copy keeps the full document's order: a search per layer made the opening of a file of
    // thousands of layers quadratic.
    const Layer* r = i < document.layers.size() && document.layers[i].id == l.id ? &document.layers[i]
                                                                                  : document.layer_by_id(l.id);
    // Without a counterpart the reduced lists stay empty, which same_optional matches only against
    // absent rasters.
    if (r) {
      t.reduced_pixels = list_of(r->pixels());
      t.reduced_mask = list_of(mask_of(*r));
      t.reduced_k_plane = list_of(k_of(*r));
    }
    map[l.id] = std::move(t);
  }
  layer_tiles = std::move(map);
  channel_tiles.clear();
  for (const Channel& c : full.channels) channel_tiles.push_back(c.plane.tiles);
}

// Call this after reduced rasters may have been exchanged outside sync. With its record erased a
// layer fails the reuse test, and reduce_one finds nothing recorded and works from the full-size
// raster.
void ReducedCopy::forget_replaced_layers() {
  for (const Layer& r : document.layers) {
    auto it = layer_tiles.find(r.id);
    if (it == layer_tiles.end()) continue;
    const LayerTiles& t = it->second;
    if (!same_optional(t.reduced_pixels, r.pixels()) || !same_optional(t.reduced_mask, mask_of(r)) ||
        !same_optional(t.reduced_k_plane, k_of(r)))
      layer_tiles.erase(it);
  }
}

namespace {

// The developed-pixels key of a reduced raw layer made from the full-size layer `full`.
uint64_t reduced_key(const RawLayer& full, const Document& d, uint64_t w, uint64_t h) {
  // An unset key, or one that matches the full-size pixels, becomes the key for the reduced size.
  // Any other key marks stale pixels and is passed on as it is, so the reduced layer does not pass
  // for current.
  uint64_t k = full.developed_key;
  if (k == DEVELOPED_KEY_UNSET || k == develop_key(full, d.mode, d.space, d.width, d.height))
    return develop_key(full, d.mode, d.space, w, h);
  return k;
}

// Whether the reduced layer R, recorded as T, still stands for L: the same source tiles, and reduced rasters of
// the same kinds at (w, h).
bool reusable(const Layer& L, const Layer& R, const LayerTiles& T, uint64_t w, uint64_t h) {
  // Source tiles are compared with the record, not with R, whose tiles differ after resampling.
  // The checks on R then make sure that it has the same kinds of raster as L, each at the present
  // reduced size.
  const RasterRgba16* Lp = L.pixels();
  if (!same_optional(T.pixels, Lp) || !same_optional(T.mask, mask_of(L)) || !same_optional(T.k_plane, k_of(L)))
    return false;
  const RasterRgba16* Rp = R.pixels();
  return (Rp != nullptr) == (Lp != nullptr) && (!Rp || sized(Rp, Rp->width, Rp->height, w, h)) &&
         R.mask.has_value() == L.mask.has_value() && (!R.mask || (R.mask->width == w && R.mask->height == h)) &&
         R.k_plane.has_value() == L.k_plane.has_value() &&
         (!R.k_plane || (R.k_plane->width == w && R.k_plane->height == h));
}

template <class T>
void assign_if_different(T& to, const T& from) {
  if (!(to == from)) to = from;
}

// Gives the reusable reduced layer R everything of L but its rasters and its development key, in place: a
// layer that did not change costs comparisons, not copies.
void refresh_attributes(Layer& R, const Layer& L, const Document& full, uint64_t w, uint64_t h) {
  R.parent = L.parent;
  assign_if_different(R.name, L.name);
  // Skipped when both lists are empty, which spares the assignment for layers without parts.
  if (!L.mask_parts.empty() || !R.mask_parts.empty()) R.mask_parts = L.mask_parts;
  R.scan = L.scan;
  if (const Adjustments* la = L.adjustments()) {
    // Equal settings are shared rather than copied.
    const SharedAdjustments* ra = std::get_if<SharedAdjustments>(&R.kind);
    if (!ra || !(ra->get() == *la)) R.kind = L.kind;
  } else if (!L.pixels()) {
    // Neither adjustment nor pixel layer, a group for instance. For a pixel layer kind is left
    // alone, because it holds the reduced raster.
    R.kind = L.kind;
  }
  if (L.raw) {
    // Read before the raw data is overwritten and put back afterwards: the key describes R's
    // reduced pixels, not the full-size ones that L's key stands for.
    const uint64_t key = R.raw ? R.raw->developed_key : reduced_key(*L.raw, full, w, h);
    if (R.raw) *R.raw = *L.raw;
    else R.raw = *L.raw;
    R.raw->developed_key = key;
  } else {
    R.raw.reset();
  }
  R.opacity = L.opacity;
  R.visible = L.visible;
  R.mask_enabled = L.mask_enabled;
  R.clipped = L.clipped;
  R.scan_shown = L.scan_shown;
  R.blend = L.blend;
}

// How one raster of a changed layer came to be.
enum class Source { Reused, Shared, Computed, Taken };

template <TileElement T, class Whole>
Raster<T> reduce_one(const Raster<T>& current, const std::optional<std::vector<Tile<T>>>* recorded,
                     const Raster<T>* previous, uint64_t w, uint64_t h, Whole&& whole,
                     Source& how) {
  // Changed tiles can be named only if there is a record with the same number of tiles and a
  // previous result of the wanted size; otherwise the raster is shared or reduced as a whole.
  if (recorded && *recorded && previous && previous->width == w && previous->height == h &&
      current.tiles.size() == (*recorded)->size()) {
    std::vector<size_t> changed;
    for (size_t i = 0; i < current.tiles.size(); ++i)
      if (!current.tiles[i].same_buffer((**recorded)[i])) changed.push_back(i);
    // Tested before the size comparison so that an untouched raster is reported as Reused, which
    // the caller does not count as a content change.
    if (changed.empty()) {
      how = Source::Reused;
      return *previous;
    }
    if (current.width == w && current.height == h) {
      how = Source::Shared;
      return current;
    }
    how = Source::Computed;
    // Patching pays only for few tiles: of 40 tiles, 10 changed ones are patched into a copy of
    // the previous raster, 11 lead to a whole reduction.
    if (4 * changed.size() <= current.tiles.size()) {
      Raster<T> out = *previous;
      reduce_dirty_rects(current, out, tile_rects(changed, current));
      return out;
    }
    return whole(current);
  }
  if (current.width == w && current.height == h) {
    how = Source::Shared;
    return current;
  }
  how = Source::Computed;
  return whole(current);
}

}  // namespace

// Returns true when layers were added, removed or reordered, when a raster was remade or when the
// channels were rebuilt. A change of attributes alone, such as opacity, is carried over but
// returns false.
bool ReducedCopy::sync(const Document& full, const std::optional<Shape>& selection) {
  // The body reads as the comparison of the full-size document with its reduced copy.
  const Document& document = full;
  Document& reduced = this->document;
  ReducedSize rs = reduced_size(document.width, document.height, max_side);
  if (rs.width != reduced.width || rs.height != reduced.height || reduced.mode != document.mode ||
      reduced.space != document.space || !(rs.scale == scale)) {
    rebuild(full, selection);
    return true;
  }
  const uint64_t w = rs.width, h = rs.height;
  const Mode mode = document.mode;
  const Space space = document.space;
  // Counts the layers that take the changed path below, so it stays 0 when every layer can be
  // reused.
  last_remade = 0;

  // Most frames nothing changed: the same layers in the same order, every one reusable. Then only the layers'
  // attributes are brought over, in place.
  bool unchanged = reduced.layers.size() == document.layers.size() && layer_tiles.size() == document.layers.size();
  // Position counts as well as content: two layers that changed places leave this path even though
  // both could be reused.
  for (size_t i = 0; unchanged && i < document.layers.size(); ++i) {
    const Layer& L = document.layers[i];
    auto tit = layer_tiles.find(L.id);
    unchanged = reduced.layers[i].id == L.id && tit != layer_tiles.end() &&
                reusable(L, reduced.layers[i], tit->second, w, h);
  }
  if (unchanged) {
    for (size_t i = 0; i < document.layers.size(); ++i)
      refresh_attributes(reduced.layers[i], document.layers[i], document, w, h);
    return sync_channels_and_records(full, w, h);
  }

  // Noted before the layers are replaced; the comparison at the end finds additions, removals and
  // a new order at once.
  std::vector<uint64_t> old_ids;
  old_ids.reserve(reduced.layers.size());
  for (const Layer& r : reduced.layers) old_ids.push_back(r.id);
  bool had_no_layers = reduced.layers.empty();
  // The reduced layers by id, made only when a layer is not where it was.
  std::unordered_map<uint64_t, size_t> reduced_index;
  // Tries the same position first, which is right for every layer in front of the first insertion
  // or removal, and needs no index there.
  auto reduced_at = [&](size_t i, uint64_t id) -> Layer* {
    if (i < reduced.layers.size() && reduced.layers[i].id == id) return &reduced.layers[i];
    // Filled from the back, so that for a repeated id the index of the first such layer is the one
    // that remains.
    if (reduced_index.empty())
      for (size_t k = reduced.layers.size(); k-- > 0;) reduced_index[reduced.layers[k].id] = k;
    auto it = reduced_index.find(id);
    return it == reduced_index.end() ? nullptr : &reduced.layers[it->second];
  };

  std::vector<Layer> fresh;
  fresh.reserve(document.layers.size());
  std::vector<std::pair<uint64_t, size_t>> order;  // id -> index in `fresh`, for copies of duplicated layers
  bool content_changed = false;

  for (size_t li = 0; li < document.layers.size(); ++li) {
    const Layer& L = document.layers[li];
    Layer* R = reduced_at(li, L.id);
    auto tit = layer_tiles.find(L.id);
    const LayerTiles* T = tit == layer_tiles.end() ? nullptr : &tit->second;
    const RasterRgba16* Lp = L.pixels();

    if (T && R && reusable(L, *R, *T, w, h)) {
      // Each id is met once, so the old reduced layer can be taken rather than copied.
      Layer N = std::move(*R);
      refresh_attributes(N, L, document, w, h);
      order.emplace_back(L.id, fresh.size());
      fresh.push_back(std::move(N));
      continue;
    }
    ++last_remade;

    // Changed path.
    Layer N = L.clone();
    // For raw layers the old reduced pixels can be the better ones, whatever the tiles say; when
    // set, they replace the reduction of Lp.
    std::optional<RasterRgba16> pixels_decided;
    if (Lp && L.raw && R && R->raw) {
      const RasterRgba16* Rp = R->pixels();
      bool r_sized = Rp && Rp->width == w && Rp->height == h;
      bool l_current = L.raw->developed_key == develop_key(*L.raw, mode, space, Lp->width, Lp->height);
      bool same_geometry = geometry_ops_eq(L.raw->geometry, R->raw->geometry);
      // Full-size pixels are up to date. If the reduced ones were developed with the same settings
      // and geometry and their key is current too, they already show this state and are kept.
      if (l_current) {
        if (Develop::eq(L.raw->develop, R->raw->develop) && same_geometry && r_sized &&
            R->raw->developed_key == develop_key(*R->raw, mode, space, w, h))
          pixels_decided = *Rp;
      } else if (!T || !same_optional(T->pixels, Lp)) {
        // Full-size pixels are stale and their tiles changed. The old reduced pixels are kept only
        // when the geometry is the same; a preview that already matches L's settings is not
        // decided here but restored at the key step below.
        bool r_preview_of_l = Develop::eq(L.raw->develop, R->raw->develop) &&
                              R->raw->developed_key == develop_key(*L.raw, mode, space, w, h);
        if (same_geometry && !r_preview_of_l && r_sized) pixels_decided = *Rp;
      }
    }

    // A layer never seen before whose tiles equal an earlier layer's of this pass (a duplicate) takes its
    // reduced rasters.
    const Layer* twin = nullptr;
    if (!T && !R) {
      for (const auto& [oid, idx] : order) {
        // at() finds a record for each id in order: a reused layer had one already, and a remade
        // layer stores its own before it is added.
        const LayerTiles& ot = layer_tiles.at(oid);
        if (same_optional(ot.pixels, Lp) && same_optional(ot.mask, mask_of(L)) && same_optional(ot.k_plane, k_of(L))) {
          // Points into fresh, and is used up before this pass adds N to that vector.
          twin = &fresh[idx];
          break;
        }
      }
    }

    bool all_reused = true;
    bool pixels_computed = false;
    // Colour and K rasters go through the cache of resized rasters; masks are resampled directly.
    auto whole_rgba = [&](const RasterRgba16& src) { return reduce_plane_cached(src, w, h); };
    auto whole_plane = [&](const RasterU16& src) { return resample_plane_box(src, w, h); };

    if (twin) {
      // Only a pixel layer takes the twin's kind. Two layers without any raster also match each
      // other, and N must then keep the kind it was cloned with.
      if (Lp) N.kind = twin->kind;
      N.mask = twin->mask;
      N.k_plane = twin->k_plane;
      all_reused = false;
    } else {
      if (Lp) {
        if (pixels_decided) {
          N.kind = std::move(*pixels_decided);
        } else {
          Source how = Source::Reused;
          const std::optional<std::vector<Tile<Rgba16>>>* rec = T ? &T->pixels : nullptr;
          // N starts as a clone with the full-size raster; this puts the reduced one in its place.
          N.kind = reduce_one<Rgba16>(*Lp, rec, R ? R->pixels() : nullptr, w, h,
                                      whole_rgba, how);
          if (how != Source::Reused) all_reused = false;
          pixels_computed = how == Source::Computed;
        }
      }
      if (L.k_plane) {
        Source how = Source::Reused;
        const std::optional<std::vector<Tile<Rgba16>>>* rec = T ? &T->k_plane : nullptr;
        N.k_plane = reduce_one<Rgba16>(*L.k_plane, rec, R ? k_of(*R) : nullptr, w, h,
                                       whole_rgba, how);
        if (how != Source::Reused) all_reused = false;
      }
      if (L.mask) {
        Source how = Source::Reused;
        const std::optional<std::vector<Tile<uint16_t>>>* rec = T ? &T->mask : nullptr;
        N.mask = reduce_one<uint16_t>(*L.mask, rec, R ? mask_of(*R) : nullptr, w, h, whole_plane, how);
        if (how != Source::Reused) all_reused = false;
      }
      // Kept pixels still count as a change, so sync reports them and the key is worked out below
      // instead of being copied from R as reused.
      if (pixels_decided) all_reused = false;
    }

    // Reduced pixels of states undo may bring back stay findable by their source tiles.
    if (Lp && !L.raw && (Lp->width != w || Lp->height != h) && pixels_computed) {
      const RasterRgba16* Rp = R ? R->pixels() : nullptr;
      // The previous state is stored as well, but only if the reduced pixels are still those
      // recorded for its source tiles; exchanged pixels would otherwise be filed under a source
      // they were not made from.
      if (Rp && T && T->pixels && T->reduced_pixels && same_tiles(Rp->tiles, *T->reduced_pixels))
        ResizedRasterCache::insert(*T->pixels, w, h, *Rp);
      ResizedRasterCache::insert(Lp->tiles, w, h, *N.pixels());
    }

    if (N.raw) {
      if (all_reused) {
        // Untouched rasters keep the key they were made with.
        N.raw->developed_key = R && R->raw ? R->raw->developed_key : reduced_key(*L.raw, document, w, h);
      } else if (R && R->raw && Develop::eq(R->raw->develop, L.raw->develop) &&
                 R->raw->developed_key == develop_key(*L.raw, mode, space, w, h) &&
                 L.raw->developed_key != develop_key(*L.raw, mode, space, document.width, document.height)) {
        // Stale full-size pixels and a current preview: keep the preview.
        if (R->pixels()) N.kind = R->kind;
        // The K plane goes with the preview's pixels, since the two together give the colour.
        N.k_plane = R->k_plane;
        N.raw->developed_key = R->raw->developed_key;
      } else {
        N.raw->developed_key = reduced_key(*L.raw, document, w, h);
      }
    }

    if (!all_reused) content_changed = true;
    // For a layer that had a record this is the same object T points to, so T's old lists are gone
    // from here on and must not be read below.
    LayerTiles& t = layer_tiles[L.id];
    t.pixels = list_of(Lp);
    t.mask = list_of(mask_of(L));
    t.k_plane = list_of(k_of(L));
    t.reduced_pixels = list_of(N.pixels());
    t.reduced_mask = list_of(mask_of(N));
    t.reduced_k_plane = list_of(k_of(N));
    order.emplace_back(L.id, fresh.size());
    fresh.push_back(std::move(N));
  }

  // Ends the life of the old reduced layers, and with it every pointer reduced_at has returned.
  reduced.layers = std::move(fresh);
  // Records of layers that are gone.
  if (layer_tiles.size() != reduced.layers.size()) {
    // Every layer now has a record, so a different count means leftovers. Moving the wanted
    // records to a new map drops the rest.
    std::unordered_map<uint64_t, LayerTiles> kept;
    kept.reserve(reduced.layers.size());
    for (const Layer& r : reduced.layers) {
      auto it = layer_tiles.find(r.id);
      if (it != layer_tiles.end()) kept.emplace(r.id, std::move(it->second));
    }
    layer_tiles = std::move(kept);
  }

  // Stored first rather than called within the return expression, where an earlier true operand
  // would skip the call and leave the channels out of date.
  const bool channels_rebuilt = sync_channels_and_records(full, w, h);
  std::vector<uint64_t> new_ids;
  new_ids.reserve(reduced.layers.size());
  for (const Layer& r : reduced.layers) new_ids.push_back(r.id);
  return (had_no_layers && !reduced.layers.empty()) || new_ids != old_ids || content_changed || channels_rebuilt;
}

// The last step of both ways through sync that do not rebuild. One changed tile in one channel, or
// another number of channels, resamples all of them; a new name alone is just copied.
bool ReducedCopy::sync_channels_and_records(const Document& full, uint64_t w, uint64_t h) {
  const Document& document = full;
  Document& reduced = this->document;
  bool channels_rebuilt = false;
  bool channels_same = document.channels.size() == channel_tiles.size() &&
                       document.channels.size() == reduced.channels.size();
  for (size_t i = 0; channels_same && i < document.channels.size(); ++i)
    channels_same = same_tiles(document.channels[i].plane.tiles, channel_tiles[i]);
  if (channels_same) {
    for (size_t i = 0; i < document.channels.size(); ++i)
      assign_if_different(reduced.channels[i].name, document.channels[i].name);
  } else {
    reduced.channels.clear();
    // Cleared together with the reduced channels and refilled in the same loop, because the test
    // above pairs the two lists by index.
    channel_tiles.clear();
    for (const Channel& c : document.channels) {
      reduced.channels.push_back(Channel{c.name, resample_plane_box(c.plane, w, h)});
      channel_tiles.push_back(c.plane.tiles);
    }
    channels_rebuilt = true;
  }

  // Copied at each call, even when no raster changed, as tile comparisons would not notice a new
  // active layer or next id.
  reduced.active = document.active;
  reduced.next_id = document.next_id;
  reduced.cache = document.cache;
  reduced.resources = document.resources;
  return channels_rebuilt;
}
