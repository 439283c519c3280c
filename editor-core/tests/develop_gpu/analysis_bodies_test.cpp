// The bodies of the analyses of a raw photo on the GPU: the haze plane, the previews of the black-and-white
// kinds and a mask's coverage, with their sizes and what they answer when there is nothing to show.
#include <gtest/gtest.h>

#include <cmath>

#include "develop_fixtures.h"
#include "develop_gpu/analysis_bodies.h"
#include "develop_gpu/haze_step.h"
#include "gpu/done.h"
#include "gpu/gpu_test_util.h"

namespace {

std::shared_ptr<const DecodedRaw> shared_scene(uint64_t w, uint64_t h) {
  devtest::Photo p = devtest::scene(w, h);
  return std::shared_ptr<const DecodedRaw>(std::move(p.raw));
}

// A photo of strong colours in bands, so that black-and-white kinds with different filters differ.
std::shared_ptr<const DecodedRaw> colour_bands(uint64_t w, uint64_t h) {
  devtest::Photo p = devtest::photo(w, h, [w](uint64_t x, uint64_t) {
    const Rgb bands[4] = {{0.6f, 0.05f, 0.05f}, {0.05f, 0.5f, 0.05f}, {0.05f, 0.05f, 0.6f}, {0.5f, 0.5f, 0.1f}};
    return bands[x * 4 / w];
  });
  return std::shared_ptr<const DecodedRaw>(std::move(p.raw));
}

rawmask::Mask dot_mask(bool automatic) {
  rawmask::Mask m;
  rawmask::Part part;
  part.shape.tag = 2;
  rawmask::Stroke s;
  s.points = {{0.5f, 0.333f}};
  s.r = 0.1f;
  s.flow = 1;
  s.density = 1;
  s.automatic = automatic;
  part.shape.brush.strokes = std::make_shared<const std::vector<rawmask::Stroke>>(std::vector<rawmask::Stroke>{s});
  m.parts = {part};
  m.on = false;  // the job computes it whatever its own switch and controls say
  m.amount = 0.2f;
  return m;
}

}  // namespace

TEST(AnalysisBodies, PreviewSizeAndBytes) {
  const struct {
    uint64_t w, h, pw, ph;
  } sizes[] = {{6000, 4000, 192, 128}, {100, 50, 100, 50}, {50, 3000, 3, 192}, {192, 1, 192, 1}, {193, 1, 192, 1}};
  for (const auto& c : sizes) {
    const auto s = develop_gpu::bw_preview_size(c.w, c.h);
    EXPECT_EQ(s.width, c.pw) << c.w << "x" << c.h;
    EXPECT_EQ(s.height, c.ph) << c.w << "x" << c.h;
  }
  const Rgba16 px[4] = {{65535, 32767, 32768, 0}, {0, 1, 128, 65535}, {129, 257, 385, 65534}, {65535, 65535, 65535, 65535}};
  const RasterRgba16 r = from_fn<Rgba16>(4, 1, Rgba16{}, [&](uint64_t x, uint64_t) { return px[x]; });
  const std::vector<uint8_t> want = {255, 127, 128, 0, 0, 0, 0, 255, 1, 1, 1, 255, 255, 255, 255, 255};
  EXPECT_EQ(develop_gpu::raster_to_rgba8(r), want);
}

// The haze plane comes even for a photo that is not dehazed, at the haze frame's size; a contrast change makes
// a job whose model comes from the cache, so its plane is the same.
TEST(AnalysisBodies, HazePlaneOfAPhotoNotDehazed) {
  GPU_CONTEXT_OR_SKIP(ctx);
  gpu::release_cached_resources();
  HazeJobInput in{shared_scene(96, 64), ShotInfo{}, devtest::plain(), 77};
  auto view = develop_gpu::haze_job_body(in);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->key, 77u);
  EXPECT_EQ(std::make_pair(view->width, view->height), develop_gpu::haze_frame_size(96, 64));
  ASSERT_EQ(view->plane.size(), view->width * view->height);
  for (float v : view->plane) ASSERT_TRUE(std::isfinite(v));
  in.develop.contrast = 40;
  auto again = develop_gpu::haze_job_body(in);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->plane, view->plane);
  in.develop.scan = true;  // a film scan has no haze model: the job answers nothing
  EXPECT_EQ(develop_gpu::haze_job_body(in), nullptr);
}

