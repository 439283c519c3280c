/*
 * Implements the value semantics, geometry and combining rules of selection shapes. Most functions
 * dispatch on the variant and recurse through groups and feathers down to plain coordinates or a
 * mask. An edit enters through commit_shape, which tests the new shape for emptiness and then
 * merges it into a copy of the current selection. A shape's own invert flag is left out of its
 * bounds and emptiness, so code that looks at a nested shape has to check that flag itself.
 */
#include "selection/shape.h"

#include <cmath>
#include <utility>

#include "base/numeric.h"

// The record is held by unique_ptr, so a copy needs its own record; an absent record stays absent.
Shape::Feather::Feather(const Feather& o) : record(o.record ? std::make_unique<FeatherRecord>(*o.record) : nullptr) {}
Shape::Feather& Shape::Feather::operator=(const Feather& o) {
  // The new record is built before the old one is released, so assigning from a feather nested
  // inside this one still reads live data.
  if (this != &o) record = o.record ? std::make_unique<FeatherRecord>(*o.record) : nullptr;
  return *this;
}
// Defined outside the class because deleting the record needs its complete type, which the header
// gives only after Shape.
Shape::Feather::~Feather() = default;

namespace {

// Order and starting point count: the same outline begun at another corner compares unequal.
bool rings_equal(const Ring& a, const Ring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i].x == b[i].x && a[i].y == b[i].y)) return false;
  return true;
}

}  // namespace

// A width of 8 reaches 10 pixels out for Outward, 6 for Centered and 0 for Inward.
float feather_reach(FeatherSide side) {
  switch (side) {
    case FeatherSide::Outward:
      return 1.25f;
    case FeatherSide::Centered:
      return 0.75f;
    default:
      return 0.0f;
  }
}

bool shapes_equal(const Shape& a, const Shape& b) {
  // Matching variant indices here are what allow the std::get on b below; without this check it
  // would throw.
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
          // Compares pointers and reads no samples, so two separate planes with identical pixels
          // count as different.
          return p.plane == q.plane;
        } else {
          // Two absent records are equal, and one absent record never equals a present one; past
          // this line both can be dereferenced.
          if (!p.record || !q.record) return !p.record && !q.record;
          return p.record->width == q.record->width && p.record->side == q.record->side &&
                 shapes_equal(p.record->shape, q.record->shape);
        }
      },
      a.v);
}

void visit_shape_tiles(const Shape& shape, const std::function<void(uint64_t, uint64_t)>& visit) {
  if (const auto* m = std::get_if<Shape::Mask>(&shape.v)) {
    if (m->plane)
      for (const Tile<uint16_t>& t : m->plane->tiles) visit(t.identity(), Tile<uint16_t>::BYTES);
  } else if (const auto* g = std::get_if<Shape::Group>(&shape.v)) {
    for (const ShapeItem& it : g->items) visit_shape_tiles(it.shape.front(), visit);
  } else if (const auto* f = std::get_if<Shape::Feather>(&shape.v)) {
    if (f->record) visit_shape_tiles(f->record->shape, visit);
  }
}

bool selections_equal(const std::optional<Shape>& a, const std::optional<Shape>& b) {
  if (!a || !b) return !a && !b;
  return shapes_equal(*a, *b);
}

// The inner shape keeps its own invert flag inside the record, while the new outer shape starts
// uninverted.
Shape Shape::feather(Shape inner, float width, FeatherSide side) {
  Shape out;
  Feather f;
  f.record = std::make_unique<FeatherRecord>(FeatherRecord{std::move(inner), width, side});
  out.v = std::move(f);
  return out;
}

// ---------------------------------------------------------------------------------------------------------------
// Geometry.

