// The film-scan measurement and hint workers in the application: one measurement per frame key, the queue of
// requests that wait for it, what drops them, the hint after an open, and the failures that are logged.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "host/services/files/file_tasks.h"
#include "app_test_support.h"
#include "kit/i18n.h"
#include "log_capture.h"
#include "psd/psd_save.h"
#include "scan/film_scene.h"
#include "features/scan/workers/calibration.h"
#include "features/scan/workers/hint.h"
#include "features/scan/workers/measure.h"
#include "features/scan/workers/measure_poll.h"

namespace {

using Kind = ScanMeasureAnswer::Kind;
using film_scene::Film;

RasterRgba16 negative16(const Film& f, uint64_t w, uint64_t h) { return to_rgba16(film_scene::negative(f, w, h)); }

struct ScanApp : TestHost {
  std::vector<std::pair<std::string, std::function<void()>>> started;
  bool refuse_threads = false;
  // What the conversion's steps were asked to do.
  int converts = 0;
  std::vector<std::pair<uint8_t, SharedScanSamples>> applied;

  ScanApp() {
    app->background.spawner = [this](const std::string& name, std::function<void()> body) {
      if (refuse_threads) return false;
      started.emplace_back(name, std::move(body));
      return true;
    };
    ScanConversionSteps& steps = cx().state<ScanConversionSteps>();
    steps.convert = [this](feature::Context&) { ++converts; };
    steps.apply = [this](feature::Context&, const SharedScanSamples& s, uint8_t medium) {
      applied.emplace_back(medium, s);
    };
  }
  uint64_t open(RasterRgba16 px, const std::string& name = "scan") {
    return app->documents.add_document_tab(Document::new_with_layer(std::move(px), "Background"), name, std::nullopt);
  }
  size_t threads(const std::string& name) const {
    return static_cast<size_t>(std::count_if(started.begin(), started.end(), [&](auto& s) { return s.first == name; }));
  }
  void run_jobs() {
    auto jobs = std::exchange(started, {});
    for (auto& [name, body] : jobs) body();
  }
  ScanMeasureAnswer ask(ScanPurpose p, uint8_t arg = 0) {
    feature::Context c = cx();
    return scanui::measure_scan(c, p, arg);
  }
  ScanMeasureState& state() { return cx().state<ScanMeasureState>(); }
  size_t toasts_with(std::string_view key) const { return toasts_saying(*app, key); }
};

TEST(ScanMeasure, OneMeasurementServesEveryCallerAndRequestsQueueAsTheyCame) {
  ScanApp s;
  s.open(negative16(Film{}, 300, 200));
  EXPECT_EQ(s.ask(ScanPurpose::Convert).kind, Kind::Pending);
  EXPECT_EQ(s.ask(ScanPurpose::Convert).kind, Kind::Pending);
  EXPECT_EQ(s.ask(ScanPurpose::ConvertAs, 1).kind, Kind::Pending);
  EXPECT_EQ(s.ask(ScanPurpose::ConvertAs, 2).kind, Kind::Pending);
  EXPECT_EQ(s.ask(ScanPurpose::ConvertAs, 1).kind, Kind::Pending);
  EXPECT_EQ(s.threads("scan-measure"), 1u);
  EXPECT_EQ(s.state().requests, (std::vector<ScanRequest>{{ScanPurpose::Convert, 0},
                                                          {ScanPurpose::ConvertAs, 1},
                                                          {ScanPurpose::ConvertAs, 2}}));
  ASSERT_TRUE(s.state().frame.has_value());
  s.run_jobs();
  s.app->logic(s.w);
  // The queued requests ran once, in order, with the one measurement.
  EXPECT_EQ(s.converts, 1);
  ASSERT_EQ(s.applied.size(), 2u);
  EXPECT_EQ(s.applied[0].first, 1);
  EXPECT_EQ(s.applied[1].first, 2);
  ASSERT_TRUE(s.applied[0].second);
  EXPECT_EQ(s.applied[0].second, s.applied[1].second);
  EXPECT_TRUE(s.state().requests.empty());
  // The samples are those of the layer's frame, and every later caller gets the same list.
  EXPECT_EQ(s.applied[0].second->size(), 300u * 200u);
  const ScanMeasureAnswer again = s.ask(ScanPurpose::Auto, 1);
  EXPECT_EQ(again.kind, Kind::Ready);
  EXPECT_EQ(again.samples, s.applied[0].second);
  EXPECT_EQ(s.threads("scan-measure"), 0u);
}

TEST(ScanMeasure, KeysOfPixelLayers) {
  ScanApp s;
  const uint64_t doc = s.open(negative16(Film{}, 64, 48));
  auto c = s.cx();
  const auto key = scanui::scan_measure_key(c);
  ASSERT_TRUE(key.has_value());
  const Session& session = s.app->documents.active_tab->session;
  EXPECT_EQ(key->doc_id, doc);
  EXPECT_EQ(key->layer_id, session.document.layers[0].id);
  EXPECT_EQ(key->source, session.reduced.document.layers[0].pixels()->fingerprint());
  EXPECT_EQ(key->text, "pixels Rgb Srgb");
  const auto image = scanui::scan_frame_image(c);
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->raster.fingerprint(), key->source);  // the frame shares the layer's tiles
  // No document: no key, nothing to measure.
  s.app->documents.close_tab(0, true);
  auto c2 = s.cx();
  EXPECT_FALSE(scanui::scan_measure_key(c2).has_value());
  EXPECT_EQ(s.ask(ScanPurpose::Convert).kind, Kind::Impossible);
}

