#pragma once
// The selection shape: which pixels are selected and how strongly, in full-size document pixels. Shapes are
// plain values; copying one copies its lists and shares the plane of a Mask.
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "raster/raster.h"

struct ShapePoint {
  float x = 0.0f, y = 0.0f;
};
using Ring = std::vector<ShapePoint>;

enum class FeatherSide : uint8_t { Outward = 0, Centered = 1, Inward = 2 };

struct Shape;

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

  // Coverage plane of the shape drawn at `scale` into a plane of width x height (65535 = selected).
  static RasterU16 rasterize(const Shape& shape, uint64_t width, uint64_t height, float scale);
  // Outline rings of the selection for drawing.
  static std::vector<Ring> display_outline(const Shape& shape, uint64_t width, uint64_t height);
};

struct Shape::FeatherRecord {
  Shape shape;
  float width = 0.0f;
  FeatherSide side = FeatherSide::Outward;
};

// Equality used when a restored selection is compared with the current one: same invert flag and variant,
// coordinates compared exactly (a NaN equals nothing), a Mask's plane by identity.
bool shapes_equal(const Shape& a, const Shape& b);
bool selections_equal(const std::optional<Shape>& a, const std::optional<Shape>& b);
