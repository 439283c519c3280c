// The development masks' CPU coverage (what the red overlay shows) against the GPU mask passes on shared
// fixtures: linear, radial turned by 30 degrees, brush strokes with erasing, inverted and combined parts. They
// agree within 2e-4 at every pixel of a 96 x 64 frame.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "develop_gpu/masks.h"
#include "gpu/gpu_test_util.h"
#include "rawmask/coverage.h"
#include "support/mask_shapes.h"

namespace {

using develop_gpu::KindGroup;
using develop_gpu::NO_KIND;
using rawmask::Mask;
using rawmask::Part;
using rawmask::PartMode;

// Mask coordinates are pixel positions divided by the longer side, so x runs from 0 to 1 but y
// only to 64/96, about 0.667. A fixture point at y = 0.66 therefore lies at the bottom edge.
constexpr uint64_t W = 96, H = 64;
constexpr float BOUND = 2e-4f;

using masktest::stroke;

Part linear(float ax, float ay, float bx, float by, PartMode mode = PartMode::Add, bool invert = false) {
  return masktest::part(masktest::linear_shape({ax, ay}, {bx, by}), mode, invert);
}
Part radial(float cx, float cy, float rx, float ry, float angle, float feather, PartMode mode = PartMode::Add,
            bool invert = false) {
  return masktest::part(masktest::radial_shape({cx, cy}, {rx, ry}, angle, feather), mode, invert);
}
Part brush(std::vector<rawmask::Stroke> strokes, PartMode mode = PartMode::Add, bool invert = false) {
  return masktest::part(masktest::brush_shape(std::move(strokes)), mode, invert);
}

// The GPU's coverage of one mask at full amount, through the local plane of exposure at +1.
std::vector<float> gpu_coverage(const gpu::ContextRef& ctx, const Mask& mask) {
  // The caller's mask stays as it is. On the copy the amount and local controls are reset, so the
  // plane holds coverage times 1 and compares directly with the CPU's number.
  Mask m = mask;
  m.amount = 1.0f;
  m.local = {};
  m.local.values[2] = 1.0f;
  const rawmask::Masks masks{std::make_shared<const std::vector<Mask>>(std::vector<Mask>{m})};
  gpu::TexturePool pool(ctx, W, H);
  gpu::KernelBatch batch(ctx, 0);
  // Kind 2 is the index set in the local values above. It takes the group's first slot, which is
  // why the coverage is read from the first of each texel's four floats below.
  const KindGroup groups[] = {{2, NO_KIND, NO_KIND, NO_KIND}};
  auto planes = develop_gpu::local_planes(batch, pool, masks, groups, {});
  batch.submit();
  std::vector<float> out(W * H, 0.0f);
  // A missing plane reads as no coverage anywhere. That cannot pass for agreement: a CPU sum above
  // 10 over 6144 pixels means some pixel is above 0.0016, well past the bound.
  if (!planes[0]) return out;
  const auto texels = gputest::read_float_texture(*ctx, *planes[0]);
  for (size_t i = 0; i < out.size(); ++i) out[i] = texels[i * 4];
  pool.give_back(std::move(*planes[0]));
  return out;
}

TEST(RawMaskAgreement, CpuCoverageMatchesTheGpuPasses) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // The radial shape takes its angle in radians: 30 degrees is pi / 6, about 0.524.
  const float a30 = std::numbers::pi_v<float> / 6;
  struct Case {
    const char* name;
    std::vector<Part> parts;
  };
  const std::vector<Case> cases = {
      {"linear", {linear(0.2f, 0.1f, 0.7f, 0.55f)}},
      {"linear of zero length", {linear(0.5f, 0.3f, 0.5f, 0.3f)}},
      {"radial turned 30 degrees", {radial(0.5f, 0.33f, 0.3f, 0.12f, a30, 0.6f)}},
      {"radial with a hard edge", {radial(0.4f, 0.3f, 0.2f, 0.2f, 0, 0)}},
      {"brush strokes with erasing",
       {brush({stroke({{0.1f, 0.1f}, {0.5f, 0.2f}, {0.8f, 0.5f}}, 0.05f, 0.7f, 0.8f, 0.9f),
               stroke({{0.5f, 0.6f}}, 0.1f, 0.3f, 1.0f, 1.0f),
               stroke({{0.4f, 0.1f}, {0.6f, 0.4f}}, 0.03f, 0.5f, 1.0f, 0.6f, true)})}},
      {"inverted radial minus a linear",
       {radial(0.5f, 0.33f, 0.25f, 0.2f, a30, 0.5f, PartMode::Add, true),
        linear(0.0f, 0.0f, 0.0f, 0.66f, PartMode::Subtract)}},
      {"radial intersected with an inverted brush",
       {radial(0.5f, 0.33f, 0.4f, 0.3f, 0, 0.8f),
        brush({stroke({{0.2f, 0.3f}, {0.8f, 0.3f}}, 0.08f, 0.5f, 1, 1)}, PartMode::Intersect, true)}},
      {"brush first, then add and subtract shapes",
       {brush({stroke({{0.3f, 0.3f}}, 0.15f, 1.0f, 0.5f, 1)}), radial(0.7f, 0.4f, 0.1f, 0.1f, 0, 0.2f),
        linear(0.9f, 0.0f, 0.6f, 0.0f, PartMode::Subtract)}},
  };
  const float px = 1.0f / static_cast<float>(std::max(W, H));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mask m;
    m.parts = c.parts;
    const std::vector<float> gpu = gpu_coverage(ctx, m);
    float worst = 0;
    double sum = 0;
    for (uint64_t y = 0; y < H; ++y)
      for (uint64_t x = 0; x < W; ++x) {
        // Sampled at pixel centres: column 0 is at 0.5/96, about 0.0052. Sampling at the corners
        // would shift the CPU side by half a pixel, which shows most at hard edges.
        const float cpu = rawmask::coverage(m, {(float(x) + 0.5f) * px, (float(y) + 0.5f) * px}, px);
        worst = std::max(worst, std::fabs(cpu - gpu[y * W + x]));
        sum += cpu;
      }
    EXPECT_LE(worst, BOUND);
    // Without this, a fixture that both sides leave blank would agree perfectly and test nothing.
    EXPECT_GT(sum, 10.0) << "the fixture covers something";
  }
}

}  // namespace
