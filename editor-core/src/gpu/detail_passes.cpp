#include "gpu/detail_passes.h"

#include <algorithm>
#include <cmath>

#include "gpu/dev_filters.h"
#include "gpu/param_block.h"
#include "gpu/stops_params.h"

namespace gpu {

namespace {

constexpr float STOPS_FLOOR = 1.52587890625e-05f;
constexpr float LOG2_MIDDLE_GRAY = -3.608232259750366f;

// The kernels' parameter blocks, member for member.
struct PresenceParams {
  float texture_gain, finest, clarity_gain, masks_on, texture, clarity, texture_on, clarity_on;
};
struct ToneApplyParams {
  float mono, table_from, table_to, table_entries, detail_slope, local_on, pivot, local_scale, light_floor;
};
struct ToneRowsParams {
  float width, height, radius, eps, light_floor, mono;
};
struct GuidedSelfParams {
  float width, height, radius, eps;
};
// The tone curve's column pass: the box over the pool's size, then tone_apply's block.
struct ToneColsParams {
  float width, height, radius;
  ToneApplyParams tone;
};

// The radii the guided filter takes through its sliding row and column passes on a processor-run device.
constexpr uint32_t SLIDING_MAX = 384;
// Places a sliding invocation walks along its line.
constexpr uint32_t SLIDE_SEG = 128;
// Columns one invocation of the tone curve's column pass takes.
constexpr uint32_t TONE_COLUMNS_EACH = 4;

uint32_t whole_radius(const TexturePool& pool, float share, uint32_t least) {
  const double longer = static_cast<double>(std::max(pool.full_width, pool.full_height));
  return std::max<uint32_t>(least, static_cast<uint32_t>(std::floor(share * longer + 0.5)));
}

uint32_t groups(uint64_t n, uint32_t size) { return static_cast<uint32_t>((n + size - 1) / size); }

bool sliding(const GpuContext& ctx, uint32_t r) { return ctx.processor_run && r <= SLIDING_MAX; }

// The guided models of the level by itself before their box means, through the sliding row pass that makes the
// level from the colour as it reads it, so no level plane is written, and the column pass: the same means to the
// bit as the level pass and the guided filter's own sliding passes.
GpuTexture tone_models(KernelBatch& batch, TexturePool& pool, const GpuTexture& input, bool mono, uint32_t r,
                       float eps) {
  const GpuContext& ctx = *batch.context;
  const float w = static_cast<float>(pool.width), h = static_cast<float>(pool.height), rf = static_cast<float>(r);
  const ToneRowsParams rows_prm{
      .width = w, .height = h, .radius = rf, .eps = eps, .light_floor = STOPS_FLOOR, .mono = mono ? 1.0f : 0.0f};
  // Small radii are compiled into both sliding passes, as into the box passes after them.
  const std::vector<uint32_t> fixed = slide_constants(r);
  std::vector<uint32_t> rows_constants{mono ? 1u : 0u};
  rows_constants.insert(rows_constants.end(), fixed.begin(), fixed.end());
  GpuTexture rows = pool.take(TextureFormat::Rg32Float);
  run_kernel_over(
      batch, "tone_rows",
      {Binding::read(input), Binding::written(rows), Binding::buf(gpu_params_buffer(ctx, floats_of(rows_prm)))},
      pool.height, groups(pool.width, SLIDE_SEG), rows_constants);
  GpuTexture ab = pool.take(TextureFormat::Rg32Float);
  const GuidedSelfParams col_prm{.width = w, .height = h, .radius = rf, .eps = eps};
  run_kernel_over(batch, "gs_slide_v",
                  {Binding::read(rows), Binding::written(ab), Binding::buf(gpu_params_buffer(ctx, floats_of(col_prm)))},
                  pool.width, groups(pool.height, SLIDE_SEG), fixed);
  pool.give_back(std::move(rows));
  return ab;
}

}  // namespace

GpuTexture record_tone_model(KernelBatch& batch, TexturePool& pool, const GpuTexture& input, bool mono, uint32_t r,
                             float eps) {
  const GpuContext& ctx = *batch.context;
  if (!sliding(ctx, r)) {
    GpuTexture level = pool.take(TextureFormat::R32Float);
    const ToneLevelParams level_prm{.light_floor = STOPS_FLOOR, .mono = mono ? 1.0f : 0.0f};
    run_kernel_over(
        batch, "tone_level",
        {Binding::read(input), Binding::written(level), Binding::buf(gpu_params_buffer(ctx, floats_of(level_prm)))},
        pool.width, pool.height);
    GpuTexture model = gpu_guided_self(batch, pool, level, r, eps);
    pool.give_back(std::move(level));
    return model;
  }
  return gpu_box_mean2(batch, pool, tone_models(batch, pool, input, mono, r, eps), r);
}

std::vector<float> presence_prm(const PresenceInputs& in) {
  const float t = in.texture, c = in.clarity;
  const PresenceParams p{.texture_gain = t == 0.0f ? 0.0f : t / 100.0f * (t > 0.0f ? 1.2f : 0.9f),
                         .finest = t < 0.0f ? 1.0f : 0.0f,
                         .clarity_gain = c == 0.0f ? 0.0f : c / 100.0f * (c > 0.0f ? 0.8f : 0.7f),
                         .masks_on = in.masks ? 1.0f : 0.0f,
                         .texture = t,
                         .clarity = c,
                         .texture_on = in.texture_on ? 1.0f : 0.0f,
                         .clarity_on = in.clarity_on ? 1.0f : 0.0f};
  return floats_of(p);
}

std::optional<GpuTexture> record_texture_clarity(KernelBatch& batch, TexturePool& pool, GpuTexture& input,
                                                 const PresenceInputs& in, const GpuTexture* area) {
  if (!in.texture_on && !in.clarity_on) return std::nullopt;
  const GpuContext& ctx = *batch.context;
  GpuTexture stops = pool.take(TextureFormat::R32Float);
  const MaxStopsParams stops_prm{.light_floor = STOPS_FLOOR, .grey_stops = LOG2_MIDDLE_GRAY};
  run_kernel_over(
      batch, "max_stops",
      {Binding::read(input), Binding::written(stops), Binding::buf(gpu_params_buffer(ctx, floats_of(stops_prm)))},
      pool.width, pool.height);
  std::optional<GpuTexture> fine, coarse, model;
  if (in.texture_on) {
    fine = gpu_gaussian(batch, pool, stops, std::max(0.8f * in.scale, 0.3f));
    coarse = gpu_gaussian(batch, pool, stops, std::max(5.0f * in.scale, 0.6f));
  }
  if (in.clarity_on) model = gpu_guided_self(batch, pool, stops, whole_radius(pool, 0.012f, 1), 0.2f);
  GpuTexture out = pool.take(TextureFormat::Rgba32Float);
  const GpuTexture& a = in.masks && area ? *area : dummy_textures_init(ctx)[0];
  run_kernel_over(batch, "presence",
                  {Binding::read(input), Binding::read(stops), Binding::read(fine ? *fine : stops),
                   Binding::read(coarse ? *coarse : stops), Binding::read(model ? *model : stops),
                   Binding::written(out), Binding::buf(gpu_params_buffer(ctx, presence_prm(in))), Binding::read(a)},
                  pool.width, pool.height);
  pool.give_back(std::move(stops));
  if (fine) pool.give_back(std::move(*fine));
  if (coarse) pool.give_back(std::move(*coarse));
  if (model) pool.give_back(std::move(*model));
  pool.give_back(std::move(input));
  return out;
}

GpuTexture tone_tables(const GpuContext& ctx, const std::vector<float>& curve, const std::vector<float>& slopes) {
  const size_t n = curve.size() - 1;
  std::vector<float> texels(n * 4);
  for (size_t i = 0; i < n; ++i) {
    texels[i * 4] = curve[i];
    texels[i * 4 + 1] = curve[i + 1];
    texels[i * 4 + 2] = slopes[i];
    texels[i * 4 + 3] = slopes[i + 1];
  }
  GpuTexture t = GpuTexture::create(ctx.device, n, 1, TextureFormat::Rgba32Float);
  ctx.device->write_image(t.texture, 0, 0, uint32_t(n), 1, texels.data(), uint32_t(n * 4 * sizeof(float)));
  return t;
}

Result<GpuTexture> record_tone_curve(KernelBatch& batch, TexturePool& pool, GpuTexture& input, const ToneInputs& in,
                                     const GpuTexture* local) {
  // The kernel interpolates between neighbouring entries of a table of exactly this length.
  if (!in.table || !in.slopes || in.table->size() != TONE_TABLE_SIZE || in.slopes->size() != TONE_TABLE_SIZE)
    return fail(GpuDevelopError::Failed);
  const GpuContext& ctx = *batch.context;
  const uint32_t r = whole_radius(pool, 0.004f, 2);
  const float eps = 0.1f;
  const GpuTexture tab = tone_tables(ctx, *in.table, *in.slopes);
  const float n = static_cast<float>(TONE_TABLE_SIZE);
  const ToneApplyParams prm{.mono = in.mono ? 1.0f : 0.0f,
                            .table_from = -16.0f,
                            .table_to = 4.0f,
                            .table_entries = n,
                            .detail_slope = 0.8f,
                            .local_on = local ? 1.0f : 0.0f,
                            .pivot = -3.6439309120178223f,
                            .local_scale = 0.006000019609928131f,
                            .light_floor = STOPS_FLOOR};
  // The kernel's step switches, each on exactly when its own test of the parameter could pass.
  std::vector<uint32_t> steps{prm.mono > 0.5f, prm.local_on > 0.5f};
  GpuTexture out = pool.take(TextureFormat::Rgba32Float);
  if (sliding(ctx, r)) {
    // The curve is applied as the model's column means come, so the averaged model is never written.
    GpuTexture rows = gpu_box_rows(batch, pool, tone_models(batch, pool, input, in.mono, r, eps), r);
    const ToneColsParams cols{.width = static_cast<float>(pool.width),
                              .height = static_cast<float>(pool.height),
                              .radius = static_cast<float>(r),
                              .tone = prm};
    for (uint32_t c : slide_constants(r)) steps.push_back(c);
    run_kernel_over(batch, "tone_apply_cols",
                    {Binding::read(input), Binding::read(rows), Binding::written(out),
                     Binding::buf(gpu_params_buffer(ctx, floats_of(cols))), Binding::read(tab),
                     Binding::read(local ? *local : input)},
                    groups(pool.width, TONE_COLUMNS_EACH), groups(pool.height, SLIDE_SEG), steps);
    pool.give_back(std::move(rows));
    pool.give_back(std::move(input));
    return out;
  }
  GpuTexture model = record_tone_model(batch, pool, input, in.mono, r, eps);
  run_kernel_over(batch, "tone_apply",
                  {Binding::read(input), Binding::read(model), Binding::written(out),
                   Binding::buf(gpu_params_buffer(ctx, floats_of(prm))), Binding::read(tab),
                   // Without masks the plane is never read; the colour stands in as a texture of its format.
                   Binding::read(local ? *local : input)},
                  pool.width, pool.height, steps);
  pool.give_back(std::move(model));
  pool.give_back(std::move(input));
  return out;
}

}  // namespace gpu
