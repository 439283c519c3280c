// The frame's sidecar pass: the development of open raw photos reaches the sidecar and the catalog within a
// second of a change, only for photos that changed, and survives the program being killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "headless_ui.h"
#include "app_test_support.h"
#include "child_run.h"
#include "catalog/database.h"
#include "catalog/files.h"
#include "catalog/jobs.h"
#include "catalog/operations.h"
#include "develop/sidecar.h"
#include "host/open_readers.h"
#include "host/sidecar_pass.h"
#include "io/raw_open.h"
#include "platform/atomic_write.h"
#include "support/raw_job_fakes.h"

extern char** environ;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A file standing for a raw photo: the pass only needs its bytes for the fingerprint.
fs::path make_photo(const fs::path& folder, const std::string& name) {
  const fs::path p = folder / name;
  write_text(p, "raw bytes of " + name);
  return p;
}

// The photo's row in the open catalog, as opening it for editing makes it.
void register_in_catalog(const fs::path& photo) {
  auto fp = catalog::file_fingerprint(photo);
  ASSERT_TRUE(fp);
  auto r = catalog::global_catalog().with([&](catalog::Connection* c) -> bool {
    return c && catalog::register_opened(*c, photo, *fp, 1700000000).ok();
  });
  ASSERT_TRUE(r) << "the catalog is open and takes the row";
}

// An opened raw photo: one raw layer named after the file, its development as found at opening counted as kept.
Session raw_session(const fs::path& photo) {
  const std::string name = photo.filename().string();
  Session s = small_session(name);
  RawLayer raw;
  raw.name = name;
  s.document.layers[0].raw = raw;
  s.document.mode = Mode::Rgb;
  s.document.space = Space::ProPhoto;
  s.set_source_path(photo);
  return s;
}

Develop& develop_of(App& app, uint64_t id) {
  return app.documents.find_document(id)->session.document.layers[0].raw->develop;
}

// Returns once the thread "developments" has written everything sent to it so far.
void wait_for_writes() {
  auto [tx, rx] = library::Channel<bool>::make();
  library::send_development(library::DevelopmentsFlush{std::move(tx)});
  (void)rx.recv();
}

std::optional<PhotoSidecar> sidecar_on_disk(const fs::path& photo) {
  auto text = catalog::read_sidecar_text(photo);
  if (!text) return std::nullopt;
  auto parsed = parse_sidecar(*text);
  if (!parsed) return std::nullopt;
  return parsed->sidecar;
}

std::optional<PhotoSidecar> sidecar_in_catalog(const fs::path& photo) {
  auto fp = catalog::file_fingerprint(photo);
  if (!fp) return std::nullopt;
  return catalog::global_catalog().with([&](catalog::Connection* c) -> std::optional<PhotoSidecar> {
    if (!c) return std::nullopt;
    auto found = catalog::develop_by_fingerprint(*c, *fp);
    return found ? *found : std::nullopt;
  });
}

uint64_t writes_sent(App& app) { return feature::Context(app).state<SidecarPass>().sent; }

void frame_at(App& app, FakeWindow& w, double t) {
  w.now = t;
  app.logic(w);
}

}  // namespace

