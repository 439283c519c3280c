#pragma once
// Whole-image working buffers (aligned_alloc'd, freed with free) kept for reuse beside the recycled tile buffers
// and given back with them under memory pressure (trim_recycled_tiles).
#include <cstddef>

namespace tile_detail {

// nullptr when no buffer of exactly `bytes` is kept.
void* take_plane_buffer(size_t bytes);
// false when the buffer was not kept: the caller still owns it.
bool keep_plane_buffer(void* p, size_t bytes);

}  // namespace tile_detail
