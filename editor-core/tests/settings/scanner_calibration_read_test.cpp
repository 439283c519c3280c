// Scanner calibrations as the settings file gives them: an entry no calibration could have made (infinite or
// out-of-range factors) is dropped when read, with a log line, and never reaches a conversion; the valid ones
// are kept as written.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include "catalog/catalog_support.h"
#include "scan/calibrate.h"
#include "settings/settings.h"
#include "settings/settings_lists.h"

namespace {

std::string fixture(const char* name) {
  std::ifstream in(std::filesystem::path(KESTRAVA_REPO_ROOT) / "editor-core/tests/settings/fixtures" / name,
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string with_scanner(const std::string& log_sum, uint32_t frames, const char* device = "Nikon") {
  return std::string("(scanners:[(device:\"") + device + "\",log_sum:(" + log_sum + "),frames:" +
         std::to_string(frames) + ")])";
}

}  // namespace

TEST(ScannerCalibrationRead, InfiniteFactorsOfASavedFileAreDroppedAndLogged) {
  cat_test::capture_log();
  const std::string text = fixture("settings-scanner-log-sum-900.ron");
  ASSERT_NE(text.find("log_sum:(900.0"), std::string::npos);
  auto read = read_settings_text(text);
  ASSERT_TRUE(read) << settings_read_error_kind_name(read.error().kind);
  EXPECT_TRUE(read->scanners.empty());
  EXPECT_EQ(read->lang, Lang::En);  // the rest of the file is read as it stands
  EXPECT_TRUE(cat_test::logged_line("settings: the scanner calibration of \":linear\" is not valid and was dropped"))
      << ::testing::PrintToString(cat_test::logged());
  // Nothing of it reaches a conversion: the scanner counts as uncalibrated.
  EXPECT_EQ(scan::device_factors(read->scanners, ":linear"), std::nullopt);
  EXPECT_EQ(scanner_gains(*read, ":linear"), (std::array{1.0f, 1.0f, 1.0f}));
}

TEST(ScannerCalibrationRead, OnlyFactorsACalibrationCouldGiveAreKept) {
  // ln 1.4 = 0.33647, ln 0.7 = -0.35667: the range every accepted frame lies in.
  struct Case {
    std::string log_sum;
    uint32_t frames;
    bool kept;
  } cases[] = {
      {"0.25,-0.125,-0.5", 4, true},
      {"0.0953,0.0,-0.0953", 1, true},
      {"0.3364,-0.3566,0.02", 1, true},     // at the ends of the range
      {"3.364,-3.566,0.2", 10, true},       // the same over ten frames
      {"0.0,0.0,0.0", 0, true},             // no frames: no calibration, harmless
      {"900.0,-0.1,0.0", 1, false},         // e^900 is infinite in single precision
      {"0.34,0.0,-0.34", 1, false},         // 1.405: above 1.4
      {"0.0,-0.36,0.36", 1, false},         // 0.698: below 0.7
      {"3.5,0.0,-3.5", 10, false},
      {"inf,0.0,0.0", 1, false},
      {"NaN,0.0,0.0", 0, false},
      {"0.0,-inf,0.0", 0, false},
  };
  for (const Case& c : cases) {
    auto read = read_settings_text(with_scanner(c.log_sum, c.frames));
    ASSERT_TRUE(read) << c.log_sum << ": " << settings_read_error_kind_name(read.error().kind);
    EXPECT_EQ(read->scanners.size(), c.kept ? 1u : 0u) << c.log_sum << " over " << c.frames;
    for (float g : scanner_gains(*read, "Nikon")) {
      EXPECT_TRUE(std::isfinite(g)) << c.log_sum;
      EXPECT_GE(g, 0.6999f) << c.log_sum;
      EXPECT_LE(g, 1.4001f) << c.log_sum;
    }
  }
  // Of several entries only the bad one goes; the others keep their order.
  auto read = read_settings_text(
      "(scanners:[(device:\"A\",log_sum:(0.1,0.0,-0.1),frames:1),(device:\"B\",log_sum:(900.0,-0.1,0.0),frames:1),"
      "(device:\"C\",log_sum:(0.0,0.0,0.0),frames:2)])");
  ASSERT_TRUE(read);
  ASSERT_EQ(read->scanners.size(), 2u);
  EXPECT_EQ(read->scanners[0].device, "A");
  EXPECT_EQ(read->scanners[1].device, "C");
}

TEST(ScannerCalibrationRead, ABadEntryHeldInMemoryIsNoCalibrationAndStartsAgain) {
  // As an entry made before the reader checked: no factors for a conversion, and the next calibrated frame
  // replaces it instead of being summed into it.
  // An entry of no frames is no calibration either, whatever sums it holds (as a file without `frames` gives).
  for (const ScannerCal& bad : {ScannerCal{":linear", {900.0f, -0.1f, 0.0f}, 1},
                                ScannerCal{":linear", {900.0f, -0.1f, 0.0f}, 0}}) {
    std::vector<ScannerCal> list = {bad};
    EXPECT_EQ(scan::device_factors(list, ":linear"), std::nullopt);
    scan::remember_factors(list, ":linear", {1.1f, 1.0f, 1.0f / 1.1f});
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].frames, 1u);
    const auto f = scan::device_factors(list, ":linear");
    ASSERT_TRUE(f) << bad.frames;
    EXPECT_NEAR((*f)[0], 1.1f, 1e-5f);
    EXPECT_NEAR((*f)[2], 1.0f / 1.1f, 1e-5f);
    // The settings' own calibration step does the same.
    Settings s;
    s.scanners = {bad};
    EXPECT_TRUE(calibrate_scanner(s, ":linear", {1.1f, 1.0f, 1.0f / 1.1f}));
    EXPECT_EQ(s.scanners[0].frames, 1u);
    EXPECT_NEAR(scanner_gains(s, ":linear")[0], 1.1f, 1e-5f);
  }
  // A count at its largest stays a calibration: it never wraps to no frames.
  std::vector<ScannerCal> full = {{"", {0, 0, 0}, UINT32_MAX}};
  scan::remember_factors(full, "", {1.1f, 1.0f, 1.0f / 1.1f});
  EXPECT_EQ(full[0].frames, UINT32_MAX);
  EXPECT_EQ(scan::device_factors(full, ""), (std::array<float, 3>{1, 1, 1}));
  Settings s;
  s.scanners = {{"", {0, 0, 0}, UINT32_MAX}};
  EXPECT_TRUE(calibrate_scanner(s, "", {1.1f, 1.0f, 1.0f / 1.1f}));
  EXPECT_EQ(s.scanners[0].frames, UINT32_MAX);
}
