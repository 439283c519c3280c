/*
 * Keeps the layers' device images and adjustment tables between composites, so that a new call
 * uploads only what changed. Pixels, masks and K planes each have a list of images and a list of
 * tracks; a track remembers the tiles of a lower layer that has no image, so its changes are still
 * noticed. Eviction turns images into tracks and the tracked or put-off uploads turn them back.
 * Each prepare call raises a counter and stamps what it uses, then drops entries with an older
 * stamp. Changing lists behind an index or a split requires telling the index and joining the
 * split.
 */
#include "composite/layer_images.h"

#include <algorithm>
#include <bit>
#include <unordered_map>
#include <unordered_set>

#include "color/cmyk.h"
#include "color/space.h"
#include "composite/gpu_composite.h"
#include "composite/upload_cache.h"
#include "document/adjust_pick.h"
#include "document/composite_walk.h"
#include "gpu/dispatch.h"

namespace gpu {

namespace {

// Three exposure tables of 4097 floats come first, 12,291 in all, then five tone tables of 1025.
constexpr size_t TAB_FLOATS = 3 * 4097 + 5 * 1025;  // 17,416

std::string adjust_key(const Document& d, const Layer& l, uint64_t W, uint64_t H, bool shows_scan) {
  // Equal keys share one set of buffers, so whatever the tables depend on has to be part of the
  // key: the settings, mode, space, document size, shown selection and whether a scan is shown. A
  // dependency left out would bring back a table made for another state.
  std::string k = l.adjustments()->to_text();
  k += "|" + std::to_string(static_cast<int>(d.mode)) + "|" + std::to_string(static_cast<int>(d.space)) + "|(" +
       std::to_string(W) + ", " + std::to_string(H) + ")|";
  k += d.shown_selection && *d.shown_selection == l.id ? "true|" : "false|";
  k += shows_scan ? "true" : "false";
  return k;
}

std::shared_ptr<GpuAdjust> make_gpu_adjust(const GpuContext& ctx, const Document& d, const Layer& l, uint64_t W,
                                           uint64_t H) {
  std::optional<document::LayerAdjust> la = document::layer_adjust(d, l, W, H);
  if (!la) return nullptr;
  auto g = std::make_shared<GpuAdjust>();
  g->adjust = std::move(*la);
  const Prepared& p = g->adjust.prepared;
  // Starts as zeros, and a slot whose table is absent keeps them. Slots have fixed places: tone
  // table 2 starts at 12,291 + 2 * 1025 = 14,341.
  std::vector<float> tab(TAB_FLOATS, 0.0f);
  if (p.exposure_tables)
    for (int c = 0; c < 3; ++c)
      if ((*p.exposure_tables)[c].size() == 4097)
        std::copy((*p.exposure_tables)[c].begin(), (*p.exposure_tables)[c].end(), tab.begin() + 4097 * c);
  if (p.tone_tables)
    for (int j = 0; j < 5; ++j)
      if (p.tone_tables->tables[j] && p.tone_tables->tables[j]->size() == 1025)
        std::copy(p.tone_tables->tables[j]->begin(), p.tone_tables->tables[j]->end(),
                  tab.begin() + 12291 + 1025 * j);
  if (p.show_matte) {
    // The block and the bit belong together: the engine appends the block's floats to the
    // parameters when it exists, and the bit tells the kernel to read them.
    g->key_view = key_view_block(p);
    g->adjust.on |= ADJ_KEY_VIEW;
  }
  g->tab = gpu_params_buffer(ctx, tab);
  // Without a grid the buffer stays empty and the engine binds a single zero in its place.
  if (p.grade && p.grade->grid) {
    std::vector<float> grid;
    grid.reserve(p.grade->grid->entries.size() * 3);
    for (const auto& e : p.grade->grid->entries) grid.insert(grid.end(), e.begin(), e.end());
    g->grade = gpu_params_buffer(ctx, grid);
  }
  if (p.scan) g->scn = gpu_params_buffer(ctx, scan_table(*p.scan));
  if (p.film) {
    FilmTable ft = film_table(*p.film);
    // The engine runs the film passes only when both the reach and the table are set, so they are
    // filled together.
    g->film = ft.reach;
    g->flm = gpu_params_buffer(ctx, ft.table.empty() ? std::vector<float>{0.0f} : ft.table);
  }
  return g;
}

// New wins over everything; lists of changed tiles are joined.
void merge_changes(TileChanges& into, TileChanges from) {
  if (into.kind == TileChanges::Kind::New || from.kind == TileChanges::Kind::Unchanged) return;
  if (from.kind == TileChanges::Kind::New) {
    into = std::move(from);
    return;
  }
  into.kind = TileChanges::Kind::Changed;
  // Indices are joined without removing repeats: pixel tiles 1 and 4 with mask tile 4 give 1, 4,
  // 4.
  into.indices.insert(into.indices.end(), from.indices.begin(), from.indices.end());
}

}  // namespace

KeyViewBlock key_view_block(const Prepared& p) {
  const Qualifier& q = p.qualifier;
  const color::SpaceData& sd = color::space_data(p.space);
  return {.on = q.on ? 1.0f : 0.0f,
          .hue = q.hue,
          .hue_width = q.hue_width,
          .chroma_from = q.chroma[0],
          .chroma_to = q.chroma[1],
          .lum_from = q.lum[0],
          .lum_to = q.lum[1],
          .soft = q.soft,
          .invert = q.invert ? 1.0f : 0.0f,
          .curve = sd.curve.tag == 0 ? 0.0f : sd.curve.gamma,
          .to_srgb = color::space_to_space_matrix(p.space, Space::Srgb),
          .is_srgb = p.space == Space::Srgb ? 1.0f : 0.0f};
}

bool operator==(const LayerSummary& a, const LayerSummary& b) {
  // Opacity is compared by its bits, so a NaN equals itself and 0.0 differs from -0.0. Adjustments
  // are compared by content when both sides have them; otherwise the pointers are equal only if
  // both are null.
  return a.id == b.id && a.visible == b.visible &&
         std::bit_cast<uint32_t>(a.opacity) == std::bit_cast<uint32_t>(b.opacity) && a.clipped == b.clipped &&
         a.is_pixels == b.is_pixels && a.mask_active == b.mask_active && a.k_active == b.k_active &&
         a.blend == b.blend && a.group == b.group && a.parent == b.parent &&
         (a.adjustments && b.adjustments ? *a.adjustments == *b.adjustments : a.adjustments == b.adjustments) &&
         a.scan == b.scan;
}

std::vector<LayerSummary> layer_summaries(const Document& d, size_t first, size_t end) {
  std::vector<LayerSummary> out;
  end = std::min(end, d.layers.size());
  // The difference is guarded because first may lie past the clamped end, where an unsigned
  // subtraction would ask for a huge reserve.
  out.reserve(end > first ? end - first : 0);
  for (size_t i = first; i < end; ++i) {
    const Layer& l = d.layers[i];
    LayerSummary& s = out.emplace_back();
    s.parent = l.parent;
    if (l.is_pixels() && l.scan && l.scan_shown) s.scan = *l.scan;
    // The summary owns a copy, so later edits of the layer's settings cannot change what it is
    // compared with.
    if (const Adjustments* a = l.adjustments()) s.adjustments = std::make_shared<const Adjustments>(*a);
    s.id = l.id;
    s.opacity = l.opacity;
    s.visible = l.visible;
    s.clipped = l.clipped;
    // For a hidden layer these fields keep their defaults, so switching its mask, for example,
    // does not make the summary differ.
    if (l.visible) {
      s.is_pixels = l.is_pixels();
      s.mask_active = document::mask_on(l);
      s.k_active = d.mode == Mode::Cmyk && l.k_plane.has_value();
      if (const Group* g = l.group()) s.group = g->pass_through ? 1 : 0;
    }
    s.blend = l.blend;
  }
  return out;
}

void LayerTextureCache::empty_gpu_objects() {
  state.reset();
  pixels.clear();
  masks.clear();
  k_planes.clear();
  pixel_tracks.clear();
  mask_tracks.clear();
  k_tracks.clear();
  part_pixels.clear();
  part_masks.clear();
  part_k_planes.clear();
  adjusts.clear();
  scans.clear();
  // No space is expected to have this value, so the next CMYK call finds a difference and builds
  // the grid again.
  grid_space = 255;
  grid = nullptr;
  owner.reset();
  // The stamps can start over because every list that holds them has just been cleared.
  counter = 0;
  parts_composited = 0;
}

namespace {

template <class T>
bool same_tiles(const std::vector<Tile<T>>& a, const std::vector<Tile<T>>& b) {
  // Compares which buffers the tiles use, not their texels: two tiles with equal content in
  // different buffers count as different.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!a[i].same_buffer(b[i])) return false;
  return true;
}

}  // namespace

bool LayerTextureCache::holds_stale_images(const Document& d) const {
  auto raster_of = [&](uint64_t id, auto which) -> decltype(which(d.layers.front())) {
    for (const Layer& l : d.layers)
      if (l.id == id) return which(l);
    return nullptr;
  };
  auto pixels_of = [](const Layer& l) -> const RasterRgba16* { return l.pixels(); };
  auto k_of = [](const Layer& l) -> const RasterRgba16* { return l.k_plane ? &*l.k_plane : nullptr; };
  auto mask_of = [](const Layer& l) -> const RasterU16* { return l.mask ? &*l.mask : nullptr; };
  auto stale = [&](const auto& list, auto which) {
    for (const auto& e : list) {
      const auto* r = d.layers.empty() ? nullptr : raster_of(e.key, which);
      // An entry is stale when its layer is gone, when the layer no longer has this raster or when
      // a tile uses another buffer. A layer with no entry at all does not count as stale.
      if (!r || !same_tiles(r->tiles, e.tiles)) return true;
    }
    return false;
  };
  return stale(pixels, pixels_of) || stale(pixel_tracks, pixels_of) || stale(k_planes, k_of) || stale(k_tracks, k_of) ||
         stale(masks, mask_of) || stale(mask_tracks, mask_of);
}

void LayerTextureCache::recycle_images(const GpuContext& ctx) {
  std::vector<GpuTexture> back;
  // A count of one means that the cache is the last holder. An image still held elsewhere stays
  // with that holder, and the list is emptied either way.
  auto take = [&](auto& list) {
    for (auto& e : list)
      if (e.texture && e.texture.use_count() == 1) back.push_back(std::move(*e.texture));
    list.clear();
  };
  take(pixels);
  take(masks);
  take(k_planes);
  if (!back.empty()) shared_texture_pool::put_back(ctx, std::move(back));
}

bool layer_sizes_match(const Document& d) {
  for (const Layer& l : d.layers) {
    if (const RasterRgba16* px = l.pixels()) {
      if (px->width != d.width || px->height != d.height) return false;
      if (l.k_plane && (l.k_plane->width != d.width || l.k_plane->height != d.height)) return false;
    }
    // A mask that is switched off may have another size, since only enabled masks are uploaded.
    if ((l.is_pixels() || l.is_group()) && document::mask_on(l) &&
        (l.mask->width != d.width || l.mask->height != d.height))
      return false;
  }
  return true;
}

namespace {

template <class E>
void remove_keys(std::vector<E>& list, const std::unordered_set<uint64_t>& keys) {
  if (!keys.empty()) std::erase_if(list, [&](const E& e) { return keys.contains(e.key); });
}

template <class E>
std::unordered_set<uint64_t> keys_of(const std::vector<E>& list) {
  std::unordered_set<uint64_t> out;
  for (const E& e : list) out.insert(e.key);
  return out;
}

// Where each layer's entry sits in a list of possibly thousands, so that a pass over the layers stays linear.
// A list holds one entry per layer; after the list changed for a key, `changed` keeps the index right (an
// append is noted, anything else rebuilds it).
template <class E>
class KeyIndex {
 public:
  explicit KeyIndex(std::vector<E>& list) : list_(list) { rebuild(); }
  E* find(uint64_t key) {
    // The position is checked against the list before it is used, so an index that has fallen
    // behind gives null instead of another layer's entry. The pointer is good only until the list
    // changes again.
    auto it = at_.find(key);
    if (it == at_.end()) return nullptr;
    return it->second < list_.size() && list_[it->second].key == key ? &list_[it->second] : nullptr;
  }
  bool has(uint64_t key) { return find(key) != nullptr; }
  void changed(uint64_t key) {
    auto it = at_.find(key);
    // An entry replaced in place needs no work. If keys 5, 6, 7 become 5, 7, 6, as when
    // adopt_uploaded removes an entry and appends its successor, the size is unchanged but
    // position 1 holds 7, and the index is rebuilt.
    if (list_.size() == size_ && it != at_.end() && it->second < size_ && list_[it->second].key == key) return;
    if (list_.size() == size_ + 1 && it == at_.end() && list_.back().key == key) {
      at_[key] = size_++;
      return;
    }
    rebuild();
  }

