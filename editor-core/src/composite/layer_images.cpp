#include "composite/layer_images.h"

#include <algorithm>
#include <bit>

#include "color/cmyk.h"
#include "composite/gpu_composite.h"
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
  g->tab = gpu_params_buffer(ctx, tab);
  if (p.grade && p.grade->grid) {
    std::vector<float> grid;
    grid.reserve(p.grade->grid->entries.size() * 3);
    for (const auto& e : p.grade->grid->entries) grid.insert(grid.end(), e.begin(), e.end());
    g->grade = gpu_params_buffer(ctx, grid);
  }
  if (p.scan) g->scn = gpu_params_buffer(ctx, scan_table(*p.scan));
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

std::vector<LayerGpu> prepare_layer_images(LayerTextureCache& cache, const ContextRef& ref, const Document& d,
                                           uint64_t W, uint64_t H) {
  const GpuContext& ctx = *ref;
  if (!cache.belongs_to(ctx)) {
    cache.empty_gpu_objects();
    cache.owner = ref;
  }
  const uint64_t s = ++cache.counter;
  const bool doc_scan = adjust::document_shows_scan(d);
  std::vector<LayerGpu> out(d.layers.size());
  std::vector<std::string> adjust_keys_used, scan_keys_used;
  for (size_t i = 0; i < d.layers.size(); ++i) {
    const Layer& l = d.layers[i];
    if (!l.visible) continue;
    LayerGpu& g = out[i];
    if (const RasterRgba16* px = l.pixels(); px && px->width > 0 && px->height > 0) {
      merge_changes(g.changes, upload_raster_texture(ctx, cache.pixels, l.id, *px, s).changes);
      g.image = texture_of(cache.pixels, l.id);
    }
    if (document::mask_on(l) && l.mask->width > 0 && l.mask->height > 0) {
      merge_changes(g.changes, upload_plane_texture(ctx, cache.masks, l.id, *l.mask, s).changes);
      g.mask = texture_of(cache.masks, l.id);
    }
    if (d.mode == Mode::Cmyk && l.k_plane && l.k_plane->width > 0 && l.k_plane->height > 0) {
      merge_changes(g.changes, upload_raster_texture(ctx, cache.k_planes, l.id, *l.k_plane, s).changes);
      g.k_plane = texture_of(cache.k_planes, l.id);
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
                                          const std::vector<LayerGpu>& tables) {
  std::vector<LayerGpu> out(d.layers.size());
  for (size_t i = 0; i < d.layers.size(); ++i) {
    const Layer& l = d.layers[i];
    if (!l.visible) continue;
    LayerGpu& g = out[i];
    if (l.is_pixels()) g.image = texture_of(cache.pixels, l.id);
    if (document::mask_on(l)) g.mask = texture_of(cache.masks, l.id);
    if (d.mode == Mode::Cmyk && l.k_plane) g.k_plane = texture_of(cache.k_planes, l.id);
    if (i < tables.size()) {
      g.adjust = tables[i].adjust;
      g.scan = tables[i].scan;
    }
  }
  return out;
}

}  // namespace gpu
