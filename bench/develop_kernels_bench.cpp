// One pass of the development alone, on a piece the size a 24 MP raw is developed in (6000 x 2000, half the
// frame) with the settings a raw opens with, to weigh a change to its kernel: the whole development's profile
// moves by more from run to run on a shared machine than one kernel's change. Each round records the pass,
// submits it and waits; the counters are the rounds' medians of the process's processor milliseconds (a software
// device runs the kernels on this process's threads, which holds far steadier than the clock) and of the wall
// clock, with the load. Compare two builds by running them in turn, pinned alike (taskset -c 0-2).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "adjust/scan.h"
#include "composite/composite_params.h"
#include "composite/gpu_composite.h"
#include "develop/finish_settings.h"
#include "develop/lens_geometry.h"
#include "develop/tone_table.h"
#include "develop_gpu/tone_table.h"
#include "gpu/capture_pass.h"
#include "gpu/detail_passes.h"
#include "gpu/dispatch.h"
#include "gpu/finish_pass.h"
#include "gpu/param_block.h"
#include "gpu/lens_pass.h"
#include "machine_load.h"
#include "timing.h"

namespace {

constexpr uint64_t W = 6000, H = 2000;

double process_ms() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return 1e3 * double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-3 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// Linear light as the tone curve leaves it: smooth gradients of every hue, dark and bright, with saturated
// colours past the output's gamut and a few values above white, so the finish takes each of its routes.
std::vector<float> photo_like(uint64_t w, uint64_t h) {
  std::vector<float> v(w * h * 4);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const float hue = 6.2831853f * float(x % 997) / 997.0f, light = 0.02f + 0.9f * float(y % 613) / 613.0f;
      const float sat = float((x / 7 + y / 11) % 100) / 80.0f;
      float* p = &v[(y * w + x) * 4];
      for (int c = 0; c < 3; ++c)
        p[c] = std::max(0.0f, light * (1.0f + sat * std::cos(hue + 2.0943951f * float(c))) * ((x + y) % 53 ? 1 : 1.6f));
      p[3] = 1.0f;
    }
  return v;
}

// The rounds of one pass: `prepare` (untimed) readies its input, `pass` records it and hands back its output.
using Prepare = std::function<gpu::GpuTexture(gpu::TexturePool&)>;
using Pass = std::function<std::optional<gpu::GpuTexture>(gpu::KernelBatch&, gpu::TexturePool&, gpu::GpuTexture&)>;
void time_pass(benchmark::State& state, const char* name, const Prepare& prepare, const Pass& pass, uint64_t w = W,
               uint64_t h = H) {
  const bench_load::Watch load(name);
  auto made = gpu::context();
  if (!made) {
    state.SkipWithError("no GPU context");
    return;
  }
  const gpu::ContextRef ctx = *made;
  gpu::TexturePool pool(ctx, w, h);
  std::vector<double> cpu_ms, wall_ms;
  auto round = [&](bool timed) {
    gpu::GpuTexture input = prepare(pool);
    ctx->wait_idle();
    const double c0 = process_ms();
    const double s = bench_timing::seconds([&] {
      gpu::KernelBatch batch(ctx, 0);
      std::optional<gpu::GpuTexture> out = pass(batch, pool, input);
      batch.submit();
      ctx->wait_idle();
      if (out) pool.give_back(std::move(*out));
    });
    if (input.valid()) pool.give_back(std::move(input));
    if (!timed) return;
    cpu_ms.push_back(process_ms() - c0);
    wall_ms.push_back(1e3 * s);
    state.SetIterationTime(s);
  };
  round(false);  // the kernels built and the textures' pages made
  for (auto _ : state) round(true);
  load.report(state);
  state.counters["cpu_ms"] = bench_timing::median(cpu_ms);
  state.counters["wall_ms"] = bench_timing::median(wall_ms);
}

// The photo written into a texture of the pool (the pass may hand its input back to the pool).
gpu::GpuTexture photo_texture(gpu::TexturePool& pool) {
  static const std::vector<float> texels = photo_like(W, H);
  gpu::GpuTexture t = pool.take(gpu::TextureFormat::Rgba32Float);
  pool.context->device->write_image(t.texture, 0, 0, uint32_t(W), uint32_t(H), texels.data(), uint32_t(W * 16));
  return t;
}

