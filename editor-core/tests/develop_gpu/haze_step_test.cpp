// The haze analysis: when a development needs one, the frame it is fitted on, which setting changes find the
// cached model and which make a new one, the planes it hands the dehaze pass, and its cache's limits.
#include <gtest/gtest.h>

#include <cstring>

#include "develop_fixtures.h"
#include "develop_gpu/haze_step.h"
#include "gpu/done.h"
#include "gpu/gpu_test_util.h"

namespace {

using develop_gpu::HazeAnalysis;

// Builds a mask that covers a single default part at full amount and sets just one local control,
// so a test can tell which control asks for a model or changes the key. The index decides the
// control: the cases below use 2 for exposure, 4 for highlights, 9 for clarity and 13 for dehaze.
rawmask::Mask mask(size_t kind, float value) {
  rawmask::Mask m;
  m.amount = 1;
  m.parts.push_back(rawmask::Part{});
  m.local.values[kind] = value;
  return m;
}

// Takes the settings by value, so the caller's stay as they were. The list is replaced whole, not
// added to, and is shared as const.
Develop with_masks(Develop d, std::vector<rawmask::Mask> masks) {
  d.masks.list = std::make_shared<const std::vector<rawmask::Mask>>(std::move(masks));
  return d;
}

TEST(HazeStep, FrameSizeNeedAndClipList) {
  // The longer side is held at 1024 and the other scaled with it, to the nearest pixel: 4000 x
  // 1024 / 6000 = 682.7 gives 683, and 100 x 1024 / 3000 = 34.1 gives 34. The half in 1365 / 2 =
  // 682.5 goes up. Frames already within 1024 are not enlarged.
  const struct {
    uint64_t w, h, fw, fh;
  } sizes[] = {{6000, 4000, 1024, 683}, {1, 1, 1, 1}, {1024, 10, 1024, 10}, {2048, 1365, 1024, 683},
               {100, 3000, 34, 1024}};
  for (auto c : sizes) {
    const auto got = develop_gpu::haze_frame_size(c.w, c.h);
    EXPECT_EQ(got, std::make_pair(c.fw, c.fh)) << c.w << "x" << c.h;
  }

  Develop d;
  EXPECT_FALSE(develop_gpu::needs_haze(d));
  // A negative amount needs the model as much as a positive one, so the test is for non-zero.
  d.dehaze = -5;
  EXPECT_TRUE(develop_gpu::needs_haze(d));
  // Dehaze is still -5 here: being a scan outweighs the amount.
  d.scan = true;
  EXPECT_FALSE(develop_gpu::needs_haze(d)) << "a film scan";
  // Only a mask's dehaze asks for a model, and only while the mask is on.
  EXPECT_TRUE(develop_gpu::needs_haze(with_masks(Develop{}, {mask(13, 30)})));
  auto off = mask(13, 30);
  off.on = false;
  EXPECT_FALSE(develop_gpu::needs_haze(with_masks(Develop{}, {off})));
  EXPECT_FALSE(develop_gpu::needs_haze(with_masks(Develop{}, {mask(9, 30)})));

  // The text is part of the cache key, so its form must be stable: whole numbers keep a ".0",
  // fractions take the few digits that name the float (0.1, not 0.10000000149), and small ones an
  // exponent of two digits.
  EXPECT_EQ(develop_gpu::clip_list_text({1, 2.5f, 65535}), "[1.0, 2.5, 65535.0]");
  EXPECT_EQ(develop_gpu::clip_list_text({0.1f, 1e-7f, 3}), "[0.1, 1e-07, 3.0]");
}

// The key's table: settings only later passes read keep it; what the haze frame's lens, masks and light read
// change it.
TEST(HazeStep, KeyKeepsOnlyWhatTheHazeFrameReads) {
  Develop d;
  d.dehaze = 40;
  // Everything but the settings is fixed, so a key that differs from the base can only come from
  // what haze_settings lets through.
  auto key = [](const Develop& e) { return develop_gpu::haze_key(7, 300, 200, develop_gpu::haze_settings(e), "shot", 1, "[1.0, 1.0, 1.0]"); };
  const uint64_t base = key(d);
  struct Case {
    const char* what;
    void (*change)(Develop&);
    bool same;
  };
  const Case cases[] = {
      {"dehaze amount", [](Develop& e) { e.dehaze = -80; }, true},
      {"contrast", [](Develop& e) { e.contrast = 30; }, true},
      {"shadows", [](Develop& e) { e.shadows = 30; }, true},
      {"whites and blacks", [](Develop& e) { e.whites = e.blacks = 20; }, true},
      {"texture and clarity", [](Develop& e) { e.texture = e.clarity = 20; }, true},
      {"noise and sharpening", [](Develop& e) { e.noise_luma = e.sharpen = e.capture = 0.5f; }, true},
      {"saturation and hsl", [](Develop& e) { e.saturation = 10, e.hsl[3][0] = 12; }, true},
      {"fringes", [](Develop& e) { e.defringe.purple.amount = 40, e.defringe.view = true; }, true},
      {"black and white", [](Develop& e) { e.bw = Bw::of_kind(BwKind::Classic); }, true},
      {"a mask of clarity", [](Develop& e) { e = with_masks(e, {mask(9, 50)}); }, true},
      {"a mask of dehaze", [](Develop& e) { e = with_masks(e, {mask(13, 50)}); }, true},
      {"exposure", [](Develop& e) { e.exposure = 0.5f; }, false},
      {"temperature", [](Develop& e) { e.temperature = 10; }, false},
      {"highlights", [](Develop& e) { e.highlights = 20; }, false},
      {"vignette", [](Develop& e) { e.vignette = -20; }, false},
      {"lens profile", [](Develop& e) { e.lens_profile = true; }, false},
      {"look", [](Develop& e) { e.look = Look::Vivid; }, false},
      {"a mask of exposure", [](Develop& e) { e = with_masks(e, {mask(2, 0.5f)}); }, false},
      {"a mask of highlights", [](Develop& e) { e = with_masks(e, {mask(4, -20)}); }, false},
  };
  // Each case starts from a fresh copy with dehaze 40, so changes do not add up from one row to
  // the next.
  for (const Case& c : cases) {
    Develop e = d;
    c.change(e);
    EXPECT_EQ(key(e) == base, c.same) << c.what;
  }
  // Now the settings stay fixed and one other argument moves at a time. Each must reach the key by
  // itself, even a single row of height or one channel's clip level.
  const Develop s = develop_gpu::haze_settings(d);
  EXPECT_NE(develop_gpu::haze_key(8, 300, 200, s, "shot", 1, "[1.0, 1.0, 1.0]"), base) << "another photo";
  EXPECT_NE(develop_gpu::haze_key(7, 300, 201, s, "shot", 1, "[1.0, 1.0, 1.0]"), base) << "another size";
  EXPECT_NE(develop_gpu::haze_key(7, 300, 200, s, "shot 2", 1, "[1.0, 1.0, 1.0]"), base) << "another shot";
  EXPECT_NE(develop_gpu::haze_key(7, 300, 200, s, "shot", 2, "[1.0, 1.0, 1.0]"), base) << "another clip level";
  EXPECT_NE(develop_gpu::haze_key(7, 300, 200, s, "shot", 1, "[1.0, 2.0, 1.0]"), base) << "other clip levels";
}

using Found = std::optional<std::shared_ptr<const HazeAnalysis>>;

// An empty result means that no model was needed. A failed call also comes back empty, but it has
// already failed the test here, so the checks for "no model" cannot pass on an error.
Found analysis(const devtest::Photo& p, const Develop& d) {
  auto got = develop_gpu::haze_model_for_frame(p.image, *p.raw, ShotInfo{}, d, nullptr);
  EXPECT_TRUE(got.ok());
  return got.ok() ? *got : Found{};
}

TEST(HazeStep, ModelPlanesAndCache) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // The cache outlives a single test, so the counts below hold only from an empty start.
  gpu::release_cached_resources();
  auto p = devtest::scene(96, 64);
  Develop d = devtest::plain();
  EXPECT_FALSE(analysis(p, d)) << "nothing asks for dehaze";
  EXPECT_FALSE(analysis(p, with_masks(d, {[] {
                                      auto m = mask(13, 30);
                                      m.on = false;
                                      return m;
                                    }()})));
  d.dehaze = 30;
  // Held to the end of the test on purpose: while this pointer lives, its address cannot be given
  // to a newer analysis, which keeps the pointer comparisons below meaningful even after the cache
  // has dropped it.
  const Found first = analysis(p, d);
  ASSERT_TRUE(first);
  const HazeAnalysis& a = **first;
  EXPECT_EQ(a.context, ctx->generation);
  ASSERT_EQ(a.planes.size(), 5u);
  // The scene is under 1024 on both sides, so the haze frame has the photo's own size.
  ASSERT_EQ(a.model->width, 96u);
  ASSERT_EQ(a.model->height, 64u);
  // Each plane holds its model buffer as it was fitted.
  const auto buffers = a.model->planes();
  for (size_t i = 0; i < 5; ++i) {
    ASSERT_EQ(a.planes[i].width, 96u);
    // The read-back has four floats a texel and each model entry fills one texel, hence the factor
    // 4. The comparison is by bytes, with no tolerance: the upload may not round or convert.
    const std::vector<float> got = gputest::read_float_texture(*ctx, a.planes[i]);
    ASSERT_EQ(got.size(), buffers[i]->size() * 4);
    EXPECT_EQ(std::memcmp(got.data(), buffers[i]->data(), got.size() * sizeof(float)), 0) << "plane " << i;
  }
  EXPECT_EQ(develop_gpu::haze_cache_size(), 1u);

