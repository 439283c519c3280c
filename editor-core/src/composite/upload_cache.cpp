#include "composite/upload_cache.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "composite/view_composite.h"
#include "gpu/dispatch.h"
#include "gpu/submit.h"
#include "gpu/transfer.h"

namespace gpu::upload_cache {

namespace {

std::mutex g_lock;
std::vector<Entry>& entries() {
  static std::vector<Entry>* list = new std::vector<Entry>();  // never destroyed: textures may outlive main
  return *list;
}

// The view composited ahead: at most one (a later one replaces it).
struct AheadView {
  std::vector<Tile<Rgba16>> tiles;
  std::weak_ptr<const GpuContext> context;
  LayerTextureCache cache;
};
std::optional<AheadView>& ahead_view() {
  static auto* slot = new std::optional<AheadView>();  // never destroyed, as the entries
  return *slot;
}

const std::vector<Tile<Rgba16>>* only_layer_tiles(const Document& d) {
  if (d.layers.size() != 1) return nullptr;
  const RasterRgba16* px = d.layers.front().pixels();
  return px ? &px->tiles : nullptr;
}

bool same_tiles(const std::vector<Tile<Rgba16>>& a, const std::vector<Tile<Rgba16>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!a[i].same_buffer(b[i])) return false;
  return true;
}

uint32_t count_of(const Tile<Rgba16>& t, const std::vector<Tile<Rgba16>>& list) {
  uint32_t n = 0;
  for (const Tile<Rgba16>& u : list) n += u.same_buffer(t) ? 1 : 0;
  return n;
}

// The references to the tile the cache's own lists hold (entries and the view ahead): more than these, and
// something else (a document) holds it. Under the lock.
uint32_t own_references(const Tile<Rgba16>& t) {
  uint32_t own = 0;
  for (const Entry& e : entries()) own += count_of(t, e.tiles);
  if (const std::optional<AheadView>& a = ahead_view()) {
    own += count_of(t, a->tiles);
    for (const auto& e : a->cache.pixels) own += count_of(t, e.tiles);
  }
  return own;
}

// Outside the lock: the main image goes back to its context's pool when nothing else holds it.
void drop(std::vector<Entry> dropped) {
  for (Entry& e : dropped) {
    e.extra = {};
    e.tiles.clear();
    const std::shared_ptr<const GpuContext> ctx = e.context.lock();
    if (ctx && e.image && e.image.use_count() == 1 && e.image->valid()) {
      std::vector<GpuTexture> back;
      back.push_back(std::move(*e.image));
      shared_texture_pool::put_back(*ctx, std::move(back));
    }
    e.image.reset();
  }
}

}  // namespace

void put(Entry entry) {
  std::lock_guard lk(g_lock);
  entries().push_back(std::move(entry));
}

bool upload_ahead(const Document& document) {
  if (document.layers.size() != 1) return false;
  const RasterRgba16* px = document.layers.front().pixels();
  if (!px || px->width == 0 || px->height == 0) return false;
  const ContextRef ctx = peek_context();
  if (!ctx || ctx->lost->load()) return false;
  std::vector<TileTextureEntry<Rgba16>> uploaded;
  {
    GpuContext::DeviceGuard guard = ctx->device_guard();
    ErrorScopes scopes(*ctx);
    // The same upload a view makes of the layer, so that the view shows the same texels.
    upload_raster_texture(*ctx, uploaded, document.layers.front().id, *px, 0);
    if (scopes.pop_and_log() || ctx->lost->load()) return false;
  }
  if (uploaded.empty() || !uploaded.front().texture || !uploaded.front().texture->valid()) return false;
  put(Entry{px->tiles, ctx, std::move(uploaded.front().texture), {}});
  // The composite takes the upload out of the list; the entry goes back beside it, sharing the image, for a view
  // that begins without this cache.
  LayerTextureCache cache;
  cache.whole_part = true;
  {
    // The output and the composite let go of the view image here: it stays the cache's own, so that the
    // composite that shows it need not copy it first.
    Result<ViewComposite> vc = ViewComposite::begin(cache, document, 0);
    if (!vc) return true;
    Result<std::optional<ViewOutput>> out = vc->run(cache, UINT64_MAX);
    if (!out || !*out) return true;
  }
  std::optional<AheadView> dropped;
  {
    std::lock_guard lk(g_lock);
    const bool listed = std::any_of(entries().begin(), entries().end(),
                                    [&](const Entry& k) { return same_tiles(k.tiles, px->tiles); });
    for (const auto& e : cache.pixels)
      if (!listed && e.texture && same_tiles(e.tiles, px->tiles))
        entries().push_back(Entry{px->tiles, ctx, e.texture, {}});
    dropped = std::exchange(ahead_view(), AheadView{px->tiles, ctx, std::move(cache)});
  }
  return true;
}

