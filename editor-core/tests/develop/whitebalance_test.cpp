#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "develop/whitebalance.h"

namespace {

std::shared_ptr<DecodedRaw> flat_photo(uint64_t w, uint64_t h, Rgb v) {
  auto r = std::make_shared<DecodedRaw>();
  r->pixels = LinearPixelsF32{RgbPlane(w * h, v)};
  r->width = w;
  r->height = h;
  return r;
}

WbJob pick_job(std::shared_ptr<DecodedRaw> raw, float x, float y) {
  WbJob j;
  j.raw = std::move(raw);
  j.layer.width = j.raw->width;
  j.layer.height = j.raw->height;
  j.layer.shot.shot_temperature = 5000.0f;
  j.layer.shot.shot_tint = 0.0f;
  j.request = {1, x, y, j.raw->width, j.raw->height};
  return j;
}

TEST(WhiteBalance, DevelopWithWhiteBalance) {
  Develop base;
  base.exposure = 0.7f;
  struct Case {
    float x, y, shot_tint, temperature, tint;
  } cases[] = {
      {0.3127f, 0.3290f, 0.0f, 6508.0f, 9.8f},
      {0.3127f, 0.3290f, 20.0f, 6508.0f, -10.2f},
      {0.15f, 0.06f, 0.0f, 15000.0f, 0.0f},
      {0.7f, 0.29f, 0.0f, 2000.0f, 0.0f},
      {0.28f, 0.45f, -100.0f, 7034.0f, 150.0f},
  };
  for (const Case& c : cases) {
    const Develop d = develop_with_white_balance(base, c.shot_tint, c.x, c.y);
    EXPECT_NEAR(d.temperature, c.temperature, c.temperature == 7034.0f ? 10.0f : 0.0f) << c.x;
    EXPECT_EQ(d.temperature, std::round(d.temperature));
    if (c.x != 0.15f && c.x != 0.7f) {
      EXPECT_NEAR(d.tint, c.tint, 0.15f) << c.x;
    }
    EXPECT_EQ(d.exposure, 0.7f);
  }
}

TEST(WhiteBalance, AutoOnTinyAndFlatPhotos) {
  ShotInfo shot;
  shot.shot_temperature = 5200.0f;
  shot.shot_tint = 4.0f;
  const WbOutcome tiny = auto_white(*flat_photo(7, 100, {0.3f, 0.3f, 0.3f}), shot);
  EXPECT_EQ(tiny.failed, 1);
  EXPECT_EQ(tiny.reason, 255);
  // A grey card filling the frame has no edges: the shot's own white comes back, and applied it gives the
  // shot's temperature within the scan's half-mired step and a tint near the shot's.
  const WbOutcome card = auto_white(*flat_photo(300, 200, {0.3f, 0.3f, 0.3f}), shot);
  ASSERT_EQ(card.failed, 0);
  const Develop d = develop_with_white_balance(Develop{}, shot.shot_tint, card.x, card.y);
  EXPECT_NEAR(1e6f / d.temperature, 1e6f / 5200.0f, 0.5f);
  EXPECT_NEAR(d.tint, 0.0f, 0.2f);
}

TEST(WhiteBalance, AutoFindsTheLightOfGreyEdges) {
  // Grey checks lit by a warm light (linear ProPhoto, no camera description): the grey is (1.25, 1, 0.7) x level.
  const uint64_t w = 400, h = 300;
  auto raw = std::make_shared<DecodedRaw>();
  std::vector<Rgb> px(w * h);
  const Rgb light = {1.25f, 1.0f, 0.7f};
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const float level = 0.05f + 0.03f * static_cast<float>(((x * 7) ^ (y * 13)) % 17);
      px[y * w + x] = {light[0] * level, light[1] * level, light[2] * level};
    }
  raw->pixels = LinearPixelsF32{RgbPlane(px.begin(), px.end())};
  raw->width = w;
  raw->height = h;
  ShotInfo shot;
  shot.shot_temperature = 6000.0f;
  const WbOutcome a = auto_white(*raw, shot);
  ASSERT_EQ(a.failed, 0);
  const auto want = white_xy_of_color(nullptr, 6000.0f, 0.0f, light);
  ASSERT_TRUE(want);
  EXPECT_NEAR(a.x, want->x, 0.002);
  EXPECT_NEAR(a.y, want->y, 0.002);
  EXPECT_GT(a.x, xy_from_temperature_tint(6000.0f, 0.0f).x + 0.02f);  // warmer than the shot's white
}

