// The map sequence's processor side: the reduced frame, the map's light and clipping, which setting changes find
// the same map (through its neutral settings), the masks' ranges, and the map cache's limits and contexts.
#include <gtest/gtest.h>

#include <cmath>

#include "develop/map_settings.h"
#include "gpu/done.h"
#include "gpu/map_cache.h"
#include "gpu_test_util.h"

namespace {

TEST(MapSequence, ReducedFrame) {
  const struct {
    uint64_t w, h, k, rw, rh;
  } cases[] = {{6000, 4000, 4, 1500, 1000}, {4096, 3000, 2, 2048, 1500}, {2048, 1365, 1, 2048, 1365},
               {2049, 10, 2, 1025, 5},      {1, 1, 1, 1, 1},            {0, 0, 1, 1, 1},
               {3, 9000, 8, 1, 1125}};
  for (auto c : cases) {
    auto f = gpu::map_frame(c.w, c.h);
    EXPECT_EQ(f.k, c.k) << c.w << "x" << c.h;
    EXPECT_EQ(f.width, c.rw) << c.w << "x" << c.h;
    EXPECT_EQ(f.height, c.rh) << c.w << "x" << c.h;
  }
}

TEST(MapSequence, LightAndClipping) {
  EXPECT_EQ(gpu::map_clip_level(std::nullopt), 1.0f);
  EXPECT_EQ(gpu::map_clip_level(std::array<float, 3>{3, 2, 4}), 2.0f);
  EXPECT_EQ(gpu::map_clip_level(std::array<float, 3>{0.5f, 2, 4}), 1.0f);
  EXPECT_EQ(gpu::map_clip_level(std::array<float, 3>{NAN, 2, 4}), 1.0f);
  EXPECT_EQ(gpu::map_clip_level(std::array<float, 3>{2, NAN, 4}), 1.0f);
  EXPECT_EQ(gpu::map_clip_level(std::array<float, 3>{1e9f, 1e9f, 1e9f}), 1e6f);
  // Exposure within 5 stops without a clipping profile, 10 with one; the baseline less half a stop, within -1..3.
  auto plain = gpu::map_light(1, false, 0, 7);
  EXPECT_FLOAT_EQ(plain.light, 32.0f);
  EXPECT_FALSE(plain.clipping);
  auto profiled = gpu::map_light(2, true, 1.5f, 7);
  EXPECT_TRUE(profiled.clipping);
  EXPECT_FLOAT_EQ(profiled.light, 2.0f * std::exp2(1.0f + 7.0f));
  EXPECT_FLOAT_EQ(gpu::map_light(1, true, 9, 0).light, 8.0f);  // baseline held at 3 stops
}

rawmask::Mask mask(float amount, size_t kind, float value) {
  rawmask::Mask m;
  m.amount = amount;
  m.parts.push_back(rawmask::Part{});
  m.local.values[kind] = value;
  return m;
}

Develop with_masks(std::vector<rawmask::Mask> masks) {
  Develop d;
  d.masks.list = std::make_shared<const std::vector<rawmask::Mask>>(std::move(masks));
  return d;
}

TEST(MapSequence, NeutralSettingsDecideTheKey) {
  Develop d;
  d.highlights = 1.0f;
  const std::string base = develop::map_neutral_settings(d).to_text();
  auto text_after = [&](auto change) {
    Develop e = d;
    change(e);
    return develop::map_neutral_settings(e).to_text();
  };
  // Settings only later passes read find the same map.
  EXPECT_EQ(text_after([](Develop& e) { e.whites = 40; }), base);
  EXPECT_EQ(text_after([](Develop& e) { e.texture = 30; }), base);
  EXPECT_EQ(text_after([](Develop& e) { e.noise_luma = 0.7f; }), base);
  EXPECT_EQ(text_after([](Develop& e) { e.defringe.purple.amount = 50; }), base);
  EXPECT_EQ(text_after([](Develop& e) { e.hsl[2][1] = 20; }), base);
  // Those the map's passes read do not.
  EXPECT_NE(text_after([](Develop& e) { e.exposure = 0.5f; }), base);
  EXPECT_NE(text_after([](Develop& e) { e.highlights = 1.5f; }), base);
  EXPECT_NE(text_after([](Develop& e) { e.dehaze = 10; }), base);
  EXPECT_NE(text_after([](Develop& e) { e.look = Look::Vivid; }), base);
  // A mask of clarity alone is not the map's business; one of shadows is.
  const std::string clarity = develop::map_neutral_settings(with_masks({mask(1, 9, 40)})).to_text();
  EXPECT_EQ(clarity, develop::map_neutral_settings(Develop{}).to_text());
  EXPECT_NE(develop::map_neutral_settings(with_masks({mask(1, 5, 40)})).to_text(), clarity);

  const uint64_t k = gpu::map_key(1, 100, 80, base, "shot", 1.0f, "1 1 1");
  EXPECT_NE(gpu::map_key(2, 100, 80, base, "shot", 1.0f, "1 1 1"), k);
  EXPECT_NE(gpu::map_key(1, 100, 80, base, "shot", 2.0f, "1 1 1"), k);
  EXPECT_NE(gpu::map_key(1, 100, 80, base, "shot2", 1.0f, "1 1 1"), k);
}

TEST(MapSequence, WhenAMapIsNeededAndTheMasksRanges) {
  Develop d;
  EXPECT_FALSE(develop::needs_tone_map(d));
  d.shadows = 0.5f;
  EXPECT_TRUE(develop::needs_tone_map(d));
  d.scan = true;
  EXPECT_FALSE(develop::needs_tone_map(d));
  EXPECT_TRUE(develop::needs_tone_map(with_masks({mask(1, 4, -20)})));
  auto off = mask(1, 4, -20);
  off.on = false;
  EXPECT_FALSE(develop::needs_tone_map(with_masks({off})));
  EXPECT_FALSE(develop::needs_tone_map(with_masks({mask(1, 9, 50)})));

  // Amount 2 counts as 1; a positive highlights value pulls down.
  auto r = develop::mask_tone_ranges(with_masks({mask(2, 4, 50), mask(0.5f, 4, -30), mask(1, 5, 20), off}));
  EXPECT_FLOAT_EQ(r.highlights_lo, -0.019f * 50);
  EXPECT_FLOAT_EQ(r.highlights_hi, -0.019f * -15);
  EXPECT_FLOAT_EQ(r.shadows_lo, 0.0f);
  EXPECT_FLOAT_EQ(r.shadows_hi, 0.033f * 20);
  auto none = develop::mask_tone_ranges(Develop{});
  EXPECT_EQ(none.highlights_lo, 0.0f);
  EXPECT_EQ(none.shadows_hi, 0.0f);
}

TEST(MapSequence, MapCacheKeepsThreeOfItsContext) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::release_cached_resources();
  auto make = [&](uint64_t generation) {
    auto m = std::make_shared<gpu::ToneMap>();
    m->context = generation;
    return gpu::SharedToneMap(m);
  };
  auto a = make(ctx->generation), b = make(ctx->generation), c = make(ctx->generation), d = make(ctx->generation);
  gpu::keep_map(1, a);
  gpu::keep_map(2, b);
  gpu::keep_map(3, c);
  EXPECT_EQ(gpu::find_map(*ctx, 1), a);
  gpu::keep_map(4, d);  // the oldest goes
  EXPECT_EQ(gpu::map_cache_size(), 3u);
  EXPECT_FALSE(gpu::find_map(*ctx, 1));
  EXPECT_EQ(gpu::find_map(*ctx, 4), d);
  // A map of another context never serves.
  gpu::keep_map(5, make(ctx->generation + 1));
  EXPECT_FALSE(gpu::find_map(*ctx, 5));
  gpu::release_cached_resources();
  EXPECT_EQ(gpu::map_cache_size(), 0u);
  EXPECT_EQ(a.use_count(), 1);
}

}  // namespace