 private:
  void rebuild() {
    at_.clear();
    for (size_t i = 0; i < list_.size(); ++i) at_[list_[i].key] = i;
    size_ = list_.size();
  }
  std::vector<E>& list_;
  std::unordered_map<uint64_t, size_t> at_;
  size_t size_ = 0;
};

// The tracked layers split by layer for one pass, joined back at its end in layer order.
template <class T>
class TrackSplit {
 public:
  explicit TrackSplit(std::vector<TileTrackEntry<T>>& list) : list_(list) {
    // The entries are moved out, so the cache's own list is empty until join puts back the ones to
    // keep.
    for (TileTrackEntry<T>& e : list) by_key_[e.key].push_back(std::move(e));
    list.clear();
  }
  std::vector<TileTrackEntry<T>>& of(uint64_t key) {
    // A layer not seen before gets an empty list to fill. The reference stays good while other
    // layers are added, because an unordered_map does not move its elements.
    auto [it, added] = by_key_.try_emplace(key);
    if (added || order_.empty() || order_.back() != key) order_.push_back(key);
    return it->second;
  }
  bool has(uint64_t key) const {
    auto it = by_key_.find(key);
    return it != by_key_.end() && !it->second.empty();
  }
  void remove(uint64_t key) {
    // Emptied but not erased, so references handed out by of stay good and join finds nothing to
    // keep.
    if (auto it = by_key_.find(key); it != by_key_.end()) it->second.clear();
  }
  // Keeps the entries of the layers this pass visited and used (stamp s).
  void join(uint64_t s) {
    // The visiting order may name a layer more than once, and its entries must be moved only once.
    // A layer that was not asked for in this pass, such as a deleted or hidden one, is not in the
    // order and loses its track.
    std::unordered_set<uint64_t> done;
    for (uint64_t key : order_) {
      if (!done.insert(key).second) continue;
      for (TileTrackEntry<T>& e : by_key_[key])
        if (e.last_used == s) list_.push_back(std::move(e));
    }
  }

