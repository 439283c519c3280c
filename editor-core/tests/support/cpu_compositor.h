#pragma once
// A CPU stand-in for the GPU composite in tests: visible pixel layers laid over each other with their blend
// mode, opacity and mask (straight alpha); in CMYK documents the K planes the same way into the K lane.
#include <atomic>

#include "document/composite.h"
#include "filters/blend.h"

namespace doc_test {

inline DocumentCompositor cpu_compositor(std::atomic<int>* calls = nullptr,
                                         std::optional<PixelRect>* last_region = nullptr) {
  return [calls, last_region](const Document& d, size_t first, size_t end,
                              std::optional<PixelRect> region) -> gpu::Result<DocumentComposite> {
    if (calls) ++*calls;
    if (last_region) *last_region = region;
    end = std::min(end, d.layers.size());
    auto lay = [&](bool k_lane) {
      return from_fn<RgbaF32>(d.width, d.height, RgbaF32{}, [&](uint64_t x, uint64_t y) {
        blend::Color4 acc{k_lane ? 1.0f : 0.0f, k_lane ? 1.0f : 0.0f, k_lane ? 1.0f : 0.0f, 0.0f};
        for (size_t i = first; i < end; ++i) {
          const Layer& l = d.layers[i];
          const RasterRgba16* src = k_lane ? (l.k_plane ? &*l.k_plane : nullptr) : l.pixels();
          if (!l.visible || !l.is_pixels()) continue;
          float m = 1.0f;
          if (l.mask && l.mask_enabled) m = unorm16(l.mask->pixel_at(x, y));
          Rgba16 p = src ? src->pixel_at(x, y) : Rgba16{65535, 65535, 65535, l.pixels()->pixel_at(x, y).a};
          blend::Color4 s{unorm16(p.r), unorm16(p.g), unorm16(p.b), unorm16(p.a)};
          acc = blend::composite(acc, s, static_cast<uint8_t>(l.blend), l.opacity * m);
        }
        return RgbaF32{acc[0], acc[1], acc[2], acc[3]};
      });
    };
    DocumentComposite out{lay(false), std::nullopt};
    if (d.mode == Mode::Cmyk) out.k = lay(true);
    return out;
  };
}

inline DocumentCompositor failing_compositor(gpu::GpuDevelopError e = gpu::GpuDevelopError::Unavailable) {
  return [e](const Document&, size_t, size_t, std::optional<PixelRect>) -> gpu::Result<DocumentComposite> {
    return fail(e);
  };
}

}  // namespace doc_test
