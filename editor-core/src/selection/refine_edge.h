#pragma once
// Refine Edge: the selection's coverage worked out again from the picture's colours in a band around its edge,
// then smoothed, feathered, hardened, shifted and, on request, with the background's colour taken out of the
// soft edge pixels. The pass returns one rectangle of new coverage; everything outside keeps the selection's.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "raster/raster.h"
#include "selection/matting_tiles.h"
#include "selection/refine_strokes.h"

// The dialog's largest radius and feather; larger values are held to these.
inline constexpr float REFINE_MAX_RADIUS = 250.0f;
inline constexpr float REFINE_MAX_FEATHER = 100.0f;

struct RefineSettings {
  float radius = 0.0f;    // band half-width in pixels
  float smooth = 0.0f;    // 0..1
  float feather = 0.0f;   // pixels
  float contrast = 0.0f;  // 0..1
  float shift = 0.0f;     // -1..1: + moves the edge out, - in
  float amount = 0.0f;    // colour decontamination, 0 = none
  float scale = 1.0f;     // the picture's size relative to the document
  uint8_t smart = 0;      // non-zero: narrow the band where the edge is crisp
};

struct RefineResult {
  std::vector<float> alpha;                   // one per pixel of the region, stride x1 - x0, values 0..1
  std::optional<std::vector<RgbF32>> colours;  // present exactly when amount > 0
  uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;

  PixelRect rect() const { return {x0, y0, x1, y1}; }
};

// Settings are held to the dialog's ranges (radius up to 250, feather 0..100, smooth, contrast and amount
// 0..1, shift -1..1) before use.
// None when the picture and the coverage differ in size or either is empty, when a setting is not finite,
// when the selection has no edge pixel and no stroke has a point, or when the region comes out empty.
// The inputs are only read; strokes with a non-finite point or radius are left out.
std::optional<RefineResult> refine_edge_matting(const RasterRgbaF32& picture, const RasterU16& coverage,
                                                std::span<const RefineStroke> strokes, const RefineSettings& settings);
std::optional<RefineResult> refine_edge_matting(const RasterRgba16& picture, const RasterU16& coverage,
                                                std::span<const RefineStroke> strokes, const RefineSettings& settings);

// The pass's derived sizes, for a radius r = max(radius, 0.5) and a scale s = clamp(scale, 0.01, 1).
// Margin around the edge's box: ceil(2r + 3 feather + 16 s).
uint64_t refine_margin(float r, float feather, float s);
// Window radius of the matting solve: round(r / 4), 1 when that is 0, at most max(1, round(8 s)).
uint64_t refine_solve_radius(float r, float s);