 private:
  std::vector<TileTrackEntry<T>>& list_;
  std::unordered_map<uint64_t, std::vector<TileTrackEntry<T>>> by_key_;
  std::vector<uint64_t> order_;
};

template <class E>
SharedTexture texture_at(KeyIndex<E>& index, uint64_t key) {
  E* e = index.find(key);
  return e ? e->texture : nullptr;
}

// The images layer l has on the device for a view (pixels, an enabled mask, a K plane): their count and bytes.
struct ImagesOf {
  uint64_t count = 0, bytes = 0;
};
ImagesOf images_of(const GpuContext& ctx, const Document& d, const Layer& l) {
  ImagesOf o;
  auto add = [&](uint64_t w, uint64_t h, TextureFormat f) {
    // An empty raster is never uploaded, so it counts neither as an image nor as bytes. At 8 and 2
    // bytes a texel, a 1000 x 1000 pixel layer with an enabled mask gives 2 images and 10,000,000
    // bytes.
    if (w == 0 || h == 0) return;
    ++o.count;
    o.bytes += w * h * bytes_per_texel(f);
  };
  if (const RasterRgba16* px = l.pixels()) add(px->width, px->height, upload_format_rgba(ctx));
  if (document::mask_on(l)) add(l.mask->width, l.mask->height, upload_format_plane(ctx));
  if (d.mode == Mode::Cmyk && l.k_plane) add(l.k_plane->width, l.k_plane->height, upload_format_rgba(ctx));
  return o;
}

uint64_t layer_upload_cost(const GpuContext& ctx, const Document& d, const Layer& l) {
  const ImagesOf o = images_of(ctx, d, l);
  // Each image adds a fixed charge to its bytes, so a row of tiny layers uses up an upload step
  // too.
  return o.bytes + o.count * IMAGE_UPLOAD_COST;
}

// What is left of one call's upload step.
struct Allowance {
  uint64_t left = UINT64_MAX;
  bool used = false;
  // A step of zero means no limit.
  explicit Allowance(uint64_t step) : left(step ? step : UINT64_MAX) {}
  // Whether a layer of this cost may go now; the first always goes, so every call makes progress.
  bool take(uint64_t cost) {
    // With a step of 100 and costs of 60, 50 and 30, the first leaves 40, the second is refused
    // and the third still fits, leaving 10. A single cost of 150 at the start is let through and
    // leaves 0.
    if (used && cost > left) return false;
    left = cost > left ? 0 : left - cost;
    used = true;
    return true;
  }
};

// Textures that nothing else holds go back to the pool as the list is emptied.
template <class E>
void give_back_all(std::vector<E>& list, std::vector<GpuTexture>& back) {
  for (auto& e : list)
    if (e.texture && e.texture.use_count() == 1 && e.texture->valid()) back.push_back(std::move(*e.texture));
  list.clear();
}

// A layer's image from the process-wide upload cache when the cache has none made from exactly its tiles.
bool adopt_uploaded(LayerTextureCache& cache, KeyIndex<TileTextureEntry<Rgba16>>& index, const GpuContext& ctx,
                    uint64_t id, const RasterRgba16& px, uint64_t stamp) {
  // An image already made from exactly these tiles is kept, and the upload cache is not asked. A
  // true result means that the layer now has an adopted image.
  if (const TileTextureEntry<Rgba16>* e = index.find(id))
    if (e->tiles.size() == px.tiles.size() &&
        std::equal(e->tiles.begin(), e->tiles.end(), px.tiles.begin(),
                   [](const Tile<Rgba16>& a, const Tile<Rgba16>& b) { return a.same_buffer(b); }))
      return false;
  std::optional<upload_cache::Entry> hit = upload_cache::take(ctx, px.tiles);
  if (!hit) return false;
  hit->extra = {};
  // Matching tiles do not settle the raster's size or the texel format, so these are compared
  // before the image is used.
  if (!hit->image || hit->image->width != px.width || hit->image->height != px.height ||
      hit->image->format != upload_format_rgba(ctx))
    return false;
  std::vector<GpuTexture> back;
  // The layer's old entry goes first, because the list holds one entry for each layer. Its image
  // is reused through the pool unless something else still holds it.
  std::erase_if(cache.pixels, [&](TileTextureEntry<Rgba16>& e) {
    if (e.key != id) return false;
    if (e.texture && e.texture.use_count() == 1 && e.texture->valid()) back.push_back(std::move(*e.texture));
    return true;
  });
  if (!back.empty()) shared_texture_pool::put_back(ctx, std::move(back));
  TileTextureEntry<Rgba16> e;
  e.tiles = px.tiles;
  e.raster_width = px.width;
  e.raster_height = px.height;
  e.texture = std::move(hit->image);
  e.key = id;
  // A fresh version marks the content as new. The stamps keep the entry through the cleanup at the
  // end of the call and restart the wait that evict_list applies.
  e.version = next_upload_version();
  e.last_used = e.last_changed = stamp;
  cache.pixels.push_back(std::move(e));
  index.changed(id);
  return true;
}

// A base layer's image goes back to the pool and the layer is tracked from the tiles the image held.
template <class T>
void evict_list(std::vector<TileTextureEntry<T>>& list, std::vector<TileTrackEntry<T>>& tracks,
                const std::unordered_set<uint64_t>& ids, uint64_t counter, std::vector<GpuTexture>& back) {
  std::vector<TileTrackEntry<T>> evicted;
  std::unordered_set<uint64_t> evicted_ids;
  std::erase_if(list, [&](TileTextureEntry<T>& e) {
    if (!ids.contains(e.key)) return false;
    // An image whose tiles changed within the last three calls stays, since it is likely to change
    // again: at counter 10, a last change at 7 stays and one at 6 goes. The guard keeps the
    // unsigned difference from wrapping.
    if ((counter > e.last_changed ? counter - e.last_changed : 0) < 4) return false;
    // The size is read before the texture is moved away below, and the track keeps it together
    // with the tiles.
    const uint64_t w = e.texture ? e.texture->width : 0, h = e.texture ? e.texture->height : 0;
    evicted_ids.insert(e.key);
    evicted.push_back(TileTrackEntry<T>{std::move(e.tiles), e.key, w, h, counter});
    if (e.texture && e.texture.use_count() == 1 && e.texture->valid()) back.push_back(std::move(*e.texture));
    return true;
  });
  // Older tracks of these layers are removed before the new ones are added, so that a layer is not
  // tracked twice from different tiles.
  remove_keys(tracks, evicted_ids);
  for (TileTrackEntry<T>& t : evicted) tracks.push_back(std::move(t));
}

}  // namespace

void LayerTextureCache::evict_base_images(const GpuContext& ctx, const Document& d, uint64_t n) {
  // Acts only when the cache holds a base made from exactly the first n layers; without that
  // composite, their images would still be needed.
  if (!state || state->n != n || !state->base) return;
  std::unordered_set<uint64_t> ids;
  for (size_t i = 0; i < n && i < d.layers.size(); ++i) ids.insert(d.layers[i].id);
  std::vector<GpuTexture> back;
  evict_list(pixels, pixel_tracks, ids, counter, back);
  evict_list(masks, mask_tracks, ids, counter, back);
  evict_list(k_planes, k_tracks, ids, counter, back);
  if (!back.empty()) shared_texture_pool::put_back(ctx, std::move(back));
}

namespace {

// Sends a layer's images (pixels, an enabled mask, a K plane) into the main lists; the tracking of the layer
// ends there.
void upload_layer(LayerTextureCache& cache, const GpuContext& ctx, const Document& d, const Layer& l) {
  // This only adds images. The tracks are removed by upload_later, after its loop.
  if (const RasterRgba16* px = l.pixels(); px && px->width > 0 && px->height > 0)
    upload_raster_texture(ctx, cache.pixels, l.id, *px, cache.counter, cache.texture_width, cache.texture_height);
  // Masks are sent without the shared texture size that the pixel and K images take from the
  // cache.
  if (document::mask_on(l) && l.mask->width > 0 && l.mask->height > 0)
    upload_plane_texture(ctx, cache.masks, l.id, *l.mask, cache.counter);
  if (d.mode == Mode::Cmyk && l.k_plane && l.k_plane->width > 0 && l.k_plane->height > 0)
    upload_raster_texture(ctx, cache.k_planes, l.id, *l.k_plane, cache.counter, cache.texture_width,
                          cache.texture_height);
}

}  // namespace

void LayerTextureCache::upload_tracked_base(const GpuContext& ctx, const Document& d, uint64_t n,
                                            std::vector<size_t>& later) {
  // The tracked layers are noted before the loop. The tracks stay in place during it and are
  // removed together at the end, only for layers that were really sent.
  const std::unordered_set<uint64_t> px_tracked = keys_of(pixel_tracks), mask_tracked = keys_of(mask_tracks),
                                      k_tracked = keys_of(k_tracks);
  std::unordered_set<uint64_t> sent;
  Allowance allow(upload_step);
  for (size_t i = 0; i < n && i < d.layers.size(); ++i) {
    const Layer& l = d.layers[i];
    if (!l.visible) continue;
    const bool px = l.pixels() && px_tracked.contains(l.id);
    const bool mask = document::mask_on(l) && mask_tracked.contains(l.id);
    const bool k = d.mode == Mode::Cmyk && l.k_plane && k_tracked.contains(l.id);
    if (!px && !mask && !k) continue;
    // The cost is that of all the layer's images, even if only its mask is tracked. A refused
    // layer keeps its tracks, so its changes are still seen until it is sent, and the loop goes on
    // to try smaller layers.
    if (!allow.take(layer_upload_cost(ctx, d, l))) {
      later.push_back(i);
      continue;
    }
    sent.insert(l.id);
    if (px) upload_raster_texture(ctx, pixels, l.id, *l.pixels(), counter);
    if (mask) upload_plane_texture(ctx, masks, l.id, *l.mask, counter);
    if (k) upload_raster_texture(ctx, k_planes, l.id, *l.k_plane, counter);
  }
  remove_keys(pixel_tracks, sent);
  remove_keys(mask_tracks, sent);
  remove_keys(k_tracks, sent);
}

void upload_later(LayerTextureCache& cache, const GpuContext& ctx, const Document& d, std::vector<size_t>& later) {
  Allowance allow(cache.upload_step);
  std::unordered_set<uint64_t> sent;
  size_t k = 0;
  for (; k < later.size(); ++k) {
    // The document may have lost layers since the list was made. Such an index is passed over and
    // leaves the list with those that were sent.
    if (later[k] >= d.layers.size()) continue;
    const Layer& l = d.layers[later[k]];
    // Stops at the first refusal and so keeps the order: if 4 is sent from 4, 9, 2 and 9 is
    // refused, the list becomes 9, 2.
    if (!allow.take(layer_upload_cost(ctx, d, l))) break;
    upload_layer(cache, ctx, d, l);
    sent.insert(l.id);
  }
  later.erase(later.begin(), later.begin() + static_cast<std::ptrdiff_t>(k));
  remove_keys(cache.pixel_tracks, sent);
  remove_keys(cache.mask_tracks, sent);
  remove_keys(cache.k_tracks, sent);
}

uint64_t view_image_bytes(const GpuContext& ctx, const Document& d, uint64_t n) {
  uint64_t bytes = 0;
  for (const Layer& l : d.layers)
    if (l.visible) bytes += images_of(ctx, d, l).bytes;
  const uint64_t window = d.width * d.height * bytes_per_texel(TextureFormat::Rgba32Float);
  // Counts the float images of the document's size: one, or two when n is at least 2, doubled for
  // the K lane of CMYK, and one more for any mode but RGB. CMYK with n = 3 needs 2 * 2 + 1 = 5,
  // which at 1000 x 1000 and 16 bytes a texel is 80,000,000 bytes.
  uint64_t windows = 1 + (n >= 2 ? 1 : 0);
  if (d.mode == Mode::Cmyk) windows *= 2;
  if (d.mode != Mode::Rgb) windows += 1;
  return bytes + windows * window;
}

void LayerTextureCache::release_part_uploads(const GpuContext& ctx) {
  std::vector<GpuTexture> back;
  // Only the lists of cropped images are emptied; the images of whole layers in the main lists
  // stay.
  give_back_all(part_pixels, back);
  give_back_all(part_k_planes, back);
  give_back_all(part_masks, back);
  if (!back.empty()) shared_texture_pool::put_back(ctx, std::move(back));
}

void upload_part_layers(LayerTextureCache& cache, const GpuContext& ctx, const Document& d, size_t first,
                        size_t end, PixelRect padded) {
  for (size_t i = first; i < end && i < d.layers.size(); ++i) {
    const Layer& l = d.layers[i];
    if (!l.visible) continue;
    // The crops go under the layer's id into lists of their own, so they never replace the
    // whole-layer images. cached_layer_images reads them when part_uploads is set.
    const Layer c = crop_to_part(l, padded);
    if (const RasterRgba16* px = c.pixels(); px && px->width > 0 && px->height > 0)
      upload_raster_texture(ctx, cache.part_pixels, l.id, *px, cache.counter);
    if (document::mask_on(c) && c.mask->width > 0 && c.mask->height > 0)
      upload_plane_texture(ctx, cache.part_masks, l.id, *c.mask, cache.counter);
    if (d.mode == Mode::Cmyk && c.is_pixels() && c.k_plane && c.k_plane->width > 0 && c.k_plane->height > 0)
      upload_raster_texture(ctx, cache.part_k_planes, l.id, *c.k_plane, cache.counter);
  }
}

std::vector<LayerGpu> prepare_layer_images(LayerTextureCache& cache, const ContextRef& ref, const Document& d,
                                           uint64_t W, uint64_t H, bool view_mode, uint64_t n,
                                           std::vector<size_t>* later) {
  const GpuContext& ctx = *ref;
  // Textures and buffers belong to the device that made them, so a cache filled for another
  // context is emptied before anything in it is looked up.
  if (!cache.belongs_to(ctx)) {
    cache.empty_gpu_objects();
    cache.owner = ref;
  }
  const uint64_t s = ++cache.counter;
  // Layers below this index are only tracked unless they already have an image: with n = 3, layers
  // 0 to 2 are tracked and layer 3 is uploaded. With upload_on_demand every layer lies below it,
  // so none without an image gets one here.
  const uint64_t limit = cache.upload_on_demand ? UINT64_MAX : n;
  const bool doc_scan = adjust::document_shows_scan(d);
  std::vector<LayerGpu> out(d.layers.size());
  std::vector<std::string> adjust_keys_used, scan_keys_used;
  KeyIndex pixels(cache.pixels);
  KeyIndex masks(cache.masks);
  KeyIndex k_planes(cache.k_planes);
  TrackSplit pixel_tracks(cache.pixel_tracks);
  TrackSplit mask_tracks(cache.mask_tracks);
  TrackSplit k_tracks(cache.k_tracks);
  // Without a list for put-off layers there is nowhere to note them, so the step is unlimited.
  Allowance allow(later ? cache.upload_step : 0);
  for (size_t i = 0; i < d.layers.size(); ++i) {
    const Layer& l = d.layers[i];
    if (!l.visible) continue;
    LayerGpu& g = out[i];
    // A layer that needs a new image beyond this call's upload step gets it in a later call: it counts as new.
    if (later && i >= limit && !pixels.has(l.id) && !masks.has(l.id) && !k_planes.has(l.id) &&
        !allow.take(layer_upload_cost(ctx, d, l))) {
      g.changes.kind = TileChanges::Kind::New;
      later->push_back(i);
    } else {
      if (const RasterRgba16* px = l.pixels(); px && px->width > 0 && px->height > 0) {
        // Runs before the test below: once an image is adopted the layer counts as having one and
        // takes the upload branch, where its tiles already match.
        if (view_mode && !cache.upload_on_demand && adopt_uploaded(cache, pixels, ctx, l.id, *px, s))
          g.changes.kind = TileChanges::Kind::New;
        if (i < limit && !pixels.has(l.id)) {
          // No image is made here, so g.image stays null and only the changed tiles are reported.
          merge_changes(g.changes, track_tile_changes(pixel_tracks.of(l.id), l.id, *px, s));
        } else {
          // The layer has an image from here on, and its tiles are compared with that image's, so
          // a track left behind would compare with an older state.
          pixel_tracks.remove(l.id);
          merge_changes(g.changes, upload_raster_texture(ctx, cache.pixels, l.id, *px, s, cache.texture_width,
                                                         cache.texture_height).changes);
          // The upload changed the list without the index knowing, so the lookup on the next line
          // needs this call first.
          pixels.changed(l.id);
          g.image = texture_at(pixels, l.id);
        }
      }
      if (document::mask_on(l) && l.mask->width > 0 && l.mask->height > 0) {
        // The mask is decided on its own: a lower layer may have its pixels on the device while
        // its mask is only tracked.
        if (i < limit && !masks.has(l.id)) {
          merge_changes(g.changes, track_tile_changes(mask_tracks.of(l.id), l.id, *l.mask, s));
        } else {
          mask_tracks.remove(l.id);
          merge_changes(g.changes, upload_plane_texture(ctx, cache.masks, l.id, *l.mask, s).changes);
          masks.changed(l.id);
          g.mask = texture_at(masks, l.id);
        }
      }
      if (d.mode == Mode::Cmyk && l.k_plane && l.k_plane->width > 0 && l.k_plane->height > 0) {
        if (i < limit && !k_planes.has(l.id)) {
          merge_changes(g.changes, track_tile_changes(k_tracks.of(l.id), l.id, *l.k_plane, s));
        } else {
          k_tracks.remove(l.id);
          merge_changes(g.changes, upload_raster_texture(ctx, cache.k_planes, l.id, *l.k_plane, s,
                                                         cache.texture_width, cache.texture_height).changes);
          k_planes.changed(l.id);
          g.k_plane = texture_at(k_planes, l.id);
        }
      }
    }
    if (document::shows_scan(d, l)) {
      Adjustments holder;  // the scan's text form is its part of the adjustments' text
      holder.scan = *l.scan;
      const std::string key = holder.to_text();
      // Layers with the same scan settings have the same text and so share one table.
      auto it = std::find_if(cache.scans.begin(), cache.scans.end(), [&](const auto& e) { return e.first == key; });
      if (it == cache.scans.end()) {
        cache.scans.emplace_back(key, gpu_params_buffer(ctx, scan_table(*l.scan->prepare())));
        it = cache.scans.end() - 1;
      }
      g.scan = it->second;
      scan_keys_used.push_back(key);
    }
    if (l.is_adjust()) {
      const std::string key = adjust_key(d, l, W, H, doc_scan);
      auto it = std::find_if(cache.adjusts.begin(), cache.adjusts.end(), [&](const auto& e) { return e.first == key; });
      if (it == cache.adjusts.end()) {
        // A null result is stored as well, so a layer without a usable adjustment is not prepared
        // again until its key changes.
        cache.adjusts.emplace_back(key, make_gpu_adjust(ctx, d, l, W, H));
        it = cache.adjusts.end() - 1;
      }
      g.adjust = it->second;
      adjust_keys_used.push_back(key);
    }
  }
  // The cache keeps exactly the layers and tables of the latest call.
  std::erase_if(cache.pixels, [&](const auto& e) { return e.last_used != s; });
  // Hidden and deleted layers were not stamped in this call, so their entries go here.
  std::erase_if(cache.masks, [&](const auto& e) { return e.last_used != s; });
  std::erase_if(cache.k_planes, [&](const auto& e) { return e.last_used != s; });
  // Until these joins the cache's track lists are empty, since the splits hold the entries; a
  // return added above them would lose all tracking.
  pixel_tracks.join(s);
  mask_tracks.join(s);
  k_tracks.join(s);
  auto unused = [](const std::vector<std::string>& used) {
    return [&used](const auto& e) { return std::find(used.begin(), used.end(), e.first) == used.end(); };
  };
  std::erase_if(cache.adjusts, unused(adjust_keys_used));
  std::erase_if(cache.scans, unused(scan_keys_used));
  // The grid depends only on the space, so it is kept from call to call and through documents of
  // other modes.
  if (d.mode == Mode::Cmyk && cache.grid_space != static_cast<uint8_t>(d.space)) {
    const std::vector<float>& grid = cmyk::gpu_grid(d.space);
    cache.grid = gpu_params_buffer(ctx, grid.empty() ? std::vector<float>{0.0f} : grid);
    cache.grid_space = static_cast<uint8_t>(d.space);
  }
  return out;
}

std::vector<LayerGpu> cached_layer_images(const LayerTextureCache& cache, const Document& d,
                                          const std::vector<LayerGpu>& tables, bool part_uploads) {
  const auto& pixels = part_uploads ? cache.part_pixels : cache.pixels;
  const auto& masks = part_uploads ? cache.part_masks : cache.masks;
  const auto& k_planes = part_uploads ? cache.part_k_planes : cache.k_planes;
  auto by_key = [](const auto& list) {
    std::unordered_map<uint64_t, SharedTexture> m;
    for (const auto& e : list) m.try_emplace(e.key, e.texture);  // the first entry of a key, as a search finds it
    return m;
  };
  // Maps are built once for each list, so the pass over the layers stays linear even with
  // thousands of them.
  const auto pixel_of = by_key(pixels), mask_of = by_key(masks), k_of = by_key(k_planes);
  auto find = [](const std::unordered_map<uint64_t, SharedTexture>& m, uint64_t key) -> SharedTexture {
    auto it = m.find(key);
    return it == m.end() ? nullptr : it->second;
  };
  // Nothing is uploaded here, and a layer missing from the lists gets a null image. Each texture
  // placed in the result adds a holder, so eviction and recycling leave its image out of the pool
  // while the result lives.
  std::vector<LayerGpu> out(d.layers.size());
  for (size_t i = 0; i < d.layers.size(); ++i) {
    const Layer& l = d.layers[i];
    if (!l.visible) continue;
    LayerGpu& g = out[i];
    if (l.is_pixels()) g.image = find(pixel_of, l.id);
    if (document::mask_on(l)) g.mask = find(mask_of, l.id);
    if (d.mode == Mode::Cmyk && l.k_plane) g.k_plane = find(k_of, l.id);
    // The tables are matched by position, so they must come from the same layer order. Layers past
    // their end get neither an adjustment nor a scan.
    if (i < tables.size()) {
      g.adjust = tables[i].adjust;
      g.scan = tables[i].scan;
    }
  }
  return out;
}

}  // namespace gpu
