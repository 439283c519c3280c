// The film's plane kernels (picking, reducing, enlarging, blurring, mixing, joining) against CPU twins of the
// same arithmetic; the kernels of the film's per-pixel model are checked through whole composites in
// film_test.cpp.
#include <cmath>
#include <functional>
#include <random>

#include "composite/film_reach.h"
#include "gpu/kernels.h"
#include "gpu_test_util.h"

namespace {

using gpu::TextureFormat;

// The fixed seed repeats the same values on every run with the same standard library.
std::vector<float> random_values(size_t n, uint32_t seed, float lo = 0.0f, float hi = 1.0f) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(lo, hi);
  std::vector<float> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

// Size and format of one target that run creates. The first entry also sets the dispatch size, so
// the outputs of one run should share it.
struct Out {
  uint32_t w, h;
  TextureFormat f;
};

// Runs a kernel whose bindings are the inputs, then the outputs, then the buffers; returns the outputs.
std::vector<std::vector<float>> run(const gpu::ContextRef& ctx, const char* name,
                                    const std::vector<const gpu::GpuTexture*>& in, const std::vector<Out>& out,
                                    const std::vector<std::vector<float>>& buffers) {
  // All targets exist before the first binding is made, so the vector no longer grows while
  // bindings may refer to its elements.
  std::vector<gpu::GpuTexture> dst;
  for (const Out& o : out) dst.push_back(gpu::GpuTexture::create(ctx->device, o.w, o.h, o.f));
  std::vector<gpu::Binding> b;
  for (const gpu::GpuTexture* t : in) b.push_back(gpu::Binding::read(*t));
  for (const gpu::GpuTexture& t : dst) b.push_back(gpu::Binding::written(t));
  for (const auto& v : buffers) b.push_back(gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, v)));
  // The scopes open before anything is recorded and are popped after the readback, so an error in
  // recording, submitting or reading fails the test under the kernel's name.
  gpu::ErrorScopes scopes(*ctx);
  gpu::KernelBatch batch(ctx, 0);
  // Counts groups of 16 by 16, rounded up: 37 x 29 takes 3 x 2 groups.
  gpu::run_kernel(batch, name, b, (out[0].w + 15) / 16, (out[0].h + 15) / 16);
  batch.submit();
  std::vector<std::vector<float>> got;
  for (const gpu::GpuTexture& t : dst) got.push_back(gputest::read_float_texture(*ctx, t));
  EXPECT_FALSE(scopes.pop_and_log()) << name;
  return got;
}

void expect_near_all(const std::vector<float>& got, const std::vector<float>& want, float tol, const char* what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  size_t bad = 0;
  // The tolerance is absolute up to a magnitude of 1 and relative above it; a tolerance of 0 asks
  // for equal values. The negated comparison lets NaN fail. Each mismatch is counted, but only the
  // first five are printed.
  for (size_t i = 0; i < got.size(); ++i)
    if (!(std::fabs(got[i] - want[i]) <= tol * std::max(1.0f, std::fabs(want[i]))) && bad++ < 5)
      ADD_FAILURE() << what << " at " << i << ": " << got[i] << " vs " << want[i];
  EXPECT_EQ(bad, 0u) << what;
}

// Neither side is a multiple of 4 or 16, so reduced blocks and dispatch groups are both cut at the
// right and bottom edges.
constexpr int W = 37, H = 29;

