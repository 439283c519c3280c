#pragma once
// A document with one of everything a whole-image operation must move in step: for the operations' own tests and
// for the image commands' undo-step tests.
#include <cstdint>

#include "develop/rawlayer.h"
#include "document/document.h"
#include "raster/raster.h"

namespace doc_test {

// A pixel code that tells every position apart.
inline Rgba16 code(uint64_t x, uint64_t y) {
  return {uint16_t(x * 3), uint16_t(y * 5), uint16_t(x + y), 65535};
}

// Two pixel layers (the upper one with a mask, a K plane and a raw state), an adjustment layer with a gradient
// part, and an alpha channel; 600 x 300 so that rasters span several tiles.
inline Document layered(uint64_t w = 600, uint64_t h = 300) {
  Document d;
  d.width = w;
  d.height = h;
  d.add_layer("base", from_fn<Rgba16>(w, h, Rgba16{}, code));
  d.add_layer("top", from_fn<Rgba16>(w, h, Rgba16{}, [](uint64_t x, uint64_t y) {
                return Rgba16{uint16_t(y), uint16_t(x), 9, uint16_t(x < 100 ? 0 : 40000)};
              }));
  Layer& top = d.layers[1];
  top.mask = from_fn<uint16_t>(w, h, uint16_t{0}, [](uint64_t x, uint64_t y) { return uint16_t(x * 100 + y); });
  top.k_plane = from_fn<Rgba16>(w, h, Rgba16{}, [](uint64_t x, uint64_t) { return Rgba16{uint16_t(x), 0, 0, 1}; });
  top.raw = RawLayer{};
  top.raw->developed_key = develop_key(*top.raw, d.mode, d.space, w, h);
  d.add_adjustment_layer("adjust");
  d.layers[2].mask_parts.push_back(MaskPart{MaskShape{MaskShape::Radial{10, 10, 5, 5, 0}}, 0.5f});
  d.channels.push_back(Channel{"alpha", from_fn<uint16_t>(w, h, uint16_t{0}, [](uint64_t x, uint64_t y) {
                                 return uint16_t(x ^ y);
                               })});
  return d;
}

}  // namespace doc_test
