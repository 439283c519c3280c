/*
 * Records the removal of colour fringes as a chain of kernels into the caller's batch. The image
 * is split into a Lab plane and a lightness plane; the lightness contrast within a radius says
 * where fringes may lie, masks pick the purple and green ones there, and a wide mean of the mask
 * kernel's other output supplies the replacement colour. Each intermediate texture comes from the
 * pool and returns to it once its last reader is recorded, so moving a give_back above a later
 * read would break the chain.
 */
#include "gpu/fringe_pass.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "gpu/dev_filters.h"
#include "gpu/param_block.h"

namespace gpu {

namespace {

// The kernels' parameter blocks, member for member as the kernels declare them (std430, floats only).
struct FringeMaxParams {
  float width, height, radius, sign;
};
struct FringeSpanParams {
  float span_from, span_to;
};
struct FringeMaskParams {
  float purple_amount, purple_hue, purple_range;
  float green_amount, green_hue, green_range;
  float chroma_from, chroma_to;
};
struct FringeLabParams {
  std::array<float, 9> to_lms;
};
struct FringeApplyParams {
  float view;
  float clean_from, clean_to;
  // Holds a place in the kernel's block: removing it would shift both matrices by one float. The
  // designated initialiser in record_fringes leaves it zero.
  float unused;
  std::array<float, 9> to_lms, from_lms;
};

// The largest value (sign 1) or the negated smallest (sign -1) over a window that shrinks at the edges.
GpuTexture fringe_max(KernelBatch& batch, TexturePool& pool, const GpuTexture& plane, uint32_t r, float sign) {
  // The square window is split into a pass along rows and one along columns, which share one
  // parameter buffer; the cost per pixel then grows with the window's side and not with its area.
  const GpuContext& ctx = *batch.context;
  const FringeMaxParams params{.width = static_cast<float>(pool.width),
                               .height = static_cast<float>(pool.height),
                               .radius = static_cast<float>(r),
                               .sign = sign};
  const Buffer prm = gpu_params_buffer(ctx, floats_of(params));
  GpuTexture rows = pool.take(TextureFormat::R32Float);
  run_kernel_over(batch, "fringe_max_h", {Binding::read(plane), Binding::written(rows), Binding::buf(prm)}, pool.width,
                  pool.height);
  GpuTexture out = pool.take(TextureFormat::R32Float);
  run_kernel_over(batch, "fringe_max_v", {Binding::read(rows), Binding::written(out), Binding::buf(prm)}, pool.width,
                  pool.height);
  pool.give_back(std::move(rows));
  return out;
}

}  // namespace

// A reach of 4 at scale 0.5 gives 2; a reach of 20 is held to 12 and at scale 0.25 gives 3; a
// reach of 1 at scale 0.25 rounds to 0 and is raised to 1.
uint32_t fringe_radius(float reach, float scale) {
  const float x = std::clamp(reach, 1.0f, 12.0f) * scale;
  const float r = std::round(x);
  // Written as a negated test so that a NaN, which fails every comparison, also ends up as 1.
  if (!(r >= 1.0f)) return 1;
  // The cap keeps the value within what uint32_t can hold, since converting a larger float is
  // undefined.
  return static_cast<uint32_t>(std::min(r, 1.0e6f));
}

GpuTexture plane_box_mean(KernelBatch& batch, TexturePool& pool, const GpuTexture& plane, uint32_t r) {
  GpuTexture rows = pool.take(TextureFormat::R32Float);
  gpu_box_line(batch, pool, "box_mean_h", plane, rows, r, false);
  GpuTexture out = pool.take(TextureFormat::R32Float);
  gpu_box_line(batch, pool, "box_mean_v", rows, out, r, false);
  pool.give_back(std::move(rows));
  return out;
}

GpuTexture record_fringes(KernelBatch& batch, TexturePool& pool, GpuTexture& input, const FringeSettings& s,
                          float scale, const std::array<float, 9>& rgb_to_lms,
                          const std::array<float, 9>& lms_to_rgb) {
  const GpuContext& ctx = *batch.context;
  GpuTexture lab = pool.take(TextureFormat::Rgba32Float);
  GpuTexture lt = pool.take(TextureFormat::R32Float);
  run_kernel_over(batch, "fringe_lab",
                  {Binding::read(input), Binding::written(lab), Binding::written(lt),
                   Binding::buf(gpu_params_buffer(ctx, floats_of(FringeLabParams{.to_lms = rgb_to_lms})))},
                  pool.width, pool.height);
  const uint32_t r = fringe_radius(s.reach, scale);
  // A radius of 1 averages 3 by 3 pixels, so that a single noisy pixel does not set the extremes
  // taken next.
  GpuTexture smooth = plane_box_mean(batch, pool, lt, 1);
  pool.give_back(std::move(lt));
  GpuTexture hi = fringe_max(batch, pool, smooth, r, 1.0f);
  // With sign -1 this plane holds the negated minimum, so the window's contrast is the sum of hi
  // and lo, not their difference.
  GpuTexture lo = fringe_max(batch, pool, smooth, r, -1.0f);
  pool.give_back(std::move(smooth));
  GpuTexture span = pool.take(TextureFormat::R32Float);
  const FringeSpanParams span_prm{.span_from = 0.18f, .span_to = 0.4f};
  run_kernel_over(batch, "fringe_span",
                  {Binding::read(hi), Binding::read(lo), Binding::written(span),
                   Binding::buf(gpu_params_buffer(ctx, floats_of(span_prm)))},
                  pool.width, pool.height);
  pool.give_back(std::move(hi));
  pool.give_back(std::move(lo));
  // Half the radius, rounded up: 4 gives 2, 5 gives 3 and 1 gives 1, so the window never shrinks
  // to a single pixel.
  GpuTexture near = plane_box_mean(batch, pool, span, r - r / 2);
  pool.give_back(std::move(span));
  GpuTexture srcs = pool.take(TextureFormat::Rgba32Float);
  GpuTexture masks = pool.take(TextureFormat::Rgba32Float);
  const FringeMaskParams mask_prm{.purple_amount = s.purple.amount,
                                  .purple_hue = s.purple.hue,
                                  .purple_range = s.purple.range,
                                  .green_amount = s.green.amount,
                                  .green_hue = s.green.hue,
                                  .green_range = s.green.range,
                                  .chroma_from = 0.02f,
                                  .chroma_to = 0.05f};
  run_kernel_over(batch, "fringe_mask",
                  {Binding::read(lab), Binding::read(near), Binding::written(srcs), Binding::written(masks),
                   Binding::buf(gpu_params_buffer(ctx, floats_of(mask_prm)))},
                  pool.width, pool.height);
  pool.give_back(std::move(near));
  // Two box means in a row weight near pixels more than far ones and reach 4r to each side: with r
  // at 4, each has radius 8 and together they reach 16 pixels. srcs is moved into the inner call,
  // so it is not given back below.
  GpuTexture around = gpu_box_mean4(batch, pool, gpu_box_mean4(batch, pool, std::move(srcs), 2 * r), 2 * r);
  const FringeApplyParams apply_prm{.view = s.view ? 1.0f : 0.0f,
                                    .clean_from = 0.04f,
                                    .clean_to = 0.3f,
                                    .to_lms = rgb_to_lms,
                                    .from_lms = lms_to_rgb};
  GpuTexture out = pool.take(TextureFormat::Rgba32Float);
  run_kernel_over(batch, "fringe_apply",
                  {Binding::read(input), Binding::read(lab), Binding::read(around), Binding::read(masks),
                   Binding::written(out), Binding::buf(gpu_params_buffer(ctx, floats_of(apply_prm)))},
                  pool.width, pool.height);
  pool.give_back(std::move(lab));
  pool.give_back(std::move(around));
  pool.give_back(std::move(masks));
  // The apply kernel still reads the original image, so it can go back only after that pass is
  // recorded. The caller's texture is moved from here and must not be used afterwards.
  pool.give_back(std::move(input));
  return out;
}

}  // namespace gpu
