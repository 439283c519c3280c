#include "raster/freed_memory.h"

#include <malloc.h>

#include <variant>
#include <vector>

#include "base/huge_pages.h"
#include "raster/raster.h"
#include "raster/tile.h"

namespace freed_memory {

namespace {

// Resized copies whose source is gone are dropped only by the next insertion; after a document closed there may
// be none for a long while, and its reduced copy's layers (tens of megabytes for a large photo) stayed.
void drop_orphaned_resizes() {
  std::vector<raster_detail::AnyCacheEntry> dropped;
  {
    auto& st = raster_detail::cache_state();
    std::lock_guard<std::mutex> g(st.lock);
    std::vector<raster_detail::AnyCacheEntry> kept;
    for (auto& any : st.entries)
      (std::visit([](const auto& e) { return e.any_gone(); }, any) ? dropped : kept).push_back(std::move(any));
    st.entries = std::move(kept);
  }
}

}  // namespace

size_t held_for_reuse() {
  return tile_detail::recycled_tile_bytes() + tile_detail::recycled_plane_bytes() + huge_pages::kept_bytes();
}

void give_back() {
  drop_orphaned_resizes();
  tile_detail::trim_recycled_tiles();
  huge_pages::trim();
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace freed_memory
