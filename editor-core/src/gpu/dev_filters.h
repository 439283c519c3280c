#pragma once
// The smoothing operations the development passes share: box means of one, two or four channels, the guided
// filter and the Gaussian blur, each recorded into a batch with textures from the development's pool. The kernel
// is chosen by radius so that the cost per pixel stays flat for large radii.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "gpu/dispatch.h"

namespace gpu {

// 2-D box mean of the four channels of an Rgba32Float texture, the window shrinking at the edges. Consumes src.
GpuTexture gpu_box_mean4(KernelBatch& batch, TexturePool& pool, GpuTexture src, uint32_t r);
// The same on the two channels of an Rg32Float texture; r must stay at most 384.
GpuTexture gpu_box_mean2(KernelBatch& batch, TexturePool& pool, GpuTexture src, uint32_t r);
// The row pass alone of the sliding box mean (slide4_h for Rgba32Float, slide2_h for Rg32Float), for a kernel that
// slides the column pass itself and uses the means as they come. Consumes src; a new texture of its format.
GpuTexture gpu_box_rows(KernelBatch& batch, TexturePool& pool, GpuTexture src, uint32_t r);
// The sliding kernels' constant of a radius (their first, or after a kernel's own): radii up to 8 compiled in,
// none past them (a pipeline for every large radius would cost more than the constant saves).
std::vector<uint32_t> slide_constants(uint32_t r);
// One 1-D pass along rows (a kernel name ending in "_h") or columns ("_v") from src into dst; the cumulative-sum
// kernels stand in for box4_* and box_ext_* when scan_allowed and r <= 384.
void gpu_box_line(KernelBatch& batch, TexturePool& pool, std::string_view kernel, const GpuTexture& src,
                  const GpuTexture& dst, uint32_t r, bool scan_allowed);
// The guided filter of input along guide (first channels); without an input the guide filtered by itself.
// Neither texture is consumed. An R32Float texture.
GpuTexture gpu_guided(KernelBatch& batch, TexturePool& pool, const GpuTexture& guide, const GpuTexture* input,
                      uint32_t r, float eps);
// The averaged local model (a, b) of a plane's guided filter by itself in the first two channels (Rg32Float, or
// Rgba32Float for r > 384).
GpuTexture gpu_guided_self(KernelBatch& batch, TexturePool& pool, const GpuTexture& plane, uint32_t r, float eps);
// Gaussian blur of a plane, edges extended; the plane is not consumed. An R32Float texture.
GpuTexture gpu_gaussian(KernelBatch& batch, TexturePool& pool, const GpuTexture& plane, float sigma);

// The Gaussian's exact weights for sigma up to 3: 2 ceil(3 sigma) + 1 values summing to 1.
std::vector<float> gaussian_weights(float sigma);
// The three box radii whose repeated box blur approximates a Gaussian of sigma above 3.
std::array<uint32_t, 3> gaussian_boxes(float sigma);

}  // namespace gpu
