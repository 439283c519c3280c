#pragma once
// The live wire of the magnetic lasso: edge strength of a working image, cached lazily in 64 x 64 tiles, the
// snapping of the pointer to the strongest nearby edge and the cheapest 8-connected path between two pixels,
// where pixels on strong edges are cheap. Runs on one thread; one operation at a time uses the cache.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "raster/raster.h"

struct WirePixel {
  uint64_t x = 0, y = 0;
  friend bool operator==(const WirePixel&, const WirePixel&) = default;
};

// A search window larger than this many pixels is searched coarse to fine.
inline constexpr uint64_t LIVE_WIRE_FINE_PIXELS = 1500000;

class LiveWire {
 public:
  // Over a straight-colour working image (kept by reference count of its tiles).
  explicit LiveWire(RasterRgbaF32 image);

  uint64_t width() const { return image_.width; }
  uint64_t height() const { return image_.height; }

  // The cheapest path from start to goal (both clamped into the image), start first and goal last; `width` is
  // the lasso's width in working pixels, `margin` the window's reach around the two ends. Empty on an empty
  // image.
  std::vector<WirePixel> trace(WirePixel start, WirePixel goal, float width, float contrast, uint64_t margin);

  // The strongest edge above the contrast within the radius of (x, y), nearer edges preferred; the pixel under
  // the point (clamped into the image) when there is none.
  WirePixel snap_to_edge(float x, float y, float radius, float contrast);

  // Sobel edge strength of a pixel in 0..1 (cached). The pixel must lie inside the image.
  float edge_weight(uint64_t x, uint64_t y);

  // Premultiplied RGBA of the pixel at (x + dx, y + dy), clamped into the image.
  RgbaF32 sample(uint64_t x, uint64_t y, int dx, int dy) const;

  // Tiles of the edge cache made so far.
  size_t cached_tiles() const;

 private:
  float computed_edge(uint64_t x, uint64_t y) const;
  std::vector<WirePixel> fine_search(WirePixel start, WirePixel goal, float contrast, PixelRect window);
  std::vector<WirePixel> coarse_to_fine(WirePixel start, WirePixel goal, float width, float contrast);

  RasterRgbaF32 image_;
  uint64_t tiles_x_ = 0;
  std::vector<std::unique_ptr<std::array<float, 4096>>> cache_;
};

// How much an edge weight counts above the contrast: max((e - c) / (1 - c), 0), c clamped to 0..0.95.
float live_wire_contrast(float edge, float contrast);