std::optional<LayerTextureCache> take_view(const GpuContext& ctx, const Document& document) {
  const std::vector<Tile<Rgba16>>* tiles = only_layer_tiles(document);
  if (!tiles) return std::nullopt;
  std::optional<LayerTextureCache> out;
  std::vector<Entry> twins;  // the upload beside it: the cache holds that image now
  {
    std::lock_guard lk(g_lock);
    std::optional<AheadView>& a = ahead_view();
    if (!a || a->context.lock().get() != &ctx || !same_tiles(a->tiles, *tiles)) return std::nullopt;
    out = std::move(a->cache);
    a.reset();
    std::vector<Entry>& list = entries();
    for (auto it = list.begin(); it != list.end();) {
      if (it->context.lock().get() == &ctx && same_tiles(it->tiles, *tiles)) {
        twins.push_back(std::move(*it));
        it = list.erase(it);
      } else {
        ++it;
      }
    }
  }
  drop(std::move(twins));
  return out;
}

std::optional<Entry> take(const GpuContext& ctx, const std::vector<Tile<Rgba16>>& tiles) {
  std::lock_guard lk(g_lock);
  std::vector<Entry>& list = entries();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].context.lock().get() != &ctx || !same_tiles(list[i].tiles, tiles)) continue;
    Entry e = std::move(list[i]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
    return e;
  }
  return std::nullopt;
}

void trim(const Document& d, bool on_demand) {
  std::vector<Entry> dropped;
  std::optional<AheadView> view;  // released outside the lock
  {
    std::lock_guard lk(g_lock);
    // Held elsewhere when the first tile has more references than the cache's own lists give it (a uniform
    // raster repeats one tile many times).
    auto keep = [&](const std::vector<Tile<Rgba16>>& tiles) {
      if (tiles.empty() || tiles.front().strong_count() <= own_references(tiles.front())) return false;
      if (!on_demand) return true;
      for (const Layer& l : d.layers)
        if (const RasterRgba16* px = l.pixels(); px && same_tiles(px->tiles, tiles)) return true;
      return false;
    };
    std::vector<uint8_t> kept_flags;
    for (const Entry& e : entries()) kept_flags.push_back(keep(e.tiles) ? 1 : 0);
    if (ahead_view() && !keep(ahead_view()->tiles)) view = std::exchange(ahead_view(), std::nullopt);
    std::vector<Entry> kept;
    for (size_t i = 0; i < entries().size(); ++i)
      (kept_flags[i] ? kept : dropped).push_back(std::move(entries()[i]));
    entries() = std::move(kept);
  }
  drop(std::move(dropped));
}

size_t size() {
  std::lock_guard lk(g_lock);
  return entries().size();
}

void clear() {
  std::vector<Entry> dropped;
  std::optional<AheadView> view;
  {
    std::lock_guard lk(g_lock);
    dropped = std::move(entries());
    entries().clear();
    view = std::exchange(ahead_view(), std::nullopt);
  }
  view.reset();
  drop(std::move(dropped));
}

}  // namespace gpu::upload_cache
