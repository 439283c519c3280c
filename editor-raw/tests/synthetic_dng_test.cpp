// The synthetic DNG writer the raw, merge and window tests take their photos from: the same arguments give the
// same bytes, the noise follows the sensor model the ISO and merge tests rely on, a bracket's frames differ by
// their stops, and sizes the file cannot hold are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "raw_test_support.h"
#include "synthetic_dng.h"

namespace {

using rawtest::Bytes;

constexpr int W = 600, H = 400;

Bytes written(const std::string& args, const std::string& name) {
  const auto path = rawtest::temp_dir() / name;
  std::string out;
  EXPECT_EQ(synthetic_dng::write(args, path, &out), 0) << out;
  return rawtest::read_file(path);
}

// The CFA sample at (x, y): the samples are the file's last W x H 16-bit words, row by row.
int sample(const Bytes& f, int x, int y) {
  const size_t at = f.size() - size_t(W) * H * 2 + (size_t(y) * W + size_t(x)) * 2;
  return f[at] | (f[at + 1] << 8);
}

struct Patch {
  double mean;   // DN above black
  double sigma;  // of one sample, from differences of green neighbours two columns apart (no shading gradient)
};

// Green samples inside a neutral patch of the colour checker: row 4, column `col` (0 = white .. 5 = black).
Patch green_patch(const Bytes& f, int col) {
  const double gx0 = 0.40 * W, pw = 0.30 * W / 6, gy0 = 0.64 * H, ph = 0.265 * H / 4;
  const int cx = int(gx0 + (col + 0.5) * pw), cy = int(gy0 + 3.5 * ph);
  double sum = 0, diff2 = 0;
  int n = 0, pairs = 0;
  for (int y = cy - 9; y <= cy + 9; ++y)
    for (int x = cx - 9; x <= cx + 9; ++x) {
      if ((x + y) % 2 == 0) continue;  // RGGB: green where x + y is odd
      sum += sample(f, x, y) - 512;
      ++n;
      if (x + 2 <= cx + 9) {
        const double d = sample(f, x + 2, y) - sample(f, x, y);
        diff2 += d * d;
        ++pairs;
      }
    }
  return {sum / n, std::sqrt(diff2 / pairs / 2)};
}

TEST(SyntheticDng, SameArgumentsGiveTheSameBytesAndAnotherSeedOnlyOtherNoise) {
  const Bytes a = written("--iso 800 600 400", "same_a.dng");
  const Bytes b = written("--iso 800 600 400", "same_b.dng");
  const Bytes c = written("--iso 800 --seed 2 600 400", "seed.dng");
  ASSERT_GT(a.size(), size_t(W) * H * 2);
  EXPECT_TRUE(a == b);
  ASSERT_EQ(c.size(), a.size());
  const size_t data = a.size() - size_t(W) * H * 2;
  EXPECT_TRUE(std::equal(a.begin(), a.begin() + ptrdiff_t(data), c.begin())) << "the directories do not change";
  EXPECT_FALSE(std::equal(a.begin() + ptrdiff_t(data), a.end(), c.begin() + ptrdiff_t(data)));
  const Patch pa = green_patch(a, 1), pc = green_patch(c, 1);
  EXPECT_NEAR(pa.mean, pc.mean, 5 * pa.sigma / std::sqrt(180.0)) << "the scene stays the same";
}

// Photon noise (Poisson in electrons, 3.2 / (ISO / 100) electrons a DN) and read noise (3 electrons and 1.2 DN).
TEST(SyntheticDng, NoiseFollowsTheSensorModelAtEachIso) {
  struct Case {
    const char* iso;
    double gain;  // electrons per DN
    double read;  // DN
  } cases[] = {{"100", 3.2, std::hypot(3.0 / 3.2, 1.2)}, {"1600", 0.2, std::hypot(3.0 / 0.2, 1.2)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iso);
    const Bytes f = written(std::string("--iso ") + c.iso + " 600 400", std::string("iso") + c.iso + ".dng");
    for (int col : {1, 3, 5}) {
      const Patch p = green_patch(f, col);
      const double model = std::sqrt(p.mean / c.gain + c.read * c.read + 1.0 / 12);
      EXPECT_NEAR(p.sigma / model, 1.0, 0.15) << "patch " << col << ": mean " << p.mean << ", noise " << p.sigma;
    }
  }
}

TEST(SyntheticDng, ABracketsFramesDifferByTheirStopsInLightAndExposureTime) {
  const Bytes dark = written("--ev -2 600 400", "ev_m2.dng");
  const Bytes normal = written("600 400", "ev_0.dng");
  const Bytes bright = written("--ev 2 600 400", "ev_p2.dng");
  // The darkest neutral patch, far from clipping at +2 EV.
  const double m = green_patch(normal, 5).mean;
  EXPECT_NEAR(green_patch(bright, 5).mean / m, 4.0, 0.2);
  EXPECT_NEAR(green_patch(dark, 5).mean / m, 0.25, 0.03);
  // ExposureTime (tag 33434, RATIONAL, count 1) holds 1/1000, 1/250 and 4/250 s.
  auto exposure_time = [](const Bytes& f) {
    for (size_t i = 0; i + 12 <= f.size(); ++i)
      if (f[i] == 0x9A && f[i + 1] == 0x82 && f[i + 2] == 5 && f[i + 3] == 0 && f[i + 4] == 1) {
        const size_t at = f[i + 8] | (f[i + 9] << 8) | (f[i + 10] << 16) | (size_t(f[i + 11]) << 24);
        auto u32 = [&](size_t p) { return double(f[p] | (f[p + 1] << 8) | (f[p + 2] << 16) | (uint32_t(f[p + 3]) << 24)); };
        return u32(at) / u32(at + 4);
      }
    return 0.0;
  };
  EXPECT_DOUBLE_EQ(exposure_time(dark), 1.0 / 1000);
  EXPECT_DOUBLE_EQ(exposure_time(normal), 1.0 / 250);
  EXPECT_DOUBLE_EQ(exposure_time(bright), 4.0 / 250);
}

TEST(SyntheticDng, RefusesWhatTheFileCannotHoldWithoutWritingIt) {
  const char* bad[] = {"15 16", "16 15", "14 16", "70000 16", "--ev 7 16 16", "--iso 0 16 16", "--bogus 16 16",
                       "16 16 extra"};
  for (const char* args : bad) {
    const auto path = rawtest::temp_dir() / "refused.dng";
    std::filesystem::remove(path);
    std::string out;
    EXPECT_EQ(synthetic_dng::write(args, path, &out), 2) << args << ": " << out;
    EXPECT_NE(out.find("make_dng: error:"), std::string::npos) << args << ": " << out;
    EXPECT_FALSE(std::filesystem::exists(path)) << args;
  }
  const auto nowhere = rawtest::temp_dir() / "no such folder" / "x.dng";
  std::string out;
  EXPECT_EQ(synthetic_dng::write("16 16", nowhere, &out), 1);
  EXPECT_NE(out.find("cannot write"), std::string::npos) << out;
}

}  // namespace
