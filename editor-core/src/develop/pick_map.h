#pragma once
// Where a point of a developed raw layer lies in the decoded photo: a small map whose pixels hold their own
// source coordinates goes through the development's lens correction and the layer's geometry edits, and is
// sampled at the point.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "base/result.h"
#include "develop/decoded_raw.h"
#include "develop/rawlayer.h"
#include "gpu/error.h"
#include "raster/raster.h"

// Four floats a pixel (r, g, b, a hold x, weight, y, coverage), in tiles. The loops that build tiles one by one
// stop at the current job's cancellation and leave the tiles not yet built transparent; the row copies run on.
using CoordMap = RasterRgbaF32;

// The four channels at (x, y), pixel centres at +0.5, blended over coverage-premultiplied values; transparent
// where the coverage adds up to almost nothing.
RgbaF32 sample_rgba_f32_bilinear(const CoordMap& map, double x, double y);

// The development's lens correction of a small RGB image (x, weight, y in the channels): the GPU lens pass.
using LensCorrect = std::function<Result<std::vector<Rgb>, gpu::GpuDevelopError>(
    const std::vector<Rgb>& pixels, uint64_t width, uint64_t height, const RawLayer& layer, const DecodedRaw& raw)>;

// Whether the lens correction would move anything: a profile applies, a manual distortion or channel scale is
// set, or the measured aberration is used.
bool pick_needs_lens(const RawLayer& layer, const DecodedRaw& raw);

struct PickSource {
  bool outside = true;
  bool lens_failed = false;
  gpu::GpuDevelopError lens_error = gpu::GpuDevelopError::Failed;
  double x = 0, y = 0;
};
// The point (x_p, y_p) of a layer of W_l x H_l pixels mapped into the decoded photo.
PickSource pick_point_to_source(const RawLayer& layer, const DecodedRaw& raw, float x_p, float y_p, uint64_t layer_w,
                                uint64_t layer_h, const LensCorrect& lens);
// The edits of a layer applied to a map at the given scale (exposed for tests).
void apply_edits_to_map(CoordMap& map, const std::vector<GeomOp>& edits, double a);
