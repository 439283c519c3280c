/*
 * Builds deterministic layer stacks, and measures how far two results differ. Pixel and mask
 * values come from an integer hash of position and seed, so the same calls give the same document
 * on every run. The builder takes ids from the document's counter and seeds from its own, so call
 * order decides both the stacking and the contents. The adding methods return the layer just
 * appended; finish with that reference before adding another layer, as growing the list may move
 * its elements.
 */
#pragma once
// Small documents for the composite tests: layers of ramps, noise and transparent and opaque bands, masks,
// groups and adjustments; and the largest difference between two float rasters.
#include <cmath>
#include <string>

#include "document/document.h"

namespace gputest {

constexpr float TOL = 1.0f / 65535.0f;

// Unsigned arithmetic wraps by definition here. Three zeros hash to 0; the builder's seeds start
// at 1.
inline uint32_t hash3(uint32_t x, uint32_t y, uint32_t s) {
  uint32_t h = x * 0x8DA6B343u ^ y * 0xD8163841u ^ s * 0xCB1AB31Fu;
  h ^= h >> 13;
  h *= 0x5BD1E995u;
  h ^= h >> 15;
  return h;
}

// A layer raster with smooth ramps, noise and a few fully transparent and fully opaque areas.
inline RasterRgba16 pattern(uint64_t w, uint64_t h, uint32_t seed, bool opaque = false) {
  RasterRgba16 r = RasterRgba16::filled_rgba16(w, h, Rgba16{});
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const uint32_t v = hash3(uint32_t(x), uint32_t(y), seed);
      Rgba16& p = r.pixel_mut(x, y);
      // The sum wraps at 16 bits: in the last column 65535 plus noise of 10 becomes 9, a hard edge
      // beside the ramp. The inner max keeps a width of one from dividing by zero.
      p.r = uint16_t((x * 65535 / std::max<uint64_t>(w - 1, 1) + (v & 0xFFF)) & 0xFFFF);
      p.g = uint16_t((y * 65535 / std::max<uint64_t>(h - 1, 1)) ^ (v >> 20));
      p.b = uint16_t(v >> 8);
      // Cells of 7 by 5 pixels: with seed 1, pixel (0, 0) is in band 1, opaque, and (21, 0) in
      // band 0, transparent. Colour is still written under zero alpha.
      const uint32_t band = (x / 7 + y / 5 + seed) % 4;
      p.a = opaque ? 65535 : band == 0 ? 0 : band == 1 ? 65535 : uint16_t(v >> 16);
    }
  return r;
}

inline RasterU16 mask_pattern(uint64_t w, uint64_t h, uint32_t seed) {
  RasterU16 m = RasterU16::new_constant_plane(w, h, 0);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) m.pixel_mut(x, y) = uint16_t(hash3(uint32_t(x), uint32_t(y), seed) >> 16);
  return m;
}

struct DocBuilder {
  Document d;
  uint32_t seed = 1;
  DocBuilder(uint64_t w, uint64_t h, Mode mode = Mode::Rgb, Space space = Space::Srgb) {
    d.width = w;
    d.height = h;
    d.mode = mode;
    d.space = space;
  }
  Layer& pixels(BlendMode m = BlendMode::Normal, float opacity = 1.0f, bool opaque = false) {
    Layer l;
    l.id = d.next_id++;
    l.name = "p" + std::to_string(l.id);
    l.kind = pattern(d.width, d.height, seed++, opaque);
    l.blend = m;
    l.opacity = opacity;
    d.layers.push_back(std::move(l));
    return d.layers.back();
  }
  Layer& adjustment(const Adjustments& a, BlendMode m = BlendMode::Normal, float opacity = 1.0f) {
    Layer l;
    l.id = d.next_id++;
    l.kind = a;
    l.blend = m;
    l.opacity = opacity;
    d.layers.push_back(std::move(l));
    return d.layers.back();
  }
  // A group over the last n layers.
  Layer& group(size_t n, bool pass_through, BlendMode m = BlendMode::Normal, float opacity = 1.0f) {
    // n counts list entries, so wrapping an inner group of two layers takes n = 3. Layers that
    // already have a parent keep it. n must not exceed the layer count, or the unsigned start
    // index wraps.
    Layer g;
    g.id = d.next_id++;
    g.kind = Group{pass_through, false};
    g.blend = m;
    g.opacity = opacity;
    for (size_t i = d.layers.size() - n; i < d.layers.size(); ++i)
      if (!d.layers[i].parent) d.layers[i].parent = g.id;
    d.layers.push_back(std::move(g));
    return d.layers.back();
  }
  void mask_last() { d.layers.back().mask = mask_pattern(d.width, d.height, seed++); }
};

struct Diff {
  float max = 0;
  uint64_t x = 0, y = 0;
  int c = 0;
};
inline Diff compare(const RasterRgbaF32& a, const RasterRgbaF32& b) {
  Diff d;
  if (!a.same_size(b)) return {1e9f};
  for (uint64_t y = 0; y < a.height; ++y)
    for (uint64_t x = 0; x < a.width; ++x)
      for (int c = 0; c < 4; ++c) {
        const float e = std::fabs(a.pixel_at(x, y)[c] - b.pixel_at(x, y)[c]);
        // The negated test also catches NaN, stored as 1e9 so that later small differences cannot
        // replace it.
        if (!(e <= d.max)) d = {std::isnan(e) ? 1e9f : e, x, y, c};
      }
  return d;
}

}  // namespace gputest
