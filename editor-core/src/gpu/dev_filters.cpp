#include "gpu/dev_filters.h"

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "gpu/param_block.h"

namespace gpu {

namespace {

constexpr uint32_t ONE_PASS_MAX = 8;
constexpr uint32_t SCAN_MAX = 384;
// Values a sliding-sum invocation walks along its line (SL_SEG of the kernels). The sliding kernels have no
// barriers, which a processor-run device pays dearly for, and their column passes read along rows.
constexpr uint32_t SLIDE_SEG = 128;
// The column kernel of slide4 takes four columns per invocation (SL_COLS in its source).
constexpr uint32_t SLIDE4_COLUMNS_EACH = 4;

// The kernels' parameter blocks, member for member. The boxes, the cumulative and sliding sums and the
// convolutions over the pool's size:
struct BoxParams {
  float width, height, radius;
};
// The row and column boxes that walk segments of a line (box4_h/_v, box_ext_h/_v):
struct SegmentParams {
  float width, height, radius, segment;
};
// The guided filter's model of a plane by itself (gs_box2d, gs_slide_h/_v):
struct GuidedSelfParams {
  float width, height, radius, eps;
};
struct GuidedAbParams {
  float eps;
};

uint32_t groups(uint64_t n, uint32_t size) { return static_cast<uint32_t>((n + size - 1) / size); }

BoxParams box_params(const TexturePool& pool, uint32_t r) {
  return {.width = static_cast<float>(pool.width),
          .height = static_cast<float>(pool.height),
          .radius = static_cast<float>(r)};
}

void run2d(KernelBatch& batch, const TexturePool& pool, std::string_view name, const std::vector<Binding>& b) {
  run_kernel_over(batch, name, b, pool.width, pool.height);
}

Binding params(KernelBatch& batch, const std::vector<float>& p) {
  return Binding::buf(gpu_params_buffer(*batch.context, p));
}

bool ends_with_h(std::string_view name) { return name.size() >= 2 && name.substr(name.size() - 2) == "_h"; }

// Whether a box of radius r is summed in one dispatch through a workgroup tile. A processor-run device pays more
// for the barriers of the tile (and of the cumulative sums) than for a second pass over memory, so there every
// box slides along the rows and then down the columns.
bool one_pass(const KernelBatch& batch, uint32_t r) { return r <= ONE_PASS_MAX && !batch.context->processor_run; }

// The sliding row pass and then the column pass of a kernel pair, through a scratch texture of the format.
void slide_pair(KernelBatch& batch, TexturePool& pool, std::string_view rows, std::string_view columns,
                TextureFormat format, const GpuTexture& src, const GpuTexture& dst, const BoxParams& box,
                uint32_t columns_each = 1) {
  const std::vector<float> p = floats_of(box);
  GpuTexture mid = pool.take(format);
  const std::vector<uint32_t> fixed = slide_constants(static_cast<uint32_t>(box.radius));
  run_kernel_over(batch, rows, {Binding::read(src), Binding::written(mid), params(batch, p)}, pool.height,
                  groups(pool.width, SLIDE_SEG), fixed);
  run_kernel_over(batch, columns, {Binding::read(mid), Binding::written(dst), params(batch, p)},
                  groups(pool.width, columns_each), groups(pool.height, SLIDE_SEG), fixed);
  pool.give_back(std::move(mid));
}

}  // namespace

void gpu_box_line(KernelBatch& batch, TexturePool& pool, std::string_view kernel, const GpuTexture& src,
                  const GpuTexture& dst, uint32_t r, bool scan_allowed) {
  const bool rows = ends_with_h(kernel);
  std::string_view scan;
  if (scan_allowed && r <= SCAN_MAX) {
    if (kernel == "box4_h") scan = "scan4_h";
    if (kernel == "box4_v") scan = "scan4_v";
    if (kernel == "box_ext_h") scan = "scan_ext_h";
    if (kernel == "box_ext_v") scan = "scan_ext_v";
  }
  if (!scan.empty()) {
    const std::vector<Binding> b{Binding::read(src), Binding::written(dst),
                                 params(batch, floats_of(box_params(pool, r)))};
    if (rows)
      run_kernel_over(batch, scan, b, pool.width, pool.height);
    else
      run_kernel_over(batch, scan, b, pool.height, pool.width);
    return;
  }
  const uint32_t seg = r < 7 ? 1 : r < 25 ? 4 : r <= 64 ? 8 : 16;
  const SegmentParams prm{.width = static_cast<float>(pool.width),
                          .height = static_cast<float>(pool.height),
                          .radius = static_cast<float>(r),
                          .segment = static_cast<float>(seg)};
  const std::vector<Binding> b{Binding::read(src), Binding::written(dst), params(batch, floats_of(prm))};
  if (rows)
    run_kernel_over(batch, kernel, b, groups(pool.width, seg), pool.height);
  else
    run_kernel_over(batch, kernel, b, pool.width, groups(pool.height, seg));
}

GpuTexture gpu_box_mean4(KernelBatch& batch, TexturePool& pool, GpuTexture src, uint32_t r) {
  if (batch.context->processor_run) {
    slide_pair(batch, pool, "slide4_h", "slide4_v", TextureFormat::Rgba32Float, src, src, box_params(pool, r),
               SLIDE4_COLUMNS_EACH);
    return src;
  }
  if (r <= ONE_PASS_MAX) {
    GpuTexture dst = pool.take(TextureFormat::Rgba32Float);
    run2d(batch, pool, "box4_2d",
          {Binding::read(src), Binding::written(dst), params(batch, floats_of(box_params(pool, r)))});
    pool.give_back(std::move(src));
    return dst;
  }
  GpuTexture mid = pool.take(TextureFormat::Rgba32Float);
  gpu_box_line(batch, pool, "box4_h", src, mid, r, r <= SCAN_MAX);
  gpu_box_line(batch, pool, "box4_v", mid, src, r, r <= SCAN_MAX);
  pool.give_back(std::move(mid));
  return src;
}

std::vector<uint32_t> slide_constants(uint32_t r) {
  if (r <= ONE_PASS_MAX) return {r};
  return {};
}

GpuTexture gpu_box_rows(KernelBatch& batch, TexturePool& pool, GpuTexture src, uint32_t r) {
  const bool four = src.format == TextureFormat::Rgba32Float;
  GpuTexture rows = pool.take(four ? TextureFormat::Rgba32Float : TextureFormat::Rg32Float);
  run_kernel_over(batch, four ? "slide4_h" : "slide2_h",
                  {Binding::read(src), Binding::written(rows), params(batch, floats_of(box_params(pool, r)))},
                  pool.height, groups(pool.width, SLIDE_SEG), slide_constants(r));
  pool.give_back(std::move(src));
  return rows;
}

GpuTexture gpu_box_mean2(KernelBatch& batch, TexturePool& pool, GpuTexture src, uint32_t r) {
  const BoxParams box = box_params(pool, r);
  if (one_pass(batch, r)) {
    GpuTexture dst = pool.take(TextureFormat::Rg32Float);
    run2d(batch, pool, "box2_2d", {Binding::read(src), Binding::written(dst), params(batch, floats_of(box))});
    pool.give_back(std::move(src));
    return dst;
  }
  slide_pair(batch, pool, "slide2_h", "slide2_v", TextureFormat::Rg32Float, src, src, box);
  return src;
}

namespace {

// The guided models of a plane by itself before their box means, through the sliding row and column passes
// (radii up to the cumulative sums' reach); two channels. The row pass takes a pair of rows an invocation.
GpuTexture self_models_sliding(KernelBatch& batch, TexturePool& pool, const GpuTexture& plane,
                               const std::vector<float>& p) {
  GpuTexture rows = pool.take(TextureFormat::Rg32Float);
  GpuTexture ab = pool.take(TextureFormat::Rg32Float);
  const std::vector<uint32_t> fixed = slide_constants(static_cast<uint32_t>(p[2]));
  run_kernel_over(batch, "gs_pair_h", {Binding::read(plane), Binding::written(rows), params(batch, p)},
                  (pool.height + 1) / 2, groups(pool.width, SLIDE_SEG), fixed);
  run_kernel_over(batch, "gs_slide_v", {Binding::read(rows), Binding::written(ab), params(batch, p)}, pool.width,
                  groups(pool.height, SLIDE_SEG), fixed);
  pool.give_back(std::move(rows));
  return ab;
}

}  // namespace

GpuTexture gpu_guided_self(KernelBatch& batch, TexturePool& pool, const GpuTexture& plane, uint32_t r,
                           float eps) {
  const std::vector<float> p = floats_of(GuidedSelfParams{.width = static_cast<float>(pool.width),
                                                          .height = static_cast<float>(pool.height),
                                                          .radius = static_cast<float>(r),
                                                          .eps = eps});
  if (one_pass(batch, r)) {
    GpuTexture ab = pool.take(TextureFormat::Rg32Float);
    run2d(batch, pool, "gs_box2d", {Binding::read(plane), Binding::written(ab), params(batch, p)});
    return gpu_box_mean2(batch, pool, std::move(ab), r);
  }
  if (r <= SCAN_MAX) return gpu_box_mean2(batch, pool, self_models_sliding(batch, pool, plane, p), r);
  GpuTexture prep = pool.take(TextureFormat::Rgba32Float);
  run2d(batch, pool, "guided_prep", {Binding::read(plane), Binding::read(plane), Binding::written(prep)});
  GpuTexture means = gpu_box_mean4(batch, pool, std::move(prep), r);
  GpuTexture ab = pool.take(TextureFormat::Rgba32Float);
  run2d(batch, pool, "guided_ab",
        {Binding::read(means), Binding::written(ab), params(batch, floats_of(GuidedAbParams{.eps = eps}))});
  pool.give_back(std::move(means));
  return gpu_box_mean4(batch, pool, std::move(ab), r);
}

GpuTexture gpu_guided(KernelBatch& batch, TexturePool& pool, const GpuTexture& guide, const GpuTexture* input,
                      uint32_t r, float eps) {
  if (!input && batch.context->processor_run && r <= SCAN_MAX) {
    // The models' column means give the output as they come, so the averaged model is never written.
    const std::vector<float> p = floats_of(GuidedSelfParams{.width = static_cast<float>(pool.width),
                                                            .height = static_cast<float>(pool.height),
                                                            .radius = static_cast<float>(r),
                                                            .eps = eps});
    GpuTexture rows = gpu_box_rows(batch, pool, self_models_sliding(batch, pool, guide, p), r);
    GpuTexture out = pool.take(TextureFormat::R32Float);
    run_kernel_over(batch, "guided_out_cols",
                    {Binding::read(rows), Binding::read(guide), Binding::written(out),
                     params(batch, floats_of(box_params(pool, r)))},
                    groups(pool.width, SLIDE4_COLUMNS_EACH), groups(pool.height, SLIDE_SEG), slide_constants(r));
    pool.give_back(std::move(rows));
    return out;
  }
  GpuTexture model = [&] {
    if (!input) return gpu_guided_self(batch, pool, guide, r, eps);
    GpuTexture prep = pool.take(TextureFormat::Rgba32Float);
    run2d(batch, pool, "guided_prep", {Binding::read(guide), Binding::read(*input), Binding::written(prep)});
    GpuTexture means = gpu_box_mean4(batch, pool, std::move(prep), r);
    GpuTexture ab = pool.take(TextureFormat::Rgba32Float);
    run2d(batch, pool, "guided_ab",
          {Binding::read(means), Binding::written(ab), params(batch, floats_of(GuidedAbParams{.eps = eps}))});
    pool.give_back(std::move(means));
    return gpu_box_mean4(batch, pool, std::move(ab), r);
  }();
  GpuTexture out = pool.take(TextureFormat::R32Float);
  // The kernel reads the model as a storage image of its own format: two channels from the plane by itself.
  run2d(batch, pool, model.format == TextureFormat::Rg32Float ? "guided_out_rg" : "guided_out",
        {Binding::read(model), Binding::read(guide), Binding::written(out)});
  pool.give_back(std::move(model));
  return out;
}

std::vector<float> gaussian_weights(float sigma) {
  const int r = static_cast<int>(std::ceil(3.0f * sigma));
  std::vector<float> k(static_cast<size_t>(2 * r + 1));
  const float t = 2.0f * sigma * sigma;
  float sum = 0.0f;
  for (int j = -r; j <= r; ++j) {
    k[static_cast<size_t>(j + r)] = std::exp(-static_cast<float>(j * j) / t);
    sum += k[static_cast<size_t>(j + r)];
  }
  for (float& w : k) w /= sum;
  return k;
}

std::array<uint32_t, 3> gaussian_boxes(float sigma) {
  const float v = 12.0f * sigma * sigma;
  int64_t wl = static_cast<int64_t>(std::floor(std::sqrt(v / 3.0f + 1.0f)));
  if (wl % 2 == 0) --wl;
  const float wf = static_cast<float>(wl);
  const int64_t m = static_cast<int64_t>(std::round((v - 3.0f * wf * wf - 12.0f * wf - 9.0f) / (-4.0f * wf - 4.0f)));
  std::array<uint32_t, 3> r{};
  for (int64_t k = 0; k < 3; ++k) {
    const int64_t rk = k < m ? (wl - 1) / 2 : (wl + 1) / 2;
    r[static_cast<size_t>(k)] = static_cast<uint32_t>(std::max<int64_t>(rk, 0));
  }
  return r;
}

GpuTexture gpu_gaussian(KernelBatch& batch, TexturePool& pool, const GpuTexture& plane, float sigma) {
  if (!(sigma >= 0.2f)) {
    GpuTexture out = pool.take(TextureFormat::R32Float);
    batch.encoder.copy_image_to_image(plane.texture, 0, 0, out.texture, 0, 0, static_cast<uint32_t>(pool.width),
                                      static_cast<uint32_t>(pool.height));
    return out;
  }
  if (sigma <= 3.0f) {
    const std::vector<float> k = gaussian_weights(sigma);
    const uint32_t r = static_cast<uint32_t>((k.size() - 1) / 2);
    GpuTexture out = pool.take(TextureFormat::R32Float);
    const Binding weights = Binding::buf(gpu_params_buffer(*batch.context, k));
    const Binding prm = params(batch, floats_of(box_params(pool, r)));
    if (batch.context->processor_run) {
      // The same row sums and then column sums as the one-pass kernel, through a plane instead of its tile.
      GpuTexture rows = pool.take(TextureFormat::R32Float);
      // Each invocation walks one segment of a line, as the sliding passes do; the radius is compiled in.
      run_kernel_over(batch, "conv_h", {Binding::read(plane), Binding::written(rows), prm, weights}, pool.height,
                      groups(pool.width, SLIDE_SEG), {r});
      run_kernel_over(batch, "conv_v", {Binding::read(rows), Binding::written(out), prm, weights}, pool.width,
                      groups(pool.height, SLIDE_SEG), {r});
      pool.give_back(std::move(rows));
      return out;
    }
    run2d(batch, pool, "conv_2d", {Binding::read(plane), Binding::written(out), prm, weights});
    return out;
  }
  const std::array<uint32_t, 3> radii = gaussian_boxes(sigma);
  // Each pass writes a fresh texture and gives the previous scratch back; the input is never written.
  const GpuTexture* prev = &plane;
  std::optional<GpuTexture> scratch;
  for (int pass = 0; pass < 6; ++pass) {
    const uint32_t r = radii[static_cast<size_t>(pass % 3)];
    GpuTexture next = pool.take(TextureFormat::R32Float);
    gpu_box_line(batch, pool, pass < 3 ? "box_ext_h" : "box_ext_v", *prev, next, r, r >= 7 && r <= SCAN_MAX);
    if (scratch) pool.give_back(std::move(*scratch));
    scratch = std::move(next);
    prev = &*scratch;
  }
  return std::move(*scratch);
}

}  // namespace gpu
