// The pass sequence's pre-finish cache: which setting changes rerun only the finish, that the finish-only
// answer equals a full development, and that pieces without a source key never touch it.
#include <gtest/gtest.h>

#include <tuple>

#include "develop_fixtures.h"
#include "develop_gpu/counted_texture.h"
#include "develop_gpu/pass_sequence.h"
#include "gpu/dev_upload.h"
#include "gpu/done.h"
#include "gpu/gpu_test_util.h"
#include "gpu/transfer.h"

namespace {

// What one run shows: the labels of the stages that ran, in order, and the pixels read back. The
// labels tell a cache hit from a full development, the pixels tell whether the answer is right.
struct Outcome {
  std::vector<std::string> marks;
  std::vector<float> rgb;
};

// Runs one development from upload to read-back with its own pool and batch, so only the caches
// outside this function carry over between calls. The upload uses the fixed id 77 whatever `key`
// is; `key` goes to the sequence alone, and nullopt means a piece without a source key.
Outcome run(const gpu::ContextRef& ctx, const devtest::Photo& p, const Develop& d, std::optional<uint64_t> key) {
  const uint64_t w = p.image.width, h = p.image.height;
  gpu::TexturePool pool(ctx, w, h);
  gpu::SharedTexture src = gpu::upload_linear_cached(*ctx, 77, w, h, [&](uint64_t y, std::span<float> out) {
    for (uint64_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) out[x * 3 + c] = p.image.at(y * w + x)[c];
  });
  gpu::StageTimes times = gpu::StageTimes::start();
  times.on = true;
  gpu::KernelBatch batch(ctx, 1, 8388608);
  develop_gpu::DevelopAnalyses analyses;
  develop_gpu::SequenceInputs in{src.get(), key, nullptr, &d, p.raw.get(), 1.0f, Space::Srgb, &analyses};
  ShotInfo shot;
  // The inputs hold plain pointers to the settings, the analyses and the shot, so these locals
  // must live until the sequence has returned.
  in.shot = &shot;
  auto out = develop_gpu::pass_sequence(batch, pool, in, times);
  EXPECT_TRUE(out.ok());
  Outcome r;
  // The failure is already recorded above; the caller gets empty marks and no pixels.
  if (!out) return r;
  batch.submit();
  auto back = gpu::read_back_band(*ctx, out->or_input(*src), 0, h, 0, w, true);
  EXPECT_TRUE(back.ok());
  if (back) r.rgb = back->rgb;
  // The output goes back to the pool only after its pixels were read.
  out->release(pool);
  pool.release_all();
  for (auto& [label, ms] : times.marks) r.marks.push_back(label);
  return r;
}

// A full run ends with this same label, so tests compare the whole list: a hit has this one entry,
// a full run has others before it.
const std::vector<std::string> FINISH_ONLY = {"whites/blacks/color"};

TEST(PassSequence, FinishControlsRerunOnlyTheFinish) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::release_cached_resources();
  auto p = devtest::scene(64, 48);
  const Develop base = devtest::plain();
  Outcome first = run(ctx, p, base, 5);
  EXPECT_EQ(first.marks.front(), "lens, capture sharpening");
  EXPECT_EQ(first.marks.back(), "whites/blacks/color");
  EXPECT_TRUE(develop_gpu::pre_finish_cached());
  struct Case {
    const char* what;
    void (*set)(Develop&);
    bool finish_only;
  };
  const Case cases[] = {
      {"whites", [](Develop& d) { d.whites = 40; }, true},
      {"blacks", [](Develop& d) { d.blacks = -20; }, true},
      {"vibrance", [](Develop& d) { d.vibrance = 30; }, true},
      {"saturation", [](Develop& d) { d.saturation = -30; }, true},
      {"a colour band", [](Develop& d) { d.hsl[3][1] = 25; }, true},
      {"exposure", [](Develop& d) { d.exposure = 0.5f; }, false},
      {"look", [](Develop& d) { d.look = Look::Vivid; }, false},
      {"texture", [](Develop& d) { d.texture = 10; }, false},
      {"process", [](Develop& d) { d.process = 2; }, false},
  };
  // The previous case leaves its own settings cached under key 5, hence the base run at the start
  // of each turn.
  for (const Case& c : cases) {
    // Each case starts from the base's cache entry.
    (void)run(ctx, p, base, 5);
    Develop d = base;
    c.set(d);
    Outcome second = run(ctx, p, d, 5);
    if (c.finish_only) EXPECT_EQ(second.marks, FINISH_ONLY) << c.what;
    else EXPECT_NE(second.marks, FINISH_ONLY) << c.what;
    // The answer is the full development's.
    gpu::release_cached_resources();
    // With the caches emptied, the same settings go through all the passes. The pixels must then
    // be equal exactly, not just close, since the finish starts from a kept float image.
    Outcome full = run(ctx, p, d, 5);
    EXPECT_NE(full.marks, FINISH_ONLY);
    EXPECT_EQ(second.rgb, full.rgb) << c.what;
  }
  // Another source misses.
  (void)run(ctx, p, base, 5);
  // The settings are those just cached, so only the key, 6 instead of 5, can cause the miss.
  EXPECT_NE(run(ctx, p, base, 6).marks, FINISH_ONLY);
}

