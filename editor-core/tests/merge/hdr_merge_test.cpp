// The exposure merge: its checks, the reference and darkest photo, the gains from pixels with the metadata as a
// guide, the weights near clipping, coverage of shifted photos, the known scene, the thread count, progress and
// stop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "hdr_scene.h"
#include "merge/hdr_merge.h"

using merge::HdrFrame;
using merge::MergeError;

namespace {

HdrFrame flat(uint64_t w, uint64_t h, Rgb v, float exposure = 0) {
  return HdrFrame{std::vector<Rgb>(w * h, v), w, h, exposure};
}

// A reference of varied values in [0.05, 0.3) and a frame `ratio` times brighter (or `override` everywhere).
std::vector<HdrFrame> pair_with_ratio(float ratio) {
  HdrFrame ref = flat(40, 40, {0, 0, 0});
  for (size_t i = 0; i < ref.pixels.size(); ++i) {
    const float v = 0.05f + 0.25f * float((i * 37) % 101) / 101.0f;
    ref.pixels[i] = {v, v * 0.9f, v * 1.1f};
  }
  HdrFrame other = ref;
  for (Rgb& p : other.pixels) p = {p[0] * ratio, p[1] * ratio, p[2] * ratio};
  return {ref, other};
}

}  // namespace

TEST(HdrMerge, RefusesTooFewPhotosAndDifferentSizes) {
  auto progress = merge::MergeProgress::create();
  EXPECT_EQ(merge::merge_exposures(std::vector<HdrFrame>{flat(4, 4, {0.5f, 0.5f, 0.5f})}, false, merge::GhostLevel::Off,
                                   *progress, 0, 1).error().kind,
            MergeError::Kind::TooFew);
  const std::vector<HdrFrame> turned = {flat(6, 4, {0.5f, 0.5f, 0.5f}), flat(4, 6, {0.5f, 0.5f, 0.5f})};
  EXPECT_EQ(merge::merge_exposures(turned, false, merge::GhostLevel::Off, *progress, 0, 1).error().kind, MergeError::Kind::Sizes);
  std::vector<HdrFrame> short_list = {flat(4, 4, {0.5f, 0.5f, 0.5f}), flat(4, 4, {0.5f, 0.5f, 0.5f})};
  short_list[1].pixels.pop_back();
  EXPECT_EQ(merge::merge_exposures(short_list, false, merge::GhostLevel::Off, *progress, 0, 1).error().kind, MergeError::Kind::Sizes);
  EXPECT_EQ(progress->progress.load(), job::NO_PROGRESS);  // refused before any work
}

TEST(HdrMerge, ReferenceIsTheMiddleExposureTheBrighterOfTwo) {
  struct Case {
    std::vector<float> exposures;
    uint64_t reference;
  } cases[] = {{{1, 2}, 1}, {{2, 1}, 0}, {{1, 1, 1, 1}, 2}, {{4, 1, 2}, 2}, {{0.5f, 8, 2, 1}, 2}};
  for (const Case& c : cases) EXPECT_EQ(merge::reference_frame(c.exposures), c.reference);
}

TEST(HdrMerge, ExposureFallsBackToTheMedianGreen) {
  HdrFrame green = flat(10, 10, {0.9f, 0.25f, 0.1f});
  green.pixels[0] = {0, 0.01f, 0};  // one dark sample does not move the median
  const std::vector<HdrFrame> frames = {flat(3, 3, {0.1f, 0.1f, 0.1f}, 3.0f), green, HdrFrame{}};
  EXPECT_EQ(merge::frame_exposures(frames), (std::vector<float>{3.0f, 0.25f, 0.0f}));
}

