#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "develop/pick_map.h"
#include "raster/job.h"

namespace {

// A map whose pixel (x, y) holds (x, 1, y, 1), so that every pixel names where it came from.
CoordMap identity_map(uint64_t w, uint64_t h) {
  return from_fn(w, h, RgbaF32{}, [](uint64_t x, uint64_t y) {
    return RgbaF32{static_cast<float>(x), 1.0f, static_cast<float>(y), 1.0f};
  });
}

struct Case {
  const char* name;
  GeomOp edit;
  uint64_t w, h;
  // The old pixel behind new pixel (x, y), or none where the edit leaves it transparent.
  std::function<std::optional<std::pair<int64_t, int64_t>>(int64_t, int64_t)> from;
};

TEST(PickMap, EditsMovePixelsAcrossTiles) {
  // 600 x 300 spans three tiles across and two down, so every copy crosses tile edges.
  const int64_t W = 600, H = 300;
  using P = std::optional<std::pair<int64_t, int64_t>>;
  auto inside = [&](int64_t x, int64_t y) -> P {
    if (x < 0 || y < 0 || x >= W || y >= H) return std::nullopt;
    return std::pair{x, y};
  };
  const Case cases[] = {
      {"turn clockwise", GeomOp::rotate(true), 300, 600, [&](int64_t x, int64_t y) { return inside(y, H - 1 - x); }},
      {"turn back", GeomOp::rotate(false), 300, 600, [&](int64_t x, int64_t y) { return inside(W - 1 - y, x); }},
      {"mirror", GeomOp::flip(true), 600, 300, [&](int64_t x, int64_t y) { return inside(W - 1 - x, y); }},
      {"upside down", GeomOp::flip(false), 600, 300, [&](int64_t x, int64_t y) { return inside(x, H - 1 - y); }},
      {"crop", GeomOp::crop_rect(250, 10, 520, 290), 270, 280, [&](int64_t x, int64_t y) { return inside(x + 250, y + 10); }},
      {"crop past the edge", GeomOp::crop_rect(590, 299, 900, 900), 10, 1, [&](int64_t x, int64_t y) { return inside(x + 590, y + 299); }},
      {"shift left and down", GeomOp::shift(-300, 40), 600, 300, [&](int64_t x, int64_t y) { return inside(x + 300, y - 40); }},
      {"shift right and up", GeomOp::shift(257, -3), 600, 300, [&](int64_t x, int64_t y) { return inside(x - 257, y + 3); }},
      {"shift away", GeomOp::shift(0, 301), 600, 300, [&](int64_t x, int64_t y) { return inside(x, y - 301); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoordMap m = identity_map(W, H);
    apply_edits_to_map(m, {c.edit}, 1.0);
    ASSERT_EQ(m.width, c.w);
    ASSERT_EQ(m.height, c.h);
    int wrong = 0;
    for (uint64_t y = 0; y < m.height; ++y)
      for (uint64_t x = 0; x < m.width; ++x) {
        const RgbaF32 v = m.pixel_at(x, y);
        const auto want = c.from(static_cast<int64_t>(x), static_cast<int64_t>(y));
        const RgbaF32 expect = want ? RgbaF32{static_cast<float>(want->first), 1, static_cast<float>(want->second), 1} : RgbaF32{};
        if (!(v == expect) && wrong++ < 3) ADD_FAILURE() << "pixel " << x << "," << y << " holds " << v.r << "," << v.b << "," << v.a;
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(PickMap, StoppedJobLeavesTheMapTransparent) {
  auto raw = std::make_shared<DecodedRaw>();
  raw->width = 2000;
  raw->height = 1000;
  RawLayer layer;
  layer.width = 2000;
  layer.height = 1000;
  layer.develop.distortion = 10.0f;
  // Stopped before the pick: no tile of the map is built and the point lands on nothing.
  auto stopped = Job::create();
  stopped->cancel();
  const LensCorrect pass_through = [](const std::vector<Rgb>& g, uint64_t, uint64_t, const RawLayer&, const DecodedRaw&)
      -> Result<std::vector<Rgb>, gpu::GpuDevelopError> { return g; };
  EXPECT_TRUE(job::run(stopped, false, [&] { return pick_point_to_source(layer, *raw, 500, 250, 2000, 1000, pass_through); }).outside);
  // Stopped while the lens pass runs: the tiles after it are skipped.
  auto running = Job::create();
  const LensCorrect stop_during = [&](const std::vector<Rgb>& g, uint64_t, uint64_t, const RawLayer&, const DecodedRaw&)
      -> Result<std::vector<Rgb>, gpu::GpuDevelopError> {
    running->cancel();
    return g;
  };
  EXPECT_TRUE(job::run(running, false, [&] { return pick_point_to_source(layer, *raw, 500, 250, 2000, 1000, stop_during); }).outside);
  // The same pick without a stop finds its point.
  auto fresh = Job::create();
  const PickSource p = job::run(fresh, false, [&] { return pick_point_to_source(layer, *raw, 500, 250, 2000, 1000, pass_through); });
  ASSERT_FALSE(p.outside);
  EXPECT_NEAR(p.x, 500.0, 1.0);
  EXPECT_NEAR(p.y, 250.0, 1.0);
}

TEST(PickMap, StopInTheMiddleLeavesNoTileHalfWritten) {
  // A 1024 x 1024 map through a turn, a rotated crop, a perspective warp and a resize, stopped from another
  // thread at several moments: every tile of the result is either the unstopped result's or wholly transparent.
  GeomOp turned;
  turned.kind = GeomOp::Kind::CropTo;
  turned.crop_to = {512, 512, 900, 900, 0.2f};
  GeomOp warp;
  warp.kind = GeomOp::Kind::Warp;
  warp.warp = {1.1, 0.05, -20, 0.02, 0.95, 10, 0.0001, 0.00005, 1};
  const std::vector<GeomOp> edits = {GeomOp::rotate(true), turned, warp, GeomOp::scale(700, 650)};
  CoordMap whole = identity_map(1024, 1024);
  apply_edits_to_map(whole, edits, 1.0);
  for (int delay_us : {0, 200, 1000, 3000, 10000}) {
    SCOPED_TRACE(delay_us);
    auto job = Job::create();
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(delay_us));
      job->cancel();
    });
    CoordMap m = job::run(job, false, [&] {
      CoordMap local = identity_map(1024, 1024);
      apply_edits_to_map(local, edits, 1.0);
      return local;
    });
    stopper.join();
    ASSERT_EQ(m.width, whole.width);
    ASSERT_EQ(m.height, whole.height);
    for (size_t t = 0; t < m.tiles.size(); ++t) {
      bool same = true, clear = true;
      for (size_t i = 0; i < TILE_SAMPLES; ++i) {
        same = same && m.tiles[t][i] == whole.tiles[t][i];
        clear = clear && m.tiles[t][i] == RgbaF32{};
      }
      EXPECT_TRUE(same || clear) << "tile " << t;
    }
  }
}

}  // namespace
