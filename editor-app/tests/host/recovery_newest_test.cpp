// A reopened recovery copy of a document that develops a raw photo against what the photo keeps of its
// development (sidecar, library record): the moments both were kept, which one wins, and the program killed at
// varied moments while it develops, copies and keeps, then started again to reopen what it left.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <random>
#include <thread>

#include "host/services/files/file_tasks.h"
#include "app_test_support.h"
#include "child_run.h"
#include "develop/sidecar.h"
#include "dialogs/recovery_prompt.h"
#include "host/recovery.h"
#include "platform/atomic_write.h"
#include "psd/psd_reader.h"

extern char** environ;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using recovery::KeptAt;

namespace {

constexpr uint64_t SECOND = 1'000'000'000;
constexpr uint64_t T = 1'700'000'000;

KeptAt precise(uint64_t seconds, uint64_t ns) { return KeptAt{seconds * SECOND + ns, false}; }
KeptAt whole(uint64_t seconds) { return KeptAt{seconds * SECOND, true}; }

void set_time(const fs::path& p, KeptAt at) {
  const timespec ts{static_cast<time_t>(at.ns / SECOND), static_cast<long>(at.ns % SECOND)};
  const timespec times[2] = {ts, ts};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

// The document of an opened raw photo made layered (a second layer), its raw layer developing the photo.
Session photo_document(const fs::path& photo, float temperature) {
  const std::string name = photo.filename().string();
  Session s = small_session(name);
  RawLayer raw;
  raw.name = name;
  raw.develop.temperature = temperature;
  auto source = std::make_shared<RawSource>();
  // The photo's fingerprint when it is on disk, as opening it gives; else one made of its name.
  const std::string bytes = fs::exists(photo) ? read_text(photo) : name;
  source->fingerprint = photo_fingerprint(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  source->path = photo.string();
  source->present = true;
  raw.source = std::move(source);
  s.document.layers[0].raw = std::move(raw);
  s.document.mode = Mode::Rgb;
  s.document.space = Space::ProPhoto;
  s.set_source_path(photo);
  return s;
}

float temperature_of(const Document& d) { return d.layers[0].raw ? d.layers[0].raw->develop.temperature : -1.0f; }

}  // namespace

TEST(RecoveryNewest, TakenLinesAndMoments) {
  EXPECT_EQ(recovery::photo_lines("/p/photo.dng", 1'700'000'000'000'000'042ull),
            "photo=/p/photo.dng\ntaken=1700000000.000000042\n");
  EXPECT_EQ(recovery::photo_lines("", 5 * SECOND), "taken=5.000000000\n");
  EXPECT_EQ(recovery::photo_lines("/p/a\nb.dng", 0), "photo=/p/a b.dng\ntaken=0.000000000\n");
  struct Case {
    std::string text;
    std::optional<KeptAt> at;
  };
  const Case cases[] = {
      {"name=a\nfile=\ntaken=1700000000.250000000\n", precise(T, 250'000'000)},
      {"taken=1700000000\r\n", whole(T)},
      {"name=a\n", std::nullopt},
      {"taken=\n", std::nullopt},
      {"taken=1700000000.25\n", std::nullopt},
      {"taken=-1\n", std::nullopt},
      {"taken=+1700000000\n", std::nullopt},
      {"taken=1700000000.0000000001\n", std::nullopt},
      {"taken=99999999999999999999\n", std::nullopt},
      {"taken=17000000x0\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(recovery::parse_taken(c.text), c.at) << c.text;
  // Two precise moments compare to the nanosecond; with one of whole seconds only, the same second is a tie that
  // counts as no older.
  EXPECT_TRUE(recovery::no_older(precise(T, 2), precise(T, 2)));
  EXPECT_FALSE(recovery::no_older(precise(T, 1), precise(T, 2)));
  EXPECT_TRUE(recovery::no_older(whole(T), precise(T, 900'000'000)));
  EXPECT_TRUE(recovery::no_older(precise(T, 0), whole(T)));
  EXPECT_FALSE(recovery::no_older(precise(T - 1, 999'999'999), whole(T)));
  EXPECT_TRUE(recovery::no_older(whole(T + 1), precise(T, 999'999'999)));
}

// The copy's raw layer held temperature 4000 when it was taken; the photo keeps 5000 from a given moment.
TEST(RecoveryNewest, ThePhotosRecordWinsWhenKeptNoEarlierThanTheCopy) {
  struct Case {
    const char* name;
    std::string photo_lines;               // what follows the info's two lines
    std::optional<KeptAt> copy_written;    // the copy's file time (its info one nanosecond later unless told)
    std::optional<KeptAt> info_written;
    std::optional<KeptAt> record_at;       // none: the photo keeps nothing
    float record_temperature;
    recovery::Newest answer;
  };
  const std::string taken = recovery::photo_lines("/photos/photo.dng", T * SECOND + 500'000'000);
  const Case cases[] = {
      {"record after the copy", taken, precise(T + 3, 0), std::nullopt, precise(T, 700'000'000), 5000,
       recovery::Newest::Photo},
      {"record before the copy", taken, precise(T + 3, 0), std::nullopt, precise(T, 300'000'000), 5000,
       recovery::Newest::Copy},
      {"record of the copy's second, seconds only", taken, precise(T + 3, 0), std::nullopt, whole(T), 5000,
       recovery::Newest::Photo},
      {"record of the second before", taken, precise(T + 3, 0), std::nullopt, whole(T - 1), 5000,
       recovery::Newest::Copy},
      {"record newer but the same development", taken, precise(T + 3, 0), std::nullopt, precise(T + 1, 0), 4000,
       recovery::Newest::Copy},
      {"the photo keeps nothing", taken, precise(T + 3, 0), std::nullopt, std::nullopt, 5000,
       recovery::Newest::Copy},
      {"no photo line: the file line names it", "taken=1700000000.500000000\n", precise(T + 3, 0), std::nullopt,
       precise(T + 1, 0), 5000, recovery::Newest::Photo},
      // A copy without the moment of its state (an earlier version) was taken before its file was written.
      {"no taken line, record after the copy's file", "", precise(T + 3, 10), std::nullopt, precise(T + 3, 20), 5000,
       recovery::Newest::Photo},
      {"no taken line, record before the copy's file", "", precise(T + 3, 10), std::nullopt, precise(T + 2, 0), 5000,
       recovery::Newest::Copy},
      {"no taken line, whole seconds: a second later", "", whole(T + 3), whole(T + 3), whole(T + 3), 5000,
       recovery::Newest::Copy},
      // A kill between a new copy and its info: the info's moment is of the copy before; the copy's file time
      // stands for its state.
      {"copy newer than its info, record between", taken, precise(T + 9, 100), precise(T + 1, 100),
       precise(T + 5, 0), 5000, recovery::Newest::Copy},
      {"copy newer than its info, record after both", taken, precise(T + 9, 100), precise(T + 1, 100),
       precise(T + 9, 200), 5000, recovery::Newest::Photo},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path copy = dir / "4000000000-1-1700000000.psd";
    write_text(copy, "8BPS");
    write_text(recovery::info_path(copy), recovery::info_text("photo.dng", "/photos/photo.dng") + c.photo_lines);
    if (c.copy_written) {
      set_time(copy, *c.copy_written);
      set_time(recovery::info_path(copy), c.info_written.value_or(KeptAt{c.copy_written->ns + 1, false}));
    }
    Session s = photo_document("/photos/photo.dng", 4000);
    std::string asked_for;
    recovery::KeptDevelopment kept = [&](const fs::path& photo,
                                         const std::string& fingerprint) -> std::optional<recovery::KeptRecord> {
      asked_for = photo.string();
      EXPECT_EQ(fingerprint, s.document.layers[0].raw->source->fingerprint);
      if (!c.record_at) return std::nullopt;
      recovery::KeptRecord r;
      r.record.develop.temperature = c.record_temperature;
      r.at = *c.record_at;
      return r;
    };
    EXPECT_EQ(recovery::take_newest_development(s.document, copy, kept), c.answer);
    EXPECT_EQ(asked_for, "/photos/photo.dng");
    EXPECT_EQ(temperature_of(s.document), c.answer == recovery::Newest::Photo ? 5000.0f : 4000.0f);
  }
}

// Copies that develop no photo of theirs are left as they are; geometry edits come along only where they cannot
// move other layers or change the size.
TEST(RecoveryNewest, OnlyThePhotosOwnLayerTakesTheRecord) {
  TempDir dir;
  const fs::path copy = dir / "4000000000-1-1700000000.psd";
  write_text(copy, "8BPS");
  auto info = [&](const std::string& file) {
    write_text(recovery::info_path(copy), recovery::info_text("x", file) + recovery::photo_lines("", T * SECOND));
  };
  recovery::KeptRecord newer;
  newer.record.develop.temperature = 5000;
  newer.record.geometry = {GeomOp::rotate(true)};
  newer.record.width = 8;
  newer.record.height = 8;
  newer.at = whole(T + 5);
  const recovery::KeptDevelopment kept = [&](const fs::path&, const std::string&) { return newer; };

  info("/photos/other.dng");  // names another photo than the layer's
  Session s = photo_document("/photos/photo.dng", 4000);
  EXPECT_EQ(recovery::take_newest_development(s.document, copy, kept), recovery::Newest::NotAPhoto);
  info("");
  EXPECT_EQ(recovery::take_newest_development(s.document, copy, kept), recovery::Newest::NotAPhoto);
  info("/photos/photo.dng");
  s.document.layers[0].raw->scan_mode = 1;  // a film scan is no development of the photo
  EXPECT_EQ(recovery::take_newest_development(s.document, copy, kept), recovery::Newest::NotAPhoto);
  s.document.layers[0].raw->scan_mode = 0;
  s.document.layers[0].raw->source.reset();
  EXPECT_EQ(recovery::take_newest_development(s.document, copy, kept), recovery::Newest::NotAPhoto);
  EXPECT_EQ(temperature_of(s.document), 4000.0f);
  recovery::remove_copy(copy);
  EXPECT_EQ(recovery::take_newest_development(s.document, copy, kept), recovery::Newest::NotAPhoto);

  // The photo alone at the record's size takes its geometry too; with a layer more, the development alone.
  write_text(copy, "8BPS");
  info("/photos/photo.dng");
  Session alone = photo_document("/photos/photo.dng", 4000);
  EXPECT_EQ(recovery::take_newest_development(alone.document, copy, kept), recovery::Newest::Photo);
  EXPECT_EQ(alone.document.layers[0].raw->geometry.size(), 1u);
  Session layered = photo_document("/photos/photo.dng", 4000);
  layered.document.layers.push_back(layered.document.layers[0]);
  layered.document.layers.back().raw.reset();
  EXPECT_EQ(recovery::take_newest_development(layered.document, copy, kept), recovery::Newest::Photo);
  EXPECT_EQ(temperature_of(layered.document), 5000.0f);
  EXPECT_TRUE(layered.document.layers[0].raw->geometry.empty());
}

// A copy whose layer names its photo by a path relative to an earlier run's folder develops from the photo its
// info names by its whole path, when that file is the same photo; another file there is not taken for it.
TEST(RecoveryNewest, ALayersPhotoNotFoundByItsPathIsFoundByTheWholeOne) {
  TempDir dir;
  const fs::path photo = dir / "photo.dng";
  write_text(photo, "raw bytes of the photo");
  const fs::path copy = dir / "4000000000-1-1700000000.psd";
  write_text(copy, "8BPS");
  write_text(recovery::info_path(copy),
             recovery::info_text("photo.dng", "photo.dng") + recovery::photo_lines(photo.string(), T * SECOND));
  const recovery::KeptDevelopment none = [](const fs::path&, const std::string&) {
    return std::optional<recovery::KeptRecord>();
  };
  for (bool same : {true, false}) {
    SCOPED_TRACE(same ? "the same photo" : "another file");
    Session s = photo_document(photo, 4000);
    auto lost = std::make_shared<RawSource>(*s.document.layers[0].raw->source);
    lost->path = "elsewhere/photo.dng";
    lost->present = false;
    if (!same) lost->fingerprint = "5 0000000000000000";
    s.document.layers[0].raw->source = lost;
    EXPECT_EQ(recovery::take_newest_development(s.document, copy, none), recovery::Newest::Copy);
    const RawSource& now = *s.document.layers[0].raw->source;
    EXPECT_EQ(now.present, same);
    EXPECT_EQ(*now.path, same ? photo.string() : std::string("elsewhere/photo.dng"));
  }
}

// ---- The program killed at varied moments while the user develops the photo of a layered document.

namespace {

constexpr float BASE = 20000.0f;  // temperature of state n: BASE + n, so the newest state is the warmest

// This test binary started again to run one of the children below, with the settings and log folders in dir.
pid_t spawn_child(const char* test, const fs::path& dir) {
  return ::spawn_child(std::string("RecoveryNewestChild.") + test, dir);
}

// The state of the photo's development the sidecar names, or of the copy's raw layer; none while there is none.
std::optional<uint32_t> sidecar_state(const fs::path& photo) {
  std::error_code ec;
  if (!fs::exists(sidecar_path(photo), ec)) return std::nullopt;
  const std::optional<ParsedSidecar> s = parse_sidecar(read_text(sidecar_path(photo)));
  if (!s) return std::nullopt;
  return static_cast<uint32_t>(s->sidecar.develop.temperature - BASE);
}
std::optional<uint32_t> copy_state(const fs::path& copy) {
  auto read = psd::read_psd(copy, "Background");
  if (!read || read->document.layers.empty() || !read->document.layers[0].raw) return std::nullopt;
  return static_cast<uint32_t>(temperature_of(read->document) - BASE);
}

fs::path the_copy(const fs::path& recovery) {
  std::error_code ec;
  for (fs::directory_iterator it(recovery, ec), end; !ec && it != end; it.increment(ec))
    if (it->path().extension() == ".psd") return it->path();
  return {};
}


}  // namespace

// Develops the photo in ever newer states at a hand's pace, with the frames running in real time: the sidecar
// pass keeps each state within a second, a copy starts once the input has rested 1.2 s (the interval between
// copies is waived so that copies come often). Waits to be killed.
TEST(RecoveryNewestChild, DISABLED_DevelopAndCopy) {
  const fs::path dir = child_dir();
  if (dir.empty()) GTEST_SKIP();
  auto* run = new StartIn(dir, {});  // never torn down: the process ends by the kill
  App* app = run->app.get();
  FakeWindow& w = run->w;
  app->settings.autosave_minutes = 1;
  Session s = photo_document(dir / "photo.dng", BASE);
  edit(s);  // its opacity halved: the copies keep what the sidecar cannot
  const uint64_t id = app->documents.add_document(std::move(s));
  const auto start = std::chrono::steady_clock::now();
  auto clock = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  std::mt19937 rng(static_cast<unsigned>(::getpid()));
  bool ready = false;
  for (uint32_t n = 1;; ++n) {
    Session& doc = app->documents.find_document(id)->session;
    doc.history.push("h.test", doc.snapshot());
    doc.document.layers[0].raw->develop.temperature = BASE + static_cast<float>(n);
    app->main_window.set_last_input_at(w.now = clock());
    const double rest = std::uniform_real_distribution<double>(0.05, 2.2)(rng);
    while (clock() - app->main_window.last_input_at() < rest) {
      w.now = clock();
      app->recovery.last_copy_at = -std::numeric_limits<double>::infinity();
      app->logic(w);
      std::this_thread::sleep_for(8ms);
      if (!ready && app->documents.find_document(id)->session.save.recovery_path) {
        ready = true;
        ASSERT_TRUE(write_file_atomic(dir / "ready", std::string("1")).ok());
      }
    }
  }
}

// The kill comes a varied while after the first copy (during input, a sidecar write, a copy or a rest), right
// after the sidecar got ahead of the copy, or right after a copy caught up with the sidecar. Each time the next
// start reopens the newest state that either file kept, with what only the copy holds.
TEST(RecoveryNewest, KilledAtVariedMomentsReopensTheNewestKeptState) {
  enum Moment { Varied, SidecarAhead, CopyCaughtUp };
  const Moment moments[] = {SidecarAhead, Varied, CopyCaughtUp, SidecarAhead, Varied, CopyCaughtUp, Varied, Varied};
  std::mt19937 rng(98);
  int photo_won = 0, copy_won = 0;
  for (size_t run = 0; run < std::size(moments); ++run) {
    SCOPED_TRACE("run " + std::to_string(run) + ", moment " + std::to_string(moments[run]));
    TempDir dir;
    const fs::path photo = dir / "photo.dng";
    const fs::path recovery = dir / "roaming" / "Kestrava" / "Recovery";
    write_text(photo, "raw bytes of the photo");
    const pid_t pid = spawn_child("DISABLED_DevelopAndCopy", dir.path());
    ASSERT_GT(pid, 0);
    bool alive = wait_while_alive(pid, [&] { return fs::exists(dir / "ready"); });
    if (alive && moments[run] == Varied) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 4500)(rng)));
    } else if (alive && moments[run] == SidecarAhead) {
      alive = wait_while_alive(pid, [&] {
        const std::optional<uint32_t> kept = sidecar_state(photo), copied = copy_state(the_copy(recovery));
        return kept && copied && *kept > *copied;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 100)(rng)));
    } else if (alive && moments[run] == CopyCaughtUp) {
      const std::optional<uint32_t> first = copy_state(the_copy(recovery));
      alive = wait_while_alive(pid, [&] {
        const std::optional<uint32_t> kept = sidecar_state(photo), copied = copy_state(the_copy(recovery));
        return first && kept && copied && *copied > *first && *kept == *copied;
      });
    }
    ASSERT_TRUE(alive && kill_child(pid)) << "the child ended by itself";