TEST(FilmKernels, PlanesArePickedReducedEnlargedAndBlurredLikeTheirTwins) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const std::vector<float> rgba = random_values(W * H * 4, 3);
  const std::vector<float> p = random_values(W * H, 4);
  const gpu::GpuTexture img = gputest::make_float_texture(*ctx, W, H, TextureFormat::Rgba32Float, rgba);
  const gpu::GpuTexture plane = gputest::make_float_texture(*ctx, W, H, TextureFormat::R32Float, p);
  // Reads past an edge repeat the edge pixel, the border rule for the blurs below.
  auto at = [&](int x, int y) { return p[size_t(std::clamp(y, 0, H - 1)) * W + size_t(std::clamp(x, 0, W - 1))]; };

  {  // A channel, times alpha or not.
    for (float times : {0.0f, 1.0f}) {
      std::vector<float> want(W * H);
      // Channel 2 is picked; the second parameter only switches the alpha factor on or off.
      for (int i = 0; i < W * H; ++i) want[i] = rgba[i * 4 + 2] * (times != 0.0f ? rgba[i * 4 + 3] : 1.0f);
      expect_near_all(run(ctx, "film_pick", {&img}, {{W, H, TextureFormat::R32Float}}, {{2.0f, times}})[0], want,
                      0.0f, "film_pick");
    }
  }
  // Block means cut at the edges, then bilinear back up to the full size.
  const int k = 4, dw = (W + k - 1) / k, dh = (H + k - 1) / k;
  std::vector<float> down(dw * dh);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) {
      // The sum is divided by the pixels really inside the plane, not by k * k. With k = 4 the
      // plane reduces to 10 x 8, and the corner block (9, 7) holds the single pixel (36, 28).
      double s = 0;
      int n = 0;
      for (int yy = y * k; yy < std::min(y * k + k, H); ++yy)
        for (int xx = x * k; xx < std::min(x * k + k, W); ++xx, ++n) s += p[size_t(yy) * W + size_t(xx)];
      down[size_t(y) * dw + size_t(x)] = float(s / n);
    }
  expect_near_all(run(ctx, "film_down", {&plane}, {{dw, dh, TextureFormat::R32Float}}, {{float(k)}})[0], down, 1e-6f,
                  "film_down");
  // The enlarging kernel gets the CPU's means, so an error in the reducing kernel cannot show up
  // here as well.
  const gpu::GpuTexture small = gputest::make_float_texture(*ctx, dw, dh, TextureFormat::R32Float, down);
  std::vector<float> up(W * H);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Maps pixel centres to block centres. Column 10 gives 10.5 / 4 - 0.5 = 2.125, an eighth of
      // the way from block 2 to block 3; column 0 gives -0.375 and is clamped to block 0.
      const float fy = std::clamp((y + 0.5f) / k - 0.5f, 0.0f, float(dh - 1));
      const float fx = std::clamp((x + 0.5f) / k - 0.5f, 0.0f, float(dw - 1));
      const int x0 = int(fx), y0 = int(fy), x1 = std::min(x0 + 1, dw - 1), y1 = std::min(y0 + 1, dh - 1);
      auto d = [&](int xx, int yy) { return down[size_t(yy) * dw + size_t(xx)]; };
      const float top = d(x0, y0) + (d(x1, y0) - d(x0, y0)) * (fx - x0);
      const float bottom = d(x0, y1) + (d(x1, y1) - d(x0, y1)) * (fx - x0);
      up[size_t(y) * W + size_t(x)] = top + (bottom - top) * (fy - y0);
    }
  expect_near_all(run(ctx, "film_up", {&small}, {{W, H, TextureFormat::R32Float}}, {{float(k), 1.0f}})[0], up, 1e-5f,
                  "film_up");

  // A Gaussian kernel and a box, along rows and columns, with clamped coordinates.
  const gpu::film_blur::BlurPlan g = gpu::film_blur::plan(1.2f);
  // The weights run from offset -r to r, so offset j is at index j + r.
  const int r = int(g.radius), rb = 5;
  for (bool rows : {true, false}) {
    std::vector<float> conv(W * H), box(W * H);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) {
        // Sums in double keep the reference's own rounding far below the tolerance.
        double s = 0, b = 0;
        for (int j = -r; j <= r; ++j) s += g.weights[size_t(j + r)] * (rows ? at(x + j, y) : at(x, y + j));
        for (int j = -rb; j <= rb; ++j) b += rows ? at(x + j, y) : at(x, y + j);
        conv[size_t(y) * W + size_t(x)] = float(s);
        // The divisor stays 11 at the borders too, since clamped reads still count: at column 0
        // the edge pixel enters the row sum six times.
        box[size_t(y) * W + size_t(x)] = float(b / (2 * rb + 1));
      }
    // The convolution takes its radius and weights as two separate buffers, while the box needs
    // only its radius.
    expect_near_all(run(ctx, rows ? "film_conv_h" : "film_conv_v", {&plane}, {{W, H, TextureFormat::R32Float}},
                        {{float(r)}, g.weights})[0],
                    conv, 1e-5f, "film_conv");
    expect_near_all(run(ctx, rows ? "film_box_h" : "film_box_v", {&plane}, {{W, H, TextureFormat::R32Float}},
                        {{float(rb)}})[0],
                    box, 1e-5f, "film_box");
  }
}