void time_finish(benchmark::State& state, const char* name, Space space) {
  const std::vector<float> prm = finish::finish_prm(finish::finish_settings(Develop{}), space, false, 0, 0);
  time_pass(state, name, photo_texture, [&](gpu::KernelBatch& b, gpu::TexturePool& pool, gpu::GpuTexture& in) {
    return std::optional(std::move(*gpu::record_finish(b, pool, in, prm, nullptr)));
  });
}

void BM_Finish_6000x2000_OpenDefaults(benchmark::State& state) { time_finish(state, __func__, Space::Srgb); }
BENCHMARK(BM_Finish_6000x2000_OpenDefaults)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// Into the space a raw document opens in, as the development of a raw does: far fewer of the photo's colours
// leave it, so the gamut fit's share of the pass is another than into sRGB.
void BM_Finish_6000x2000_OpenDefaults_ProPhoto(benchmark::State& state) {
  time_finish(state, __func__, Space::ProPhoto);
}
BENCHMARK(BM_Finish_6000x2000_OpenDefaults_ProPhoto)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

void BM_ToneCurve_6000x2000_OpenDefaults(benchmark::State& state) {
  const std::vector<float> table = develop::tone_curve_table(Develop{});
  const std::vector<float> slopes = develop_gpu::tone_table_slopes(table);
  time_pass(state, __func__, photo_texture, [&](gpu::KernelBatch& b, gpu::TexturePool& pool, gpu::GpuTexture& in) {
    auto out = gpu::record_tone_curve(b, pool, in, {&table, &slopes, false}, nullptr);
    return out ? std::optional(std::move(*out)) : std::nullopt;
  });
}
BENCHMARK(BM_ToneCurve_6000x2000_OpenDefaults)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// Capture sharpening (its ten Richardson-Lucy steps and the finish) with blurs of the sizes a camera's are
// measured at, the corners' own wider than the centre's: the whole-step kernels with a reach of 2, 3 and 4; and one
// blur for the whole frame (the corners' within 0.15 px of the centre's are taken as one), as a photo's often is.
void time_capture(benchmark::State& state, const char* name, float centre, float edge) {
  time_pass(state, name, photo_texture, [&](gpu::KernelBatch& b, gpu::TexturePool& pool, gpu::GpuTexture& in) {
    gpu::CaptureParams p;
    p.frame_w = pool.full_width;
    p.frame_h = pool.full_height;
    p.amount = 1.0f;
    p.sigma_center = centre;
    p.sigma_edge = edge;
    p.noise = 0.004f;
    p.measured = true;
    gpu::GpuTexture out = pool.take(gpu::TextureFormat::Rgba32Float);
    gpu::capture_sharpen(b, pool, in, out, p, nullptr, std::nullopt);
    return std::optional(std::move(out));
  });
}
void BM_Capture_6000x2000_Reach2(benchmark::State& state) { time_capture(state, __func__, 0.55f, 0.65f); }
BENCHMARK(BM_Capture_6000x2000_Reach2)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);
void BM_Capture_6000x2000_Reach2_OneBlur(benchmark::State& state) { time_capture(state, __func__, 0.6f, 0.6f); }
BENCHMARK(BM_Capture_6000x2000_Reach2_OneBlur)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);
void BM_Capture_6000x2000_Reach3(benchmark::State& state) { time_capture(state, __func__, 0.8f, 0.95f); }
BENCHMARK(BM_Capture_6000x2000_Reach3)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);
void BM_Capture_6000x2000_Reach4(benchmark::State& state) { time_capture(state, __func__, 1.1f, 1.3f); }
BENCHMARK(BM_Capture_6000x2000_Reach4)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

// The lens step on the lower half of a 6000 x 4000 frame, with capture sharpening's luminance plane made beside
// it, as capture runs next.
void time_lens(benchmark::State& state, const char* name, const lens::Kernel& k) {
  time_pass(state, name, photo_texture, [&](gpu::KernelBatch& b, gpu::TexturePool& pool, gpu::GpuTexture& in) {
    gpu::GpuTexture luma = pool.take(gpu::TextureFormat::R32Float);
    gpu::GpuTexture out = gpu::record_lens(b, pool, in, k.prm, k.tab, &luma);
    pool.give_back(std::move(luma));  // idle in the pool only: the round waits for the batch before any take
    return std::optional(std::move(out));
  });
}

