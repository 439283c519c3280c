#pragma once
// The local Laplacian tone map of a development's reduced frame: for reference levels a quarter stop apart the
// level plane is remapped so that light near the reference takes its shift, the remapped planes' Laplacian
// pyramids are blended by how near each pixel's smoothed level is, and the blend is collapsed into the filtered
// level. The highlights and shadows pass samples the result over the whole frame.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "gpu/dispatch.h"
#include "gpu/error.h"
#include "gpu/tone_map_record.h"

namespace gpu {

// What the development masks add: a plane whose first channel is exposure (stops), a plane whose first two are
// the highlights and shadows amounts, and the least and most of each amount anywhere.
struct ToneMasks {
  const GpuTexture* exposure = nullptr;
  const GpuTexture* areas = nullptr;
  float highlights_least = 0.0f, highlights_most = 0.0f;
  float shadows_least = 0.0f, shadows_most = 0.0f;
};

// Inputs: the frame (Rgba32Float of the pool's size; the pool's textures must be of that size), its max-stops
// plane when the caller has one (it goes back to the pool), the photo's highlights and shadows amounts, the tone
// curve (TONE_CURVE_ENTRIES values at least, else Failed), the clipping level, whether the white may come down
// to the measured brightness, and the masks. Output: the map, or Failed when a read back fails. Work recorded
// after the last read back stays in the batch for the caller to submit.
Result<SharedToneMap> build_tone_map(KernelBatch& batch, TexturePool& pool, const GpuTexture& frame,
                                     std::optional<GpuTexture> stops, float highlights, float shadows,
                                     const std::vector<float>& tone_curve, float white, bool measured,
                                     const ToneMasks& masks);

// The CPU steps between the kernels, open for tests.
namespace tone_map_steps {
ToneGrid highlights_grid(float at, float least, float most, float white, bool areas);
ToneGrid shadows_grid(float at, float least, float most, bool areas);
// The values of rank about 0.2 % and 99.8 % (every s-th value taken, s keeping about 200,000); (-8, 3.6) empty.
std::pair<float, float> plane_percentiles(const std::vector<float>& values);
// The reference levels over the level range [lo, hi].
std::vector<float> reference_levels(float lo, float hi);
// The pyramid's level sizes for a frame.
std::vector<std::pair<uint64_t, uint64_t>> level_sizes(uint64_t w, uint64_t h);
// K of a table: how sharply the remap may follow the table's steepest drop.
float table_k(const float* table, uint64_t n, float step);
// The grids' amounts of each table, in table order.
std::vector<float> grid_amounts(const ToneGrid& g);
// The shadows amount the tables are built for, given the mean lift of the frame's sample.
float settled_shadows(float shadows, float mean_lift);
}  // namespace tone_map_steps

// Every step-th value of an R32Float plane (step = max(1, w h / 200000)), read back; submits the batch first.
Result<std::vector<float>> sample_plane(KernelBatch& batch, const GpuTexture& plane);

}  // namespace gpu
