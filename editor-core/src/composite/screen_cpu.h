#pragma once
// The canvas's frame made on the processors for an sRGB image of 16-bit samples, zoomed out: what "present"
// makes of the same pixels as a composite, without the GPU. The first view of a plain photo comes this way, so
// that it does not wait for the device's upload, composite and read-back.
#include <cstdint>

#include "composite/screen.h"
#include "raster/raster.h"

namespace gpu::screen {

// Whether present_srgb_on_cpu_into makes a frame of these sizes and geometry: per_pixel within [1, 7) and no size
// zero.
bool presents_on_cpu(const RasterRgba16& image, uint64_t width, uint64_t height, ViewGeometry geometry);
// Screen pixel (x, y) of width x height: the area mean of the image under it (the image's pixels from
// geometry.x + x * per_pixel on), dithered to 8-bit with premultiplied alpha as the kernel does for an sRGB
// composite (alpha straight in the image). Written to `out` as tightly packed RGBA8 rows (width x height x 4
// bytes, each written once), where presents_on_cpu; else false with nothing written. `all_opaque`, when given,
// is set to whether every alpha written is 255.
bool present_srgb_on_cpu_into(const RasterRgba16& image, uint64_t width, uint64_t height, ViewGeometry geometry,
                              uint8_t* out, bool* all_opaque = nullptr);

}  // namespace gpu::screen
