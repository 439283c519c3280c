#include "composite/upload_cache.h"

#include <mutex>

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

bool same_tiles(const std::vector<Tile<Rgba16>>& a, const std::vector<Tile<Rgba16>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!a[i].same_buffer(b[i])) return false;
  return true;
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
  return true;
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
  {
    std::lock_guard lk(g_lock);
    std::vector<Entry> kept;
    for (Entry& e : entries()) {
      // Held elsewhere when the first tile has more references than the entry's own list gives it (a uniform
      // raster repeats one tile many times).
      bool keep = false;
      if (!e.tiles.empty()) {
        uint32_t own = 0;
        for (const Tile<Rgba16>& t : e.tiles) own += t.same_buffer(e.tiles.front()) ? 1 : 0;
        keep = e.tiles.front().strong_count() > own;
      }
      if (keep && on_demand) {
        keep = false;
        for (const Layer& l : d.layers)
          if (const RasterRgba16* px = l.pixels(); px && same_tiles(px->tiles, e.tiles)) keep = true;
      }
      (keep ? kept : dropped).push_back(std::move(e));
    }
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
  {
    std::lock_guard lk(g_lock);
    dropped = std::move(entries());
    entries().clear();
  }
  drop(std::move(dropped));
}

}  // namespace gpu::upload_cache
