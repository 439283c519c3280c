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

#include "app_test_support.h"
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

// ---- The program killed at varied moments while the user develops the photo of a layered document.

namespace {

fs::path child_dir() {
  const char* d = std::getenv("KESTRAVA_NEWEST_CHILD_DIR");
  return d ? fs::path(d) : fs::path();
}

constexpr float BASE = 20000.0f;  // temperature of state n: BASE + n, so the newest state is the warmest

}  // namespace

// Develops the photo in ever newer states at a hand's pace, with the frames running in real time: the sidecar
// pass keeps each state within a second, a copy starts once the input has rested 1.2 s (the interval between
// copies is waived so that copies come often). Waits to be killed.
TEST(RecoveryNewestChild, DISABLED_DevelopAndCopy) {
  const fs::path dir = child_dir();
  if (dir.empty()) GTEST_SKIP();
  EnvGuard env;
  env.set("APPDATA", (dir / "roaming").string());
  env.set("LOCALAPPDATA", (dir / "local").string());
  ImGuiContext* ctx = create_test_context();
  FakeWindow w;
  CreationContext cc{w, nullptr, nullptr, {"kestrava"}, [] {}};
  auto* app = new App(cc);  // never torn down: the process ends by the kill
  app->dialogs.close_all_of<RecoveryPrompt>();
  app->settings.autosave_minutes = 1;
  Session s = photo_document(dir / "photo.dng", BASE);
  edit(s);  // its opacity halved: the copies keep what the sidecar cannot
  const uint64_t id = app->add_document(std::move(s));
  const auto start = std::chrono::steady_clock::now();
  auto clock = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
  std::mt19937 rng(static_cast<unsigned>(::getpid()));
  bool ready = false;
  for (uint32_t n = 1;; ++n) {
    Session& doc = app->find_document(id)->session;
    doc.history.push("h.test", doc.snapshot());
    doc.document.layers[0].raw->develop.temperature = BASE + static_cast<float>(n);
    app->last_input_at = w.now = clock();
    const double rest = std::uniform_real_distribution<double>(0.05, 2.2)(rng);
    while (clock() - app->last_input_at < rest) {
      w.now = clock();
      app->last_recovery_at = -std::numeric_limits<double>::infinity();
      app->logic(w);
      std::this_thread::sleep_for(8ms);
      if (!ready && app->find_document(id)->session.save.recovery_path) {
        ready = true;
        ASSERT_TRUE(write_file_atomic(dir / "ready", std::string("1")).ok());
      }
    }
  }
  (void)ctx;
}

TEST(RecoveryNewest, KilledAtVariedMomentsReopensTheNewestKeptState) {
  std::mt19937 rng(98);
  int photo_won = 0, copy_won = 0;
  for (int run = 0; run < 7; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    TempDir dir;
    write_text(dir / "photo.dng", "raw bytes of the photo");
    std::string filter = "--gtest_filter=RecoveryNewestChild.DISABLED_DevelopAndCopy";
    const char* argv[] = {"/proc/self/exe", filter.c_str(), "--gtest_also_run_disabled_tests", nullptr};
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) env_text.emplace_back(*e);
    env_text.push_back("KESTRAVA_NEWEST_CHILD_DIR=" + dir.path().string());
    std::vector<char*> envp;
    for (auto& s : env_text) envp.push_back(s.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, const_cast<char* const*>(argv), envp.data()), 0);
    const auto end = std::chrono::steady_clock::now() + 60s;
    bool exited = false;
    while (!fs::exists(dir / "ready") && std::chrono::steady_clock::now() < end) {
      if (::waitpid(pid, nullptr, WNOHANG) == pid) {
        exited = true;
        break;
      }
      std::this_thread::sleep_for(5ms);
    }
    // Killed a varied while after its first copy: during input, a sidecar write, a copy or a rest.
    if (!exited) std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 4500)(rng)));
    int status = 0;
    if (!exited) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
    ASSERT_FALSE(exited) << "the child ended by itself";
    ASSERT_TRUE(fs::exists(dir / "ready"));

    // What the killed run kept: its copy's state and the photo's (a whole sidecar a kill left unrenamed
    // included); the newest is the warmer.
    const fs::path photo = dir / "photo.dng";
    settle_sidecar_temporaries(photo);
    const std::optional<ParsedSidecar> sidecar =
        fs::exists(sidecar_path(photo)) ? parse_sidecar(read_text(sidecar_path(photo))) : std::nullopt;
    fs::path copy;
    for (const auto& e : fs::directory_iterator(dir / "roaming" / "Kestrava" / "Recovery"))
      if (e.path().extension() == ".psd") copy = e.path();
    ASSERT_FALSE(copy.empty());
    auto read = psd::read_psd(copy, "Background");
    ASSERT_TRUE(read) << "the copy is whole";
    const float copy_state = temperature_of(read->document);
    const float photo_state = sidecar ? sidecar->sidecar.develop.temperature : BASE;
    const float newest = std::max(copy_state, photo_state);

    // The next start offers the copy; reopening it brings back the newest state.
    EnvGuard env;
    env.set("APPDATA", (dir / "roaming").string());
    env.set("LOCALAPPDATA", (dir / "local").string());
    ImGuiContext* ctx = create_test_context();
    FakeWindow w;
    CreationContext cc{w, nullptr, nullptr, {"kestrava"}, [] {}};
    {
      App app(cc);
      ASSERT_EQ(offered_copies(app).size(), 1u);
      EXPECT_FALSE(fs::exists(dir / "roaming" / "Kestrava" / "Recovery" / (std::to_string(pid) + ".running")));
      app.dialogs.close_all_of<RecoveryPrompt>();
      app.open_path(copy);
      for (int i = 0; i < 3000 && (app.tasks.running(tasks::Kind::Opening) || !app.store().open_queue.empty()); ++i) {
        w.now += 0.01;
        app.logic(w);
        std::this_thread::sleep_for(2ms);
      }
      ASSERT_TRUE(app.active_tab);
      EXPECT_EQ(temperature_of(app.active_tab->session.document), newest)
          << "copy " << copy_state << ", photo " << photo_state;
      (newest > copy_state ? photo_won : copy_won) += 1;
    }
    ImGui::DestroyContext(ctx);
  }
  RecordProperty("photo_newer", photo_won);
  RecordProperty("copy_newest", copy_won);
}
