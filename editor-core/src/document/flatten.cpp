// Flatten into one opaque layer over white, and the reduction of every raster to 8-bit precision.
#include <algorithm>

#include "document/composite.h"
#include "raster/raster_geometry.h"

namespace {

// Takes straight colour, not premultiplied: c = 0 at a = 0.25 over bg = 1 gives 0.75.
inline uint16_t over_white(float c, float a, float bg) {
  const float v = a * c + (1.0f - a) * bg;
  return quantize16(v);
}

// One new four-lane raster of the composite's size, one task per tile; a stopped task leaves its tile
// transparent.
template <class Pixel>
RasterRgba16 opaque_from(const RasterRgbaF32& colour, Pixel&& pixel) {
  return from_fn<Rgba16>(colour.width, colour.height, Rgba16{},
                         [&](uint64_t x, uint64_t y) { return pixel(colour.pixel_at(x, y), x, y); });
}

}  // namespace

gpu::Status Document::flatten(std::string name, const DocumentCompositor& composite) {
  gpu::Result<DocumentComposite> made = composite(*this, 0, layers.size(), std::nullopt);
  if (!made) return fail(made.error());
  const RasterRgbaF32& c = made->image;
  // The new document takes its size from this raster, so a composite of another size is refused
  // before anything is moved out.
  if (c.width != width || c.height != height) return fail(gpu::GpuDevelopError::Failed);
  // White in every mode's stored form.
  const float bg1 = mode == Mode::Lab ? 128.0f / 255.0f : 1.0f;
  RasterRgba16 pixels = opaque_from(c, [&](const RgbaF32& p, uint64_t, uint64_t) {
    return Rgba16{over_white(p.r, p.a, 1.0f), over_white(p.g, p.a, bg1), over_white(p.b, p.a, bg1), 65535};
  });
  std::optional<RasterRgba16> k;
  if (made->k && made->k->same_size(c)) {
    const RasterRgbaF32& kl = *made->k;
    k = opaque_from(c, [&](const RgbaF32& p, uint64_t x, uint64_t y) {
      // Stored K is 1 where there is no black ink, so the paper counts as 1: a K of 0 at half
      // alpha gives 0.5.
      const uint16_t v = quantize16(1.0f - p.a + p.a * kl.pixel_at(x, y).r);
      return Rgba16{v, v, v, 65535};
    });
  }
  Document flat = Document::new_with_layer(std::move(pixels), std::move(name));
  flat.layers[0].k_plane = std::move(k);
  // The flattened layer gets an unused id instead of the default 1: with next_id at 7 it becomes 7
  // and the counter moves to 8.
  const uint64_t id = std::max(next_id, flat.next_id);
  flat.layers[0].id = id;
  flat.next_id = id + 1;
  flat.channels = std::move(channels);
  flat.resources = std::move(resources);
  // The move left a null pointer, so an empty list keeps `resources` valid until the whole
  // document is replaced below.
  resources = std::make_shared<std::vector<ImageResource>>();
  flat.extra = extra;
  flat.space = space;
  flat.mode = mode;
  *this = std::move(flat);
  return gpu::Status{};
}

// The rasters keep their 16-bit sample type and only their values get coarser. Raw state and scan
// settings are left as they are.
void Document::reduce_to_8_bits() {
  for (Layer& l : layers) {
    if (RasterRgba16* px = l.pixels()) {
      *px = to_8bit_precision(*px);
      if (l.k_plane) *l.k_plane = to_8bit_precision(*l.k_plane);
    }
    if (l.mask) *l.mask = plane_to_8bit_precision(*l.mask);
  }
  for (Channel& c : channels) c.plane = plane_to_8bit_precision(c.plane);
}