TEST(HdrMerge, GainComesFromPixelsWithinTheMetadataBand) {
  struct Case {
    float pixels;       // the frame's true ratio to the reference
    float meta_frame;   // exposures of frame and reference (0: none)
    float meta_ref;
    float gain;
  } cases[] = {
      {2.3f, 2, 1, 2.3f},    // inside [1, 4): the pixels win
      {4.5f, 2, 1, 2.0f},    // outside: the metadata ratio
      {0.9f, 2, 1, 2.0f},    // below a / 2
      {4.5f, 0, 1, 4.5f},    // no metadata for one photo: prior 1 takes any measured value
      {2.5f, 0, 0, 2.5f},
  };
  for (const Case& c : cases) {
    const auto frames = pair_with_ratio(c.pixels);
    const std::vector<float> e = {c.meta_ref, c.meta_frame};
    const std::vector<merge::Offset> zero(2);
    const auto r = merge::measure_gains(frames, 0, zero, e);
    EXPECT_FLOAT_EQ(r[0], 1.0f);
    EXPECT_NEAR(r[1], c.gain, 1e-4f) << c.pixels << " meta " << c.meta_frame;
  }
  // A nearly black frame gives too few usable samples: the metadata ratio, or 1 without metadata.
  auto dark = pair_with_ratio(1);
  dark[1] = flat(40, 40, {0.01f, 0.01f, 0.01f});
  const std::vector<merge::Offset> zero(2);
  EXPECT_FLOAT_EQ(merge::measure_gains(dark, 0, zero, std::vector<float>{1, 0.25f})[1], 0.25f);
  EXPECT_FLOAT_EQ(merge::measure_gains(dark, 0, zero, std::vector<float>{0, 0})[1], 1.0f);
}

TEST(HdrMerge, GainsAreNormalisedToTheirGeometricMiddle) {
  const std::vector<float> raw = {4, 1, 0.25f};
  const auto g = merge::normalise_gains(raw);
  EXPECT_EQ(g, (std::vector<float>{4, 1, 0.25f}));
  EXPECT_EQ(merge::darkest_frame(g), 2u);
  EXPECT_EQ(merge::normalise_gains(std::vector<float>{1, 4}), (std::vector<float>{0.5f, 2}));
  EXPECT_EQ(merge::normalise_gains(std::vector<float>{1, NAN, 16})[2], 4.0f);  // a NaN is ignored
  EXPECT_EQ(merge::darkest_frame(std::vector<float>{0.5f, 2, 0.5f}), 0u);       // the first of equals
}

TEST(HdrMerge, WeightsFallAwayNearClippingAndClippedPixelsTakeTheDarkest) {
  // Gains 0.5 (darkest) and 2. One pixel each: (dark sample, bright sample) -> expected output.
  const std::vector<float> g = {0.5f, 2.0f};
  auto merged = [&](float dark, float bright) {
    const std::vector<HdrFrame> frames = {flat(1, 1, {dark, dark, dark}), flat(1, 1, {bright, bright, bright})};
    return merge::weighted_merge(frames, std::vector<merge::Offset>(2), g, std::vector<merge::GhostMask>(2), 0)[0][0];
  };
  // At 0.8 the bright sample keeps full weight g^2 = 4 against the dark one's 0.25.
  EXPECT_FLOAT_EQ(merged(0.1f, 0.8f), (0.25f * 0.1f / 0.5f + 4.0f * 0.8f / 2.0f) / 4.25f);
  // From 0.97 on it has none.
  EXPECT_FLOAT_EQ(merged(0.1f, 0.97f), 0.2f);
  // Halfway (M = 0.885) the smoothstep gives 0.5.
  EXPECT_FLOAT_EQ(merged(0.1f, 0.885f), (0.25f * 0.2f + 2.0f * 0.885f / 2.0f) / 2.25f);
  // Clipped in both: the darkest photo's sample over its gain, beyond the clip when the sample exceeds 1.
  EXPECT_FLOAT_EQ(merged(1.0f, 1.0f), 2.0f);
  EXPECT_FLOAT_EQ(merged(1.2f, 1.0f), 2.4f);
}