TEST(FilmKernels, ModelsMixesJoinsAndAdjacencyLikeTheirTwins) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const std::vector<float> a = random_values(W * H, 5), b = random_values(W * H, 6);
  // Some coverage at or below the threshold, where the unblurred value must stand.
  std::vector<float> n = random_values(W * H, 7);
  // Even multiples of five get exactly the threshold and odd ones zero. The comparison is strictly
  // greater, so both must fall on the unblurred side.
  for (int i = 0; i < W * H; i += 5) n[i] = i % 2 ? 0.0f : 0.0001f;
  const std::vector<float> e = random_values(W * H * 4, 8), halo = random_values(W * H * 4, 9);
  const auto pa = gputest::make_float_texture(*ctx, W, H, TextureFormat::R32Float, a);
  const auto pb = gputest::make_float_texture(*ctx, W, H, TextureFormat::R32Float, b);
  const auto pn = gputest::make_float_texture(*ctx, W, H, TextureFormat::R32Float, n);
  const auto te = gputest::make_float_texture(*ctx, W, H, TextureFormat::Rgba32Float, e);
  const auto th = gputest::make_float_texture(*ctx, W, H, TextureFormat::Rgba32Float, halo);

  {  // The guided filter's model from a mean and a mean of squares.
    std::vector<float> mm(W * H);
    // Adding b * 0.1 to the squared mean makes the variance lie between 0 and 0.1, the same scale
    // as the regulariser passed to the kernel.
    for (int i = 0; i < W * H; ++i) mm[i] = a[i] * a[i] + b[i] * 0.1f;
    const auto pmm = gputest::make_float_texture(*ctx, W, H, TextureFormat::R32Float, mm);
    auto got = run(ctx, "film_gf_ab", {&pa, &pmm}, {{W, H, TextureFormat::R32Float}, {W, H, TextureFormat::R32Float}},
                   {{0.1f}});
    std::vector<float> wa(W * H), wb(W * H);
    for (int i = 0; i < W * H; ++i) {
      // Rounding can bring the difference slightly below zero, hence the clamp. A variance of 0.1
      // gives a slope of 0.1 / 0.2 = 0.5 and an offset of half the mean; a flat area gives slope 0
      // and the mean itself.
      const float v = std::max(mm[i] - a[i] * a[i], 0.0f);
      wa[i] = v / (v + 0.1f);
      wb[i] = a[i] - wa[i] * a[i];
    }
    expect_near_all(got[0], wa, 1e-5f, "film_gf_ab a");
    expect_near_all(got[1], wb, 1e-5f, "film_gf_ab b");
  }
  {  // The halation's two rings.
    std::vector<float> want(W * H);
    // The ring weights add up to 1, so 0.7 alone sets the strength: two planes of 1 give 0.7.
    for (int i = 0; i < W * H; ++i) want[i] = 0.7f * (0.65f * a[i] + 0.35f * b[i]);
    expect_near_all(run(ctx, "film_mix", {&pa, &pb}, {{W, H, TextureFormat::R32Float}}, {{0.7f}})[0], want, 1e-6f,
                    "film_mix");
  }
  // A layer's exposure: blurred over blurred coverage where there is some, plus the spread light beyond its halo.
  struct Join {
    float blurred, spread;
  };
  // The switches are independent, so all four combinations run; with both off the kernel must
  // return channel 1 unchanged.
  for (const Join& j : {Join{0, 0}, Join{1, 0}, Join{0, 1}, Join{1, 1}}) {
    std::vector<float> want(W * H);
    for (int i = 0; i < W * H; ++i) {
      float v = e[i * 4 + 1];
      if (j.blurred != 0.0f && n[i] > 0.0001f) v = a[i] / n[i];
      // Only light beyond the scaled halo is added: spread 0.5 over halo 0.5 adds 0.2, while over
      // halo 0.9 the difference is -0.04 and nothing is added.
      if (j.spread != 0.0f) v += std::max(b[i] - 0.6f * halo[i * 4 + 1], 0.0f);
      want[i] = v;
    }
    expect_near_all(run(ctx, "film_join", {&te, &pa, &pn, &pb, &th}, {{W, H, TextureFormat::R32Float}},
                        {{1.0f, j.blurred, 0.6f, j.spread}})[0],
                    want, 1e-4f, "film_join");
  }
  {  // Adjacency: a density pushed away from its surroundings' mean.
    // Starting from a copy requires the three other channels to pass through the kernel unchanged.
    std::vector<float> want = e;
    for (int i = 0; i < W * H; ++i) {
      const float v = e[i * 4 + 2];
      // Without enough coverage the mean is the value itself, so the push is zero. Otherwise 0.6
      // against a mean of 0.5 becomes 0.6 + 0.4 * 0.1 = 0.64.
      const float m = n[i] > 0.0001f ? a[i] / n[i] : v;
      want[i * 4 + 2] = v + 0.4f * (v - m);
    }
    expect_near_all(run(ctx, "film_adj", {&te, &pa, &pn}, {{W, H, TextureFormat::Rgba32Float}}, {{2.0f, 0.4f}})[0],
                    want, 1e-3f, "film_adj");
  }
}

}  // namespace