// A change of an open raw photo is kept within a second, holding the values of the moment of the pass; a photo
// that did not change, and a photo already kept, are not written again.
TEST(SidecarPass, KeepsChangedRawPhotosOnceASecond) {
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w);
  const fs::path changed = make_photo(env.dir().path(), "changed.dng");
  const fs::path untouched = make_photo(env.dir().path(), "untouched.dng");
  register_in_catalog(changed);
  const uint64_t id = app->documents.add_document(raw_session(changed));
  app->documents.add_document(raw_session(untouched));
  app->documents.add_document(small_session("plain.png"));

  frame_at(*app, w, 10.0);
  wait_for_writes();
  EXPECT_FALSE(catalog::read_sidecar_text(changed)) << "the development as opened is not written";
  EXPECT_EQ(writes_sent(*app), 0u);

  // Ten slider steps within the second after the pass: nothing is written until the second is over, and the
  // window is asked to come back for it even when no input comes.
  for (int i = 1; i <= 10; ++i) {
    develop_of(*app, id).exposure = 0.15f * static_cast<float>(i);
    w.repaints_after.clear();
    frame_at(*app, w, 10.0 + 0.09 * i);
  }
  wait_for_writes();
  EXPECT_FALSE(catalog::read_sidecar_text(changed));
  // The last step came 0.9 s into the second: the frame asks to be drawn again once it is over.
  EXPECT_TRUE(std::any_of(w.repaints_after.begin(), w.repaints_after.end(),
                          [](double s) { return s >= 0.1 && s <= 0.15; }));

  GeomOp turn;
  turn.kind = GeomOp::Kind::Rotate;
  turn.flag = true;
  app->documents.find_document(id)->session.document.layers[0].raw->geometry.push_back(turn);
  frame_at(*app, w, 11.0);
  wait_for_writes();
  EXPECT_EQ(writes_sent(*app), 1u) << "one write for the ten steps, none for the unchanged photos";
  const auto kept = sidecar_on_disk(changed);
  ASSERT_TRUE(kept);
  EXPECT_FLOAT_EQ(kept->develop.exposure, 1.5f);
  ASSERT_EQ(kept->geometry.size(), 1u);
  EXPECT_EQ(kept->geometry[0].kind, GeomOp::Kind::Rotate);
  EXPECT_EQ(kept->fingerprint, *catalog::file_fingerprint(changed));
  const auto stored = sidecar_in_catalog(changed);
  ASSERT_TRUE(stored) << "the catalog row holds the development";
  EXPECT_FLOAT_EQ(stored->develop.exposure, 1.5f);
  EXPECT_FALSE(catalog::read_sidecar_text(untouched));
  EXPECT_FALSE(app->documents.find_document(id)->session.pending_raw_develop());

  // Kept once: a removed sidecar stays removed while nothing changes.
  fs::remove(sidecar_path(changed));
  for (double t : {12.5, 14.0, 20.0}) frame_at(*app, w, t);
  wait_for_writes();
  EXPECT_FALSE(catalog::read_sidecar_text(changed));
  EXPECT_EQ(writes_sent(*app), 1u);

  // The next change is kept at the next pass.
  develop_of(*app, id).temperature = 5200.0f;
  frame_at(*app, w, 20.5);
  wait_for_writes();
  EXPECT_FALSE(catalog::read_sidecar_text(changed)) << "the second since the last pass is not over";
  frame_at(*app, w, 21.0);
  wait_for_writes();
  const auto again = sidecar_on_disk(changed);
  ASSERT_TRUE(again);
  EXPECT_FLOAT_EQ(again->develop.temperature, 5200.0f);
  EXPECT_FLOAT_EQ(again->develop.exposure, 1.5f);
  EXPECT_EQ(writes_sent(*app), 2u);
}

// A sidecar that cannot be written is told once, naming the photo; the document's later changes are not tried
// again and the document now counts as unsaved, so quitting asks about it.
TEST(SidecarPass, FailedWriteIsToldOnceAndNotRetried) {
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w);
  const fs::path photo = make_photo(env.dir().path(), "blocked.dng");
  // A folder in the sidecar's place: no write can replace it.
  fs::create_directories(sidecar_path(photo) / "inside");
  const uint64_t id = app->documents.add_document(raw_session(photo));
  frame_at(*app, w, 5.0);
  // An undo step of the development: the photo alone still has nothing unsaved, its sidecar keeps it.
  {
    Session& s = app->documents.find_document(id)->session;
    s.history.push("h.test", s.snapshot());
    ASSERT_FALSE(s.has_unsaved_changes());
  }

  develop_of(*app, id).exposure = 0.7f;
  frame_at(*app, w, 6.0);
  wait_for_writes();
  frame_at(*app, w, 6.1);
  const std::string told = i18n::tr_args(app->lang(), "sidecar.failed", {std::string("blocked.dng")});
  auto count_told = [&] {
    size_t n = 0;
    for (const Toast& t : app->main_window.toasts) n += t.text == told && t.error;
    return n;
  };
  EXPECT_EQ(count_told(), 1u);
  OpenDocument* doc = app->documents.find_document(id);
  ASSERT_TRUE(doc);
  EXPECT_TRUE(doc->session.save.sidecar_failed);
  EXPECT_TRUE(doc->session.has_unsaved_changes());

  develop_of(*app, id).exposure = 1.1f;
  for (double t : {7.5, 9.0, 12.0}) frame_at(*app, w, t);
  wait_for_writes();
  frame_at(*app, w, 12.1);
  EXPECT_EQ(writes_sent(*app), 1u);
  EXPECT_EQ(count_told(), 1u);
}

