// Scanner calibration: the remembered list, the refusals, and recovering a known scanner cast from a frame.
#include <gtest/gtest.h>

#include <cmath>

#include "film_scene.h"
#include "scan/calibrate.h"
#include "scan/measure.h"

namespace {

using film_scene::Film;
using Rgb = std::array<float, 3>;

TEST(ScannerDeviceKey, RawCameraOrLinearOrEmpty) {
  const struct {
    std::optional<std::string_view> camera;
    bool linear;
    const char* want;
  } cases[] = {
      {"  Plustek 8200i \t", false, "Plustek 8200i"},
      {"Nikon D850", true, "Nikon D850"},  // the camera is the scanner, linear or not
      {"   ", false, ""},
      {std::nullopt, true, ":linear"},
      {std::nullopt, false, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(scan::device_key(c.camera, c.linear), c.want);
}

TEST(ScannerList, RemembersFramesAsAGeometricMeanAndForgetsByDevice) {
  std::vector<ScannerCal> list;
  EXPECT_FALSE(scan::device_factors(list, "").has_value());
  scan::remember_factors(list, "", {1.1f, 1.0f, 1.0f / 1.1f});
  scan::remember_factors(list, ":linear", {0.9f, 1.0f, 1.0f / 0.9f});
  ASSERT_EQ(list.size(), 2u);  // the empty key and ":linear" are two scanners
  EXPECT_EQ(list[0].frames, 1u);
  EXPECT_NEAR(list[0].log_sum[0], std::log(1.1f), 1e-6f);
  scan::remember_factors(list, "", {1.2f, 0.95f, 1.0f / (1.2f * 0.95f)});
  EXPECT_EQ(list[0].frames, 2u);
  const auto f = scan::device_factors(list, "");
  ASSERT_TRUE(f.has_value());
  EXPECT_NEAR((*f)[0], std::sqrt(1.1f * 1.2f), 1e-5f);
  EXPECT_NEAR((*f)[1], std::sqrt(1.0f * 0.95f), 1e-5f);
  EXPECT_NEAR((*f)[0] * (*f)[1] * (*f)[2], 1.0f, 1e-5f);
  EXPECT_NEAR((*scan::device_factors(list, ":linear"))[0], 0.9f, 1e-6f);

  // An entry without frames counts as none; a later real entry of the same device is found.
  std::vector<ScannerCal> edited{{"X", {0.5f, 0, 0}, 0}, {"X", {0.2f, 0, -0.2f}, 2}};
  EXPECT_NEAR((*scan::device_factors(edited, "X"))[0], std::exp(0.1f), 1e-6f);
  EXPECT_FALSE(scan::device_factors(std::vector<ScannerCal>{{"X", {0.5f, 0, 0}, 0}}, "X").has_value());

  list.push_back({"", {0, 0, 0}, 1});
  scan::forget_device(list, "");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].device, ":linear");
  scan::forget_device(list, "nothing");  // a device without an entry: nothing to do
  EXPECT_EQ(list.size(), 1u);
}

std::vector<ScanSample> frame_samples(const Film& f, uint64_t w = 600, uint64_t h = 400) {
  return scan::sample_frame(film_scene::negative(f, w, h));
}

Scan measured(const Film& f, const std::vector<ScanSample>& s) {
  Scan in;
  in.film = f.stock;
  in.linear = f.linear;
  in.lab = ScanLab::Neutral;  // no look of its own: neutral exposures print neutral
  return scan::auto_measure(in, s, std::nullopt, std::nullopt);
}

TEST(ScannerCalibration, RefusesUnknownStocksAndFramesWithoutEnoughTones) {
  const Film f;
  const auto good = frame_samples(f);
  Scan s = measured(f, good);
  for (ScanFilm film : {ScanFilm::GenericColor, ScanFilm::GenericSlide, ScanFilm::GenericBw, ScanFilm::HP5Plus}) {
    s.film = film;
    auto r = scan::calibration_factors(s, good);
    ASSERT_FALSE(r.ok()) << int(film);
    EXPECT_EQ(r.error(), scan::CalRefusal::Stock);
  }
  s.film = f.stock;
  // 255 interior samples are too few, 256 are enough (taken evenly over the frame, they span its tones).
  std::vector<ScanSample> border, interior;
  for (const ScanSample& x : good) (x.border ? border : interior).push_back(x);
  for (size_t n : {size_t{255}, size_t{256}}) {
    std::vector<ScanSample> part = border;
    for (size_t i = 0; i < n; ++i) part.push_back(interior[i * (interior.size() / n)]);
    auto r = scan::calibration_factors(s, part);
    EXPECT_EQ(r.ok(), n == 256) << n;
    if (!r.ok()) {
      EXPECT_EQ(r.error(), scan::CalRefusal::TooFewSamples);
    }
  }
  // One flat tone has no range.
  auto flat = scan::calibration_factors(s, std::vector<ScanSample>(1000, ScanSample{0.4f, 0.3f, 0.25f, false}));
  ASSERT_FALSE(flat.ok());
  EXPECT_EQ(flat.error(), scan::CalRefusal::NarrowRange);
}

TEST(ScannerCalibration, RecoversAKnownCastAndAutoThenRemovesIt) {
  const struct {
    ScanFilm stock;
    Rgb base;
    Rgb cast;
    bool linear;
  } cases[] = {
      {ScanFilm::Portra400, {0.220f, 0.647f, 0.867f}, {1.10f, 1.0f, 1.0f / 1.10f}, false},
      {ScanFilm::Portra400, {0.220f, 0.647f, 0.867f}, {0.92f, 1.05f, 1.0f / (0.92f * 1.05f)}, true},
      {ScanFilm::Ektar100, {0.21f, 0.635f, 0.85f}, {1.0f, 1.0f, 1.0f}, false},
  };
  for (const auto& c : cases) {
    Film f{c.stock, c.base, c.cast, c.linear};
    const auto samples = frame_samples(f);
    const Scan plain = measured(f, samples);
    auto factors = scan::calibration_factors(plain, samples);
    ASSERT_TRUE(factors.ok()) << int(c.stock);
    // Within 1.5 % of the cast, and the three factors multiply to 1.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR((*factors)[i] / c.cast[i], 1.0f, 0.015f) << int(c.stock) << " ch " << i;
    EXPECT_NEAR((*factors)[0] * (*factors)[1] * (*factors)[2], 1.0f, 1e-4f);

    // Measuring again with the factors prints the scene's neutral ramp neutral.
    Scan calibrated = plain;
    calibrated.reads = *factors;
    calibrated = scan::auto_measure(calibrated, samples, plain.base, *factors);
    EXPECT_EQ(calibrated.reads, *factors);
    const auto steps = film_scene::gray_steps(f, 9);
    const float before = film_scene::worst_gray_spread(plain, steps);
    const float after = film_scene::worst_gray_spread(calibrated, steps);
    EXPECT_LT(after, 0.02f) << int(c.stock) << " before " << before;
    if (c.cast != Rgb{1, 1, 1}) {
      EXPECT_GT(before, 2 * after) << int(c.stock);
    }
  }
}

}  // namespace