namespace {

// Minimum and maximum that skip a NaN operand.
void grow(ShapeBounds& b, float x, float y) {
  b.min_x = std::fmin(b.min_x, x);
  b.min_y = std::fmin(b.min_y, y);
  b.max_x = std::fmax(b.max_x, x);
  b.max_y = std::fmax(b.max_y, y);
}
void grow(ShapeBounds& b, const ShapeBounds& o) {
  grow(b, o.min_x, o.min_y);
  grow(b, o.max_x, o.max_y);
}

ShapeBounds ring_bounds(const Ring& r) {
  ShapeBounds b = EMPTY_BOUNDS;
  for (const ShapePoint& p : r) grow(b, p.x, p.y);
  return b;
}

bool ring_is_empty(const Ring& r) {
  if (r.size() < 3) return true;
  ShapeBounds b = ring_bounds(r);
  return !(b.max_x - b.min_x >= 1.0f) || !(b.max_y - b.min_y >= 1.0f);
}

// floor/ceil results as plane indices: NaN and negatives give 0, values past the limit give the limit.
uint64_t index_within(float v, uint64_t limit) {
  uint64_t i = sat_u64(static_cast<double>(v));
  return i < limit ? i : limit;
}

}  // namespace

Shape Shape::scaled(const Shape& shape, float scale) {
  if (scale == 1.0f) return shape;
  Shape out = shape;
  std::visit(
      [&](auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Rect> || std::is_same_v<P, Ellipse>) {
          p.x0 *= scale;
          p.y0 *= scale;
          p.x1 *= scale;
          p.y1 *= scale;
        } else if constexpr (std::is_same_v<P, Polygon>) {
          for (ShapePoint& q : p.points) q = {q.x * scale, q.y * scale};
        } else if constexpr (std::is_same_v<P, Polygons>) {
          for (Ring& r : p.rings)
            for (ShapePoint& q : r) q = {q.x * scale, q.y * scale};
        }
      },
      out.v);
  return out;
}

ShapeBounds Shape::bounds(const Shape& shape) {
  return std::visit(
      [&](const auto& p) -> ShapeBounds {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Rect> || std::is_same_v<P, Ellipse> || std::is_same_v<P, Mask>) {
          return {p.x0, p.y0, p.x1, p.y1};
        } else if constexpr (std::is_same_v<P, Polygon>) {
          return ring_bounds(p.points);
        } else if constexpr (std::is_same_v<P, Polygons>) {
          ShapeBounds b = EMPTY_BOUNDS;
          for (const Ring& r : p.rings)
            for (const ShapePoint& q : r) grow(b, q.x, q.y);
          return b;
        } else if constexpr (std::is_same_v<P, Group>) {
          ShapeBounds b = EMPTY_BOUNDS;
          for (const ShapeItem& it : p.items) {
            // A subtracted item can only take coverage away, so it never widens the group.
            if (it.subtract) continue;
            const Shape& s = it.shape.front();
            // The recursive call ignores the child's invert flag, so an inverted child has to be
            // given the unbounded box here.
            grow(b, s.invert ? UNBOUNDED : bounds(s));
          }
          return b;
        } else {
          if (!p.record) return EMPTY_BOUNDS;
          if (p.record->shape.invert) return UNBOUNDED;
          ShapeBounds b = bounds(p.record->shape);
          // The band spreads equally on all four sides: Centered with width 8 moves each side out
          // by 6.
          const float m = feather_reach(p.record->side) * p.record->width;
          return {b.min_x - m, b.min_y - m, b.max_x + m, b.max_y + m};
        }
      },
      shape.v);
}

std::optional<PixelRect> Shape::pixel_bounds(const Shape& shape, uint64_t width, uint64_t height) {
  // Inverting selects what lies outside the shape, so the whole plane is returned without looking
  // at the geometry.
  if (shape.invert) {
    if (width == 0 || height == 0) return std::nullopt;
    return PixelRect{0, 0, width, height};
  }
  // Rounding outwards keeps partly covered pixels: x from 2.3 to 7.1 gives columns 2 up to but not
  // including 8. A shape wholly left of or above the plane gets an upper bound of 0 and fails the
  // final test.
  const ShapeBounds b = bounds(shape);
  // The lower corner is not limited by the plane: a shape wholly right of it starts past its end.
  const uint64_t x0 = sat_u64(static_cast<double>(std::floor(b.min_x)));
  const uint64_t y0 = sat_u64(static_cast<double>(std::floor(b.min_y)));
  const uint64_t x1 = index_within(std::ceil(b.max_x), width);
  const uint64_t y1 = index_within(std::ceil(b.max_y), height);
  if (x0 < x1 && y0 < y1) return PixelRect{x0, y0, x1, y1};
  return std::nullopt;
}

