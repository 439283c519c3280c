// Selection shapes made from bytes (any float bit pattern: NaN, infinities, huge values), rasterised into small
// planes, traced and outlined; pen paths made from bytes flattened into selections. Everything must stay inside
// its plane, keep its size, and leave geometry shapes' coverage inside their pixel bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "selection/paths.h"
#include "selection/rasterize.h"
#include "selection/shape.h"
#include "selection/trace.h"

namespace {

// A cursor that uses up the input: once it is empty each read gives 0, so decoding can go on past
// the end. It is passed by reference, since a copy would hand the same bytes out twice.
struct Bytes {
  const uint8_t* p;
  size_t n;
  uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  float f32() {
    // Braced initialisers run left to right, so the four reads keep the input's order.
    uint8_t b[4] = {byte(), byte(), byte(), byte()};
    float v;
    std::memcpy(&v, b, 4);
    return v;
  }
  // Mostly tame coordinates, sometimes any bit pattern.
  float coord() {
    const uint8_t k = byte();
    // Gives -40 to 470.875 in steps of an eighth, which reaches past both edges of the plane: k =
    // 13 and a next byte of 30 make 20 + 5 * 0.125 = 20.625.
    if (k < 200) return static_cast<float>(static_cast<int>(byte()) * 2 - 40) + static_cast<float>(k % 8) * 0.125f;
    return f32();
  }
};

// Returns 0 to 23 points, so empty rings and rings too short to enclose an area occur too.
Ring ring_of(Bytes& b) {
  Ring r;
  const int n = b.byte() % 24;
  for (int i = 0; i < n; ++i) {
    const float x = b.coord();
    r.push_back({x, b.coord()});
  }
  return r;
}

Shape shape_of(Bytes& b, int depth) {
  Shape s;
  const uint8_t kind = b.byte();
  s.invert = (kind & 0x80) != 0;
  // Below depth 3 only the four kinds without children remain, which bounds the recursion whatever
  // the bytes. Kind 0x85 sets invert and picks 5 % 7 = 5, a mask; at depth 4 it picks 5 % 4 = 1,
  // an ellipse.
  switch ((kind & 0x7F) % (depth > 3 ? 4 : 7)) {
    case 0: {
      const float x0 = b.coord(), y0 = b.coord(), x1 = b.coord();
      s.v = Shape::Rect{x0, y0, x1, b.coord()};
      break;
    }
    case 1: {
      const float x0 = b.coord(), y0 = b.coord(), x1 = b.coord();
      s.v = Shape::Ellipse{x0, y0, x1, b.coord()};
      break;
    }
    case 2:
      s.v = Shape::Polygon{ring_of(b)};
      break;
    case 3: {
      Shape::Polygons p;
      const int n = b.byte() % 4;
      for (int i = 0; i < n; ++i) p.rings.push_back(ring_of(b));
      s.v = std::move(p);
      break;
    }
    case 4: {
      Shape::Group g;
      const int n = b.byte() % 5;
      for (int i = 0; i < n; ++i) {
        const bool subtract = b.byte() & 1;
        g.items.push_back(ShapeItem{{shape_of(b, depth + 1)}, subtract});
      }
      s.v = std::move(g);
      break;
    }
    case 5: {
      const uint64_t w = b.byte() % 40, h = b.byte() % 40;
      const uint8_t seed = b.byte();
      RasterU16 plane = from_fn<uint16_t>(w, h, uint16_t{0}, [&](uint64_t x, uint64_t y) {
        // Seven coverage levels from 0 to 6 * 10922 = 65532, which still fits 16 bits.
        return static_cast<uint16_t>(((x * 31 + y * 17 + seed) % 7) * 10922);
      });
      const float x0 = b.coord(), y0 = b.coord(), x1 = b.coord();
      s.v = Shape::Mask{std::make_shared<const RasterU16>(std::move(plane)), x0, y0, x1, b.coord()};
      break;
    }
    default: {
      Shape inner = shape_of(b, depth + 1);
      const uint8_t wk = b.byte();
      // Mostly 0 to 35.5 in half steps (wk = 75 gives 1.5), otherwise any bit pattern.
      const float width = wk < 220 ? static_cast<float>(wk % 72) * 0.5f : b.f32();
      // The assignment below replaces the whole shape, so the flag read from the kind byte is kept
      // aside and put back.
      const bool inv = s.invert;
      s = Shape::feather(std::move(inner), width, static_cast<FeatherSide>(b.byte() % 3));
      s.invert = inv;
    }
  }
  return s;
}

// Goes by position in the variant, so reordering its alternatives changes which shapes get the
// bounds check.
bool geometry(const Shape& s) { return s.v.index() <= 3; }

}  // namespace

