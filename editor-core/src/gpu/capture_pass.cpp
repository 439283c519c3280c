#include "gpu/capture_pass.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

#include "gpu/dev_filters.h"
#include "gpu/param_block.h"

namespace gpu {

namespace {

constexpr int ITERATIONS = 10;
constexpr int SUBMIT_EVERY = 5;
// The line kernels' window: Gaussians of reach up to 12 (sigma up to 4; the blur's own weights stop at 3).
constexpr int SLOTS = 25;
constexpr int MOST_REACH = 12;
constexpr float MOST_LINE_SIGMA = 3.0f;
// Places of a line one invocation of the line kernels walks (CP_SEG of the kernels).
constexpr uint32_t LINE_SEG = 128;
// Columns one invocation of the ratio and update column kernels takes (CP_COLS of the kernels).
constexpr uint32_t COLUMNS_EACH = 2;
// The whole-step kernel: columns and rows one invocation walks (CS_W, CS_SEG), and the largest reach it takes
// (CS_MOST).
constexpr uint32_t STRIP_COLUMNS = 16;
constexpr uint32_t STRIP_ROWS = 128;
constexpr int MOST_STRIP_REACH = 4;

uint32_t groups_of(uint64_t n, uint64_t size) { return static_cast<uint32_t>((n + size - 1) / size); }

// A plane of the pool's size four pixels a texel (Rgba32Float, a quarter as wide), for the whole-step kernel.
GpuTexture take_quads(TexturePool& pool) {
  const uint64_t w = (pool.width + 3) / 4, h = pool.height;
  for (size_t i = 0; i < pool.others.size(); ++i) {
    GpuTexture& t = pool.others[i];
    if (t.width == w && t.height == h && t.format == TextureFormat::Rgba32Float) {
      GpuTexture found = std::move(t);
      if (i + 1 != pool.others.size()) t = std::move(pool.others.back());
      pool.others.pop_back();
      return found;
    }
  }
  if (auto t = shared_texture_pool::take(*pool.context, w, h, TextureFormat::Rgba32Float)) return std::move(*t);
  return GpuTexture::create(pool.context->device, w, h, TextureFormat::Rgba32Float);
}

// The kernels' parameter blocks, member for member: cap_ratio, cap_update, cap_finish, cap_rows, and the two column
// kernels (cap_ratio_cols, cap_update_cols), which share theirs, cap_finish_cols; the line kernels' weights.
struct RatioParams {
  float part_x0, part_y0, frame_width, frame_height, residual_dev, residual_reach;
};
struct UpdateParams {
  float part_x0, part_y0, frame_width, frame_height;
};
struct FinishParams {
  float noise, amount, range_margin, contrast_reach;
};
struct RowsParams {
  float width, height, reach;
};
struct ColumnsParams {
  float width, height, reach, part_x0, part_y0, frame_width, frame_height, residual_dev, residual_reach;
};
struct FinishColumnsParams {
  float width, height, reach, noise, amount, range_margin, contrast_reach;
};
struct LineWeights {
  float centre[SLOTS];
  float edge[SLOTS];
};

// The Gaussian's weights as gpu_gaussian blurs with them: a sigma under 0.2 leaves the plane as it is.
std::vector<float> blur_weights(float sigma) {
  return sigma >= 0.2f ? gaussian_weights(sigma) : std::vector<float>{1.0f};
}

// The two Gaussians' weights in window slot order for the reach of the wider one: slot k weighs the value
// k - (SLOTS - 1 - reach) places from the pixel.
LineWeights line_weights(const std::vector<float>& centre, const std::vector<float>& edge, int reach) {
  LineWeights w{};
  auto place = [&](const std::vector<float>& k, float* slots) {
    const int r = static_cast<int>(k.size() / 2);
    for (int d = -r; d <= r; ++d) slots[SLOTS - 1 - reach + d] = k[static_cast<size_t>(d + r)];
  };
  place(centre, w.centre);
  place(edge, w.edge);
  return w;
}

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

namespace {

constexpr float FINISH_SIGMA = 1.5f;  // the local contrast's reach
constexpr float RANGE_MARGIN = 0.1f;  // how far past its neighbours' range a sharpened pixel may go
constexpr float CONTRAST_REACH = 2.0f;  // local contrast within this many deviations of the noise is left alone

// The sharpened luminance held to the observation's neighbours and faded into the noise, into out; every plane
// but out goes back to the pool.
void finish(KernelBatch& batch, TexturePool& pool, const GpuTexture& source, GpuTexture base, GpuTexture base2,
            GpuTexture estimate, const GpuTexture& out, const CaptureParams& p) {
  GpuTexture m1 = gpu_gaussian(batch, pool, base, FINISH_SIGMA);
  GpuTexture m2 = gpu_gaussian(batch, pool, base2, FINISH_SIGMA);
  pool.give_back(std::move(base2));
  const FinishParams prm{
      .noise = p.noise, .amount = p.amount, .range_margin = RANGE_MARGIN, .contrast_reach = CONTRAST_REACH};
  run_kernel_over(
      batch, "cap_finish",
      {Binding::read(source), Binding::read(base), Binding::read(estimate), Binding::read(m1), Binding::read(m2),
       Binding::written(out), Binding::buf(gpu_params_buffer(*batch.context, floats_of(prm)))},
      pool.width, pool.height);
  pool.give_back(std::move(base));
  pool.give_back(std::move(estimate));
  pool.give_back(std::move(m1));
  pool.give_back(std::move(m2));
}

// The same along lines: the observation's rows and the rows of its squares in one pass, and the finish worked out
// as the column pass sums each pixel's local mean and mean square.
void finish_along_lines(KernelBatch& batch, TexturePool& pool, const GpuTexture& source, GpuTexture base,
                        GpuTexture estimate, const GpuTexture& out, const CaptureParams& p) {
  const GpuContext& ctx = *batch.context;
  const std::vector<float> k = gaussian_weights(FINISH_SIGMA);
  const int reach = static_cast<int>(k.size() / 2);
  const float wf = static_cast<float>(pool.width), hf = static_cast<float>(pool.height);
  const float rf = static_cast<float>(reach);
  const Binding weights = Binding::buf(gpu_params_buffer(ctx, floats_of(line_weights(k, k, reach))));
  GpuTexture mean_rows = pool.take(TextureFormat::R32Float);
  GpuTexture square_rows = pool.take(TextureFormat::R32Float);
  run_kernel_over(
      batch, "cap_rows",
      {Binding::read(base), Binding::written(mean_rows), Binding::written(square_rows),
       Binding::buf(gpu_params_buffer(ctx, floats_of(RowsParams{.width = wf, .height = hf, .reach = rf}))), weights},
      pool.height, groups_of(pool.width, LINE_SEG), {1u, 1u, static_cast<uint32_t>(reach)});
  const FinishColumnsParams prm{.width = wf, .height = hf, .reach = rf, .noise = p.noise, .amount = p.amount,
                                .range_margin = RANGE_MARGIN, .contrast_reach = CONTRAST_REACH};
  run_kernel_over(
      batch, "cap_finish_cols",
      {Binding::read(mean_rows), Binding::read(square_rows), Binding::read(source), Binding::read(base),
       Binding::read(estimate), Binding::written(out), Binding::buf(gpu_params_buffer(ctx, floats_of(prm))), weights},
      pool.width, groups_of(pool.height, LINE_SEG), {0u, 0u, static_cast<uint32_t>(reach)});
  pool.give_back(std::move(mean_rows));
  pool.give_back(std::move(square_rows));
  pool.give_back(std::move(base));
  pool.give_back(std::move(estimate));
}

// The same after the whole-step kernels, from the observation and the estimate four pixels a texel: the local
// mean and mean square, the 3 x 3 range and the result in one pass over strips of the plane, with the same sums
// and arithmetic.
void finish_in_strips(KernelBatch& batch, TexturePool& pool, const GpuTexture& source, GpuTexture base4,
                      GpuTexture estimate, const GpuTexture& out, const CaptureParams& p) {
  const GpuContext& ctx = *batch.context;
  const std::vector<float> k = gaussian_weights(FINISH_SIGMA);
  const int reach = static_cast<int>(k.size() / 2);  // the kernel's CF_REACH
  const FinishColumnsParams prm{.width = static_cast<float>(pool.width), .height = static_cast<float>(pool.height),
                                .reach = static_cast<float>(reach), .noise = p.noise, .amount = p.amount,
                                .range_margin = RANGE_MARGIN, .contrast_reach = CONTRAST_REACH};
  run_kernel_over(batch, "cap_finish_step",
                  {Binding::read(source), Binding::read(base4), Binding::read(estimate), Binding::written(out),
                   Binding::buf(gpu_params_buffer(ctx, floats_of(prm))),
                   Binding::buf(gpu_params_buffer(ctx, floats_of(line_weights(k, k, reach))))},
                  groups_of(pool.width, STRIP_COLUMNS), groups_of(pool.height, STRIP_ROWS));
  pool.give_back(std::move(base4));
  pool.give_back(std::move(estimate));
}

// Where a pixel of the band lies in the whole frame, for the blend of the centre's blur into the corners'.
struct Placement {
  float ox, oy, fw, fh;
};

Placement placement(const CaptureParams& p) {
  return {static_cast<float>(p.ox), static_cast<float>(p.oy), static_cast<float>(p.frame_w),
          static_cast<float>(p.frame_h)};
}

constexpr float RESIDUAL_REACH = 2.0f;  // a residual within this many deviations of the noise fades the ratio
float residual_dev(const CaptureParams& p) { return 0.3f * p.noise; }

// Whether the corners have a blur of their own.
bool own_edge(const CaptureParams& p) { return std::fabs(p.sigma_edge - p.sigma_center) >= 0.02f; }

// The Richardson-Lucy iterations on a processor-run device: each blur is a row pass and a column pass along lines,
// the column pass working out the ratio (of the estimate's blur) or the step (of the ratio's) as it sums each pixel,
// so that no pass over memory does only per-pixel arithmetic. The same sums and arithmetic as deconvolve_per_pixel.
GpuTexture deconvolve_along_lines(KernelBatch& batch, TexturePool& pool, const GpuTexture& base, const CaptureParams& p,
                                  const std::vector<float>& kc, const std::vector<float>& ke, int reach,
                                  const std::function<bool()>& cancelled) {
  const GpuContext& ctx = *batch.context;
  const Placement at = placement(p);
  const float wf = static_cast<float>(pool.width), hf = static_cast<float>(pool.height);
  const float rf = static_cast<float>(reach);
  const Binding rows_prm =
      Binding::buf(gpu_params_buffer(ctx, floats_of(RowsParams{.width = wf, .height = hf, .reach = rf})));
  const Binding columns_prm = Binding::buf(gpu_params_buffer(
      ctx, floats_of(ColumnsParams{.width = wf, .height = hf, .reach = rf, .part_x0 = at.ox, .part_y0 = at.oy,
                                   .frame_width = at.fw, .frame_height = at.fh, .residual_dev = residual_dev(p),
                                   .residual_reach = RESIDUAL_REACH})));
  const Binding weights = Binding::buf(gpu_params_buffer(ctx, floats_of(line_weights(kc, ke, reach))));
  const bool pair = own_edge(p);
  // The kernels' switches (the corners' blur; no squares), then the reach compiled in.
  const std::vector<uint32_t> constants{pair ? 1u : 0u, 0u, static_cast<uint32_t>(reach)};
  GpuTexture centre_rows = pool.take(TextureFormat::R32Float);
  std::optional<GpuTexture> edge_rows;
  if (pair) edge_rows = pool.take(TextureFormat::R32Float);
  // Without a blur of the corners' own the kernels neither write nor read the edge rows.
  const GpuTexture& edge_written = edge_rows ? *edge_rows : dummy_textures_init(ctx)[0];
  const GpuTexture& edge_read = edge_rows ? *edge_rows : centre_rows;
  auto rows = [&](const GpuTexture& plane) {
    run_kernel_over(
        batch, "cap_rows",
        {Binding::read(plane), Binding::written(centre_rows), Binding::written(edge_written), rows_prm, weights},
        pool.height, groups_of(pool.width, LINE_SEG), constants);
  };
  auto columns = [&](std::string_view kernel, const GpuTexture& other, const GpuTexture& dst) {
    run_kernel_over(batch, kernel,
                    {Binding::read(centre_rows), Binding::read(edge_read), Binding::read(other), Binding::written(dst),
                     columns_prm, weights},
                    groups_of(pool.width, COLUMNS_EACH), groups_of(pool.height, LINE_SEG), constants);
  };
  std::optional<GpuTexture> estimate;  // none: the observation itself
  for (int it = 1; it <= ITERATIONS; ++it) {
    const GpuTexture& e = estimate ? *estimate : base;
    rows(e);
    GpuTexture ratio = pool.take(TextureFormat::R32Float);
    columns("cap_ratio_cols", base, ratio);
    rows(ratio);
    pool.give_back(std::move(ratio));
    GpuTexture next = pool.take(TextureFormat::R32Float);
    columns("cap_update_cols", e, next);
    if (estimate) pool.give_back(std::move(*estimate));
    estimate = std::move(next);
    if (it % SUBMIT_EVERY == 0) {
      batch.submit();
      if (cancelled && cancelled()) break;
    }
  }
  pool.give_back(std::move(centre_rows));
  if (edge_rows) pool.give_back(std::move(*edge_rows));
  return std::move(*estimate);
}

// The same iterations on a processor-run device for a reach up to MOST_STRIP_REACH: each whole step (both blurs,
// the ratio and the new estimate) in one pass that keeps its row sums in registers, so the planes are read and
// written once a step instead of four times, four pixels a texel. base and the estimate it returns are planes of
// take_quads. The same sums and arithmetic as deconvolve_along_lines.
GpuTexture deconvolve_in_strips(KernelBatch& batch, TexturePool& pool, const GpuTexture& base, const CaptureParams& p,
                                const std::vector<float>& kc, const std::vector<float>& ke, int reach,
                                const std::function<bool()>& cancelled) {
  const GpuContext& ctx = *batch.context;
  const Placement at = placement(p);
  const Binding prm = Binding::buf(gpu_params_buffer(
      ctx, floats_of(ColumnsParams{.width = static_cast<float>(pool.width), .height = static_cast<float>(pool.height),
                                   .reach = static_cast<float>(reach), .part_x0 = at.ox, .part_y0 = at.oy,
                                   .frame_width = at.fw, .frame_height = at.fh, .residual_dev = residual_dev(p),
                                   .residual_reach = RESIDUAL_REACH})));
  const Binding weights = Binding::buf(gpu_params_buffer(ctx, floats_of(line_weights(kc, ke, reach))));
  const std::vector<uint32_t> constants{own_edge(p) ? 1u : 0u, 0u, static_cast<uint32_t>(reach)};
  std::optional<GpuTexture> estimate;  // none: the observation itself
  for (int it = 1; it <= ITERATIONS; ++it) {
    const GpuTexture& e = estimate ? *estimate : base;
    GpuTexture next = take_quads(pool);
    run_kernel_over(batch, "cap_step", {Binding::read(e), Binding::read(base), Binding::written(next), prm, weights},
                    groups_of(pool.width, STRIP_COLUMNS), groups_of(pool.height, STRIP_ROWS), constants);
    if (estimate) pool.give_back(std::move(*estimate));
    estimate = std::move(next);
    if (it % SUBMIT_EVERY == 0) {
      batch.submit();
      if (cancelled && cancelled()) break;
    }
  }
  return std::move(*estimate);
}

// The Richardson-Lucy iterations as whole-plane blurs, each followed by a per-pixel pass for the ratio or the step.
GpuTexture deconvolve_per_pixel(KernelBatch& batch, TexturePool& pool, const GpuTexture& base, const CaptureParams& p,
                                const std::function<bool()>& cancelled) {
  const GpuContext& ctx = *batch.context;
  const Placement at = placement(p);
  const Buffer ratio_prm = gpu_params_buffer(
      ctx, floats_of(RatioParams{.part_x0 = at.ox, .part_y0 = at.oy, .frame_width = at.fw, .frame_height = at.fh,
                                 .residual_dev = residual_dev(p), .residual_reach = RESIDUAL_REACH}));
  const Buffer update_prm = gpu_params_buffer(
      ctx, floats_of(UpdateParams{.part_x0 = at.ox, .part_y0 = at.oy, .frame_width = at.fw, .frame_height = at.fh}));
  const bool pair = own_edge(p);
  auto blur_pair = [&](const GpuTexture& plane) {
    GpuTexture c = gpu_gaussian(batch, pool, plane, p.sigma_center);
    std::optional<GpuTexture> e;
    if (pair) e = gpu_gaussian(batch, pool, plane, p.sigma_edge);
    return std::make_pair(std::move(c), std::move(e));
  };
  std::optional<GpuTexture> estimate;  // none: the observation itself
  for (int it = 1; it <= ITERATIONS; ++it) {
    const GpuTexture& e = estimate ? *estimate : base;
    auto [bc, be] = blur_pair(e);
    GpuTexture ratio = pool.take(TextureFormat::R32Float);
    run_kernel_over(batch, "cap_ratio",
                    {Binding::read(base), Binding::read(bc), Binding::read(be ? *be : bc), Binding::written(ratio),
                     Binding::buf(ratio_prm)},
                    pool.width, pool.height);
    pool.give_back(std::move(bc));
    if (be) pool.give_back(std::move(*be));
    auto [rc, re] = blur_pair(ratio);
    pool.give_back(std::move(ratio));
    GpuTexture next = pool.take(TextureFormat::R32Float);
    run_kernel_over(batch, "cap_update",
                    {Binding::read(e), Binding::read(rc), Binding::read(re ? *re : rc), Binding::written(next),
                     Binding::buf(update_prm)},
                    pool.width, pool.height);
    pool.give_back(std::move(rc));
    if (re) pool.give_back(std::move(*re));
    if (estimate) pool.give_back(std::move(*estimate));
    estimate = std::move(next);
    if (it % SUBMIT_EVERY == 0) {
      batch.submit();
      if (cancelled && cancelled()) break;
    }
  }
  return std::move(*estimate);
}

}  // namespace

void capture_sharpen(KernelBatch& batch, TexturePool& pool, const GpuTexture& source, const GpuTexture& out,
                     const CaptureParams& p, const std::function<bool()>& cancelled, std::optional<GpuTexture> luma) {
  const bool prepared = luma.has_value();
  GpuTexture sq = prepared ? std::move(*luma) : pool.take(TextureFormat::R32Float);
  if (!prepared)
    run_kernel_over(batch, "cap_prep", {Binding::read(source), Binding::written(sq)}, pool.width, pool.height);
  const float dev = p.noise / 0.84852815f;  // a deviation at 0.18 in square-root light
  GpuTexture signal = gpu_guided(batch, pool, sq, nullptr, 2, 9.0f * dev * dev);
  pool.give_back(std::move(sq));
  const std::vector<float> kc = blur_weights(p.sigma_center);
  const std::vector<float> ke = blur_weights(own_edge(p) ? p.sigma_edge : p.sigma_center);
  const int reach = static_cast<int>(std::max(kc.size(), ke.size()) / 2);
  // A processor-run device pays for each pass over memory and for each invocation of a per-pixel kernel far more
  // than for the arithmetic; the line kernels take the blurs that gpu_gaussian weighs exactly.
  const bool along_lines = batch.context->processor_run && reach <= MOST_REACH &&
                           p.sigma_center <= MOST_LINE_SIGMA && p.sigma_edge <= MOST_LINE_SIGMA;
  if (along_lines && reach <= MOST_STRIP_REACH) {
    GpuTexture base4 = take_quads(pool);
    const std::vector<float> size{static_cast<float>(pool.width), static_cast<float>(pool.height)};
    run_kernel_over(
        batch, "cap_obs4",
        {Binding::read(signal), Binding::written(base4), Binding::buf(gpu_params_buffer(*batch.context, size))},
        base4.width, static_cast<uint32_t>(pool.height));
    pool.give_back(std::move(signal));
    GpuTexture estimate = deconvolve_in_strips(batch, pool, base4, p, kc, ke, reach, cancelled);
    finish_in_strips(batch, pool, source, std::move(base4), std::move(estimate), out, p);
    return;
  }
  GpuTexture base = pool.take(TextureFormat::R32Float);
  if (along_lines) {
    // The finish's column pass squares the observation itself: no plane of squares to write.
    run_kernel_over(batch, "cap_obs", {Binding::read(signal), Binding::written(base)}, pool.width, pool.height);
    pool.give_back(std::move(signal));
    GpuTexture estimate = deconvolve_along_lines(batch, pool, base, p, kc, ke, reach, cancelled);
    finish_along_lines(batch, pool, source, std::move(base), std::move(estimate), out, p);
    return;
  }
  GpuTexture base2 = pool.take(TextureFormat::R32Float);
  run_kernel_over(batch, "cap_base", {Binding::read(signal), Binding::written(base), Binding::written(base2)},
                  pool.width, pool.height);
  pool.give_back(std::move(signal));
  GpuTexture estimate = deconvolve_per_pixel(batch, pool, base, p, cancelled);
  finish(batch, pool, source, std::move(base), std::move(base2), std::move(estimate), out, p);
}

}  // namespace gpu
