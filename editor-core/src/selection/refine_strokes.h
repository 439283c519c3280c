#pragma once
// The brush strokes of the Refine Edge dialog and their stamping into a plane of stroke values: +1 where the
// user asked for the edge to be worked out again, -1 where the selection's own coverage is to be kept.
#include <cstdint>
#include <span>
#include <vector>

#include "raster/raster.h"

struct RefinePoint {
  float x = 0.0f, y = 0.0f;
};

struct RefineStroke {
  std::vector<RefinePoint> points;  // image pixels; pixel (i, j) has its centre at (i + 0.5, j + 0.5)
  float radius = 0.0f;
  bool restore = false;  // painted with Option/Alt: gives the selection's coverage back
};

// Stamps the strokes in order into `plane`, which covers `rect` with stride x1 - x0: every pixel whose centre
// lies within max(radius, 0.5) of a stamp takes the stroke's value (later stamps win). Stamps lie along each
// segment every max(0.3 R, 0.5) pixels. Nothing is written outside the rectangle, and nothing at all when
// the plane is shorter than the rectangle. Non-finite points or radii paint nothing.
void paint_refine_strokes(std::span<const RefineStroke> strokes, PixelRect rect, std::span<float> plane);
