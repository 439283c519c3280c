// Raw developments that are still due: when a layer's development may run, the busy test of the memory trim and
// the wait of the recovery copies, and the frame's raw phase that decodes and develops a due layer.
#include <gtest/gtest.h>

#include <algorithm>

#include "app_test_support.h"
#include "composite/develop_slot.h"
#include "document/develop_jobs.h"
#include "kit/i18n.h"
#include "log_capture.h"
#include "support/raw_job_fakes.h"

namespace {

// A one-layer document whose layer is a raw layer of the source; its pixels show no development yet.
Session raw_session(std::shared_ptr<const RawSource> source) {
  Session s = small_session("raw");
  RawLayer raw;
  raw.name = "photo.dng";
  raw.source = std::move(source);
  raw.width = raw.height = 8;
  s.document.layers[0].raw = raw;
  return s;
}

uint64_t current_key(const OpenDocument& doc) {
  const Document& d = doc.session.document;
  const Layer& l = d.layers[0];
  return develop_key(*l.raw, d.mode, d.space, l.pixels()->width, l.pixels()->height);
}

size_t error_toasts(const App& app, const std::string& key) {
  const std::string text(i18n::tr(app.lang(), key));
  size_t n = 0;
  for (const Toast& t : app.main_window.toasts)
    if (t.text == text && t.error) ++n;
  return n;
}

struct Fixture : TestHost {
  Fixture() : TestHost({.library = false}) {
    app->memory.pressure_meter = [] { return uint8_t{0}; };
  }
  OpenDocument& open(Session s) {
    app->documents.add_document(std::move(s));
    app->documents.active_tab->view_dirty[0] = false;
    return *app->documents.active_tab;
  }
  DevelopJobs& jobs() { return *app->development.jobs; }
};

}  // namespace