    // What the killed run kept: its copy's state and the photo's (a whole sidecar a kill left unrenamed
    // included); the newest is the warmer.
    settle_sidecar_temporaries(photo);
    const std::optional<ParsedSidecar> sidecar =
        fs::exists(sidecar_path(photo)) ? parse_sidecar(read_text(sidecar_path(photo))) : std::nullopt;
    const fs::path copy = the_copy(recovery);
    ASSERT_FALSE(copy.empty());
    auto read = psd::read_psd(copy, "Background");
    ASSERT_TRUE(read) << "the copy is whole";
    const float copied = temperature_of(read->document);
    const float kept = sidecar ? sidecar->sidecar.develop.temperature : BASE;
    const float newest = std::max(copied, kept);

    // The next start offers the copy; reopening it brings back the newest state.
    StartIn next(dir.path());
    App& app = *next.app;
    ASSERT_EQ(offered_copies(app).size(), 1u);
    EXPECT_FALSE(fs::exists(recovery / (std::to_string(pid) + ".running")));
    app.dialogs.close_all_of<RecoveryPrompt>();
    app.files.open_path(copy);
    for (int i = 0; i < 3000 && (app.tasks.running(file_tasks::OPENING) || !app.files.open_queue.empty()); ++i) {
      next.w.now += 0.01;
      app.logic(next.w);
      std::this_thread::sleep_for(2ms);
    }
    ASSERT_TRUE(app.documents.active_tab);
    const Document& reopened = app.documents.active_tab->session.document;
    EXPECT_EQ(temperature_of(reopened), newest) << "copy " << copied << ", photo " << kept;
    EXPECT_NEAR(reopened.layers[0].opacity, 0.5f, 1.0f / 255) << "what only the copy holds stays";
    (newest > copied ? photo_won : copy_won) += 1;
  }
  // Both ways were taken: the kills right after the sidecar got ahead reopen the photo's state.
  EXPECT_GE(photo_won, 1);
  EXPECT_GE(copy_won, 1);
}