TEST(WhiteBalance, PickAnswersAndReasons) {
  // A neutral colour of the photo gives back the shot's white.
  const WbOutcome grey = pick_white(pick_job(flat_photo(100, 100, {0.3f, 0.3f, 0.3f}), 50, 50));
  ASSERT_EQ(grey.failed, 0);
  const Chromaticity shot = xy_from_temperature_tint(5000.0f, 0.0f);
  EXPECT_NEAR(grey.x, shot.x, 1e-4);
  EXPECT_NEAR(grey.y, shot.y, 1e-4);
  EXPECT_EQ(pick_white(pick_job(flat_photo(100, 100, {0.0019f, 0.0015f, 0.001f}), 50, 50)).reason, 2);
  EXPECT_EQ(pick_white(pick_job(flat_photo(100, 100, {0.99f, 0.3f, 0.3f}), 50, 50)).reason, 1);
  EXPECT_EQ(pick_white(pick_job(flat_photo(100, 100, {0.3f, 0.3f, 0.3f}), 150, 50)).reason, 0);
  EXPECT_EQ(pick_white(pick_job(flat_photo(0, 0, {0.3f, 0.3f, 0.3f}), 0, 0)).reason, 0);
  // A window of 4 x 5 pixels at the left edge: equal clipped and usable counts pass, one more clipped fails.
  auto half = flat_photo(100, 100, {0.3f, 0.3f, 0.3f});
  auto& px = std::get<LinearPixelsF32>(half->pixels).pixels;
  for (uint64_t y = 48; y <= 52; ++y) px[y * 100] = px[y * 100 + 1] = {1, 1, 1};
  EXPECT_EQ(pick_white(pick_job(half, 1.5f, 50.5f)).failed, 0);
  px[48 * 100 + 2] = {1, 1, 1};
  EXPECT_EQ(pick_white(pick_job(half, 1.5f, 50.5f)).reason, 1);
}

TEST(WhiteBalance, FailedLensMapIsOutsideAndLogged) {
  WbJob j = pick_job(flat_photo(100, 100, {0.3f, 0.3f, 0.3f}), 50, 50);
  j.layer.develop.distortion = 20.0f;
  j.lens = [](const std::vector<Rgb>&, uint64_t, uint64_t, const RawLayer&, const DecodedRaw&)
      -> Result<std::vector<Rgb>, gpu::GpuDevelopError> { return fail(gpu::GpuDevelopError::TooLarge); };
  WbOutcome sent;
  int woken = 0;
  j.send = [&](WbOutcome o) { sent = o; };
  j.wake = [&] { ++woken; };
  white_balance_job_body(std::make_unique<WbJob>(std::move(j)));
  EXPECT_EQ(sent.failed, 1);
  EXPECT_EQ(sent.reason, 0);
  EXPECT_EQ(woken, 1);
}

TEST(PickMap, PointsThroughLensAndEdits) {
  auto raw = flat_photo(2000, 1000, {0.3f, 0.3f, 0.3f});
  RawLayer layer;
  layer.width = 2000;
  layer.height = 1000;
  auto at = [&](float x, float y, uint64_t lw, uint64_t lh) {
    return pick_point_to_source(layer, *raw, x, y, lw, lh, nullptr);
  };
  // No lens correction and no edits: the grid is used as it is.
  PickSource p = at(500.0f, 250.0f, 2000, 1000);
  ASSERT_FALSE(p.outside);
  EXPECT_NEAR(p.x, 500.0, 1.0);
  EXPECT_NEAR(p.y, 250.0, 1.0);
  // Edges: the right edge is inside (coverage 0.5), the far corner is not.
  EXPECT_FALSE(at(2000.0f, 500.0f, 2000, 1000).outside);
  EXPECT_TRUE(at(2000.0f, 1000.0f, 2000, 1000).outside);
  EXPECT_TRUE(at(-1.0f, 500.0f, 2000, 1000).outside);
  // A clockwise turn: near the turned layer's top-right corner lies the photo's top-left.
  layer.geometry = {GeomOp::rotate(true)};
  p = at(995.0f, 5.0f, 1000, 2000);
  ASSERT_FALSE(p.outside);
  EXPECT_LT(p.x, 12.0);
  EXPECT_LT(p.y, 12.0);
  // Half the size: the same photo position as before the edit.
  layer.geometry = {GeomOp::scale(1000, 500)};
  p = at(250.0f, 125.0f, 1000, 500);
  ASSERT_FALSE(p.outside);
  EXPECT_NEAR(p.x, 500.0, 3.0);
  EXPECT_NEAR(p.y, 250.0, 3.0);
  // Oversized edits are skipped; a shift that moves everything away leaves nothing to pick.
  layer.geometry = {GeomOp::scale(40000, 500)};
  EXPECT_NEAR(at(500.0f, 250.0f, 2000, 1000).x, 500.0, 1.0);
  layer.geometry = {GeomOp::shift(5000, 0)};
  EXPECT_TRUE(at(500.0f, 250.0f, 2000, 1000).outside);
  // A crop starting past the width keeps the last column.
  CoordMap m = from_fn(4, 2, RgbaF32{}, [](uint64_t x, uint64_t y) { return RgbaF32{static_cast<float>(y * 4 + x), 1, 0, 1}; });
  apply_edits_to_map(m, {GeomOp::crop_rect(10, 0, 12, 2)}, 1.0);
  EXPECT_EQ(m.width, 1u);
  EXPECT_EQ(m.pixel_at(0, 0).r, 3.0f);
  // A turned crop four times larger than the map is skipped.
  GeomOp big;
  big.kind = GeomOp::Kind::CropTo;
  big.crop_to = {2, 1, 40, 40, 0.3f};
  apply_edits_to_map(m, {big}, 1.0);
  EXPECT_EQ(m.width, 1u);
}

}  // namespace
