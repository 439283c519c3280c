/*
 * Runs the Apply Image mix over a whole target raster, either RGBA or a single-channel mask. Each
 * output pixel reads target and source at the same x and y, is mixed as floats and is quantized
 * back to 16 bits.
 */
#include "filters/filters.h"

#include <array>

#include "base/numeric.h"

#include "filters/filter_kernels_impl.h"

using namespace filter_impl;

namespace {
std::array<float, 4> unit_pixel(const Rgba16& p) { return {unorm16(p.r), unorm16(p.g), unorm16(p.b), unorm16(p.a)}; }
}  // namespace

RasterRgba16 apply_image_tiles_rgba16(const RasterRgba16& target, const RasterRgba16& source,
                                      const ApplyImageParams& params, Rgba16 fill) {
  return from_fn<Rgba16>(target.width, target.height, fill, [&](uint64_t x, uint64_t y) {
    std::array<float, 4> r;
    adjust::apply_image_pixel(r, params, unit_pixel(target.pixel_at(x, y)), unit_pixel(source.pixel_at(x, y)));
    return Rgba16{quantize16(r[0]), quantize16(r[1]), quantize16(r[2]), quantize16(r[3])};
  });
}

RasterU16 apply_image_tiles_mask(const RasterU16& target, const RasterRgba16& source, const ApplyImageParams& params,
                                 uint16_t fill) {
  return from_fn<uint16_t>(target.width, target.height, fill, [&](uint64_t x, uint64_t y) {
    const float t = unorm16(target.pixel_at(x, y));
    std::array<float, 4> r;
    // The mask value goes in as an opaque grey, so the mixed alpha carries nothing and is dropped.
    adjust::apply_image_pixel(r, params, {t, t, t, 1.0f}, unit_pixel(source.pixel_at(x, y)));
    // The weights add up to 1, so a grey result keeps its value.
    return quantize16(0.3f * r[0] + 0.59f * r[1] + 0.11f * r[2]);
  });
}