// A development is due while the layer's pixels show another key and the development jobs can still make it:
// not after its key failed, not while its source failed to decode or waits for its bytes; and while the open's
// decode of its photo is on its way, although no development may start before it comes.
TEST(DevelopmentDue, OnlyWhileADevelopmentCanRun) {
  struct Case {
    const char* what;
    std::function<void(Fixture&, OpenDocument&)> set_up;
    bool due;
  };
  auto source = held_source();
  const Case cases[] = {
      {"stale raw layer", [](Fixture&, OpenDocument&) {}, true},
      {"shows its current development",
       [](Fixture&, OpenDocument& d) { d.session.document.layers[0].raw->developed_key = current_key(d); }, false},
      {"its key failed", [](Fixture& f, OpenDocument& d) { f.jobs().remember_failed_key(current_key(d)); }, false},
      {"another key failed", [](Fixture& f, OpenDocument& d) { f.jobs().remember_failed_key(current_key(d) + 1); },
       true},
      {"its source could not be decoded",
       [](Fixture& f, OpenDocument& d) {
         const auto& src = d.session.document.layers[0].raw->source;
         f.jobs().remember_undecodable(DecodeRequest{{2, 3}, src, reinterpret_cast<uint64_t>(src.get())});
       },
       false},
      {"its source waits for its bytes",
       [](Fixture& f, OpenDocument& d) {
         auto missing = std::make_shared<RawSource>();
         missing->path = "/nowhere/photo.dng";
         d.session.document.layers[0].raw->source = missing;
         f.jobs().start_raw_job(*d.session.document.layers[0].raw, JobNotify{});
       },
       false},
      {"not a raw layer", [](Fixture&, OpenDocument& d) { d.session.document.layers[0].raw.reset(); }, false},
      {"the open's decode of its photo is on its way",
       [](Fixture& f, OpenDocument& d) { f.jobs().await_decode(*d.session.document.layers[0].raw); }, true},
      {"the open's decode came and the layer shows it",
       [](Fixture& f, OpenDocument& d) {
         f.jobs().await_decode(*d.session.document.layers[0].raw);
         f.jobs().adopt_decode(*d.session.document.layers[0].raw, std::make_shared<DecodedRaw>());
         d.session.document.layers[0].raw->developed_key = current_key(d);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    OpenDocument& d = f.open(raw_session(source));
    c.set_up(f, d);
    EXPECT_EQ(f.app->development.due(d), c.due);
    // The memory trim counts the active document busy exactly then.
    f.w.now = 50.0;
    f.app->memory.quiet_since = 0.0;
    f.app->memory.trim_stage = 1;
    f.app->memory.trim(f.w);
    EXPECT_EQ(f.app->memory.quiet_since, c.due ? 50.0 : 0.0);
    EXPECT_EQ(f.app->memory.trim_stage, c.due ? 0 : 1);
  }
}

// The recovery copy of the active document waits for a development that can run, and only for that one.
TEST(DevelopmentDue, RecoveryCopyWaitsOnlyForADevelopmentThatCanRun) {
  Fixture f;
  f.app->settings.autosave_minutes = 1;
  f.app->recovery.psd_writer = [](const Document&, const std::filesystem::path&, bool,
                         const std::optional<PsdParts>&) -> Result<PsdParts> { return PsdParts{}; };
  OpenDocument& d = f.open(raw_session(held_source()));
  edit(d.session);
  f.w.now = 100.0;
  f.app->main_window.set_last_input_at(90.0);
  f.app->recovery.schedule_copy(f.w);
  EXPECT_FALSE(f.app->recovery.job);
  ASSERT_FALSE(f.w.repaints_after.empty());
  EXPECT_EQ(f.w.repaints_after.back(), 0.5);
  f.jobs().remember_failed_key(current_key(d));
  f.app->recovery.schedule_copy(f.w);
  EXPECT_TRUE(f.app->recovery.job) << "a failed development no longer holds the copy back";
}

// The frame's raw phase: a due layer first gets its photo decoded on the thread "raw", then the development
// job "raw" starts from that decode; its answer (developed pixels, or a GPU failure reported once for its key)
// leaves the layer with nothing more to develop for these settings.
TEST(DevelopmentDue, FrameDecodesThenDevelopsADueLayer) {
  LogCapture log;
  Fixture f;
  std::vector<std::pair<std::string, std::function<void()>>> started;
  f.app->background.spawner = [&](const std::string& name, std::function<void()> body) {
    started.emplace_back(name, std::move(body));
    return true;
  };
  f.jobs().decode_steps = fake_raw_steps(false);
  OpenDocument& d = f.open(raw_session(held_source()));
  const auto run = [&] {
    auto now = std::exchange(started, {});
    for (auto& [name, body] : now) body();
    return now.size();
  };
  f.w.now = 10.0;
  f.app->logic(f.w);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].first, "raw");
  EXPECT_TRUE(f.jobs().decode) << "the photo is decoded first";
  EXPECT_EQ(run(), 1u);
  for (int i = 0; i < 5 && started.empty(); ++i) {
    f.w.now += 2.0;  // quiet frames, so a full size may start too
    f.app->logic(f.w);
  }
  ASSERT_EQ(started.size(), 1u) << "the development starts from the decode";
  EXPECT_TRUE(f.app->development.slots->develop);
  EXPECT_FALSE(d.view_dirty[0]) << "nothing new to show before a development lands";
  // Develop whatever comes due (preview, then full size) until the layers settle.
  for (int i = 0; i < 6; ++i) {
    run();
    f.w.now += 2.0;
    f.app->logic(f.w);
  }
  EXPECT_FALSE(f.app->development.slots->develop);
  const uint64_t key = current_key(d);
  const bool developed = d.session.document.layers[0].raw->developed_key == key;
  const bool failed = std::find(f.jobs().failed_keys.begin(), f.jobs().failed_keys.end(), key) != f.jobs().failed_keys.end();
  EXPECT_TRUE(developed || failed);
  // The developed pixels reach the canvas: the view is composited again, not left on the older picture.
  if (developed) {
    EXPECT_TRUE(d.view_dirty[0] && d.view_dirty[1]);
  }
  EXPECT_FALSE(f.app->development.due(d));
  // Whatever failed was told once per key: never more toasts than failed keys.
  size_t toasts = 0;
  for (const char* k : {"raw.gpu.unavailable", "raw.gpu.too_large", "raw.gpu.failed"}) toasts += error_toasts(*f.app, k);
  EXPECT_EQ(toasts, f.jobs().failed_keys.size());
  EXPECT_EQ(log.count("RAW development failed on the GPU"), f.jobs().failed_keys.size());
}
