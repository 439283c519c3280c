/*
 * Checks the dust repair from the patch list up to the developed image, using synthetic scans
 * whose clean scene is known. The patches are measured against that scene, compared between one
 * thread and the pool, and then followed through DecodedRaw, which calls the function given to
 * set_dust_repair when its patches are asked for. That function is shared state outside the tests,
 * so the tests that set it put nullptr back at their end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "develop/decoded_raw.h"
#include "dust/detect.h"
#include "dust/dust_pool.h"
#include "dust/install.h"
#include "dust/repair.h"
#include "dust/scan_fixture.h"
#include "platform/threads.h"
#include "raster/job.h"
#include "raster/pool.h"

namespace {

// Averages over channels of defect pixels only: one such pixel off by 0.1, 0.2 and 0.3 gives 0.6 /
// 3 = 0.2. Without a defect this is 0 / 0, a NaN, which fails both of the caller's comparisons.
float mean_defect_error(const TestScan& s, const std::vector<std::array<float, 3>>& img) {
  double err = 0;
  uint64_t n = 0;
  for (uint64_t i = 0; i < s.w * s.h; ++i) {
    if (!s.defect[i]) continue;
    for (int c = 0; c < 3; ++c) err += std::fabs(img[i][c] - s.clean[i][c]);
    n += 3;
  }
  return static_cast<float>(err / static_cast<double>(n));
}

TEST(DustRepair, RepairsComeCloseToTheCleanSceneAsSortedUniquePatches) {
  const TestScan s = make_test_scan(320, 288, 2, -3, 0.12f);
  const auto patches = dust::repair_scan(s.dusty, s.infrared, s.w, s.h);
  ASSERT_FALSE(patches.empty());
  // The strict comparison proves the order and the absence of duplicates at once.
  for (size_t i = 1; i < patches.size(); ++i) ASSERT_LT(patches[i - 1].index, patches[i].index);
  auto repaired = s.dusty;
  for (const auto& p : patches) repaired[p.index] = p.rgb;
  const float before = mean_defect_error(s, s.dusty), after = mean_defect_error(s, repaired);
  EXPECT_GT(before, 0.2f);
  EXPECT_LT(after, 0.001f) << "before " << before;
  // Pixels away from any defect are not in the list.
  std::set<uint32_t> touched;
  for (const auto& p : patches) touched.insert(p.index);
  EXPECT_LT(touched.size(), s.w * s.h / 5);
}

TEST(DustRepair, SameListOnOneThreadAndOnAll) {
  const TestScan s = make_test_scan(256, 224, -2, 1, 0.05f, 5);
  const auto found = dust::detect(s.dusty, s.infrared, s.w, s.h);
  ASSERT_TRUE(found);
  // Sorting by index first makes the comparison independent of the order in which components
  // finish.
  auto sorted = [](std::vector<dust::Patch> v) {
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    return v;
  };
  const auto all = sorted(dust::repair_components(s.dusty, found->map, 1.0f));
  std::vector<dust::Patch> one;
  job::detail::run_body_on(1, Job::create(), false,
                           [&] { one = sorted(dust::repair_components(s.dusty, found->map, 1.0f)); });
  ASSERT_EQ(all.size(), one.size());
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_EQ(all[i].index, one[i].index);
    // Compared exactly, without a tolerance: the thread count must not change even the last bit.
    ASSERT_EQ(all[i].rgb, one[i].rgb);
  }
}

TEST(DustRepair, WindowRasterEncodesTheImageAndPrefersRepairs) {
  std::vector<dust::Rgb> pixels(40 * 30, dust::Rgb{0.25f, 1.0f, 0.0f});
  // The key is the flat index in the whole image, 5 * 40 + 6 = 206, not in the window. The window
  // starts at (4, 3), so this pixel appears there at (2, 2), encoded as sqrt(0.04) = 0.2.
  dust::RepairedMap repaired{{5 * 40 + 6, dust::Rgb{0.04f, 0.04f, 0.04f}}};
  const auto r = dust::window_raster(pixels, 40, PixelRect{4, 3, 20, 13}, repaired, 1.0f);
  ASSERT_EQ(r.width, 16u);
  ASSERT_EQ(r.height, 10u);
  EXPECT_FLOAT_EQ(r.pixel_at(0, 0).r, 0.5f);  // sqrt(0.25)
  EXPECT_FLOAT_EQ(r.pixel_at(0, 0).a, 1.0f);
  EXPECT_NEAR(r.pixel_at(2, 2).g, 0.2f, 1e-6f);  // the repaired (6, 5)
}

TEST(DustRepair, RunsOnItsOwnNamedPool) {
  std::mutex lock;
  std::set<std::string> names;
  dust::run_in_dust_pool([&] {
    pool::parallel_for(256, [&](size_t) {
      // The pause keeps the calling thread from finishing all indices before a worker has taken
      // one.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      std::lock_guard<std::mutex> g(lock);
      names.insert(platform::current_thread_name());
    });
  });
  const std::string caller = platform::current_thread_name();
  bool worker = false;
  for (const std::string& n : names) {
    EXPECT_TRUE(n == caller || n.rfind("dust-", 0) == 0) << n;
    worker |= n.rfind("dust-", 0) == 0;
  }
  // The loop above also accepts the caller's name, so only this line demands that a dust thread
  // took part.
  EXPECT_TRUE(worker);
}

// Keeps the first infrared_len samples, which must not exceed the plane's size; has_infrared stays
// true even for a shortened plane.
std::unique_ptr<DecodedRaw> decoded_scan(const TestScan& s, size_t infrared_len) {
  auto raw = std::make_unique<DecodedRaw>();
  RgbPlane plane(s.w * s.h);
  for (uint64_t i = 0; i < s.w * s.h; ++i) plane[i] = s.dusty[i];
  raw->pixels = LinearPixelsF32{std::move(plane)};
  raw->width = s.w;
  raw->height = s.h;
  raw->infrared = std::vector<uint16_t>(s.infrared.begin(), s.infrared.begin() + static_cast<std::ptrdiff_t>(infrared_len));
  raw->has_infrared = true;
  return raw;
}

TEST(DustRepair, EachImageIsDetectedOnceAndSharedByEveryDevelopment) {
  const TestScan s = make_test_scan(256, 224, 1, 2, 0.1f);
  auto raw = decoded_scan(s, s.w * s.h);
  std::atomic<int> runs{0};
  // The lambda holds a reference to the local counter, so it must be unset before this test
  // returns.
  set_dust_repair([&](const DecodedRaw& r) {
    runs.fetch_add(1);
    return dust::repair_decoded(r);
  });
  std::vector<const std::vector<DustPatch>*> seen(4, nullptr);
  std::vector<std::thread> threads;
  // Each thread writes its own slot, so no lock is needed; t is captured by value because the loop
  // goes on changing it.
  for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { seen[t] = &raw->dust_patches(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs.load(), 1);
  EXPECT_FALSE(raw->infrared);  // consumed by the repair
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
  ASSERT_FALSE(seen[0]->empty());
  // The development reads the repaired pixels when the setting is on, the scan's own when it is off.
  const DustPatch first = seen[0]->front();
  const LinearImage on = LinearImage::of(*raw, true), off = LinearImage::of(*raw, false);
  EXPECT_EQ(on.rows(0, s.h).pixels()[first.index], first.rgb);
  EXPECT_EQ(off.rows(0, s.h).pixels()[first.index], s.dusty[first.index]);
  (void)raw->dust_patches();
  EXPECT_EQ(runs.load(), 1);
  set_dust_repair(nullptr);
}

TEST(DustRepair, InstalledRepairServesScansAndSkipsPlanesOfTheWrongLength) {
  const TestScan s = make_test_scan(160, 128, 0, 0, 0.0f);
  dust::install_repair();
  auto good = decoded_scan(s, s.w * s.h);
  auto short_plane = decoded_scan(s, s.w * s.h - 1);
  EXPECT_FALSE(good->dust_patches().empty());
  EXPECT_TRUE(short_plane->dust_patches().empty());
  EXPECT_TRUE(dust::repair_decoded(*short_plane).empty());
  auto no_plane = decoded_scan(s, 0);
  // A length of 0 leaves a plane that is present but empty; the reset makes it absent.
  no_plane->infrared.reset();
  EXPECT_TRUE(dust::repair_decoded(*no_plane).empty());
  set_dust_repair(nullptr);
}

}  // namespace