// The fringe view is left out of the settings' text, yet it paints the fringes before the finish: switched on or
// off at the same amounts, the kept image of the other state must not stand for this one.
TEST(PassSequence, FringeViewSwitchedRerunsThePasses) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto p = devtest::scene(64, 48);
  Develop off = devtest::plain();
  off.defringe.purple.amount = 60;
  off.defringe.green.amount = 40;
  Develop on = off;
  on.defringe.view = true;
  for (const auto& [from, to, what] : {std::tuple{&off, &on, "on"}, std::tuple{&on, &off, "off"}}) {
    gpu::release_cached_resources();
    // The reference is made without a key, so it cannot come from a kept image.
    const Outcome fresh = run(ctx, p, *to, std::nullopt);
    ASSERT_FALSE(fresh.rgb.empty());
    // If both states looked alike, the pixel comparison below would pass even with the wrong image
    // kept.
    EXPECT_NE(fresh.rgb, run(ctx, p, *from, std::nullopt).rgb) << "the view changes nothing on this scene";
    (void)run(ctx, p, *from, 5);
    const Outcome switched = run(ctx, p, *to, 5);
    EXPECT_NE(switched.marks, FINISH_ONLY) << "view switched " << what;
    EXPECT_EQ(switched.rgb, fresh.rgb) << "view switched " << what;
  }
  gpu::release_cached_resources();
}

TEST(PassSequence, PiecesWithoutASourceKeyLeaveTheCacheAlone) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::release_cached_resources();
  auto p = devtest::scene(32, 32);
  (void)run(ctx, p, devtest::plain(), std::nullopt);
  EXPECT_FALSE(develop_gpu::pre_finish_cached());
  (void)run(ctx, p, devtest::plain(), 9);
  EXPECT_TRUE(develop_gpu::pre_finish_cached());
  Develop whites = devtest::plain();
  whites.whites = 10;
  // Whites is a finish control and key 9 has filled the cache, so a keyed run would show only the
  // finish here. The longer list proves that the keyless run did not read the entry.
  EXPECT_NE(run(ctx, p, whites, std::nullopt).marks, FINISH_ONLY) << "never read without a key";
  gpu::release_cached_resources();
  EXPECT_FALSE(develop_gpu::pre_finish_cached());
}

TEST(PassSequence, FilmScanRunsOnlyTheLens) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::release_cached_resources();
  auto p = devtest::scene(32, 32);
  Develop d = devtest::plain();
  d.scan = true;
  d.distortion = 10;
  Outcome r = run(ctx, p, d, 3);
  // A scan has no finish stage, so there is no image before it to keep, even though key 3 is
  // given.
  EXPECT_EQ(r.marks, std::vector<std::string>{"lens"});
  EXPECT_FALSE(develop_gpu::pre_finish_cached());
}

}  // namespace

namespace {

// The cache gives a replaced image back to the pool only when no finish-only call still holds it.
TEST(PassSequence, ReplacedImageIsTakenOnlyWhenSole) {
  GPU_CONTEXT_OR_SKIP(ctx);
  auto make = [&] { return gpu::GpuTexture::create(ctx->device, 4, 4, gpu::TextureFormat::Rgba32Float); };
  develop_gpu::CountedTexture sole(make());
  EXPECT_TRUE(sole.take_if_sole().has_value());
  EXPECT_FALSE(sole);
  develop_gpu::CountedTexture kept(make());
  // Two holders now. The first take returns nothing but lets go of its reference, which leaves
  // one, so the reader's take at the end succeeds.
  develop_gpu::CountedTexture reader = kept;  // a finish-only call's clone
  EXPECT_FALSE(kept.take_if_sole().has_value());
  EXPECT_FALSE(kept) << "the cache's reference is dropped either way";
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->width, 4u);
  EXPECT_TRUE(reader.take_if_sole().has_value()) << "the last holder takes it";
}

}  // namespace
