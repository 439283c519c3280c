// Scanner calibration and Auto on the active layer: through the measurement queue, into the settings list and
// the layer's conversion, with one undo step per gesture.
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "kit/i18n.h"
#include "scan/calibrate.h"
#include "scan/film_scene.h"
#include "scan/measure.h"
#include "features/scan/workers/calibration.h"
#include "features/scan/workers/measure.h"

namespace {

using film_scene::Film;
using Rgb = std::array<float, 3>;

// A scanner that reads red 8 % stronger and blue as much weaker.
const Film CAST_FILM{ScanFilm::Portra400, {0.220f, 0.647f, 0.867f}, {1.08f, 1.0f, 1.0f / 1.08f}, false};

struct CalApp : TestHost {
  std::vector<std::function<void()>> started;

  CalApp() {
    app->background.spawner = [this](const std::string&, std::function<void()> body) {
      started.push_back(std::move(body));
      return true;
    };
    Scan s;
    s.film = ScanFilm::Portra400;
    s.lab = ScanLab::Neutral;
    Document d = Document::new_with_layer(to_rgba16(film_scene::negative(CAST_FILM, 600, 400)), "Background");
    d.layers[0].scan = s;
    app->documents.add_document_tab(std::move(d), "scan", std::nullopt);
  }
  Layer& layer() { return app->documents.active_tab->session.document.layers[0]; }
  size_t steps() const { return app->documents.active_tab->session.history.undo.size(); }
  void frame() {
    auto jobs = std::exchange(started, {});
    for (auto& j : jobs) j();
    app->logic(w);
  }
  size_t toasts_with(std::string_view key) const { return toasts_saying(*app, key); }
};

TEST(ScanCalibrationApp, QueuedCalibrationRemembersTheScannerAndConvertsWithIt) {
  CalApp a;
  // First Auto through the queue: measures base, balance and exposure into the layer as one step.
  {
    feature::Context cx = a.cx();
    Scan copy = *a.layer().scan;
    scanui::auto_scan(cx, copy, true);
    EXPECT_EQ(copy, *a.layer().scan);  // nothing until the samples are there
  }
  a.frame();
  EXPECT_EQ(a.steps(), 1u);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(a.layer().scan->base[c], CAST_FILM.base[c], 0.005f);
  const auto steps = film_scene::gray_steps(CAST_FILM, 9);
  const float before = film_scene::worst_gray_spread(*a.layer().scan, steps);

  // Calibrate: ready at once now; the entry is kept under the empty key of an sRGB pixel layer.
  Scan copy = *a.layer().scan;
  feature::Context cx = a.cx();
  EXPECT_TRUE(scanui::calibrate_scanner(cx, copy, true));
  ASSERT_EQ(a.app->settings.scanners.size(), 1u);
  const ScannerCal entry = a.app->settings.scanners[0];
  EXPECT_EQ(entry.device, "");
  EXPECT_EQ(entry.frames, 1u);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(std::exp(entry.log_sum[c]) / CAST_FILM.cast[c], 1.0f, 0.02f) << c;
  EXPECT_EQ(a.toasts_with("scan.cal.done"), 1u);
  EXPECT_EQ(copy.reads, *scan::device_factors(a.app->settings.scanners, ""));
  // The calibrated conversion prints the scene's grays neutral, which the gray balance alone could not.
  const float after = film_scene::worst_gray_spread(copy, steps);
  EXPECT_LT(after, 0.02f);
  EXPECT_GT(before, 2 * after);
  EXPECT_EQ(scanui::scanner_calibration(cx, copy), entry);

  // A second frame of the same scanner adds to the entry; Forget removes it and measures with 1, 1, 1.
  Scan second = copy;
  (void)scanui::calibrate_scanner(cx, second, true);
  EXPECT_EQ(a.app->settings.scanners[0].frames, 2u);
  Scan forgot = second;
  EXPECT_TRUE(scanui::calibrate_scanner(cx, forgot, false));
  EXPECT_TRUE(a.app->settings.scanners.empty());
  EXPECT_EQ(forgot.reads, (Rgb{1, 1, 1}));
  EXPECT_EQ(forgot.base, second.base);
  // Forget on a scanner with no entry still measures again.
  Scan none = forgot;
  none.reads = {1.2f, 1.0f, 0.9f};
  EXPECT_TRUE(scanui::calibrate_scanner(cx, none, false));
  EXPECT_EQ(none.reads, (Rgb{1, 1, 1}));
  // A linear scan is another scanner.
  Scan lin = copy;
  lin.linear = true;
  EXPECT_EQ(scanui::scanner_device(cx, lin), std::optional<std::string>(":linear"));
}

TEST(ScanCalibrationApp, AnEntryOfInfiniteFactorsNeverReachesTheConversion) {
  // As a settings file with log sums of 900 gave it before such entries were dropped on reading: e^900.
  CalApp a;
  a.app->settings.scanners = {ScannerCal{"", {900.0f, -0.1f, 0.0f}, 1}};
  {
    feature::Context cx = a.cx();
    Scan copy = *a.layer().scan;
    scanui::auto_scan(cx, copy, true);
  }
  a.frame();
  EXPECT_EQ(a.layer().scan->reads, (Rgb{1, 1, 1})) << "measured as an uncalibrated scanner";
  // Calibrating this frame starts the entry again, and the conversion reads with this frame's factors alone.
  Scan copy = *a.layer().scan;
  feature::Context cx = a.cx();
  EXPECT_TRUE(scanui::calibrate_scanner(cx, copy, true));
  ASSERT_EQ(a.app->settings.scanners.size(), 1u);
  EXPECT_EQ(a.app->settings.scanners[0].frames, 1u);
  for (int c = 0; c < 3; ++c) {
    EXPECT_TRUE(std::isfinite(copy.reads[c])) << c;
    EXPECT_NEAR(copy.reads[c] / CAST_FILM.cast[c], 1.0f, 0.02f) << c;
  }
}

TEST(ScanCalibrationApp, RefusalsShowOneErrorAndChangeNothing) {
  CalApp a;
  Scan generic = *a.layer().scan;
  generic.film = ScanFilm::GenericColor;
  a.layer().scan = generic;
  feature::Context cx = a.cx();
  Scan copy = generic;
  // The request waits for the samples, then runs from the queue: refused before any pass.
  EXPECT_FALSE(scanui::calibrate_scanner(cx, copy, true));
  EXPECT_EQ(a.toasts_with("scan.cal.failed"), 0u);
  a.frame();
  EXPECT_EQ(a.toasts_with("scan.cal.failed"), 1u);
  EXPECT_TRUE(a.app->settings.scanners.empty());
  EXPECT_EQ(*a.layer().scan, generic);
  EXPECT_EQ(a.steps(), 0u);
}

TEST(ScanCalibrationApp, QueuedAdjustmentsPushOneStepPerGesture) {
  CalApp a;
  auto queue_auto = [&](bool measure_base) {
    feature::Context cx = a.cx();
    Scan copy = *a.layer().scan;
    scanui::auto_scan(cx, copy, measure_base);
    return copy;
  };
  queue_auto(true);
  a.w.frame.pointer_held = true;
  a.frame();
  EXPECT_EQ(a.steps(), 1u);
  const std::string label(i18n::tr(a.app->lang(), "scan.h.adjust"));
  EXPECT_EQ(a.app->documents.active_tab->session.history.undo.back().label, label);
  // Samples ready now: an Auto the panel runs while the button stays held goes into the same step.
  a.layer().scan->base = {0, 0, 0};
  feature::Context cx = a.cx();
  ScanMeasureState& st = cx.state<ScanMeasureState>();
  st.requests.clear();
  // Run the frame's dispatch on a fresh measurement answer: ask, answer, poll.
  st = ScanMeasureState{};
  queue_auto(true);
  a.frame();
  EXPECT_EQ(a.steps(), 1u);
  EXPECT_GT(a.layer().scan->base[0], 0.1f);
  // After a frame without a held button, the next change is a step of its own; one that changes nothing is none.
  a.w.frame.pointer_held = false;
  a.app->logic(a.w);
  a.layer().scan->base = {0, 0, 0};
  st = ScanMeasureState{};
  queue_auto(true);
  a.frame();
  EXPECT_EQ(a.steps(), 2u);
  st = ScanMeasureState{};
  queue_auto(true);
  a.frame();
  EXPECT_EQ(a.steps(), 2u);
}

}  // namespace