TEST(HdrMerge, ShiftedPhotoCoversOnlyItsPart) {
  // The darkest photo is shifted by (5, 0) and the other is clipped everywhere: the last 5 columns take the clip.
  const std::vector<HdrFrame> frames = {flat(8, 1, {0.3f, 0.3f, 0.3f}), flat(8, 1, {1, 1, 1})};
  const std::vector<merge::Offset> offsets = {{5, 0}, {0, 0}};
  const auto out = merge::weighted_merge(frames, offsets, std::vector<float>{0.25f, 4}, std::vector<merge::GhostMask>(2), 0);
  for (int x = 0; x < 8; ++x) EXPECT_FLOAT_EQ(out[x][1], x < 3 ? 1.2f : 4.0f) << x;
  // A ghost mask of 1 removes a photo where it is set.
  const std::vector<HdrFrame> two = {flat(2, 1, {0.1f, 0.1f, 0.1f}), flat(2, 1, {0.4f, 0.4f, 0.4f})};
  const std::vector<merge::GhostMask> masks = {std::nullopt, std::vector<float>{1.0f, 0.0f}};
  const auto m = merge::weighted_merge(two, std::vector<merge::Offset>(2), std::vector<float>{0.5f, 2}, masks, 0);
  EXPECT_FLOAT_EQ(m[0][0], 0.2f);
  EXPECT_FLOAT_EQ(m[1][0], (0.25f * 0.2f + 4.0f * 0.2f) / 4.25f);
}

namespace {

const std::vector<hdr_scene::Shot> FIVE_STOPS_APART = {{1.0f / 16}, {1.0f / 256}, {1.0f}, {1.0f / 4}, {1.0f / 64}};

// Largest error in stops of merged / radiance, after the one common scale, over pixels every bracket spans
// (radiance 2^-7..2^7); and the output of the sun.
struct SceneError {
  double stops = 0;
  float sun = 0;
};
SceneError scene_error(const hdr_scene::Scene& s, const merge::HdrMerged& m, int64_t margin) {
  double scale = std::log2(m.pixels[(s.height / 4) * s.width + s.width / 2][1] / s.at(s.width / 2, s.height / 4));
  SceneError e;
  for (int64_t y = margin; y < int64_t(s.height) - margin; ++y)
    for (int64_t x = margin; x < int64_t(s.width) - margin; ++x) {
      const float l = s.at(x, y);
      if (l < std::exp2(-7.0f) || l > std::exp2(7.5f)) continue;
      for (int c = 0; c < 3; ++c)
        e.stops = std::max(e.stops, std::abs(std::log2(m.pixels[y * s.width + x][c] / l) - scale));
    }
  e.sun = m.pixels[1][0];
  return e;
}

}  // namespace

TEST(HdrMerge, KnownSceneIsRecoveredOverTheBracketsRange) {
  const auto scene = hdr_scene::make_scene(320, 96);
  for (bool metadata : {true, false}) {
    auto shots = FIVE_STOPS_APART;
    for (auto& s : shots) s.metadata = metadata;
    const auto frames = hdr_scene::bracket(scene, shots);
    auto progress = merge::MergeProgress::create();
    auto m = merge::merge_exposures(frames, false, merge::GhostLevel::Off, *progress, 0.4f, 0.8f);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->reference, 0u);  // 1/16, the middle of 1/256 .. 1
    EXPECT_NEAR(m->gains[2], 16.0f, 0.01f);
    EXPECT_NEAR(m->gains[1], 1.0f / 16, 0.0001f);
    EXPECT_NEAR(m->clip, 16.0f, 0.01f);
    const SceneError e = scene_error(scene, *m, 0);
    EXPECT_LT(e.stops, 0.02) << "metadata " << metadata;
    EXPECT_FLOAT_EQ(e.sun, m->clip);  // clipped in every photo: the darkest's full scale
    EXPECT_EQ(progress->progress.load(), 780u);
  }
}