bool Shape::is_empty(const Shape& shape) {
  return std::visit(
      [&](const auto& p) -> bool {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, Rect> || std::is_same_v<P, Ellipse>) {
          // Corners must be in ascending order; a reversed rectangle has a negative extent and
          // counts as empty.
          return !(p.x1 - p.x0 >= 1.0f) || !(p.y1 - p.y0 >= 1.0f);
        } else if constexpr (std::is_same_v<P, Polygon>) {
          return ring_is_empty(p.points);
        } else if constexpr (std::is_same_v<P, Polygons>) {
          for (const Ring& r : p.rings)
            if (!ring_is_empty(r)) return false;
          return true;
        } else if constexpr (std::is_same_v<P, Group>) {
          // One added item with content is enough. Subtracted items are not weighed against it, so
          // a group whose content is entirely subtracted away still reports non-empty.
          for (const ShapeItem& it : p.items) {
            if (it.subtract) continue;
            const Shape& s = it.shape.front();
            if (s.invert || !is_empty(s)) return false;
          }
          return true;
        } else if constexpr (std::is_same_v<P, Mask>) {
          // The samples are not examined, so even an all-zero mask counts as non-empty.
          return false;
        } else {
          if (!p.record) return true;
          return !p.record->shape.invert && is_empty(p.record->shape);
        }
      },
      shape.v);
}

std::optional<Shape> Shape::from_rings(std::vector<Ring> rings) {
  std::vector<Ring> kept;
  kept.reserve(rings.size());
  for (Ring& r : rings)
    if (r.size() >= 3) kept.push_back(std::move(r));
  if (kept.empty()) return std::nullopt;
  Shape out;
  if (kept.size() == 1)
    out.v = Polygon{std::move(kept.front())};
  else
    out.v = Polygons{std::move(kept)};
  return out;
}

Shape Shape::combine(Shape old_shape, Shape new_shape, bool subtract) {
  // Appending keeps repeated edits flat: A plus B, then minus C, is one group of three items. An
  // inverted group is wrapped instead, because its flag applies to the combined result and would
  // also invert the newly added item.
  if (Group* g = std::get_if<Group>(&old_shape.v); g && !old_shape.invert) {
    g->items.push_back(ShapeItem{{std::move(new_shape)}, subtract});
    return old_shape;
  }
  Group g;
  g.items.push_back(ShapeItem{{std::move(old_shape)}, false});
  g.items.push_back(ShapeItem{{std::move(new_shape)}, subtract});
  Shape out;
  out.v = std::move(g);
  return out;
}

// Early returns leave changes false, which tells the caller to keep the current selection. An
// empty selection with changes true means clear it, as New does with an empty shape. The current
// selection is cloned because combine may append to the group it receives.
SelectionCommit commit_shape(const std::optional<Shape>& current, Shape fresh, SelMode mode) {
  // Measured before the switch, since the branches move the shape away.
  const bool empty = Shape::is_empty(fresh);
  SelectionCommit out;
  switch (mode) {
    case SelMode::New:
      out.selection = empty ? std::nullopt : std::optional<Shape>(std::move(fresh));
      break;
    case SelMode::Add:
      if (empty) return out;
      out.selection = current ? Shape::combine(current->clone(), std::move(fresh), false) : std::move(fresh);
      break;
    case SelMode::Subtract:
      if (empty || !current) return out;
      out.selection = Shape::combine(current->clone(), std::move(fresh), true);
      break;
    case SelMode::Intersect:
      // An empty new shape leaves the selection as it was instead of clearing it. For the step
      // below, old 0.8 and new 0.3 give a complement of 0.7, and taking that away leaves 0.3.
      if (empty || !current) return out;
      // Taking away the complement of the new shape keeps min(old, new).
      fresh.invert = true;
      out.selection = Shape::combine(current->clone(), std::move(fresh), true);
      break;
  }
  // Nothing to clear when nothing was selected.
  out.changes = out.selection.has_value() || current.has_value();
  return out;
}