  // Another amount, or a mask's dehaze alone, finds the same model.
  Develop other = d;
  other.dehaze = -60;
  other.clarity = 20;
  EXPECT_EQ(analysis(p, other)->get(), first->get());
  // The global dehaze is at its plain value here. The amount is not in the key, so one model
  // serves the global control and the masks alike.
  Develop masked = with_masks(devtest::plain(), {mask(13, 30)});
  EXPECT_EQ(analysis(p, masked)->get(), first->get());
  EXPECT_EQ(develop_gpu::haze_cache_size(), 1u);

  // The frame's light makes new ones; the three newest stay.
  const float exposures[] = {0.5f, 1.0f, -0.5f};
  std::vector<const HazeAnalysis*> made;
  for (float e : exposures) {
    Develop brighter = d;
    brighter.exposure = e;
    const Found f = analysis(p, brighter);
    ASSERT_TRUE(f);
    EXPECT_NE(f->get(), first->get());
    // Only the address is kept, as the shared pointer goes at the end of each pass. The cache
    // itself keeps the newest analysis alive for the comparison below.
    made.push_back(f->get());
  }
  EXPECT_EQ(develop_gpu::haze_cache_size(), 3u);
  Develop last = d;
  last.exposure = -0.5f;
  EXPECT_EQ(analysis(p, last)->get(), made.back());
  // The same settings as at the start now need a new fit, so the result has another address than
  // the one still held in first.
  EXPECT_NE(analysis(p, d)->get(), first->get()) << "the first fell out of the cache";

  gpu::release_cached_resources();
  EXPECT_EQ(develop_gpu::haze_cache_size(), 0u);
}

}  // namespace
