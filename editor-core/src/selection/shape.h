#pragma once
// The selection shape: which pixels are selected and how strongly, in full-size document pixels. Shapes are
// plain values; copying one copies its lists and shares the plane of a Mask.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "base/result.h"
#include "raster/raster.h"
#include "settings/settings.h"

struct ShapePoint {
  float x = 0.0f, y = 0.0f;
};
using Ring = std::vector<ShapePoint>;

enum class FeatherSide : uint8_t { Outward = 0, Centered = 1, Inward = 2 };

struct Shape;
struct Path;

// The failure of work whose job was stopped before it finished.
struct JobStopped {};

// (min_x, min_y, max_x, max_y) in document pixels.
struct ShapeBounds {
  float min_x, min_y, max_x, max_y;
};
// Nothing: the minimum corner at the largest finite float, the maximum at its negative.
inline constexpr ShapeBounds EMPTY_BOUNDS{3.4028235e38f, 3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
// What an inverted shape can reach.
inline constexpr ShapeBounds UNBOUNDED{-1000000000.0f, -1000000000.0f, 1000000000.0f, 1000000000.0f};

struct ShapeItem {
  std::vector<Shape> shape;  // exactly one element (a vector so that the record can hold itself)
  bool subtract = false;
};

struct Shape {
  struct Rect {
    float x0, y0, x1, y1;
  };
  struct Ellipse {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };
  struct Polygon {
    Ring points;
  };
  struct Polygons {
    std::vector<Ring> rings;
  };
  struct Group {
    std::vector<ShapeItem> items;
  };
  struct Mask {
    std::shared_ptr<const RasterU16> plane;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };
  struct FeatherRecord;
  struct Feather {
    std::unique_ptr<FeatherRecord> record;
    Feather() = default;
    Feather(const Feather& o);
    Feather& operator=(const Feather& o);
    Feather(Feather&&) noexcept = default;
    Feather& operator=(Feather&&) noexcept = default;
    ~Feather();
  };

  std::variant<Rect, Ellipse, Polygon, Polygons, Group, Mask, Feather> v{Rect{0, 0, 0, 0}};
  bool invert = false;

  // Deep copy: lists and the feather record copied, a Mask's plane shared.
  Shape clone() const { return *this; }

  static Shape feather(Shape inner, float width, FeatherSide side);

  // Geometry (shape.cpp). Coordinates multiplied by scale (Rect, Ellipse, Polygon, Polygons only; other
  // variants are copied unchanged); a scale of exactly 1 copies.
  static Shape scaled(const Shape& shape, float scale);
  // Bounds ignoring the shape's own invert flag; NaN coordinates are skipped.
  static ShapeBounds bounds(const Shape& shape);
  // Pixel rectangle of a width x height plane the shape can touch; an inverted shape touches it all.
  static std::optional<PixelRect> pixel_bounds(const Shape& shape, uint64_t width, uint64_t height);
  static bool is_empty(const Shape& shape);
  // Rings under 3 points dropped; none left gives nothing, one a Polygon, more a Polygons.
  static std::optional<Shape> from_rings(std::vector<Ring> rings);
  // Appends to a plain Group, else wraps both in a new Group.
  static Shape combine(Shape old_shape, Shape new_shape, bool subtract);

  // Coverage (rasterize.cpp). A new plane of width x height; a same-size plain Mask shares its tiles.
  static RasterU16 rasterize(const Shape& shape, uint64_t width, uint64_t height, float scale);
  // As rasterize, but fails when the current job was stopped meanwhile: a stopped Mask resample leaves
  // tiles full of 65535, which would select everything.
  static Result<RasterU16, JobStopped> rasterize_unless_stopped(const Shape& shape, uint64_t width,
                                                                uint64_t height, float scale);
  // Row-major coverage 0..1 of width x height values.
  static std::vector<float> coverage_f32(const Shape& shape, uint64_t width, uint64_t height, float scale);

  // Outlines (outline.cpp). Rings from the geometry; masks are traced.
  static std::vector<Ring> outline_rings(const Shape& shape);
  static Ring all_points(const Shape& shape);
  template <class F>
  static Shape map_points(const Shape& shape, F&& f) {
    return map_points_with(shape, std::function<ShapePoint(ShapePoint)>(std::forward<F>(f)));
  }
  static Shape map_points_with(const Shape& shape, const std::function<ShapePoint(ShapePoint)>& f);
  // The outline drawn for the document's selection on a width x height document.
  static std::vector<Ring> display_outline(const Shape& shape, uint64_t width, uint64_t height);

  // Pen paths (paths.cpp): one Polygon per usable path, several added together in a Group.
  static std::optional<Shape> from_paths(const std::vector<Path>& paths);
};

// Reach of a feather's band beyond its inner shape, per unit of width.
float feather_reach(FeatherSide side);

struct Shape::FeatherRecord {
  Shape shape;
  float width = 0.0f;
  FeatherSide side = FeatherSide::Outward;
};

// Equality used when a restored selection is compared with the current one: same invert flag and variant,
// coordinates compared exactly (a NaN equals nothing), a Mask's plane by identity.
bool shapes_equal(const Shape& a, const Shape& b);

// Every tile of the Mask planes inside the shape, as (identity, bytes): a plane shared by many copies of a
// selection reports the same identities, so memory counted by identity counts it once.
void visit_shape_tiles(const Shape& shape, const std::function<void(uint64_t identity, uint64_t bytes)>& visit);
bool selections_equal(const std::optional<Shape>& a, const std::optional<Shape>& b);

// The outcome of committing a freshly built shape under a selection mode: whether the selection changes and,
// when it does, what it becomes (none clears it).
struct SelectionCommit {
  bool changes = false;
  std::optional<Shape> selection;
};
SelectionCommit commit_shape(const std::optional<Shape>& current, Shape fresh, SelMode mode);