TEST(HdrMerge, OnePoolThreadAndManyGiveTheSamePixels) {
  const auto scene = hdr_scene::make_scene(256, 64);
  auto shots = FIVE_STOPS_APART;
  shots[1].dx = 3;
  shots[2] = {1.0f, -2, 1, true, 100, 20, 12, 0.5f};  // shifted, with a moving object
  const auto frames = hdr_scene::bracket(scene, shots);
  std::vector<Rgb> one, many;
  for (unsigned threads : {1u, 4u}) {
    job::run_on_named_pool("operation-", threads, [&] {
      auto progress = merge::MergeProgress::create();
      (threads == 1 ? one : many) = merge::merge_exposures(frames, true, merge::GhostLevel::Medium, *progress, 0, 1)->pixels;
    });
  }
  ASSERT_EQ(one.size(), many.size());
  EXPECT_EQ(std::memcmp(one.data(), many.data(), one.size() * sizeof(Rgb)), 0);
}

TEST(HdrMerge, StopEndsCancelledAndLeavesProgressWhereItWas) {
  const auto frames = hdr_scene::bracket(hdr_scene::make_scene(64, 16), {{1}, {0.25f}});
  auto progress = merge::MergeProgress::create();
  progress->cancel();
  auto m = merge::merge_exposures(frames, false, merge::GhostLevel::Off, *progress, 0.4f, 0.8f);
  ASSERT_FALSE(m);
  EXPECT_EQ(m.error().kind, MergeError::Kind::Cancelled);
  EXPECT_EQ(progress->progress.load(), 420u);  // 0.05 of the span, written before the first check
}

TEST(HdrMerge, ShiftedBracketsWithAlignmentMatchTheSceneAsWell) {
  const auto scene = hdr_scene::make_scene(320, 256);  // four levels: shifts up to 15 pixels
  auto shots = FIVE_STOPS_APART;
  const merge::Offset shifts[5] = {{0, 0}, {3, -2}, {-9, 1}, {2, 12}, {-1, -3}};
  for (int i = 0; i < 5; ++i) {
    shots[i].dx = shifts[i].dx;
    shots[i].dy = shifts[i].dy;
  }
  const auto frames = hdr_scene::bracket(scene, shots);
  auto progress = merge::MergeProgress::create();
  auto m = merge::merge_exposures(frames, true, merge::GhostLevel::Off, *progress, 0, 1);
  ASSERT_TRUE(m);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(m->offsets[i], shifts[i]) << i;
  EXPECT_LT(scene_error(scene, *m, 6).stops, 0.02);
  // Without alignment the same photos blur the texture: the error is far larger.
  auto unaligned = merge::merge_exposures(frames, false, merge::GhostLevel::Off, *progress, 0, 1);
  EXPECT_GT(scene_error(scene, *unaligned, 6).stops, 0.2);
}

TEST(HdrMerge, MovingObjectComesFromOnePhotoWithGhostRemoval) {
  // A bright square (2^-1) stands on the dark patch (2^-4) in the 1/4 photo only; the brightest is the base there.
  const auto scene = hdr_scene::make_scene(320, 96);
  auto shots = FIVE_STOPS_APART;
  shots[3] = {1.0f / 4, 0, 0, true, 85, 50, 8, 0.5f};
  const auto frames = hdr_scene::bracket(scene, shots);
  auto progress = merge::MergeProgress::create();
  // Largest see-through share of the object over its square (0: the scene alone, 1: the object alone).
  auto object_share = [&](const merge::HdrMerged& m) {
    const double scale = m.pixels[(scene.height / 4) * scene.width + scene.width / 2][1] /
                         scene.at(scene.width / 2, scene.height / 4);
    double worst = 0;
    for (int64_t y = 50; y < 58; ++y)
      for (int64_t x = 85; x < 93; ++x) {
        const double l = scene.at(x, y) * scale, o = 0.5 * scale;
        worst = std::max(worst, (m.pixels[y * scene.width + x][1] - l) / (o - l));
      }
    return worst;
  };
  auto off = merge::merge_exposures(frames, false, merge::GhostLevel::Off, *progress, 0, 1);
  auto medium = merge::merge_exposures(frames, false, merge::GhostLevel::Medium, *progress, 0, 1);
  ASSERT_TRUE(off && medium);
  EXPECT_GT(object_share(*off), 0.03);  // see-through: its photo weighs 1/16 of the brightest
  EXPECT_LT(object_share(*medium), 0.001);
}
