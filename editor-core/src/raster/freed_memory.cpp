#include "raster/freed_memory.h"

#include <malloc.h>

#include "base/huge_pages.h"
#include "raster/tile.h"

namespace freed_memory {

size_t held_for_reuse() {
  return tile_detail::recycled_tile_bytes() + tile_detail::recycled_plane_bytes() + huge_pages::kept_bytes();
}

void give_back() {
  tile_detail::trim_recycled_tiles();
  huge_pages::trim();
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace freed_memory