// The lens step as the bench photo's development takes it: no profile, and the colour fringing the analysis
// measures on it (blue's scale 0.9999-1.0005 across the frame, up to 2 px at the corners; red's none), so that
// blue's footing mostly is not green's.
void BM_Lens_6000x2000_MeasuredFringe(benchmark::State& state) {
  lens::Geometry g;
  g.fit.blue = {1.00020552f, -0.00148311723f, 0.00176171085f};
  const lens::Kernel k = lens::lens_kernel_params(g, 0.0f, 1.0f, 1.0f, {W, H, W, 2 * H, 0, H});
  time_lens(state, __func__, k);
}
BENCHMARK(BM_Lens_6000x2000_MeasuredFringe)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// The same with a lens profile's barrel distortion, lateral colour and vignetting (the kind a camera's lens is
// corrected by), each pixel's sources then found through the profile's tables.
void BM_Lens_6000x2000_Profile(benchmark::State& state) {
  lensprofile::Profile profile;
  profile.dist = lensprofile::Poly5{-0.06, 0.01};
  profile.tca = lensprofile::TcaLinear{1.0004, 0.9997};
  profile.vig = std::array<double, 3>{-0.35, 0.12, -0.02};
  profile.mm_per_px = (43.266615 / 1.5) / std::hypot(double(W), double(2 * H));
  profile.hugin_mm = 0.5 * (43.266615 / 1.5) / std::sqrt(1.5 * 1.5 + 1);
  profile.vig_mm = 0.5 * 43.266615 / 1.5;
  Develop d;
  d.lens_ca = 1.0f;
  const lens::Geometry g = lens::geometry_of(profile, d, CaFit{});
  const lens::Kernel k = lens::lens_kernel_params(g, 0.0f, 1.0f, 1.0f, {W, H, W, 2 * H, 0, H});
  time_lens(state, __func__, k);
}
BENCHMARK(BM_Lens_6000x2000_Profile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// A photo's only layer put over nothing (cmp_put), as a document's composite puts an opened photo: the layer is
// the document's size, so the part's origin in it is read.
void BM_CompositePut_6000x2000(benchmark::State& state) {
  time_pass(state, __func__, photo_texture, [&](gpu::KernelBatch& b, gpu::TexturePool& pool, gpu::GpuTexture& in) {
    gpu::GpuTexture out = pool.take(gpu::TextureFormat::Rgba32Float);
    const gpu::GpuContext& ctx = *b.context;
    gpu::run_kernel_over(b, "cmp_put",
                         {gpu::Binding::read(in), gpu::Binding::written(out),
                          gpu::Binding::buf(gpu::gpu_params_buffer(ctx, std::vector<float>{1.0f})),
                          gpu::Binding::buf(gpu::gpu_params_buffer(
                              ctx, std::vector<uint32_t>{0, 0, uint32_t(W), uint32_t(H), 0, 0, 0}))},
                         W, H);
    return std::optional(std::move(out));
  });
}
BENCHMARK(BM_CompositePut_6000x2000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// A layer over the one below it (cmp_over), as a drag's composite blends the layer moved over the rest: a
// backdrop of the part's size, the normal mode at a fraction of opacity, with and without the layer's own mask
// (the photo's red taken as one). The photo stands in for the backdrop, the layer and the mask alike.
void time_over(benchmark::State& state, const char* name, float flags) {
  time_pass(state, name, photo_texture, [&](gpu::KernelBatch& b, gpu::TexturePool& pool, gpu::GpuTexture& in) {
    gpu::GpuTexture out = pool.take(gpu::TextureFormat::Rgba32Float);
    const gpu::GpuContext& ctx = *b.context;
    gpu::run_kernel_over(b, "cmp_over",
                         {gpu::Binding::read(in), gpu::Binding::read(in), gpu::Binding::read(in),
                          gpu::Binding::read(in), gpu::Binding::read(in), gpu::Binding::read(in),
                          gpu::Binding::written(out),
                          gpu::Binding::buf(gpu::gpu_params_buffer(ctx, std::vector<float>{0.0f, 0.8f, flags})),
                          gpu::Binding::buf(gpu::gpu_params_buffer(
                              ctx, std::vector<uint32_t>{0, 0, uint32_t(W), uint32_t(H), 1, 0, 0}))},
                         W, H);
    return std::optional(std::move(out));
  });
}
void BM_CompositeOver_6000x2000(benchmark::State& state) { time_over(state, __func__, 0.0f); }
BENCHMARK(BM_CompositeOver_6000x2000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
void BM_CompositeOver_6000x2000_OwnMask(benchmark::State& state) { time_over(state, __func__, 1.0f); }
BENCHMARK(BM_CompositeOver_6000x2000_OwnMask)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// A clipping base's image and alpha (cmp_clip) through its mask, as a clipped layer's composite first takes them.
void BM_CompositeClip_6000x2000_Masked(benchmark::State& state) {
  time_pass(state, __func__, photo_texture, [&](gpu::KernelBatch& b, gpu::TexturePool& pool, gpu::GpuTexture& in) {
    gpu::GpuTexture out = pool.take(gpu::TextureFormat::Rgba32Float);
    gpu::GpuTexture alpha = pool.take(gpu::TextureFormat::R32Float);
    const gpu::GpuContext& ctx = *b.context;
    gpu::run_kernel_over(b, "cmp_clip",
                         {gpu::Binding::read(in), gpu::Binding::read(in), gpu::Binding::written(out),
                          gpu::Binding::written(alpha),
                          gpu::Binding::buf(gpu::gpu_params_buffer(ctx, std::vector<float>{1.0f})),
                          gpu::Binding::buf(gpu::gpu_params_buffer(
                              ctx, std::vector<uint32_t>{0, 0, uint32_t(W), uint32_t(H), 0, 0, 0}))},
                         W, H);
    pool.give_back(std::move(alpha));  // idle in the pool only: the round waits for the batch before any take
    return std::optional(std::move(out));
  });
}
BENCHMARK(BM_CompositeClip_6000x2000_Masked)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// An adjustment layer over the layers below (cmp_adjust), as a drag's composite adjusts the rest: exposure
// tables, contrast and saturation at a fraction of opacity through the layer's own mask, in a ProPhoto document.
void BM_CompositeAdjust_6000x2000_Masked(benchmark::State& state) {
  const gpu::AdjustParams head{.blend_mode = 0, .opacity = 0.8f, .flags = 1, .on = 4, .contrast_slope = 1.1f,
                               .highlights = 0.2f, .shadows = 0.1f, .whites = 0, .blacks = 0, .vibrance = 0,
                               .saturation = 0.2f, .grade_size = 2, .grade_mix = 1, .exposure_steps = 4096,
                               .curve_steps = 1024,
                               .spaces = gpu::document_mode_block(Space::ProPhoto, Mode::Rgb)};
  std::vector<float> tab(3 * 4097 + 5 * 1025);
  for (size_t i = 0; i < 3 * 4097; ++i) tab[i] = std::sqrt(float(i % 4097) / 4096.0f);
  for (size_t i = 3 * 4097; i < tab.size(); ++i) tab[i] = float((i - 3 * 4097) % 1025) / 1024.0f;
  time_pass(state, __func__, photo_texture, [&](gpu::KernelBatch& b, gpu::TexturePool& pool, gpu::GpuTexture& in) {
    gpu::GpuTexture out = pool.take(gpu::TextureFormat::Rgba32Float);
    const gpu::GpuContext& ctx = *b.context;
    const gpu::Buffer none = gpu::gpu_params_buffer(ctx, std::vector<float>{0.0f});
    gpu::run_kernel_over(b, "cmp_adjust",
                         {gpu::Binding::read(in), gpu::Binding::read(in), gpu::Binding::read(in),
                          gpu::Binding::read(in), gpu::Binding::written(out),
                          gpu::Binding::buf(gpu::gpu_params_buffer(ctx, gpu::floats_of(head))),
                          gpu::Binding::buf(gpu::gpu_params_buffer(ctx, tab)), gpu::Binding::buf(none),
                          gpu::Binding::buf(none),
                          gpu::Binding::buf(gpu::gpu_params_buffer(
                              ctx, std::vector<uint32_t>{0, 0, uint32_t(W), uint32_t(H), 1, 0, 0}))},
                         W, H);
    return std::optional(std::move(out));
  });
}
BENCHMARK(BM_CompositeAdjust_6000x2000_Masked)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// A film scan's layer converted to a positive (cmp_scan) and a K lane's source (cmp_klane), the layer the
// document's size as a drag's composite reads them.
void BM_CompositeScan_6000x2000(benchmark::State& state) {
  const std::vector<float> table = gpu::scan_table(*Scan{}.prepare());
  const gpu::DocumentModeBlock block = gpu::document_mode_block(Space::ProPhoto, Mode::Rgb);
  time_pass(state, __func__, photo_texture, [&](gpu::KernelBatch& b, gpu::TexturePool& pool, gpu::GpuTexture& in) {
    gpu::GpuTexture out = pool.take(gpu::TextureFormat::Rgba32Float);
    const gpu::GpuContext& ctx = *b.context;
    gpu::run_kernel_over(b, "cmp_scan",
                         {gpu::Binding::read(in), gpu::Binding::written(out),
                          gpu::Binding::buf(gpu::gpu_params_buffer(ctx, gpu::floats_of(block))),
                          gpu::Binding::buf(gpu::gpu_params_buffer(ctx, table)),
                          gpu::Binding::buf(gpu::gpu_params_buffer(
                              ctx, std::vector<uint32_t>{0, 0, uint32_t(W), uint32_t(H), 0, 0, 0}))},
                         W, H);
    return std::optional(std::move(out));
  });
}
BENCHMARK(BM_CompositeScan_6000x2000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);
void BM_CompositeKLane_6000x2000(benchmark::State& state) {
  time_pass(state, __func__, photo_texture, [&](gpu::KernelBatch& b, gpu::TexturePool& pool, gpu::GpuTexture& in) {
    gpu::GpuTexture out = pool.take(gpu::TextureFormat::Rgba32Float);
    const gpu::GpuContext& ctx = *b.context;
    gpu::run_kernel_over(b, "cmp_klane",
                         {gpu::Binding::read(in), gpu::Binding::read(in), gpu::Binding::written(out),
                          gpu::Binding::buf(gpu::gpu_params_buffer(ctx, std::vector<float>{1.0f})),
                          gpu::Binding::buf(gpu::gpu_params_buffer(
                              ctx, std::vector<uint32_t>{0, 0, uint32_t(W), uint32_t(H), 0, 0, 0}))},
                         W, H);
    return std::optional(std::move(out));
  });
}
BENCHMARK(BM_CompositeKLane_6000x2000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

// The sliding-window kernels alone, at the radii the settings a raw opens with run them at (the guided
// self-filter's 2, the chroma models' 5, the tone level's 24, which the running sums take), over textures of
// photo-like values, with the work their column passes fold in. They run on a tile of the size a 24 MP raw's
// development gives them, 1500 x 2000 with its margins: a tile's planes stay in the processor's cache, a half
// frame's do not, and a change that gains on the larger piece need not gain on a tile. A binding is a texture
// read, one written, or a parameter block.
constexpr uint64_t TW = 1718, TH = 2109;
struct SlideBinding {
  enum Kind { Read, Written, Block } kind;
  gpu::TextureFormat format = gpu::TextureFormat::Rgba32Float;
  std::vector<float> block = {};
};
SlideBinding reads(gpu::TextureFormat f) { return {SlideBinding::Read, f}; }
SlideBinding writes(gpu::TextureFormat f) { return {SlideBinding::Written, f}; }
// The parameter block of width, height and radius, then the kernel's own.
SlideBinding block(uint32_t r, std::vector<float> more = {}) {
  std::vector<float> v{float(TW), float(TH), float(r)};
  v.insert(v.end(), more.begin(), more.end());
  return {SlideBinding::Block, {}, std::move(v)};
}
struct SlideCase {
  const char* kernel;
  uint32_t radius;
  bool down;      // a column pass, else a row pass
  uint32_t each;  // lines an invocation takes
  std::vector<SlideBinding> bindings;
  std::vector<uint32_t> constants;  // the radius among them when it is fixed at pipeline creation
};

using F = gpu::TextureFormat;
const SlideCase SLIDES[] = {
    {"slide2_h", 2, false, 1, {reads(F::Rg32Float), writes(F::Rg32Float), block(2)}, {2}},
    {"slide2_h", 5, false, 1, {reads(F::Rg32Float), writes(F::Rg32Float), block(5)}, {5}},
    {"slide2_h", 24, false, 1, {reads(F::Rg32Float), writes(F::Rg32Float), block(24)}, {}},
    {"slide4_h", 5, false, 1, {reads(F::Rgba32Float), writes(F::Rgba32Float), block(5)}, {5}},
    {"gs_pair_h", 2, false, 2, {reads(F::R32Float), writes(F::Rg32Float), block(2, {0.01f})}, {2}},
    {"gs_slide_v", 2, true, 1, {reads(F::Rg32Float), writes(F::Rg32Float), block(2, {0.01f})}, {2}},
    {"gs_slide_v", 24, true, 1, {reads(F::Rg32Float), writes(F::Rg32Float), block(24, {0.01f})}, {}},
    {"guided_out_cols", 2, true, 4, {reads(F::Rg32Float), reads(F::R32Float), writes(F::R32Float), block(2)}, {2}},
    {"g3_slide_v", 5, true, 4,
     {reads(F::Rgba32Float), reads(F::Rgba32Float), writes(F::Rgba32Float), writes(F::Rg32Float),
      block(5, {0.01f})},
     {5}},
    // The join as a raw's development switches it: the models on, no sharpening or near models, linear light,
    // and the colour back through a matrix.
    {"nr_join_slide_v", 5, true, 4,
     {reads(F::R32Float), reads(F::R32Float), reads(F::R32Float), reads(F::Rgba32Float), reads(F::Rg32Float),
      reads(F::R32Float), reads(F::Rgba32Float), reads(F::Rg32Float), writes(F::Rgba32Float),
      block(5, {1.0f, 0.0f, 0.02f, 1.0f, 0.0f, 1.0f}), reads(F::Rgba32Float),
      {SlideBinding::Block, {}, {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}}},
     {1, 0, 0, 1, 5, 1}},
};

void BM_Slide_Tile(benchmark::State& state) {
  const SlideCase& c = SLIDES[state.range(0)];
  const std::string name = std::string(c.kernel) + " r " + std::to_string(c.radius);
  std::vector<gpu::GpuTexture> inputs;  // made in the first, untimed, round and kept
  auto pass = [&](gpu::KernelBatch& b, gpu::TexturePool& pool, gpu::GpuTexture&) {
    static const std::vector<float> texels = photo_like(TW, TH);
    if (inputs.empty())
      for (const SlideBinding& s : c.bindings) {
        if (s.kind != SlideBinding::Read) continue;
        const uint32_t ch = uint32_t(gpu::bytes_per_texel(s.format) / 4);
        std::vector<float> v(TW * TH * ch);
        for (uint64_t i = 0; i < TW * TH; ++i)
          for (uint32_t k = 0; k < ch; ++k) v[i * ch + k] = texels[i * 4 + k];
        gpu::GpuTexture t = gpu::GpuTexture::create(pool.context->device, TW, TH, s.format);
        pool.context->device->write_image(t.texture, 0, 0, uint32_t(TW), uint32_t(TH), v.data(), uint32_t(TW * 4 * ch));
        inputs.push_back(std::move(t));
      }
    std::vector<gpu::GpuTexture> outputs;
    outputs.reserve(c.bindings.size());
    std::vector<gpu::Binding> bound;
    size_t next_input = 0;
    for (const SlideBinding& s : c.bindings) {
      if (s.kind == SlideBinding::Read) bound.push_back(gpu::Binding::read(inputs[next_input++]));
      if (s.kind == SlideBinding::Written) {
        outputs.push_back(pool.take(s.format));
        bound.push_back(gpu::Binding::written(outputs.back()));
      }
      if (s.kind == SlideBinding::Block)
        bound.push_back(gpu::Binding::buf(gpu::gpu_params_buffer(*b.context, s.block)));
    }
    // Segments of 128 places along the line, as the development dispatches them.
    const uint64_t lines = ((c.down ? TW : TH) + c.each - 1) / c.each, along = ((c.down ? TH : TW) + 127) / 128;
    gpu::run_kernel_over(b, c.kernel, bound, lines, along, c.constants);
    for (size_t i = 1; i < outputs.size(); ++i) pool.give_back(std::move(outputs[i]));
    return std::optional(std::move(outputs.front()));
  };
  time_pass(
      state, name.c_str(), [](gpu::TexturePool& pool) { return pool.take(gpu::TextureFormat::R32Float); }, pass, TW,
      TH);
  state.SetLabel(name);
}
BENCHMARK(BM_Slide_Tile)
    ->DenseRange(0, int(std::size(SLIDES)) - 1)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(9);

}  // namespace
