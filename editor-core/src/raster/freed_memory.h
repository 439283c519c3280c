#pragma once
// Memory that is freed but still held by this process, and giving it back to the system.
#include <cstddef>

namespace freed_memory {

// Bytes kept for reuse: freed tile buffers and working planes, and the decode's huge-page blocks.
size_t held_for_reuse();

// Gives back what is held for reuse and the resized copies of images gone, then the free pages of every
// allocator arena. The allocator keeps freed blocks below its mapping threshold (which grows to 32 MiB after a
// large free) in its arenas, one per busy thread, so a document that shrank or closed stays resident without
// this. It walks every arena (a few milliseconds with gigabytes free): for quiet moments, never for every frame.
void give_back();

}  // namespace freed_memory
