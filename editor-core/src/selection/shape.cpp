#include "selection/shape.h"

#include <cmath>

Shape::Feather::Feather(const Feather& o) : record(o.record ? std::make_unique<FeatherRecord>(*o.record) : nullptr) {}
Shape::Feather& Shape::Feather::operator=(const Feather& o) {
  if (this != &o) record = o.record ? std::make_unique<FeatherRecord>(*o.record) : nullptr;
  return *this;
}
Shape::Feather::~Feather() = default;

namespace {

bool rings_equal(const Ring& a, const Ring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i].x == b[i].x && a[i].y == b[i].y)) return false;
  return true;
}

// Coverage 0..1 of the shape at point (x, y) in full-size pixels, sampled at the point.
float coverage_at(const Shape& s, float x, float y);

bool inside_ring(const Ring& r, float x, float y) {
  bool in = false;
  size_t n = r.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    const ShapePoint& a = r[i];
    const ShapePoint& b = r[j];
    if ((a.y > y) != (b.y > y)) {
      float t = (y - a.y) / (b.y - a.y);
      if (x < a.x + t * (b.x - a.x)) in = !in;
    }
  }
  return in;
}

float coverage_plain(const Shape& s, float x, float y) {
  return std::visit(
      [&](const auto& p) -> float {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Shape::Rect>) {
          if (p.x1 - p.x0 < 1 || p.y1 - p.y0 < 1) return 0.0f;
          return (x >= p.x0 && x < p.x1 && y >= p.y0 && y < p.y1) ? 1.0f : 0.0f;
        } else if constexpr (std::is_same_v<P, Shape::Ellipse>) {
          if (p.x1 - p.x0 < 1 || p.y1 - p.y0 < 1) return 0.0f;
          float cx = (p.x0 + p.x1) * 0.5f, cy = (p.y0 + p.y1) * 0.5f;
          float rx = (p.x1 - p.x0) * 0.5f, ry = (p.y1 - p.y0) * 0.5f;
          float u = (x - cx) / rx, v = (y - cy) / ry;
          return u * u + v * v <= 1.0f ? 1.0f : 0.0f;
        } else if constexpr (std::is_same_v<P, Shape::Polygon>) {
          return p.points.size() >= 3 && inside_ring(p.points, x, y) ? 1.0f : 0.0f;
        } else if constexpr (std::is_same_v<P, Shape::Polygons>) {
          bool in = false;
          for (const Ring& r : p.rings)
            if (r.size() >= 3 && inside_ring(r, x, y)) in = !in;
          return in ? 1.0f : 0.0f;
        } else if constexpr (std::is_same_v<P, Shape::Group>) {
          float c = 0.0f;
          for (const ShapeItem& it : p.items) {
            float k = coverage_at(it.shape.front(), x, y);
            c = it.subtract ? std::fmin(c, 1.0f - k) : std::fmax(c, k);
          }
          return c;
        } else if constexpr (std::is_same_v<P, Shape::Mask>) {
          if (!p.plane || x < 0 || y < 0) return 0.0f;
          uint64_t ix = static_cast<uint64_t>(x), iy = static_cast<uint64_t>(y);
          if (ix >= p.plane->width || iy >= p.plane->height) return 0.0f;
          return unorm16(p.plane->pixel_at(ix, iy));
        } else {
          return p.record ? coverage_at(p.record->shape, x, y) : 0.0f;
        }
      },
      s.v);
}

float coverage_at(const Shape& s, float x, float y) {
  float c = coverage_plain(s, x, y);
  return s.invert ? 1.0f - c : c;
}

}  // namespace

bool shapes_equal(const Shape& a, const Shape& b) {
  if (a.invert != b.invert || a.v.index() != b.v.index()) return false;
  return std::visit(
      [&](const auto& p) -> bool {
        using P = std::decay_t<decltype(p)>;
        const P& q = std::get<P>(b.v);
        if constexpr (std::is_same_v<P, Shape::Rect> || std::is_same_v<P, Shape::Ellipse>) {
          return p.x0 == q.x0 && p.y0 == q.y0 && p.x1 == q.x1 && p.y1 == q.y1;
        } else if constexpr (std::is_same_v<P, Shape::Polygon>) {
          return rings_equal(p.points, q.points);
        } else if constexpr (std::is_same_v<P, Shape::Polygons>) {
          if (p.rings.size() != q.rings.size()) return false;
          for (size_t i = 0; i < p.rings.size(); ++i)
            if (!rings_equal(p.rings[i], q.rings[i])) return false;
          return true;
        } else if constexpr (std::is_same_v<P, Shape::Group>) {
          if (p.items.size() != q.items.size()) return false;
          for (size_t i = 0; i < p.items.size(); ++i) {
            if (p.items[i].subtract != q.items[i].subtract) return false;
            if (!shapes_equal(p.items[i].shape.front(), q.items[i].shape.front())) return false;
          }
          return true;
        } else if constexpr (std::is_same_v<P, Shape::Mask>) {
          return p.plane == q.plane;
        } else {
          if (!p.record || !q.record) return !p.record && !q.record;
          return p.record->width == q.record->width && p.record->side == q.record->side &&
                 shapes_equal(p.record->shape, q.record->shape);
        }
      },
      a.v);
}

bool selections_equal(const std::optional<Shape>& a, const std::optional<Shape>& b) {
  if (!a || !b) return !a && !b;
  return shapes_equal(*a, *b);
}

// Coverage sampled at pixel centres; the selections subsystem replaces this with its area rasteriser.
RasterU16 Shape::rasterize(const Shape& shape, uint64_t width, uint64_t height, float scale) {
  float inv = scale > 0.0f ? 1.0f / scale : 1.0f;
  return from_fn<uint16_t>(width, height, uint16_t{0}, [&](uint64_t x, uint64_t y) {
    float fx = (static_cast<float>(x) + 0.5f) * inv;
    float fy = (static_cast<float>(y) + 0.5f) * inv;
    return quantize16(coverage_at(shape, fx, fy));
  });
}

std::vector<Ring> Shape::display_outline(const Shape& shape, uint64_t, uint64_t) {
  std::vector<Ring> out;
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Shape::Rect>) {
          out.push_back({{p.x0, p.y0}, {p.x1, p.y0}, {p.x1, p.y1}, {p.x0, p.y1}});
        } else if constexpr (std::is_same_v<P, Shape::Ellipse>) {
          Ring r;
          float cx = (p.x0 + p.x1) * 0.5f, cy = (p.y0 + p.y1) * 0.5f;
          float rx = (p.x1 - p.x0) * 0.5f, ry = (p.y1 - p.y0) * 0.5f;
          for (int i = 0; i < 64; ++i) {
            double t = 6.283185307179586 * i / 64.0;
            r.push_back({cx + rx * static_cast<float>(std::cos(t)), cy + ry * static_cast<float>(std::sin(t))});
          }
          out.push_back(std::move(r));
        } else if constexpr (std::is_same_v<P, Shape::Polygon>) {
          out.push_back(p.points);
        } else if constexpr (std::is_same_v<P, Shape::Polygons>) {
          out = p.rings;
        }
      },
      shape.v);
  return out;
}
