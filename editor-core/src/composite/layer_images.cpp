#include "composite/layer_images.h"

#include <algorithm>
#include <bit>

#include "color/cmyk.h"
#include "color/space.h"
#include "composite/gpu_composite.h"
#include "composite/upload_cache.h"
#include "document/adjust_pick.h"
#include "document/composite_walk.h"
#include "gpu/dispatch.h"

namespace gpu {

namespace {

constexpr size_t TAB_FLOATS = 3 * 4097 + 5 * 1025;  // 17,416

template <class E>
SharedTexture texture_of(const std::vector<E>& entries, uint64_t key) {
  for (const auto& e : entries)
    if (e.key == key) return e.texture;
  return nullptr;
}

std::string adjust_key(const Document& d, const Layer& l, uint64_t W, uint64_t H, bool shows_scan) {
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
    g->key_view = key_view_block(p);
    g->adjust.on |= ADJ_KEY_VIEW;
  }
  g->tab = gpu_params_buffer(ctx, tab);
  if (p.grade && p.grade->grid) {
    std::vector<float> grid;
    grid.reserve(p.grade->grid->entries.size() * 3);
    for (const auto& e : p.grade->grid->entries) grid.insert(grid.end(), e.begin(), e.end());
    g->grade = gpu_params_buffer(ctx, grid);
  }
  if (p.scan) g->scn = gpu_params_buffer(ctx, scan_table(*p.scan));
  if (p.film) {
    FilmTable ft = film_table(*p.film);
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
  into.indices.insert(into.indices.end(), from.indices.begin(), from.indices.end());
}

}  // namespace

std::vector<float> key_view_block(const Prepared& p) {
  const Qualifier& q = p.qualifier;
  std::vector<float> v = {q.on ? 1.0f : 0.0f, q.hue,    q.hue_width, q.chroma[0], q.chroma[1],
                          q.lum[0],           q.lum[1], q.soft,      q.invert ? 1.0f : 0.0f};
  const color::SpaceData& sd = color::space_data(p.space);
  v.push_back(sd.curve.tag == 0 ? 0.0f : sd.curve.gamma);
  const color::Mat3 m = color::space_to_space_matrix(p.space, Space::Srgb);
  v.insert(v.end(), m.begin(), m.end());
  v.push_back(p.space == Space::Srgb ? 1.0f : 0.0f);
  return v;
}

bool operator==(const LayerSummary& a, const LayerSummary& b) {
  return a.id == b.id && a.visible == b.visible &&
         std::bit_cast<uint32_t>(a.opacity) == std::bit_cast<uint32_t>(b.opacity) && a.clipped == b.clipped &&
         a.is_pixels == b.is_pixels && a.mask_active == b.mask_active && a.k_active == b.k_active &&
         a.blend == b.blend && a.group == b.group && a.parent == b.parent && a.adjustments == b.adjustments &&
         a.scan == b.scan;
}

std::vector<LayerSummary> layer_summaries(const Document& d, size_t first, size_t end) {
  std::vector<LayerSummary> out;
  end = std::min(end, d.layers.size());
  for (size_t i = first; i < end; ++i) {
    const Layer& l = d.layers[i];
    LayerSummary s;
    s.parent = l.parent;
    if (l.is_pixels() && l.scan && l.scan_shown) s.scan = *l.scan;
    if (const Adjustments* a = l.adjustments()) s.adjustments = *a;
    s.id = l.id;
    s.opacity = l.opacity;
    s.visible = l.visible;
    s.clipped = l.clipped;
    if (l.visible) {
      s.is_pixels = l.is_pixels();
      s.mask_active = document::mask_on(l);
      s.k_active = d.mode == Mode::Cmyk && l.k_plane.has_value();
      if (const Group* g = l.group()) s.group = g->pass_through ? 1 : 0;
    }
    s.blend = l.blend;
    out.push_back(std::move(s));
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
  grid_space = 255;
  grid = nullptr;
  owner.reset();
  counter = 0;
  parts_composited = 0;
}

void LayerTextureCache::recycle_images(const GpuContext& ctx) {
  std::vector<GpuTexture> back;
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
    if ((l.is_pixels() || l.is_group()) && document::mask_on(l) &&
        (l.mask->width != d.width || l.mask->height != d.height))
      return false;
  }
  return true;
}

namespace {

template <class E>
bool has_entry(const std::vector<E>& list, uint64_t key) {
  for (const auto& e : list)
    if (e.key == key) return true;
  return false;
}

template <class E>
void remove_key(std::vector<E>& list, uint64_t key) {
  std::erase_if(list, [key](const E& e) { return e.key == key; });
}

// Textures that nothing else holds go back to the pool as the list is emptied.
template <class E>
void give_back_all(std::vector<E>& list, std::vector<GpuTexture>& back) {
  for (auto& e : list)
    if (e.texture && e.texture.use_count() == 1 && e.texture->valid()) back.push_back(std::move(*e.texture));
  list.clear();
}

// A layer's image from the process-wide upload cache when the cache has none made from exactly its tiles.
bool adopt_uploaded(LayerTextureCache& cache, const GpuContext& ctx, uint64_t id, const RasterRgba16& px,
                    uint64_t stamp) {
  for (const auto& e : cache.pixels)
    if (e.key == id && e.tiles.size() == px.tiles.size() &&
        std::equal(e.tiles.begin(), e.tiles.end(), px.tiles.begin(),
                   [](const Tile<Rgba16>& a, const Tile<Rgba16>& b) { return a.same_buffer(b); }))
      return false;
  std::optional<upload_cache::Entry> hit = upload_cache::take(ctx, px.tiles);
  if (!hit) return false;
  hit->extra = {};
  if (!hit->image || hit->image->width != px.width || hit->image->height != px.height ||
      hit->image->format != upload_format_rgba(ctx))
    return false;
  std::vector<GpuTexture> back;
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
  e.version = next_upload_version();
  e.last_used = e.last_changed = stamp;
  cache.pixels.push_back(std::move(e));
  return true;
}

// A base layer's image goes back to the pool and the layer is tracked from the tiles the image held.
template <class T>
void evict_list(std::vector<TileTextureEntry<T>>& list, std::vector<TileTrackEntry<T>>& tracks,
                const std::vector<uint64_t>& ids, uint64_t counter, std::vector<GpuTexture>& back) {
  std::erase_if(list, [&](TileTextureEntry<T>& e) {
    if (std::find(ids.begin(), ids.end(), e.key) == ids.end()) return false;
    if ((counter > e.last_changed ? counter - e.last_changed : 0) < 4) return false;
    remove_key(tracks, e.key);
    const uint64_t w = e.texture ? e.texture->width : 0, h = e.texture ? e.texture->height : 0;
    tracks.push_back(TileTrackEntry<T>{std::move(e.tiles), e.key, w, h, counter});
    if (e.texture && e.texture.use_count() == 1 && e.texture->valid()) back.push_back(std::move(*e.texture));
    return true;
  });
}

}  // namespace

void LayerTextureCache::evict_base_images(const GpuContext& ctx, const Document& d, uint64_t n) {
  if (!state || state->n != n || !state->base) return;
  std::vector<uint64_t> ids;
  for (size_t i = 0; i < n && i < d.layers.size(); ++i) ids.push_back(d.layers[i].id);
  std::vector<GpuTexture> back;
  evict_list(pixels, pixel_tracks, ids, counter, back);
  evict_list(masks, mask_tracks, ids, counter, back);
  evict_list(k_planes, k_tracks, ids, counter, back);
  if (!back.empty()) shared_texture_pool::put_back(ctx, std::move(back));
}

void LayerTextureCache::upload_tracked_base(const GpuContext& ctx, const Document& d, uint64_t n) {
  for (size_t i = 0; i < n && i < d.layers.size(); ++i) {
    const Layer& l = d.layers[i];
    if (!l.visible) continue;
    if (const RasterRgba16* px = l.pixels(); px && has_entry(pixel_tracks, l.id)) {
      remove_key(pixel_tracks, l.id);
      upload_raster_texture(ctx, pixels, l.id, *px, counter);
    }
    if (document::mask_on(l) && has_entry(mask_tracks, l.id)) {
      remove_key(mask_tracks, l.id);
      upload_plane_texture(ctx, masks, l.id, *l.mask, counter);
    }
    if (d.mode == Mode::Cmyk && l.k_plane && has_entry(k_tracks, l.id)) {
      remove_key(k_tracks, l.id);
      upload_raster_texture(ctx, k_planes, l.id, *l.k_plane, counter);
    }
  }
}

void LayerTextureCache::release_part_uploads(const GpuContext& ctx) {
  std::vector<GpuTexture> back;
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
                                           uint64_t W, uint64_t H, bool view_mode, uint64_t n) {
  const GpuContext& ctx = *ref;
  if (!cache.belongs_to(ctx)) {
    cache.empty_gpu_objects();
    cache.owner = ref;
  }
  const uint64_t s = ++cache.counter;
  const uint64_t limit = cache.upload_on_demand ? UINT64_MAX : n;
  const bool doc_scan = adjust::document_shows_scan(d);
  std::vector<LayerGpu> out(d.layers.size());
  std::vector<std::string> adjust_keys_used, scan_keys_used;
  for (size_t i = 0; i < d.layers.size(); ++i) {
    const Layer& l = d.layers[i];
    if (!l.visible) continue;
    LayerGpu& g = out[i];
    if (const RasterRgba16* px = l.pixels(); px && px->width > 0 && px->height > 0) {
      if (view_mode && !cache.upload_on_demand && adopt_uploaded(cache, ctx, l.id, *px, s))
        g.changes.kind = TileChanges::Kind::New;
      if (i < limit && !has_entry(cache.pixels, l.id)) {
        merge_changes(g.changes, track_tile_changes(cache.pixel_tracks, l.id, *px, s));
      } else {
        remove_key(cache.pixel_tracks, l.id);
        merge_changes(g.changes, upload_raster_texture(ctx, cache.pixels, l.id, *px, s, cache.texture_width, cache.texture_height).changes);
        g.image = texture_of(cache.pixels, l.id);
      }
    }
    if (document::mask_on(l) && l.mask->width > 0 && l.mask->height > 0) {
      if (i < limit && !has_entry(cache.masks, l.id)) {
        merge_changes(g.changes, track_tile_changes(cache.mask_tracks, l.id, *l.mask, s));
      } else {
        remove_key(cache.mask_tracks, l.id);
        merge_changes(g.changes, upload_plane_texture(ctx, cache.masks, l.id, *l.mask, s).changes);
        g.mask = texture_of(cache.masks, l.id);
      }
    }
    if (d.mode == Mode::Cmyk && l.k_plane && l.k_plane->width > 0 && l.k_plane->height > 0) {
      if (i < limit && !has_entry(cache.k_planes, l.id)) {
        merge_changes(g.changes, track_tile_changes(cache.k_tracks, l.id, *l.k_plane, s));
      } else {
        remove_key(cache.k_tracks, l.id);
        merge_changes(g.changes, upload_raster_texture(ctx, cache.k_planes, l.id, *l.k_plane, s, cache.texture_width,
                                                                 cache.texture_height).changes);
        g.k_plane = texture_of(cache.k_planes, l.id);
      }
    }
    if (document::shows_scan(d, l)) {
      Adjustments holder;  // the scan's text form is its part of the adjustments' text
      holder.scan = *l.scan;
      const std::string key = holder.to_text();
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
        cache.adjusts.emplace_back(key, make_gpu_adjust(ctx, d, l, W, H));
        it = cache.adjusts.end() - 1;
      }
      g.adjust = it->second;
      adjust_keys_used.push_back(key);
    }
  }
  // The cache keeps exactly the layers and tables of the latest call.
  std::erase_if(cache.pixels, [&](const auto& e) { return e.last_used != s; });
  std::erase_if(cache.masks, [&](const auto& e) { return e.last_used != s; });
  std::erase_if(cache.k_planes, [&](const auto& e) { return e.last_used != s; });
  std::erase_if(cache.pixel_tracks, [&](const auto& e) { return e.last_used != s; });
  std::erase_if(cache.mask_tracks, [&](const auto& e) { return e.last_used != s; });
  std::erase_if(cache.k_tracks, [&](const auto& e) { return e.last_used != s; });
  auto unused = [](const std::vector<std::string>& used) {
    return [&used](const auto& e) { return std::find(used.begin(), used.end(), e.first) == used.end(); };
  };
  std::erase_if(cache.adjusts, unused(adjust_keys_used));
  std::erase_if(cache.scans, unused(scan_keys_used));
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
  std::vector<LayerGpu> out(d.layers.size());
  for (size_t i = 0; i < d.layers.size(); ++i) {
    const Layer& l = d.layers[i];
    if (!l.visible) continue;
    LayerGpu& g = out[i];
    if (l.is_pixels()) g.image = texture_of(pixels, l.id);
    if (document::mask_on(l)) g.mask = texture_of(masks, l.id);
    if (d.mode == Mode::Cmyk && l.k_plane) g.k_plane = texture_of(k_planes, l.id);
    if (i < tables.size()) {
      g.adjust = tables[i].adjust;
      g.scan = tables[i].scan;
    }
  }
  return out;
}

}  // namespace gpu