// With no documents open the pass does nothing, also when its report channel holds a report of a document that
// has closed: that one is still told.
TEST(SidecarPass, ReportOfAClosedDocumentIsStillTold) {
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w);
  frame_at(*app, w, 1.0);
  EXPECT_EQ(writes_sent(*app), 0u);
  (void)feature::Context(*app).state<SidecarPass>().report_tx.send(SidecarFailure{"gone.dng", 999});
  frame_at(*app, w, 1.2);
  size_t n = 0;
  for (const Toast& t : app->main_window.toasts)
    n += t.text == i18n::tr_args(app->lang(), "sidecar.failed", {std::string("gone.dng")});
  EXPECT_EQ(n, 1u);
}

// ---- The program killed while developing: a second process runs the App, is killed, and a new start finds the
// development.

// Opens the photo, develops it, lets the frames run past the pass and waits to be killed.
TEST(SidecarPassChild, DISABLED_DevelopThenWait) {
  const fs::path dir = child_dir();
  if (dir.empty()) GTEST_SKIP();
  auto* start = new StartIn(dir);  // never torn down: the process ends by the kill
  App* app = start->app.get();
  FakeWindow& w = start->w;
  const fs::path photo = dir / "photo.dng";
  register_in_catalog(photo);
  const uint64_t id = app->documents.add_document(raw_session(photo));
  frame_at(*app, w, 0.0);
  Develop& d = develop_of(*app, id);
  d.exposure = 1.25f;
  d.temperature = 4800.0f;
  d.tint = -12.0f;
  d.contrast = 20.0f;
  for (int i = 1; i <= 15; ++i) frame_at(*app, w, 0.1 * i);
  // The writes are in arrival order: once this flush answers, the pass's write is on disk.
  wait_for_writes();
  ASSERT_TRUE(write_file_atomic(dir / "ready", std::string("1")).ok());
  for (;;) std::this_thread::sleep_for(1s);
}

TEST(SidecarPass, KilledProgramKeepsItsDevelopment) {
  TempDir dir;
  const fs::path photo = make_photo(dir.path(), "photo.dng");
  const pid_t pid = spawn_child("SidecarPassChild.DISABLED_DevelopThenWait", dir.path());
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(wait_while_alive(pid, [&] { return fs::exists(dir.path() / "ready"); }))
      << "the child ended by itself or never got past its development";
  ASSERT_TRUE(kill_child(pid));

  // The next start: nothing to recover (a raw photo keeps its development next to itself), and opening the
  // photo finds its development, from the sidecar and, without it, from the catalog.
  {
    StartIn next(dir.path());
    App& app = *next.app;
    EXPECT_TRUE(offered_copies(app).empty());
    const std::string bytes = read_text(photo);
    const std::vector<uint8_t> file(bytes.begin(), bytes.end());
    auto steps = fake_raw_steps(false);
    for (bool without_sidecar : {false, true}) {
      if (without_sidecar) fs::remove(sidecar_path(photo));
      auto info = io::open_raw_with_settings(photo, file, *steps, app_saved_develop_lookup());
      ASSERT_TRUE(info);
      ASSERT_TRUE(info->saved) << (without_sidecar ? "catalog" : "sidecar");
      EXPECT_FLOAT_EQ(info->saved->develop.exposure, 1.25f);
      EXPECT_FLOAT_EQ(info->saved->develop.temperature, 4800.0f);
      EXPECT_FLOAT_EQ(info->saved->develop.tint, -12.0f);
      EXPECT_FLOAT_EQ(info->saved->develop.contrast, 20.0f);
    }
  }
}

// Closing the tab writes what the last pass had not kept yet, its geometry included.
TEST(SidecarPass, ClosingKeepsTheLastSecondsGeometry) {
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w);
  const fs::path photo = make_photo(env.dir().path(), "turned.dng");
  const uint64_t id = app->documents.add_document(raw_session(photo));
  frame_at(*app, w, 3.0);
  develop_of(*app, id).exposure = 0.4f;
  frame_at(*app, w, 4.0);
  GeomOp flip;
  flip.kind = GeomOp::Kind::Flip;
  flip.flag = true;
  app->documents.find_document(id)->session.document.layers[0].raw->geometry.push_back(flip);
  frame_at(*app, w, 4.5);
  app->development.flush_pending(id);
  const auto kept = sidecar_on_disk(photo);
  ASSERT_TRUE(kept);
  EXPECT_FLOAT_EQ(kept->develop.exposure, 0.4f);
  ASSERT_EQ(kept->geometry.size(), 1u);
  EXPECT_EQ(kept->geometry[0].kind, GeomOp::Kind::Flip);
}
