#pragma once
// Gradient masks: layer masks drawn from shapes (ellipses, rectangles, linear ramps, polygons) with soft edges
// that lie inside each shape. Parts add to or subtract from the others and may be inverted; the rendering is an
// ordinary 16-bit plane that compositing, reduced copies and files use like any mask.
#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "raster/raster.h"

struct MaskPart;

// Handles of a mask shape a pointer can drag: the whole shape, the two radii and the turn of an ellipse or
// rectangle, the ends of a linear ramp, one corner of a polygon.
enum class MaskHandle : uint8_t { Whole = 0, Width = 1, Height = 2, Turn = 3, Start = 4, End = 5, Corner = 6 };

// Shapes a gradient mask is rendered from, in full-size document pixels.
struct MaskShape {
  struct Radial {
    float cx = 0, cy = 0, half_width = 0, half_height = 0, angle = 0;
  };
  struct Linear {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };
  struct Rect {
    float cx = 0, cy = 0, half_width = 0, half_height = 0, angle = 0;
  };
  struct Polygon {
    std::vector<std::pair<float, float>> points;
  };
  std::variant<Radial, Linear, Rect, Polygon> v;
  uint32_t tag() const { return static_cast<uint32_t>(v.index()); }

  // The part as it was with `handle` (corner `corner` for polygons) dragged from `grab` to `point`; a handle the
  // shape does not have leaves it unchanged. Always computed from the part at the drag's start, so a long drag
  // never accumulates error. Feather, invert and subtract stay.
  static MaskPart drag_handle(const MaskPart& part, MaskHandle handle, size_t corner, std::pair<float, float> grab,
                              std::pair<float, float> point);
};

struct MaskPart {
  MaskShape shape;
  float feather = 0.0f;
  bool invert = false;
  bool subtract = false;
};

// The plane of width x height rendered from the parts; `scale` is the plane's size relative to the full-size
// document (pixel (x, y) samples the shapes at ((x + 0.5) / scale, (y + 0.5) / scale)). No parts: all 65535.
RasterU16 render_gradient_mask(const std::vector<MaskPart>& parts, uint64_t width, uint64_t height, float scale);

// Sets keep[i] for every point strictly between first and last that a Ramer-Douglas-Peucker simplification
// with the tolerance (pixels) retains; the ends are the caller's to flag.
void simplify_polyline(const std::vector<std::pair<float, float>>& points, float tolerance, std::vector<uint8_t>& keep,
                       size_t first, size_t last);