// What makes a finished or running measurement stale: the requests are dropped silently when the answer
// arrives, and the stored samples go at the next frame.
TEST(ScanMeasure, RequestsDropWhenTheKeyChangesOrTheUserIsHeld) {
  const struct {
    const char* what;
    std::function<void(ScanApp&)> change;
    bool key_changes;
  } cases[] = {
      {"paint on the layer",
       [](ScanApp& s) {
         Session& ses = s.app->documents.active_tab->session;
         ses.document.layers[0].pixels()->pixel_mut(5, 5) = Rgba16{0, 0, 0, 65535};
         ses.sync_reduced();
       },
       true},
      {"another layer",
       [](ScanApp& s) {
         Session& ses = s.app->documents.active_tab->session;
         const size_t at = ses.document.add_layer("Layer 2", LayerKind{*ses.document.layers[0].pixels()});
         ses.document.active = at;
         ses.sync_reduced();
       },
       true},
      {"RGB to Gray", [](ScanApp& s) { s.cx().ops().convert_mode(Mode::Gray, "cmd.mode.gray"); }, true},
      {"the medium question open", [](ScanApp& s) { s.app->dialogs.open(std::make_unique<ScanQuestion>()); }, false},
      {"a background operation", [](ScanApp& s) { s.app->background.operation = running_operation(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScanApp s;
    s.open(negative16(Film{}, 120, 80));
    ASSERT_EQ(s.ask(ScanPurpose::Convert).kind, Kind::Pending);
    c.change(s);
    s.run_jobs();
    feature::Context cx = s.cx();
    scanui::poll_scan_measure(cx);
    EXPECT_EQ(s.converts, 0);
    EXPECT_TRUE(s.state().requests.empty());
    EXPECT_TRUE(s.state().samples);  // kept until the next frame's upkeep
    scanui::poll_scan_measure(cx);
    EXPECT_EQ(!s.state().samples, c.key_changes);
    // Asking again measures again when the frame changed, and is served at once when only the user was held.
    EXPECT_EQ(s.ask(ScanPurpose::Convert).kind, c.key_changes ? Kind::Pending : Kind::Ready);
    EXPECT_EQ(s.threads("scan-measure"), c.key_changes ? 1u : 0u);
  }
}

TEST(ScanMeasure, AThreadThatCannotStartIsLoggedAndTheNextRequestStartsAgain) {
  LogCapture log;
  ScanApp s;
  s.open(negative16(Film{}, 120, 80));
  s.refuse_threads = true;
  EXPECT_EQ(s.ask(ScanPurpose::Convert).kind, Kind::Pending);
  EXPECT_EQ(log.count("could not start thread scan-measure: "), 1u);
  s.app->logic(s.w);
  EXPECT_EQ(log.count("GPU: a film scan couldn't be developed for measuring (Failed)"), 1u);
  EXPECT_EQ(s.toasts_with("raw.gpu.failed"), 1u);
  EXPECT_EQ(s.converts, 0);
  EXPECT_FALSE(s.state().key.has_value());
  s.refuse_threads = false;
  EXPECT_EQ(s.ask(ScanPurpose::Convert).kind, Kind::Pending);
  EXPECT_EQ(s.threads("scan-measure"), 1u);
  s.run_jobs();
  s.app->logic(s.w);
  EXPECT_EQ(s.converts, 1);
  EXPECT_EQ(log.count("GPU: a film scan couldn't be developed for measuring"), 1u);
}

TEST(ScanHint, OnlyForOneLayerNegativesStillInFront) {
  const struct {
    const char* what;
    std::function<void(ScanApp&)> setup;
    bool starts, shown;
  } cases[] = {
      {"colour negative", [](ScanApp& s) { s.open(negative16(Film{}, 300, 200)); }, true, true},
      {"black-and-white negative",
       [](ScanApp& s) { s.open(negative16(Film{ScanFilm::TMax400, {0.29f, 0.29f, 0.29f}}, 300, 200)); }, true,
       true},
      {"slide", [](ScanApp& s) { s.open(to_rgba16(film_scene::slide(300, 200))); }, true, false},
      {"undecided: gray inside a black edge",
       [](ScanApp& s) {
         RasterRgba16 px = RasterRgba16::filled_rgba16(300, 200, Rgba16{0, 0, 0, 65535});
         for (uint64_t y = 30; y < 170; ++y)
           for (uint64_t x = 30; x < 270; ++x) px.pixel_mut(x, y) = Rgba16{30000, 30000, 30000, 65535};
         s.open(std::move(px));
       },
       true, false},
      // A flat gray photo once raised the hint: its edge is as clear as the rest, like a negative's film edge.
      {"flat gray",
       [](ScanApp& s) { s.open(RasterRgba16::filled_rgba16(300, 200, Rgba16{32768, 32768, 32768, 65535})); }, true,
       false},
      {"two layers",
       [](ScanApp& s) {
         s.open(negative16(Film{}, 300, 200));
         Session& ses = s.app->documents.active_tab->session;
         ses.document.add_layer("Layer 2", LayerKind{*ses.document.layers[0].pixels()});
         ses.sync_reduced();
       },
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScanApp s;
    c.setup(s);
    feature::Context cx = s.cx();
    scanui::start_scan_hint(cx);
    EXPECT_EQ(s.threads("scan-hint"), c.starts ? 1u : 0u);
    s.run_jobs();
    s.app->logic(s.w);
    EXPECT_EQ(s.toasts_with("scan.hint"), c.shown ? 1u : 0u);
    EXPECT_FALSE(s.cx().state<ScanHintState>().receiver.has_value());
  }
}

TEST(ScanHint, AnswerAfterATabSwitchShowsNothing) {
  ScanApp s;
  s.open(negative16(Film{}, 300, 200), "negative");
  feature::Context cx = s.cx();
  scanui::start_scan_hint(cx);
  s.open(RasterRgba16::filled_rgba16(50, 50, Rgba16{1000, 1000, 1000, 65535}), "other");
  s.run_jobs();
  s.app->logic(s.w);
  EXPECT_EQ(s.toasts_with("scan.hint"), 0u);
  // A hint thread that cannot start is logged and shows nothing.
  LogCapture log;
  s.app->documents.activate_tab(0);
  s.refuse_threads = true;
  feature::Context cx2 = s.cx();
  scanui::start_scan_hint(cx2);
  s.app->logic(s.w);
  EXPECT_EQ(log.count("could not start thread scan-hint: "), 1u);
  EXPECT_EQ(s.toasts_with("scan.hint"), 0u);
}

// Asked for after an open, the hint waits for the photo's view; with none coming (no window composites here) it
// starts after its wait, and it is dropped when another document comes in front first.
TEST(ScanHint, AskedForItWaitsForTheViewOrItsTime) {
  for (const bool switched : {false, true}) {
    SCOPED_TRACE(switched ? "another document in front" : "no view comes");
    ScanApp s;
    s.open(negative16(Film{}, 300, 200), "negative");
    feature::Context cx = s.cx();
    scanui::request_scan_hint(cx);
    s.w.now += 1.0;
    s.app->logic(s.w);
    EXPECT_EQ(s.threads("scan-hint"), 0u);
    if (switched) s.open(RasterRgba16::filled_rgba16(50, 50, Rgba16{1000, 1000, 1000, 65535}), "other");
    s.w.now += 2.5;
    s.app->logic(s.w);
    EXPECT_EQ(s.threads("scan-hint"), switched ? 0u : 1u);
    s.run_jobs();
    s.app->logic(s.w);
    EXPECT_EQ(s.toasts_with("scan.hint"), switched ? 0u : 1u);
    EXPECT_FALSE(s.cx().state<ScanHintState>().asked_for.has_value());
  }
}

// The whole road: a file opened into a new tab starts the hint, whose answer arrives in a later frame; a
// negative of two layers is never looked at.
TEST(ScanHint, StartsAfterAFileOpensIntoANewTab) {
  const struct {
    const char* what;
    size_t layers;
    size_t shown;
  } cases[] = {{"one layer", 1, 1}, {"two layers", 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost host;
    App* app = host.app.get();
    FakeWindow& w = host.w;
    const AppEnv& env = host.env;
    Document d = Document::new_with_layer(negative16(Film{}, 300, 200), "Background");
    if (c.layers == 2) d.add_layer("Layer 2", LayerKind{*d.layers[0].pixels()});
    const std::filesystem::path file = env.dir() / "negative.psd";
    ASSERT_TRUE(psd::save_document_psd(d, file, false, std::nullopt));
    app->files.open_path(file);
    for (int i = 0; i < 3000; ++i) {
      w.now += 0.01;
      app->logic(w);
      const ScanHintState& hint = feature::Context(*app, w).state<ScanHintState>();
      const bool waiting = hint.receiver.has_value() || hint.asked_for.has_value();
      if (app->documents.active_tab && !app->tasks.running(file_tasks::OPENING) && app->files.open_queue.empty() &&
          !waiting)
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(app->documents.active_tab);
    const std::string text(i18n::tr(app->lang(), "scan.hint"));
    size_t n = 0;
    for (const Toast& t : app->main_window.toasts) n += t.text == text;
    EXPECT_EQ(n, c.shown);
  }
}

}  // namespace
