#pragma once
// Warms what the first view of an opened photo runs. A software Vulkan device compiles a kernel's machine code
// only when it first runs it with a given kind of image bound (its format, and whether each side is a power of
// two), which building the pipeline does not cover and which takes a large part of a second. Small composites
// and a presentation of the shapes a photo's first view has run here on private images, so that the photo's
// own work finds that code ready.
#include <cstdint>
#include <vector>

namespace gpu {

// A document shape composited by a warm-up: its size and the view's part size (0: the whole document in one
// part, as the view of a reduced copy composites it).
struct WarmShape {
  uint64_t width, height;
  uint64_t part_size;
};
// What the first view of a photo needs: the composite of its reduced copy, in one part whatever the photo's
// orientation. (Anything more would hold the device, which compiles one thing at a time, while a photo opened at
// start-up waits.)
const std::vector<WarmShape>& first_view_warm_shapes();

// Composites each shape on the shared context (and presents when asked) without waiting for the device; false
// when a step failed (logged). Nothing made is kept beyond the context's shared caches.
bool warm_up_views(const std::vector<WarmShape>& shapes, bool present);

}  // namespace gpu