// Runs the program with an edited photo and copies off, so that no copy is ever made, and waits to be killed.
TEST(RecoveryNewestChild, DISABLED_RunWithoutCopies) {
  const fs::path dir = child_dir();
  if (dir.empty()) GTEST_SKIP();
  auto* run = new StartIn(dir);  // never torn down: the process ends by the kill
  App* app = run->app.get();
  FakeWindow& w = run->w;
  app->settings.autosave_minutes = 0;
  ASSERT_TRUE(write_file_atomic(dir / "ready", std::string("1")).ok());
  Session s = photo_document(dir / "photo.dng", BASE);
  edit(s);
  const uint64_t id = app->documents.add_document(std::move(s));
  for (uint32_t n = 1;; ++n) {
    Session& doc = app->documents.find_document(id)->session;
    doc.document.layers[0].raw->develop.temperature = BASE + static_cast<float>(n);
    app->main_window.set_last_input_at(w.now += 0.05);
    app->logic(w);
    std::this_thread::sleep_for(5ms);
  }
}

// A run killed before its first copy leaves nothing but its empty marker; the next start removes it, at
// whichever moment the run was killed and also before the run's parent has waited for it, but not while that
// run is still alive.
TEST(RecoveryNewest, ARunKilledBeforeItsFirstCopyLeavesNoMarker) {
  struct Case {
    int after_ms;
    bool waited_for;
  };
  for (const Case c : {Case{0, true}, Case{3, true}, Case{40, false}, Case{400, true}}) {
    SCOPED_TRACE(std::to_string(c.after_ms) + " ms after its start" + (c.waited_for ? "" : ", not waited for"));
    TempDir dir;
    write_text(dir / "photo.dng", "raw bytes of the photo");
    const fs::path recovery = dir / "roaming" / "Kestrava" / "Recovery";
    const pid_t pid = spawn_child("DISABLED_RunWithoutCopies", dir.path());
    ASSERT_GT(pid, 0);
    const fs::path marker = recovery / (std::to_string(pid) + ".running");
    ASSERT_TRUE(wait_while_alive(pid, [&] { return fs::exists(dir / "ready"); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(c.after_ms));
    if (c.after_ms == 0) {
      // Another start while the run lives leaves its marker.
      StartIn beside(dir.path());
      EXPECT_TRUE(fs::exists(marker));
    }
    if (c.waited_for) {
      ASSERT_TRUE(kill_child(pid)) << "the child ended by itself";
    } else {
      ::kill(pid, SIGKILL);
      siginfo_t info{};
      ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);  // ended, not reaped
    }
    ASSERT_TRUE(fs::exists(marker)) << "the run made its marker";
    EXPECT_EQ(fs::file_size(marker), 0u);
    ASSERT_TRUE(the_copy(recovery).empty());

    {
      StartIn next(dir.path());
      EXPECT_TRUE(offered_copies(*next.app).empty());
      EXPECT_FALSE(fs::exists(marker));
    }
    if (!c.waited_for) ::waitpid(pid, nullptr, 0);
  }
}