TEST(AnalysisBodies, MaskCoverageAtFullStrength) {
  GPU_CONTEXT_OR_SKIP(ctx);
  Develop d = devtest::plain();
  d.masks.list = std::make_shared<const std::vector<rawmask::Mask>>(std::vector<rawmask::Mask>{dot_mask(false)});
  MaskJobInput in{shared_scene(96, 64), ShotInfo{}, d, 0, 5};
  auto c = develop_gpu::mask_job_body(in);
  ASSERT_NE(c, nullptr);
  ASSERT_FALSE(c->error);
  EXPECT_EQ(c->key, 5u);
  ASSERT_EQ(c->width, 96u);
  ASSERT_EQ(c->height, 64u);
  ASSERT_EQ(c->plane.size(), 96u * 64u);
  EXPECT_GT(c->plane[32 * 96 + 48], 0.9f) << "under the dot, at full amount though the mask is off at 0.2";
  EXPECT_LT(c->plane[60 * 96 + 5], 0.01f) << "far from it";

  // A mask deleted while its job waited: a plane of nothing, not a failure.
  in.index = 1;
  auto gone = develop_gpu::mask_job_body(in);
  ASSERT_FALSE(gone->error);
  EXPECT_EQ(gone->plane, std::vector<float>(96u * 64u, 0.0f));

  // An auto-masked stroke follows the light it was painted on: the point itself stays covered.
  Develop followed = d;
  followed.masks.list = std::make_shared<const std::vector<rawmask::Mask>>(std::vector<rawmask::Mask>{dot_mask(true)});
  auto light = develop_gpu::mask_job_body(MaskJobInput{in.decoded, ShotInfo{}, followed, 0, 7});
  ASSERT_FALSE(light->error);
  EXPECT_GT(light->plane[32 * 96 + 48], 0.5f);

  // A film scan draws an auto-masked stroke as a plain one: no references, no light frame.
  Develop scan = d;
  scan.scan = true;
  scan.masks.list = std::make_shared<const std::vector<rawmask::Mask>>(std::vector<rawmask::Mask>{dot_mask(true)});
  auto plain = develop_gpu::mask_job_body(MaskJobInput{in.decoded, ShotInfo{}, scan, 0, 6});
  ASSERT_FALSE(plain->error);
  EXPECT_EQ(plain->plane, c->plane);
}

// Eleven grey previews at the layer's size (never enlarged); filters tell the kinds apart on coloured bands; a
// Monochrome look is previewed as Standard.
TEST(AnalysisBodies, BlackAndWhiteKindPreviews) {
  GPU_CONTEXT_OR_SKIP(ctx);
  RawLayer raw;
  raw.develop = devtest::plain();
  raw.width = 64;
  raw.height = 32;
  BwTypesJobInput in{colour_bands(64, 32), raw, 64, 32, 9};
  auto got = develop_gpu::bw_types_job_body(in);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->key, 9u);
  EXPECT_EQ(got->width, 64u);
  EXPECT_EQ(got->height, 32u);
  for (size_t k = 0; k < BW_KINDS; ++k) {
    const auto& p = got->previews[k];
    ASSERT_EQ(p.size(), 64u * 32u * 4u) << k;
    for (size_t i = 0; i < p.size(); i += 4) {
      ASSERT_NEAR(p[i], p[i + 1], 2) << "kind " << k << " is grey";
      ASSERT_NEAR(p[i + 1], p[i + 2], 2) << "kind " << k << " is grey";
    }
  }
  const auto at = [&](BwKind k, uint64_t x) { return int(got->previews[size_t(k)][(16 * 64 + x) * 4]); };
  // The red band lighter than the blue band behind a red filter; the other way round on ortho film.
  EXPECT_GT(at(BwKind::Sky, 8), at(BwKind::Sky, 40));
  EXPECT_LT(at(BwKind::Ortho, 8), at(BwKind::Ortho, 40));

  in.raw.develop.look = Look::Monochrome;
  auto mono = develop_gpu::bw_types_job_body(in);
  ASSERT_NE(mono, nullptr);
  EXPECT_EQ(mono->previews, got->previews);

  in.width = in.height = 0;
  EXPECT_EQ(develop_gpu::bw_types_job_body(in), nullptr);
}