// One cursor feeds the plane size, scale, shape and pen paths in turn; moving a read changes what
// every later byte means.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes b{data, size};
  const uint64_t W = b.byte() % 300, H = b.byte() % 300;
  const uint8_t sk = b.byte();
  const float scale = sk < 128 ? 1.0f : sk < 200 ? 0.5f : sk < 240 ? 1.75f : b.f32();
  const Shape shape = shape_of(b, 0);

  const RasterU16 plane = Shape::rasterize(shape, W, H, scale);
  if (plane.width != W || plane.height != H) std::abort();
  // Inverted shapes are left out because they cover the area outside their geometry. The bounds
  // come from the scaled shape, as the plane was drawn at that scale; without bounds, no pixel may
  // be set.
  if (geometry(shape) && !shape.invert) {
    const Shape scaled = Shape::scaled(shape, scale);
    const std::optional<PixelRect> r = Shape::pixel_bounds(scaled, W, H);
    for (uint64_t y = 0; y < H; ++y)
      for (uint64_t x = 0; x < W; ++x)
        if (plane.pixel_at(x, y) != 0 && (!r || x < r->x0 || x >= r->x1 || y < r->y0 || y >= r->y1)) std::abort();
  }
  const std::vector<uint16_t> flat = flatten_plane(plane);
  std::vector<float> values(flat.size());
  for (size_t i = 0; i < flat.size(); ++i) values[i] = unorm16(flat[i]);
  Result<std::vector<Ring>, ShortBuffer> rings = trace_contours(values, W, H, 0.25f);
  if (!rings) std::abort();
  // Points may lie up to one past the plane's size. The negated test also catches NaN, which fails
  // every comparison.
  for (const Ring& ring : *rings)
    for (const ShapePoint& p : ring)
      if (!(p.x >= 0 && p.y >= 0 && p.x <= float(W) + 1 && p.y <= float(H) + 1)) std::abort();
  // A buffer one value short must be refused. The size test comes first, as 0 - 1 would wrap
  // around.
  if (values.size() > 0 && trace_contours(std::span<const float>(values.data(), values.size() - 1), W, H, 0.25f))
    std::abort();
  (void)Shape::display_outline(shape, W, H);
  (void)Shape::is_empty(shape);
  (void)Shape::map_points(shape, [](ShapePoint p) { return ShapePoint{p.x * 0.5f + 3.0f, p.y * 2.0f}; });

  // Pen paths from what is left.
  std::vector<Path> paths;
  const int np = b.byte() % 4;
  for (int i = 0; i < np; ++i) {
    Path p;
    p.closed = b.byte() & 1;
    const int nk = b.byte() % 6;
    for (int k = 0; k < nk; ++k) {
      PathKnot knot;
      // The list's order decides which bytes become the anchor and which the handles.
      for (float* f : {&knot.anchor[0], &knot.anchor[1], &knot.handle_in[0], &knot.handle_in[1], &knot.handle_out[0],
                       &knot.handle_out[1]})
        *f = b.coord();
      p.knots.push_back(knot);
    }
    paths.push_back(std::move(p));
  }
  // No shape is an accepted answer, but one that is returned must not be empty.
  if (std::optional<Shape> s = Shape::from_paths(paths)) {
    if (Shape::is_empty(*s)) std::abort();
    const RasterU16 r = Shape::rasterize(*s, W, H, 1.0f);
    if (r.width != W || r.height != H) std::abort();
  }
  return 0;
}
