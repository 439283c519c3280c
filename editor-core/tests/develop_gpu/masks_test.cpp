// Development masks on the GPU against the Part's formulas: shapes and their modes, brush strokes laid down by
// flow and density, the local planes' sums and scales, and brush tile lists cut into several dispatches.
#include <gtest/gtest.h>

#include <cmath>

#include "develop_gpu/limits.h"
#include "develop_gpu/masks.h"
#include "gpu/gpu_test_util.h"

namespace {

using develop_gpu::KindGroup;
using develop_gpu::NO_KIND;
using rawmask::Mask;
using rawmask::Part;

constexpr uint64_t W = 64, H = 48;  // mask units: one pixel is 1/64

Part linear(float ax, float ay, float bx, float by, rawmask::PartMode mode = rawmask::PartMode::Add) {
  Part p;
  p.shape.tag = 0;
  p.shape.linear = {{ax, ay}, {bx, by}};
  p.mode = mode;
  return p;
}

Part radial(float cx, float cy, float rx, float ry, float feather, rawmask::PartMode mode = rawmask::PartMode::Add,
            bool invert = false) {
  Part p;
  p.shape.tag = 1;
  p.shape.radial = {{cx, cy}, {rx, ry}, 0, feather};
  p.mode = mode;
  p.invert = invert;
  return p;
}

Part brush(std::vector<rawmask::Stroke> strokes) {
  Part p;
  p.shape.tag = 2;
  p.shape.brush.strokes = std::make_shared<const std::vector<rawmask::Stroke>>(std::move(strokes));
  return p;
}

rawmask::Stroke dot(float x, float y, float r, float flow, float density, bool erase = false) {
  rawmask::Stroke s;
  s.points = {{x, y}};
  s.r = r;
  s.flow = flow;
  s.density = density;
  s.erase = erase;
  return s;
}

Mask mask(std::vector<Part> parts, size_t kind = 2, float value = 1.0f) {
  Mask m;
  m.parts = std::move(parts);
  m.local.values[kind] = value;
  return m;
}

rawmask::Masks list(std::vector<Mask> masks) {
  return {std::make_shared<const std::vector<Mask>>(std::move(masks))};
}

// The first channel of plane 0 of (exposure, -, -, -) over the frame, row-major.
std::vector<float> coverage(const gpu::ContextRef& ctx, const rawmask::Masks& masks, uint64_t max_group = 0) {
  (void)max_group;
  gpu::TexturePool pool(ctx, W, H);
  gpu::KernelBatch batch(ctx, 0);
  const KindGroup groups[] = {{2, NO_KIND, NO_KIND, NO_KIND}};
  auto planes = develop_gpu::local_planes(batch, pool, masks, groups, {});
  batch.submit();
  std::vector<float> out(W * H, 0.0f);
  if (!planes[0]) return out;
  auto texels = gputest::read_float_texture(*ctx, *planes[0]);
  for (size_t i = 0; i < out.size(); ++i) out[i] = texels[i * 4];
  pool.give_back(std::move(*planes[0]));
  return out;
}

float smooth01(float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}
float at(const std::vector<float>& v, uint64_t x, uint64_t y) { return v[y * W + x]; }
float unit(uint64_t i) { return (static_cast<float>(i) + 0.5f) / 64.0f; }

TEST(DevelopMasks, ShapesAgainstTheirFormulas) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // Linear from (0.5, 0.2) to (0.5, 0.6): full above 0.2, nothing below 0.6, a smoothstep between.
  auto lin = coverage(ctx, list({mask({linear(0.5f, 0.2f, 0.5f, 0.6f)})}));
  for (uint64_t y = 0; y < H; ++y) EXPECT_NEAR(at(lin, 10, y), 1 - smooth01((unit(y) - 0.2f) / 0.4f), 1e-5f) << y;
  // A radial part with feather 0 falls from 1 to 0 across about one pixel at its edge.
  auto oval = coverage(ctx, list({mask({radial(0.5f, 0.375f, 0.25f, 0.25f, 0)})}));
  EXPECT_FLOAT_EQ(at(oval, 32, 24), 1.0f);
  EXPECT_FLOAT_EQ(at(oval, 32 - 18, 24), 0.0f);
  int partial = 0;
  for (uint64_t x = 0; x < W; ++x) partial += at(oval, x, 24) > 0 && at(oval, x, 24) < 1;
  EXPECT_LE(partial, 4);
  // Inverted, the adjustment lies outside.
  auto outside = coverage(ctx, list({mask({radial(0.5f, 0.375f, 0.25f, 0.25f, 0, rawmask::PartMode::Add, true)})}));
  EXPECT_FLOAT_EQ(at(outside, 32, 24), 0.0f);
  EXPECT_FLOAT_EQ(at(outside, 1, 1), 1.0f);
  // Add then subtract the same shape: nothing where it is 1; intersect of two disjoint ovals: nothing.
  auto gone = coverage(ctx, list({mask({radial(0.5f, 0.375f, 0.2f, 0.2f, 0.5f),
                                        radial(0.5f, 0.375f, 0.2f, 0.2f, 0.5f, rawmask::PartMode::Subtract)})}));
  EXPECT_FLOAT_EQ(at(gone, 32, 24), 0.0f);
  auto apart = coverage(ctx, list({mask({radial(0.2f, 0.2f, 0.1f, 0.1f, 0),
                                         radial(0.8f, 0.5f, 0.1f, 0.1f, 0, rawmask::PartMode::Intersect)})}));
  for (float v : apart) ASSERT_EQ(v, 0.0f);
  // The first part's mode counts as add.
  auto first = coverage(ctx, list({mask({radial(0.5f, 0.375f, 0.25f, 0.25f, 0, rawmask::PartMode::Subtract)})}));
  EXPECT_FLOAT_EQ(at(first, 32, 24), 1.0f);
}

