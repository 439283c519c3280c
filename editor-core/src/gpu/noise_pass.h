#pragma once
// Noise reduction and sharpening on the GPU: the luminance cleaned by non-local means over a pyramid of up to
// three levels by each pixel's predicted noise, the chroma by a guided filter along the luminance, and the
// sharpening kept out of the noise.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "gpu/dispatch.h"

namespace gpu {

// The noise measured at decode (or the default for a photo without a measurement).
struct NoiseMeasure {
  float gray = 0.004f;  // deviation at middle grey 0.18, full size
  float floor = 0.0f;   // read-noise floor
  std::array<float, 3> coarse{0.8f, 0.5f, 0.3f};  // relative deviation of copies reduced 2, 4 and 8 times
};

struct NoiseSettings {
  float noise_luma = 0.0f;
  float noise_color = 0.25f;
  float sharpen = 0.75f;
  float sharpen_radius = 1.0f;
};

// The camera's transform for the white balance as shot: gains, the linear matrix and the matrix on the root
// products sqrt(RG), sqrt(GB), sqrt(RB) (rows).
struct ShotColor {
  std::array<float, 3> gains{1, 1, 1};
  std::array<float, 9> linear{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::array<float, 9> roots{};
};

// One level of the luminance pyramid, on the whole frame's grid.
struct NoiseLevel {
  uint64_t x = 0, y = 0;              // offset
  uint64_t phase_x = 0, phase_y = 0;  // offset of the finer level mod 2
  uint64_t width = 0, height = 0;
};
std::vector<NoiseLevel> noise_levels(uint64_t x0, uint64_t y0, uint64_t width, uint64_t height, int count);

// The tables' numbers, open for tests.
namespace noise_steps {
int pyramid_levels(float scale);
float ratio(float x, const NoiseMeasure& m);  // the deviation's ratio x halvings below full size
float fine(float x, float noise_luma);
uint32_t near_radius(float scale);
uint32_t far_radius(float noise_color, float scale);
float far_eps(float noise_color);
// The matrix into the light balanced as shot (each root product replaced by its mean) and its inverse; the
// identity both ways when it cannot be inverted.
std::pair<std::array<float, 9>, std::array<float, 9>> balance_matrices(const std::optional<ShotColor>& shot);
}  // namespace noise_steps

// The luminance as decoded, balanced as shot (R32Float of the pool's size).
GpuTexture shot_luminance(KernelBatch& batch, TexturePool& pool, const GpuTexture& source,
                          const std::optional<ShotColor>& shot);

// The averaged models (TA, TB) of the luminance guiding three chroma planes, from the packed planes
// A = (i, i^2, p0, p1), B = (p2, i p0, i p1, i p2); both consumed. The _models form leaves TB unaveraged.
std::pair<GpuTexture, GpuTexture> gpu_guided3(KernelBatch& batch, TexturePool& pool, GpuTexture a, GpuTexture b,
                                              uint32_t r, float eps);
std::pair<GpuTexture, GpuTexture> gpu_guided3_models(KernelBatch& batch, TexturePool& pool, GpuTexture a,
                                                     GpuTexture b, uint32_t r, float eps);

// Non-local means on one pyramid level (its luminance and deviation planes); a new plane of the level's size.
// cancelled (optional) is asked before every band after the first: no further band is dispatched once it says so.
GpuTexture nlm_level(KernelBatch& batch, TexturePool& pool, const std::vector<NoiseLevel>& levels, size_t k,
                     const GpuTexture& luminance, const GpuTexture& deviation, float amount, bool linear,
                     const std::function<bool()>& cancelled = {});

// The main step. Inputs: the image (consumed; returned as it is when there is nothing to do), the settings, the
// scale, the shot luminance (consumed; none: no luminance non-local means and no noise terms), the noise measure,
// whether noise reduction runs, and whether the image is linear light (then no sharpening). Output: Rgba32Float.
GpuTexture noise_and_sharpen(KernelBatch& batch, TexturePool& pool, GpuTexture input, const NoiseSettings& s,
                             float scale, std::optional<GpuTexture> shot, const NoiseMeasure& noise, bool noise_on,
                             bool linear, const std::function<bool()>& cancelled = {});

// The early reduction on linear light before the light pass (the work of the early step, without its cache):
// into the light balanced as shot, cleaned with sharpening off, and back; the source's alpha kept. The source is
// not consumed; a new Rgba32Float image.
GpuTexture early_noise(KernelBatch& batch, TexturePool& pool, const GpuTexture& source, const NoiseSettings& s,
                       float scale, const NoiseMeasure& noise, const std::optional<ShotColor>& shot);

}  // namespace gpu
