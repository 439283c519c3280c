// Raw developments that are still due: when a layer's development may run, the busy test of the memory trim and
// the wait of the recovery copies, and the frame's step that ends a development the program cannot make.
#include <gtest/gtest.h>

#include "app_test_support.h"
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
  for (const Toast& t : app.toasts)
    if (t.text == text && t.error) ++n;
  return n;
}

struct Fixture {
  AppEnv env;
  FakeWindow w;
  std::unique_ptr<App> app = env.make(w);
  Fixture() {
    app->library_shown = false;
    app->dialogs.close_all_of<RecoveryPrompt>();
    app->pressure_meter = [] { return uint8_t{0}; };
  }
  OpenDocument& open(Session s) {
    app->add_document(std::move(s));
    app->active_tab->view_dirty[0] = false;
    return *app->active_tab;
  }
  DevelopJobs& jobs() { return *app->develop_jobs; }
};

}  // namespace

// A development is due while the layer's pixels show another key and the development jobs can still make it:
// not after its key failed, not while its source failed to decode or waits for its bytes.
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    OpenDocument& d = f.open(raw_session(source));
    c.set_up(f, d);
    EXPECT_EQ(f.app->development_due(d), c.due);
    // The memory trim counts the active document busy exactly then.
    f.w.now = 50.0;
    f.app->quiet_since = 0.0;
    f.app->trim_stage = 1;
    f.app->trim_memory(f.w);
    EXPECT_EQ(f.app->quiet_since, c.due ? 50.0 : 0.0);
    EXPECT_EQ(f.app->trim_stage, c.due ? 0 : 1);
  }
}

// The recovery copy of the active document waits for a development that can run, and only for that one.
TEST(DevelopmentDue, RecoveryCopyWaitsOnlyForADevelopmentThatCanRun) {
  Fixture f;
  f.app->settings.autosave_minutes = 1;
  f.app->psd_writer = [](const Document&, const std::filesystem::path&, bool,
                         const std::optional<PsdParts>&) -> Result<PsdParts> { return PsdParts{}; };
  OpenDocument& d = f.open(raw_session(held_source()));
  edit(d.session);
  f.w.now = 100.0;
  f.app->last_input_at = 90.0;
  f.app->schedule_recovery_copy(f.w);
  EXPECT_FALSE(f.app->recovery_job);
  ASSERT_FALSE(f.w.repaints_after.empty());
  EXPECT_EQ(f.w.repaints_after.back(), 0.5);
  f.jobs().remember_failed_key(current_key(d));
  f.app->schedule_recovery_copy(f.w);
  EXPECT_TRUE(f.app->recovery_job) << "a failed development no longer holds the copy back";
}

// With no development in the program, the frame ends each due development as failed: once per key, logged and
// shown once, after which the document is quiet; a setting change gives a new key and fails it again.
TEST(DevelopmentDue, FrameEndsDevelopmentsThatCannotRun) {
  LogCapture log;
  Fixture f;
  OpenDocument& d = f.open(raw_session(held_source()));
  const uint64_t first = current_key(d);
  f.w.now = 10.0;
  f.w.frame.any_event = true;
  f.app->logic(f.w);
  f.w.frame = {};
  EXPECT_EQ(f.jobs().failed_keys, std::vector<uint64_t>{first});
  EXPECT_EQ(error_toasts(*f.app, "raw.gpu.failed"), 1u);
  EXPECT_EQ(log.count("RAW development failed on the GPU: Failed"), 1u);
  EXPECT_FALSE(f.app->development_due(d));
  EXPECT_FALSE(f.jobs().decode) << "nothing is decoded for a development that cannot be made";

  // Quiet frames now reach the first trim stage.
  EXPECT_EQ(f.app->trim_stage, 0);
  f.w.now = 13.5;
  f.app->logic(f.w);
  EXPECT_EQ(f.app->trim_stage, 1);
  EXPECT_EQ(f.jobs().failed_keys.size(), 1u);
  EXPECT_EQ(log.count("RAW development failed on the GPU"), 1u);

  d.session.document.layers[0].raw->develop.exposure += 0.5f;
  const uint64_t second = current_key(d);
  ASSERT_NE(second, first);
  f.w.now = 30.0;
  f.app->logic(f.w);
  EXPECT_EQ(f.jobs().failed_keys, (std::vector<uint64_t>{second, first}));
  EXPECT_EQ(log.count("RAW development failed on the GPU"), 2u);

  // A layer whose pixels already show its development is left alone.
  d.session.document.layers[0].raw->develop.exposure += 0.5f;
  d.session.document.layers[0].raw->developed_key = current_key(d);
  f.app->logic(f.w);
  EXPECT_EQ(f.jobs().failed_keys.size(), 2u);
}