TEST(DevelopMasks, StrokesLayDownFlowUpToDensity) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto once = coverage(ctx, list({mask({brush({dot(0.5f, 0.375f, 0.1f, 0.5f, 1)})})}));
  EXPECT_NEAR(at(once, 32, 24), 0.5f, 1e-6f);
  EXPECT_FLOAT_EQ(at(once, 2, 2), 0.0f);
  auto twice = coverage(ctx, list({mask({brush({dot(0.5f, 0.375f, 0.1f, 0.5f, 1), dot(0.5f, 0.375f, 0.1f, 0.5f, 1)})})}));
  EXPECT_NEAR(at(twice, 32, 24), 0.75f, 1e-6f);
  auto erased = coverage(ctx, list({mask({brush({dot(0.5f, 0.375f, 0.1f, 1, 1), dot(0.5f, 0.375f, 0.05f, 1, 1, true)})})}));
  EXPECT_FLOAT_EQ(at(erased, 32, 24), 0.0f);
  EXPECT_GT(at(erased, 32 + 5, 24), 0.9f) << "outside the eraser the paint stays";
  // A radius under one pixel is drawn one pixel wide.
  auto tiny = coverage(ctx, list({mask({brush({dot(unit(10), unit(10), 1e-6f, 1, 1)})})}));
  EXPECT_GT(at(tiny, 10, 10), 0.0f);
  // A line of several points covers its path.
  rawmask::Stroke line = dot(0.1f, 0.1f, 0.03f, 1, 1);
  line.points.push_back({0.9f, 0.1f});
  line.points.push_back({0.9f, 0.6f});
  auto path = coverage(ctx, list({mask({brush({line})})}));
  EXPECT_FLOAT_EQ(at(path, 32, 6), 1.0f);
  EXPECT_FLOAT_EQ(at(path, 57, 30), 1.0f);
  EXPECT_FLOAT_EQ(at(path, 32, 30), 0.0f);
}

