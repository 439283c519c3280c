#include "gpu/capture_pass.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "gpu/dev_filters.h"

namespace gpu {

namespace {

constexpr int ITERATIONS = 10;
constexpr int SUBMIT_EVERY = 5;

uint32_t groups(uint64_t side) { return static_cast<uint32_t>((side + 15) / 16); }

}  // namespace

std::optional<CaptureParams> capture_params(float amount, float radius, bool scan,
                                            const std::optional<CaptureBlur>& blur, float scale,
                                            const TexturePool& pool) {
  if (!(amount > 0.0f) || !blur || scan) return std::nullopt;
  float sc = radius > 0.0f ? radius : blur->center;
  float se = radius > 0.0f ? radius : blur->edge;
  if (std::fabs(se - sc) < 0.15f) sc = se = (sc + se) / 2.0f;
  const float s = std::clamp(scale, 0.01f, 1.0f);
  sc *= s;
  se *= s;
  float larger = std::max(sc, se);
  if (std::isnan(larger)) larger = sc;
  if (!(larger >= 0.35f)) return std::nullopt;
  CaptureParams p;
  p.frame_w = pool.full_width;
  p.frame_h = pool.full_height;
  p.ox = pool.x0;
  p.oy = pool.y0;
  p.amount = amount;
  p.sigma_center = sc;
  p.sigma_edge = se;
  p.noise = std::max(s * blur->noise, 1e-5f);
  p.measured = blur->measured;
  return p;
}

void capture_sharpen(KernelBatch& batch, TexturePool& pool, const GpuTexture& source, const GpuTexture& out,
                     const CaptureParams& p, const std::function<bool()>& cancelled) {
  const GpuContext& ctx = *batch.context;
  const uint32_t gx = groups(pool.width), gy = groups(pool.height);
  GpuTexture sq = pool.take(TextureFormat::R32Float);
  run_kernel(batch, "cap_prep", {Binding::read(source), Binding::written(sq)}, gx, gy);
  const float dev = p.noise / 0.84852815f;  // a deviation at 0.18 in square-root light
  GpuTexture signal = gpu_guided(batch, pool, sq, nullptr, 2, 9.0f * dev * dev);
  pool.give_back(std::move(sq));
  GpuTexture base = pool.take(TextureFormat::R32Float);
  GpuTexture base2 = pool.take(TextureFormat::R32Float);
  run_kernel(batch, "cap_base", {Binding::read(signal), Binding::written(base), Binding::written(base2)}, gx, gy);
  pool.give_back(std::move(signal));

  const float fw = static_cast<float>(p.frame_w), fh = static_cast<float>(p.frame_h);
  const float ox = static_cast<float>(p.ox), oy = static_cast<float>(p.oy);
  const Buffer ratio_prm = gpu_params_buffer(ctx, std::vector<float>{ox, oy, fw, fh, 0.3f * p.noise, 2.0f});
  const Buffer update_prm = gpu_params_buffer(ctx, std::vector<float>{ox, oy, fw, fh});
  const bool own_edge = std::fabs(p.sigma_edge - p.sigma_center) >= 0.02f;
  auto blur_pair = [&](const GpuTexture& plane) {
    GpuTexture c = gpu_gaussian(batch, pool, plane, p.sigma_center);
    std::optional<GpuTexture> e;
    if (own_edge) e = gpu_gaussian(batch, pool, plane, p.sigma_edge);
    return std::make_pair(std::move(c), std::move(e));
  };
  std::optional<GpuTexture> estimate;  // none: the observation itself
  for (int it = 1; it <= ITERATIONS; ++it) {
    const GpuTexture& e = estimate ? *estimate : base;
    auto [bc, be] = blur_pair(e);
    GpuTexture ratio = pool.take(TextureFormat::R32Float);
    run_kernel(batch, "cap_ratio",
               {Binding::read(base), Binding::read(bc), Binding::read(be ? *be : bc), Binding::written(ratio),
                Binding::buf(ratio_prm)},
               gx, gy);
    pool.give_back(std::move(bc));
    if (be) pool.give_back(std::move(*be));
    auto [rc, re] = blur_pair(ratio);
    pool.give_back(std::move(ratio));
    GpuTexture next = pool.take(TextureFormat::R32Float);
    run_kernel(batch, "cap_update",
               {Binding::read(e), Binding::read(rc), Binding::read(re ? *re : rc), Binding::written(next),
                Binding::buf(update_prm)},
               gx, gy);
    pool.give_back(std::move(rc));
    if (re) pool.give_back(std::move(*re));
    if (estimate) pool.give_back(std::move(*estimate));
    estimate = std::move(next);
    if (it % SUBMIT_EVERY == 0) {
      batch.submit();
      if (cancelled && cancelled()) break;
    }
  }
  GpuTexture m1 = gpu_gaussian(batch, pool, base, 1.5f);
  GpuTexture m2 = gpu_gaussian(batch, pool, base2, 1.5f);
  pool.give_back(std::move(base2));
  run_kernel(batch, "cap_finish",
             {Binding::read(source), Binding::read(base), Binding::read(*estimate), Binding::read(m1),
              Binding::read(m2), Binding::written(out),
              Binding::buf(gpu_params_buffer(ctx, std::vector<float>{p.noise, p.amount, 0.1f, 2.0f}))},
             gx, gy);
  pool.give_back(std::move(base));
  pool.give_back(std::move(*estimate));
  pool.give_back(std::move(m1));
  pool.give_back(std::move(m2));
}

}  // namespace gpu
