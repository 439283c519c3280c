#pragma once
// Documents of noisy layers for the compositing benchmarks: each layer cycles through 8 tiles of its own, so a
// 6000 x 4000 document of 20 layers costs little memory while every tile still differs from its neighbours.
#include <cstdint>
#include <span>
#include <vector>

#include "document/document.h"

namespace bench_doc {

inline Tile<Rgba16> noise_tile(uint32_t seed, bool opaque) {
  Tile<Rgba16> t = Tile<Rgba16>::uninitialized();
  Rgba16* d = t.make_mut();
  uint32_t s = seed * 2654435761u + 1;
  for (size_t k = 0; k < TILE_SAMPLES; ++k) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    d[k] = Rgba16{uint16_t(s), uint16_t(s >> 8), uint16_t(k * 97), opaque ? uint16_t(65535) : uint16_t(s >> 16)};
  }
  return t;
}

// The first layer opaque at full opacity, the others translucent at 0.85, their blend modes cycling through
// `modes`.
inline Document noise_document(uint64_t w, uint64_t h, int layers, std::span<const BlendMode> modes) {
  Document d;
  d.width = w;
  d.height = h;
  for (int i = 0; i < layers; ++i) {
    RasterRgba16 r = RasterRgba16::filled_rgba16(w, h, Rgba16{});
    std::vector<Tile<Rgba16>> own;
    for (int k = 0; k < 8; ++k) own.push_back(noise_tile(uint32_t(i * 8 + k), i == 0));
    for (size_t t = 0; t < r.tiles.size(); ++t) r.tiles[t] = own[(t * 5 + i) % own.size()];
    Layer l;
    l.id = d.next_id++;
    l.kind = std::move(r);
    l.blend = modes[size_t(i) % modes.size()];
    l.opacity = i == 0 ? 1.0f : 0.85f;
    d.layers.push_back(std::move(l));
  }
  return d;
}

}  // namespace bench_doc