TEST(DevelopMasks, PlanesSumScaledControls) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::TexturePool pool(ctx, W, H);
  gpu::KernelBatch batch(ctx, 0);
  const KindGroup groups[] = {{2, 0, 1, 3}, {6, 7, 10, NO_KIND}, {4, 5, 8, 9}, {NO_KIND, NO_KIND, NO_KIND, NO_KIND}};
  Mask up = mask({radial(0.5f, 0.375f, 0.3f, 0.3f, 0)}, 2, 1.0f);
  Mask down = mask({radial(0.5f, 0.375f, 0.3f, 0.3f, 0)}, 2, -0.5f);
  Mask high = mask({radial(0.5f, 0.375f, 0.3f, 0.3f, 0)}, 4, -100.0f);
  Mask off = mask({radial(0.5f, 0.375f, 0.3f, 0.3f, 0)}, 3, 50.0f);
  off.on = false;
  auto planes = develop_gpu::local_planes(batch, pool, list({up, down, high, off}), groups, {});
  batch.submit();
  ASSERT_TRUE(planes[0]);
  EXPECT_FALSE(planes[1]) << "no mask acts on whites, blacks or saturation";
  ASSERT_TRUE(planes[2]);
  EXPECT_FALSE(planes[3]) << "an all-empty group";
  auto p0 = gputest::read_float_texture(*ctx, *planes[0]);
  auto p2 = gputest::read_float_texture(*ctx, *planes[2]);
  const size_t c = (24 * W + 32) * 4;
  EXPECT_FLOAT_EQ(p0[c], 0.5f);
  EXPECT_FLOAT_EQ(p0[c + 3], 0.0f) << "the mask that is off adds no contrast";
  EXPECT_NEAR(p2[c], 1.9f, 1e-5f);
  EXPECT_FLOAT_EQ(p0[4], 0.0f);
  for (auto& p : planes)
    if (p) pool.give_back(std::move(*p));
  // Nothing active: no plane, nothing dispatched.
  auto none = develop_gpu::local_planes(batch, pool, list({off}), groups, {});
  for (auto& p : none) EXPECT_FALSE(p);
  EXPECT_FALSE(develop_gpu::masks_use_any_kind(list({off}), std::vector<uint8_t>{3}));
  EXPECT_FALSE(develop_gpu::masks_use_any_kind(list({up}), std::vector<uint8_t>{}));
}

// Tile lists are counted in 64 bits and cut into dispatches of whole tile rows within the buffer range; a brush
// drawn in many dispatches equals one drawn in one.
TEST(DevelopMasks, BrushListsSplitWithinTheBufferRange) {
  std::vector<rawmask::Stroke> strokes;
  for (int i = 0; i < 40; ++i) strokes.push_back(dot(0.02f * i, 0.015f * i, 2.0f, 0.3f, 1));  // each reaches all
  const develop_gpu::FrameSpot f{W, H, 0, 0, 1.0f / 64};
  auto whole = develop_gpu::prepare_brush(strokes, nullptr, 0, f, 1u << 30);
  ASSERT_EQ(whole.dispatches.size(), 1u);
  EXPECT_EQ(whole.dispatches[0].tiles.size(), 12u + 1 + 12 * 40);
  auto cut = develop_gpu::prepare_brush(strokes, nullptr, 0, f, 4 * (4 + 1 + 4 * 40 + 10));
  EXPECT_EQ(cut.dispatches.size(), 3u) << "one row of four tiles a dispatch";
  EXPECT_FALSE(cut.cut);
  for (const auto& d : cut.dispatches) {
    EXPECT_EQ(d.rows, 1u);
    EXPECT_EQ(d.tiles[0], 5u);
    EXPECT_EQ(d.tiles[4], d.tiles.size());
  }
  // On the GPU, the brush drawn in one dispatch a row of tiles equals the one drawn in a single dispatch.
  if (gputest::any_vulkan_device()) {
    auto ctx = gpu::context();
    ASSERT_TRUE(ctx.ok());
    const auto masks = list({mask({brush(strokes)})});
    const auto one = coverage(*ctx, masks);
    develop_gpu::ScopedLimits small({develop_gpu::SINGLE_FRAME_PIXELS, std::nullopt, 4 * (4 + 1 + 4 * 40 + 10)});
    EXPECT_EQ(coverage(*ctx, masks), one);
    EXPECT_GT(one[W * H - 1], 0.5f);
  }
  // A frame far away from every stroke lists nothing.
  const develop_gpu::FrameSpot away{W, H, 100000, 0, 1.0f / 64};
  auto empty = develop_gpu::prepare_brush(strokes, nullptr, 0, away, 1u << 30);
  EXPECT_EQ(empty.segs.size(), 0u);
  // Huge or broken strokes from a file give no list entries past the frame.
  std::vector<rawmask::Stroke> wild = {dot(NAN, 0.5f, 0.1f, 1, 1), dot(0.5f, 0.5f, 1e30f, 1, 1)};
  auto w = develop_gpu::prepare_brush(wild, nullptr, 0, f, 1u << 30);
  for (uint32_t v : w.dispatches[0].tiles) EXPECT_LE(v, w.dispatches[0].tiles.size());
}

}  // namespace
