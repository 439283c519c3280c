#include "gpu/noise_pass.h"

#include <algorithm>
#include <cmath>

#include "gpu/dev_filters.h"
#include "gpu/param_block.h"

namespace gpu {

namespace {

constexpr uint32_t ONE_PASS_MAX = 8;
constexpr uint32_t SCAN_MAX = 384;
// The kernels that slide two planes at once: 128-place segments.
constexpr uint32_t SLIDE_SEG = 128;
// The column kernels that slide two planes and use their means (g3_slide_v, nr_join_slide_v) take four columns
// per invocation.
constexpr uint32_t SLIDE_PAIR_USE_COLUMNS_EACH = 4;
constexpr float NLM_STRENGTH = 1.8f;
// The box the gain's local regression averages over.
constexpr uint32_t GAIN_RADIUS = 2;
// The fused join's own Gaussian reaches 9 pixels (3 sigma); wider blurs go through their own passes.
constexpr float JOIN_BLUR_SIGMA_MAX = 3.0f;

// The kernels' parameter blocks, member for member.
struct ShotParams {
  float gain_r, gain_g, gain_b;
  float luma_r, luma_g, luma_b;
  float luma_rg, luma_gb, luma_rb;
};
// The guided models' boxes (g3_box2d, g3_color_box2d, g3_scan_v); the row sums' scan4_h reads the first three.
struct Guided3Params {
  float width, height, radius, eps;
};
struct Guided3AbParams {
  float eps;
};
struct NlmParams {
  float strength, amount, first_row, phase_x, phase_y;
};
struct SigmaParams {
  float gray_deviation, fine_factor, read_floor;
};
// nr_sigma_cols: the box, then nr_sigma's.
struct GainSigmaParams {
  float width, height, radius;
  SigmaParams sigma;
};
struct DownParams {
  float phase_x, phase_y, deviation_ratio;
};
struct DiffParams {
  float phase_x, phase_y;
};
struct UpParams {
  float phase_x, phase_y, amount;
};
struct JoinParams {
  float models_on, sharpen, threshold, by_noise, near_strength, linear_light;
};
struct JoinSlideParams {
  float width, height, radius;
  float models_on, sharpen, threshold, by_noise, near_strength, linear_light;
};
struct JoinBoxParams {
  float width, height, radius;
  float sharpen, threshold, by_noise, linear_light;
  float blur_radius;
};
struct MatrixParams {
  std::array<float, 9> matrix;
};

uint32_t groups(uint64_t side, uint32_t size = 16) { return static_cast<uint32_t>((side + size - 1) / size); }

// Whether anything reads the noise deviation: the non-local means, the near models' bound, and the join's
// threshold off linear light. On linear light with neither (the early step's defaults) its passes would make a
// plane that no pass reads.
bool deviation_read(const NoiseSettings& s, bool noise_on, bool linear) {
  return !linear || s.noise_color > 0.5f || (noise_on && s.noise_luma > 0.0f);
}

float halvings(float scale) { return -std::log2(std::min(std::max(scale, 0.0001f), 1.0f)); }

GpuTexture copy_of(KernelBatch& batch, TexturePool& pool, const GpuTexture& t) {
  GpuTexture c = pool.take(t.format);
  batch.encoder.copy_image_to_image(t.texture, 0, 0, c.texture, 0, 0, static_cast<uint32_t>(pool.width),
                                    static_cast<uint32_t>(pool.height));
  return c;
}

}  // namespace

std::vector<NoiseLevel> noise_levels(uint64_t x0, uint64_t y0, uint64_t width, uint64_t height, int count) {
  std::vector<NoiseLevel> levels = {{x0, y0, 0, 0, width, height}};
  for (int k = 1; k < count; ++k) {
    const NoiseLevel& f = levels.back();
    NoiseLevel c;
    c.x = f.x / 2;
    c.y = f.y / 2;
    c.phase_x = f.x % 2;
    c.phase_y = f.y % 2;
    c.width = (f.x + f.width - 1) / 2 - f.x / 2 + 1;
    c.height = (f.y + f.height - 1) / 2 - f.y / 2 + 1;
    levels.push_back(c);
  }
  return levels;
}

namespace noise_steps {

int pyramid_levels(float scale) {
  const float v = std::round(std::log2(std::min(std::max(scale, 0.001f), 1.0f)) + 3.0f);
  return static_cast<int>(std::clamp(v, 1.0f, 3.0f));
}

float ratio(float x, const NoiseMeasure& m) {
  if (x >= 3.0f) return std::exp2(3.0f - x) * m.coarse[2];
  const std::array<float, 4> t = {1.0f, m.coarse[0], m.coarse[1], m.coarse[2]};
  const float c = std::max(x, 0.0f);
  const size_t i = std::min<size_t>(static_cast<size_t>(c), 2);
  return t[i] + (c - static_cast<float>(i)) * (t[i + 1] - t[i]);
}

float fine(float x, float noise_luma) {
  const float n = std::clamp(noise_luma, 0.0f, 1.0f);
  return std::min(x, 1.0f) * (0.65f * n * n + 0.55f) + 0.8f;
}

uint32_t near_radius(float scale) { return static_cast<uint32_t>(std::max(std::round(7.0f * scale), 1.0f)); }

uint32_t far_radius(float nc, float scale) {
  const float e = std::max(nc - 0.5f, 0.0f);
  return static_cast<uint32_t>(std::max(std::round((e * e * 120.0f + 10.0f * nc + 2.0f) * scale), 1.0f));
}

float far_eps(float nc) { return (4.0f * nc + 1.0f) * 0.001f; }

std::pair<std::array<float, 9>, std::array<float, 9>> balance_matrices(const std::optional<ShotColor>& shot) {
  const std::array<float, 9> id = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  if (!shot) return {id, id};
  // The root products that hold each channel: sqrt(RG), sqrt(GB), sqrt(RB).
  constexpr int HOLDS[3][2] = {{0, 2}, {0, 1}, {1, 2}};
  std::array<float, 9> m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      m[i * 3 + j] = shot->gains[j] * (shot->linear[i * 3 + j] +
                                       0.5f * (shot->roots[i * 3 + HOLDS[j][0]] + shot->roots[i * 3 + HOLDS[j][1]]));
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], k = m[8];
  const double det = a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
  if (!(std::fabs(det) >= 1e-12)) return {id, id};
  const double inv[9] = {(e * k - f * h) / det, (c * h - b * k) / det, (b * f - c * e) / det,
                         (f * g - d * k) / det, (a * k - c * g) / det, (c * d - a * f) / det,
                         (d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det};
  std::array<float, 9> out{};
  for (int i = 0; i < 9; ++i) {
    if (!std::isfinite(inv[i]) || !std::isfinite(m[i])) return {id, id};
    out[i] = static_cast<float>(inv[i]);
  }
  return {m, out};
}

}  // namespace noise_steps

namespace {

// nr_shot's parameters for a colour as shot (none: the colour as decoded).
ShotParams shot_params(const std::optional<ShotColor>& shot) {
  const float luma[3] = {0.28804f, 0.711874f, 0.000086f};
  ShotParams prm{.gain_r = 1, .gain_g = 1, .gain_b = 1, .luma_r = luma[0], .luma_g = luma[1], .luma_b = luma[2],
                 .luma_rg = 0, .luma_gb = 0, .luma_rb = 0};
  if (shot) {
    // Column j of a matrix weighted by the luminance.
    auto luma_of = [&](const std::array<float, 9>& m, int j) {
      return luma[0] * m[j] + luma[1] * m[3 + j] + luma[2] * m[6 + j];
    };
    prm = {.gain_r = shot->gains[0],
           .gain_g = shot->gains[1],
           .gain_b = shot->gains[2],
           .luma_r = luma_of(shot->linear, 0),
           .luma_g = luma_of(shot->linear, 1),
           .luma_b = luma_of(shot->linear, 2),
           .luma_rg = luma_of(shot->roots, 0),
           .luma_gb = luma_of(shot->roots, 1),
           .luma_rb = luma_of(shot->roots, 2)};
  }
  return prm;
}

}  // namespace

GpuTexture shot_luminance(KernelBatch& batch, TexturePool& pool, const GpuTexture& source,
                          const std::optional<ShotColor>& shot) {
  const ShotParams prm = shot_params(shot);
  GpuTexture out = pool.take(TextureFormat::R32Float);
  run_kernel_over(
      batch, "nr_shot",
      {Binding::read(source), Binding::written(out), Binding::buf(gpu_params_buffer(*batch.context, floats_of(prm)))},
      pool.width, pool.height);
  return out;
}

namespace {

// The models from the packed planes' row means on a processor-run device: the column pass makes the models as its
// means come, so the means are never written out. Both consumed.
std::pair<GpuTexture, GpuTexture> models_from_rows(KernelBatch& batch, TexturePool& pool, GpuTexture ha,
                                                   GpuTexture hb, uint32_t r, const Buffer& prm) {
  GpuTexture oa = pool.take(TextureFormat::Rgba32Float);
  GpuTexture ob = pool.take(TextureFormat::Rg32Float);
  run_kernel_over(batch, "g3_slide_v",
                  {Binding::read(ha), Binding::read(hb), Binding::written(oa), Binding::written(ob), Binding::buf(prm)},
                  groups(pool.width, SLIDE_PAIR_USE_COLUMNS_EACH), groups(pool.height, SLIDE_SEG), slide_constants(r));
  pool.give_back(std::move(ha));
  pool.give_back(std::move(hb));
  return {std::move(oa), std::move(ob)};
}

// The three chroma planes' local models (A, B) before their own box means; A and B consumed. The second model is
// two channels (Rg32Float) except on a tiled device's route for radii past the cumulative sums' reach.
std::pair<GpuTexture, GpuTexture> guided3_unaveraged(KernelBatch& batch, TexturePool& pool, GpuTexture a,
                                                     GpuTexture b, uint32_t r, float eps) {
  const GpuContext& ctx = *batch.context;
  const Guided3Params boxes{.width = static_cast<float>(pool.width),
                            .height = static_cast<float>(pool.height),
                            .radius = static_cast<float>(r),
                            .eps = eps};
  const Buffer prm = gpu_params_buffer(ctx, floats_of(boxes));
  if (ctx.processor_run) {
    // A processor-run device takes the plain box means (sliding passes): the tiles and cumulative sums wait on
    // their groups, which costs it more than the extra passes.
    GpuTexture ha = gpu_box_rows(batch, pool, std::move(a), r);
    GpuTexture hb = gpu_box_rows(batch, pool, std::move(b), r);
    return models_from_rows(batch, pool, std::move(ha), std::move(hb), r, prm);
  }
  const bool pair = r <= SCAN_MAX;
  GpuTexture oa = pool.take(TextureFormat::Rgba32Float);
  GpuTexture ob = pool.take(pair ? TextureFormat::Rg32Float : TextureFormat::Rgba32Float);
  if (r <= ONE_PASS_MAX) {
    // Both planes' means and the models in one dispatch, with no texture of means in between.
    run_kernel_over(batch, "g3_box2d",
                    {Binding::read(b), Binding::read(a), Binding::written(oa), Binding::written(ob), Binding::buf(prm)},
                    pool.width, pool.height);
    pool.give_back(std::move(a));
    pool.give_back(std::move(b));
    return {std::move(oa), std::move(ob)};
  }
  GpuTexture ma = gpu_box_mean4(batch, pool, std::move(a), r);
  if (pair) {
    GpuTexture rows = pool.take(TextureFormat::Rgba32Float);
    run_kernel_over(batch, "scan4_h", {Binding::read(b), Binding::written(rows), Binding::buf(prm)}, pool.width,
                    static_cast<uint32_t>(pool.height));
    run_kernel_over(
        batch, "g3_scan_v",
        {Binding::read(rows), Binding::read(ma), Binding::written(oa), Binding::written(ob), Binding::buf(prm)},
        pool.height, static_cast<uint32_t>(pool.width));
    pool.give_back(std::move(rows));
    pool.give_back(std::move(b));
  } else {
    GpuTexture mb = gpu_box_mean4(batch, pool, std::move(b), r);
    run_kernel_over(batch, "guided3_ab",
                    {Binding::read(ma), Binding::read(mb), Binding::written(oa), Binding::written(ob),
                     Binding::buf(gpu_params_buffer(ctx, floats_of(Guided3AbParams{.eps = eps})))},
                    pool.width, pool.height);
    pool.give_back(std::move(mb));
  }
  pool.give_back(std::move(ma));
  return {std::move(oa), std::move(ob)};
}

}  // namespace

std::pair<GpuTexture, GpuTexture> gpu_guided3_models(KernelBatch& batch, TexturePool& pool, GpuTexture a,
                                                     GpuTexture b, uint32_t r, float eps) {
  auto [oa, ob] = guided3_unaveraged(batch, pool, std::move(a), std::move(b), r, eps);
  return {gpu_box_mean4(batch, pool, std::move(oa), r), std::move(ob)};
}

std::pair<GpuTexture, GpuTexture> gpu_guided3(KernelBatch& batch, TexturePool& pool, GpuTexture a, GpuTexture b,
                                              uint32_t r, float eps) {
  auto [ta, ob] = gpu_guided3_models(batch, pool, std::move(a), std::move(b), r, eps);
  GpuTexture tb = ob.format == TextureFormat::Rg32Float ? gpu_box_mean2(batch, pool, std::move(ob), r)
                                                        : gpu_box_mean4(batch, pool, std::move(ob), r);
  return {std::move(ta), std::move(tb)};
}

GpuTexture nlm_level(KernelBatch& batch, TexturePool& pool, const std::vector<NoiseLevel>& levels, size_t k,
                     const GpuTexture& luminance, const GpuTexture& deviation, float amount, bool linear,
                     const std::function<bool()>& cancelled) {
  const NoiseLevel& l = levels[k];
  GpuTexture out = pool.take_plane(l.width, l.height);
  const uint64_t px = l.x % 2, py = l.y % 2;
  const uint32_t across = groups(l.width + px, 32);
  const uint32_t rows = groups(l.height + py, 32);
  const uint32_t band = static_cast<uint32_t>(std::max<uint64_t>(262144 / (32 * std::max<uint64_t>(l.width, 1)), 1));
  for (uint32_t row0 = 0; row0 < rows; row0 += band) {
    if (row0 > 0 && cancelled && cancelled()) break;
    const NlmParams prm{.strength = NLM_STRENGTH,
                        .amount = amount,
                        .first_row = static_cast<float>(row0),
                        .phase_x = static_cast<float>(px),
                        .phase_y = static_cast<float>(py)};
    run_kernel(batch, linear ? "nr_nlm_lin" : "nr_nlm",
               {Binding::read(luminance), Binding::read(deviation), Binding::written(out),
                Binding::buf(gpu_params_buffer(*batch.context, floats_of(prm)))},
               across, std::min(band, rows - row0));
  }
  return out;
}

namespace {

// The colour to clean as a 3 x 3 matrix (rows) times another image's, as nr_matrix makes it: the kernel that reads
// it once, along the rows, takes the matrix as it loads, and any other path has it made first.
// With back, the cleaned colour goes back through it with the source's alpha, as nr_matrix makes it, where the
// join can take it so (and the caller is told).
struct Balanced {
  const GpuTexture& source;
  const std::array<float, 9>& matrix;
  const std::array<float, 9>* back = nullptr;
};

// The light as shot for the noise deviation, made from the colour as decoded where the gain's row pass loads it,
// in place of a plane of it (shot_luminance).
struct ShotFrom {
  const GpuTexture& source;
  ShotParams prm;
};

GpuTexture clean_and_sharpen(KernelBatch& batch, TexturePool& pool, std::optional<GpuTexture> input,
                             const Balanced* from, const NoiseSettings& s, float scale, std::optional<GpuTexture> shot,
                             const NoiseMeasure& noise, bool noise_on, bool linear,
                             const std::function<bool()>& cancelled, bool* backed = nullptr,
                             const ShotFrom* shot_from = nullptr) {
  namespace ns = noise_steps;
  const GpuContext& ctx = *batch.context;
  constexpr std::array<float, 9> IDENTITY = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const Buffer matrix = gpu_params_buffer(ctx, floats_of(MatrixParams{.matrix = from ? from->matrix : IDENTITY}));
  auto make_input = [&] {
    if (input) return;
    input = pool.take(TextureFormat::Rgba32Float);
    run_kernel_over(
        batch, "nr_matrix",
        {Binding::read(from->source), Binding::read(from->source), Binding::written(*input), Binding::buf(matrix)},
        pool.width, pool.height);
  };
  if (!(s.sharpen > 0.0f || (noise_on && (s.noise_luma > 0.0f || s.noise_color > 0.0f)))) {
    if (shot) pool.give_back(std::move(*shot));
    make_input();
    return std::move(*input);
  }
  // Colour models: the near one for strong settings, the far one. A small far radius alone is made in the pass
  // that takes the colour apart, from the tile it reads.
  const bool near_on = s.noise_color > 0.5f;
  const uint32_t far_r = s.noise_color > 0.0f ? ns::far_radius(s.noise_color, scale) : 0;
  const bool fused = s.noise_color > 0.0f && far_r <= ONE_PASS_MAX && !near_on && !ctx.processor_run;
  // A processor-run device averages the far models down the columns in the join itself, from their row means.
  const bool slide_join = s.noise_color > 0.0f && ctx.processor_run;
  // Only the packed planes' row pass on linear light reads the colour through the matrix.
  if (!(slide_join && !near_on && linear)) make_input();
  GpuTexture y = pool.take(TextureFormat::R32Float);
  // With no colour models and no near ones a processor-run device's join works out the chroma differences from the
  // colour itself: the packed planes would be written only to be read back once.
  const bool chroma_in_join = ctx.processor_run && !linear && !(s.noise_color > 0.0f) && !near_on;
  std::optional<GpuTexture> colour;
  std::optional<GpuTexture> ol;
  std::optional<std::pair<GpuTexture, GpuTexture>> near;
  auto colour_models = [&]() -> std::pair<GpuTexture, GpuTexture> {
    if (fused && !linear) {
      GpuTexture oa = pool.take(TextureFormat::Rgba32Float);
      GpuTexture ob = pool.take(TextureFormat::Rg32Float);
      const Guided3Params prm{.width = static_cast<float>(pool.width),
                              .height = static_cast<float>(pool.height),
                              .radius = static_cast<float>(far_r),
                              .eps = ns::far_eps(s.noise_color)};
      run_kernel_over(batch, "g3_color_box2d",
                      {Binding::read(*input), Binding::written(y), Binding::written(oa), Binding::written(ob),
                       Binding::buf(gpu_params_buffer(ctx, floats_of(prm)))},
                      pool.width, pool.height);
      pool.give_back(std::move(*input));
      return {gpu_box_mean4(batch, pool, std::move(oa), far_r), std::move(ob)};
    }
    if (slide_join && !near_on) {
      // The packed planes are made as their row means read them, and never written.
      const float eps = ns::far_eps(s.noise_color);
      const Buffer prm = gpu_params_buffer(
          ctx, floats_of(Guided3Params{.width = static_cast<float>(pool.width),
                                       .height = static_cast<float>(pool.height),
                                       .radius = static_cast<float>(far_r),
                                       .eps = eps}));
      GpuTexture ha = pool.take(TextureFormat::Rgba32Float);
      GpuTexture hb = pool.take(TextureFormat::Rgba32Float);
      std::vector<Binding> b = {Binding::read(input ? *input : from->source), Binding::written(y)};
      if (linear) {
        ol = pool.take(TextureFormat::R32Float);
        b.push_back(Binding::written(*ol));
      }
      b.insert(b.end(), {Binding::written(ha), Binding::written(hb), Binding::buf(prm)});
      std::vector<uint32_t> constants = slide_constants(far_r);
      if (linear) {
        // The radius when it is compiled in (else -1), then whether the colour goes through the matrix.
        b.push_back(Binding::buf(matrix));
        constants = {constants.empty() ? UINT32_MAX : constants[0], input ? 0u : 1u};
      }
      run_kernel_over(batch, linear ? "nr_prep_lin_rows" : "nr_prep_rows", b, pool.height,
                      groups(pool.width, SLIDE_SEG), constants);
      if (input) pool.give_back(std::move(*input));
      auto [oa, ob] = models_from_rows(batch, pool, std::move(ha), std::move(hb), far_r, prm);
      return {gpu_box_rows(batch, pool, std::move(oa), far_r), gpu_box_rows(batch, pool, std::move(ob), far_r)};
    }
    GpuTexture a = pool.take(TextureFormat::Rgba32Float);
    GpuTexture b = pool.take(TextureFormat::Rgba32Float);
    if (linear) {
      ol = pool.take(TextureFormat::R32Float);
      run_kernel_over(
          batch, "nr_prep_lin",
          {Binding::read(*input), Binding::written(y), Binding::written(*ol), Binding::written(a), Binding::written(b)},
          pool.width, pool.height);
    } else {
      run_kernel_over(batch, "nr_prep",
                      {Binding::read(*input), Binding::written(y), Binding::written(a), Binding::written(b)},
                      pool.width, pool.height);
    }
    pool.give_back(std::move(*input));
    if (near_on)
      near = gpu_guided3(batch, pool, copy_of(batch, pool, a), copy_of(batch, pool, b), ns::near_radius(scale),
                         0.003f);
    if (!(s.noise_color > 0.0f)) return {std::move(a), std::move(b)};
    const float eps = ns::far_eps(s.noise_color);
    if (slide_join) {
      auto [oa, ob] = guided3_unaveraged(batch, pool, std::move(a), std::move(b), far_r, eps);
      return {gpu_box_rows(batch, pool, std::move(oa), far_r), gpu_box_rows(batch, pool, std::move(ob), far_r)};
    }
    return fused ? gpu_guided3_models(batch, pool, std::move(a), std::move(b), far_r, eps)
                 : gpu_guided3(batch, pool, std::move(a), std::move(b), far_r, eps);
  };
  std::optional<std::pair<GpuTexture, GpuTexture>> models;
  // The sharpening's blur of the luminance where the luminance is the guide itself (no luminance noise
  // reduction), and its Gaussian would take the row and column passes.
  const float blur_sigma = std::max(scale * s.sharpen_radius, 0.3f);
  std::optional<GpuTexture> blur;
  if (chroma_in_join && s.sharpen > 0.0f && !(s.noise_luma > 0.0f && noise_on) && blur_sigma <= 3.0f) {
    // The luminance is made as the blur's row pass loads it, so that no pass of its own writes it first.
    const std::vector<float> k = gaussian_weights(blur_sigma);
    const uint32_t r = static_cast<uint32_t>((k.size() - 1) / 2);
    const Binding weights = Binding::buf(gpu_params_buffer(ctx, k));
    const Binding prm = Binding::buf(gpu_params_buffer(
        ctx, std::vector<float>{static_cast<float>(pool.width), static_cast<float>(pool.height),
                                static_cast<float>(r)}));
    GpuTexture rows = pool.take(TextureFormat::R32Float);
    run_kernel_over(batch, "nr_prep_y_conv_h",
                    {Binding::read(*input), Binding::written(rows), prm, weights, Binding::written(y)}, pool.height,
                    groups(pool.width, SLIDE_SEG), {r});
    blur = pool.take(TextureFormat::R32Float);
    run_kernel_over(batch, "conv_v", {Binding::read(rows), Binding::written(*blur), prm, weights}, pool.width,
                    groups(pool.height, SLIDE_SEG), {r});
    pool.give_back(std::move(rows));
    colour = std::move(*input);
  } else if (chroma_in_join) {
    run_kernel_over(batch, "nr_prep_y", {Binding::read(*input), Binding::written(y)}, pool.width, pool.height);
    colour = std::move(*input);
  } else {
    models = colour_models();
  }

  // The noise deviation of every pixel.
  const float x0 = halvings(scale);
  std::optional<GpuTexture> sigma;
  const SigmaParams sigma_prm{.gray_deviation = ns::ratio(x0, noise) * noise.gray,
                              .fine_factor = ns::fine(x0, s.noise_luma),
                              .read_floor = noise.floor};
  if (!deviation_read(s, noise_on, linear)) {
    if (shot) pool.give_back(std::move(*shot));
  } else if ((shot || shot_from) && ctx.processor_run) {
    // The gain's values are made as their row means read them and the deviation as their column means come, so
    // that neither they nor their means are written; the light as shot too, where it comes from the colour.
    GpuTexture rows = pool.take(TextureFormat::Rgba32Float);
    const Buffer box = gpu_params_buffer(ctx, std::vector<float>{static_cast<float>(pool.width),
                                                                 static_cast<float>(pool.height),
                                                                 static_cast<float>(GAIN_RADIUS)});
    if (shot) {
      run_kernel_over(batch, "nr_gain_rows",
                      {Binding::read(y), Binding::read(*shot), Binding::written(rows), Binding::buf(box)}, pool.height,
                      groups(pool.width, SLIDE_SEG), slide_constants(GAIN_RADIUS));
      pool.give_back(std::move(*shot));
    } else {
      run_kernel_over(batch, "nr_gain_shot_rows",
                      {Binding::read(y), Binding::read(shot_from->source), Binding::written(rows), Binding::buf(box),
                       Binding::buf(gpu_params_buffer(ctx, floats_of(shot_from->prm)))},
                      pool.height, groups(pool.width, SLIDE_SEG), slide_constants(GAIN_RADIUS));
    }
    sigma = pool.take(TextureFormat::R32Float);
    const GainSigmaParams prm{.width = static_cast<float>(pool.width),
                              .height = static_cast<float>(pool.height),
                              .radius = static_cast<float>(GAIN_RADIUS),
                              .sigma = sigma_prm};
    run_kernel_over(
        batch, "nr_sigma_cols",
        {Binding::read(rows), Binding::written(*sigma), Binding::buf(gpu_params_buffer(ctx, floats_of(prm)))},
        groups(pool.width, SLIDE_PAIR_USE_COLUMNS_EACH), groups(pool.height, SLIDE_SEG), slide_constants(GAIN_RADIUS));
    pool.give_back(std::move(rows));
  } else if (shot) {
    GpuTexture g = pool.take(TextureFormat::Rgba32Float);
    run_kernel_over(batch, "nr_gain", {Binding::read(y), Binding::read(*shot), Binding::written(g)}, pool.width,
                    pool.height);
    pool.give_back(std::move(*shot));
    GpuTexture mg = gpu_box_mean4(batch, pool, std::move(g), GAIN_RADIUS);
    sigma = pool.take(TextureFormat::R32Float);
    run_kernel_over(
        batch, "nr_sigma",
        {Binding::read(mg), Binding::written(*sigma), Binding::buf(gpu_params_buffer(ctx, floats_of(sigma_prm)))},
        pool.width, pool.height);
    pool.give_back(std::move(mg));
  }

  // Luminance non-local means over the pyramid.
  const GpuTexture& lum0 = linear ? *ol : y;
  std::optional<GpuTexture> cleaned;
  if (s.noise_luma > 0.0f && noise_on && sigma) {
    const float amount = 1.0f - (1.0f - std::min(s.noise_luma, 1.0f)) * (1.0f - std::min(s.noise_luma, 1.0f));
    const int count = ns::pyramid_levels(scale);
    const auto levels = noise_levels(pool.x0, pool.y0, pool.width, pool.height, count);
    std::vector<GpuTexture> lums, devs;  // levels 1 and above
    auto lum_at = [&](size_t k) -> const GpuTexture& { return k == 0 ? lum0 : lums[k - 1]; };
    auto dev_at = [&](size_t k) -> const GpuTexture& { return k == 0 ? *sigma : devs[k - 1]; };
    for (int k = 0; k + 1 < count; ++k) {
      const float xa = halvings(scale / std::exp2(static_cast<float>(k)));
      const float xb = halvings(scale / std::exp2(static_cast<float>(k + 1)));
      const float rho = (ns::fine(xb, s.noise_luma) * ns::ratio(xb, noise)) /
                        (ns::fine(xa, s.noise_luma) * ns::ratio(xa, noise));
      const NoiseLevel& c = levels[k + 1];
      GpuTexture ly = pool.take_plane(c.width, c.height), ld = pool.take_plane(c.width, c.height);
      const DownParams down{.phase_x = static_cast<float>(c.phase_x),
                            .phase_y = static_cast<float>(c.phase_y),
                            .deviation_ratio = rho};
      run_kernel_over(batch, "nr_down",
                      {Binding::read(lum_at(k)), Binding::read(dev_at(k)), Binding::written(ly), Binding::written(ld),
                       Binding::buf(gpu_params_buffer(ctx, floats_of(down)))},
                      c.width, c.height);
      lums.push_back(std::move(ly));
      devs.push_back(std::move(ld));
    }
    const size_t top = static_cast<size_t>(count - 1);
    GpuTexture u_top = nlm_level(batch, pool, levels, top, lum_at(top), dev_at(top), count == 1 ? amount : 1.0f,
                                 linear, cancelled);
    for (size_t k = top; k-- > 0;) {
      const NoiseLevel& c = levels[k + 1];
      const NoiseLevel& f = levels[k];
      GpuTexture u = nlm_level(batch, pool, levels, k, lum_at(k), dev_at(k), 1.0f, linear, cancelled);
      GpuTexture e = pool.take_plane(c.width, c.height);
      const DiffParams ph{.phase_x = static_cast<float>(c.phase_x), .phase_y = static_cast<float>(c.phase_y)};
      run_kernel_over(batch, "nr_diff",
                      {Binding::read(u), Binding::read(u_top), Binding::written(e),
                       Binding::buf(gpu_params_buffer(ctx, floats_of(ph)))},
                      c.width, c.height);
      pool.give_back(std::move(u_top));
      GpuTexture next = pool.take_plane(f.width, f.height);
      const UpParams up{.phase_x = ph.phase_x, .phase_y = ph.phase_y, .amount = k == 0 ? amount : 1.0f};
      run_kernel_over(batch, "nr_up",
                      {Binding::read(u), Binding::read(e), Binding::read(k == 0 ? lum0 : u), Binding::written(next),
                       Binding::buf(gpu_params_buffer(ctx, floats_of(up)))},
                      f.width, f.height);
      pool.give_back(std::move(u));
      pool.give_back(std::move(e));
      u_top = std::move(next);
    }
    for (GpuTexture& t : lums) pool.give_back(std::move(t));
    for (GpuTexture& t : devs) pool.give_back(std::move(t));
    cleaned = std::move(u_top);
  }
  const GpuTexture& lum = cleaned ? *cleaned : lum0;

  // Sharpening and the join.
  std::vector<float> blur_weights;  // the fused join blurs the luminance itself
  float sharpen = 0.0f;
  if (s.sharpen > 0.0f) {
    const float sigma = std::max(scale * s.sharpen_radius, 0.3f);
    if (fused && sigma <= JOIN_BLUR_SIGMA_MAX) blur_weights = gaussian_weights(sigma);
    else if (!blur) blur = gpu_gaussian(batch, pool, lum, sigma);
    sharpen = 1.6f * s.sharpen;
  }
  const float threshold = 0.01f * s.noise_luma + 0.004f;
  const float by_noise = sigma ? 2.0f * s.noise_luma : 0.0f;
  const GpuTexture& noise_plane = sigma ? *sigma : y;
  GpuTexture out = pool.take(TextureFormat::Rgba32Float);
  if (colour) {
    const JoinParams prm{.models_on = 0.0f,
                         .sharpen = sharpen,
                         .threshold = threshold,
                         .by_noise = by_noise,
                         .near_strength = 0.0f,
                         .linear_light = 0.0f};
    // The colour stands in for the planes that are not read. The last two switches say which slots hold the
    // guide's own plane, so that the kernel loads it once for them. Its groups are 256 x 1.
    run_kernel_over(batch, "nr_join_col",
                    {Binding::read(lum), Binding::read(blur ? *blur : lum), Binding::read(y), Binding::read(*colour),
                     Binding::read(noise_plane), Binding::read(*colour), Binding::read(y), Binding::written(out),
                     Binding::buf(gpu_params_buffer(ctx, floats_of(prm)))},
                    pool.width, pool.height, {false, prm.sharpen > 0.0f, false, false, &lum == &y, &noise_plane == &y});
  } else if (fused) {
    const GpuTexture& ta = models->first;
    const GpuTexture& tb = models->second;
    const float blur_r = blur_weights.empty() ? -1.0f : static_cast<float>((blur_weights.size() - 1) / 2);
    const JoinBoxParams prm{.width = static_cast<float>(pool.width),
                            .height = static_cast<float>(pool.height),
                            .radius = static_cast<float>(far_r),
                            .sharpen = sharpen,
                            .threshold = threshold,
                            .by_noise = by_noise,
                            .linear_light = linear ? 1.0f : 0.0f,
                            .blur_radius = blur_r};
    if (blur_weights.empty()) blur_weights = {0.0f};
    run_kernel_over(
        batch, "nr_join_box",
        {Binding::read(tb), Binding::read(lum), Binding::read(blur ? *blur : lum), Binding::read(y), Binding::read(ta),
         Binding::read(noise_plane), Binding::written(out), Binding::buf(gpu_params_buffer(ctx, floats_of(prm))),
         Binding::buf(gpu_params_buffer(ctx, blur_weights))},
        pool.width, pool.height);
  } else if (slide_join) {
    const GpuTexture& ta = models->first;
    const GpuTexture& tb = models->second;
    const JoinSlideParams prm{.width = static_cast<float>(pool.width),
                              .height = static_cast<float>(pool.height),
                              .radius = static_cast<float>(far_r),
                              .models_on = 1.0f,
                              .sharpen = sharpen,
                              .threshold = threshold,
                              .by_noise = by_noise,
                              .near_strength = sigma && near ? 1.5f : 0.0f,
                              .linear_light = linear ? 1.0f : 0.0f};
    // The join's switches as nr_join takes them, then the radius when it is compiled in (else -1).
    std::vector<uint32_t> constants = {1, prm.sharpen > 0.0f, prm.near_strength > 0.0f, prm.linear_light > 0.5f};
    const std::vector<uint32_t> radius = slide_constants(far_r);
    constants.push_back(radius.empty() ? UINT32_MAX : radius[0]);
    // Then whether the colour goes back through the caller's matrix; off, the models stand in for the alpha.
    const bool back = from && from->back;
    constants.push_back(back);
    if (backed) *backed = back;
    const Buffer back_matrix = gpu_params_buffer(ctx, floats_of(MatrixParams{.matrix = back ? *from->back : IDENTITY}));
    run_kernel_over(
        batch, "nr_join_slide_v",
        {Binding::read(lum), Binding::read(blur ? *blur : lum), Binding::read(y), Binding::read(ta), Binding::read(tb),
         Binding::read(noise_plane), Binding::read(near ? near->first : ta), Binding::read(near ? near->second : tb),
         Binding::written(out), Binding::buf(gpu_params_buffer(ctx, floats_of(prm))),
         Binding::read(back ? from->source : ta), Binding::buf(back_matrix)},
        groups(pool.width, SLIDE_PAIR_USE_COLUMNS_EACH), groups(pool.height, SLIDE_SEG), constants);
  } else {
    const GpuTexture& ta = models->first;
    const GpuTexture& tb = models->second;
    const JoinParams prm{.models_on = s.noise_color > 0.0f ? 1.0f : 0.0f,
                         .sharpen = sharpen,
                         .threshold = threshold,
                         .by_noise = by_noise,
                         .near_strength = sigma && near ? 1.5f : 0.0f,
                         .linear_light = linear ? 1.0f : 0.0f};
    run_kernel_over(
        batch, "nr_join",
        {Binding::read(lum), Binding::read(blur ? *blur : lum), Binding::read(y), Binding::read(ta), Binding::read(tb),
         Binding::read(noise_plane), Binding::read(near ? near->first : ta), Binding::read(near ? near->second : tb),
         Binding::written(out), Binding::buf(gpu_params_buffer(ctx, floats_of(prm)))},
        // The kernel's step switches, each on exactly when its own test of the parameter could pass.
        pool.width, pool.height,
        {prm.models_on > 0.5f, prm.sharpen > 0.0f, prm.near_strength > 0.0f, prm.linear_light > 0.5f});
  }
  if (near) {
    pool.give_back(std::move(near->first));
    pool.give_back(std::move(near->second));
  }
  if (models) {
    pool.give_back(std::move(models->first));
    pool.give_back(std::move(models->second));
  }
  if (colour) pool.give_back(std::move(*colour));
  pool.give_back(std::move(y));
  if (ol) pool.give_back(std::move(*ol));
  if (sigma) pool.give_back(std::move(*sigma));
  if (blur) pool.give_back(std::move(*blur));
  if (cleaned) pool.give_back(std::move(*cleaned));
  return out;
}

}  // namespace

GpuTexture noise_and_sharpen(KernelBatch& batch, TexturePool& pool, GpuTexture input, const NoiseSettings& s,
                             float scale, std::optional<GpuTexture> shot, const NoiseMeasure& noise, bool noise_on,
                             bool linear, const std::function<bool()>& cancelled) {
  return clean_and_sharpen(batch, pool, std::move(input), nullptr, s, scale, std::move(shot), noise, noise_on, linear,
                           cancelled);
}

GpuTexture early_noise(KernelBatch& batch, TexturePool& pool, const GpuTexture& source, const NoiseSettings& s,
                       float scale, const NoiseMeasure& noise, const std::optional<ShotColor>& shot) {
  const GpuContext& ctx = *batch.context;
  const auto [m, inv] = noise_steps::balance_matrices(shot);
  // A processor-run device makes the light as shot where the gain's row pass loads it: its plane would be written
  // only to be read back once.
  std::optional<GpuTexture> shot_plane;
  const ShotFrom shot_from{source, shot_params(shot)};
  if (!ctx.processor_run && deviation_read(s, true, true)) shot_plane = shot_luminance(batch, pool, source, shot);
  NoiseSettings clean = s;
  clean.sharpen = 0.0f;
  // The balanced colour is made where a path needs it written.
  const Balanced balanced{source, m, &inv};
  bool backed = false;
  GpuTexture c = clean_and_sharpen(batch, pool, std::nullopt, &balanced, clean, scale, std::move(shot_plane), noise,
                                   true, true, {}, &backed, ctx.processor_run ? &shot_from : nullptr);
  if (backed) return c;
  GpuTexture t2 = pool.take(TextureFormat::Rgba32Float);
  run_kernel_over(batch, "nr_matrix",
                  {Binding::read(c), Binding::read(source), Binding::written(t2),
                   Binding::buf(gpu_params_buffer(ctx, floats_of(MatrixParams{.matrix = inv})))},
                  pool.width, pool.height);
  pool.give_back(std::move(c));
  return t2;
}

}  // namespace gpu
