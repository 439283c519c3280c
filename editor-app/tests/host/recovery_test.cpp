// Recovery copies: names, info texts, the scan at start against live and dead markers, the writer, the
// schedule of the frame, and what a kill during a copy leaves.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <span>
#include <set>
#include <thread>

#include "app_test_support.h"
#include "child_run.h"
#include "shell/lazy.h"
#include "shell/logfile.h"
#include "platform/atomic_write.h"
#include "platform/marker.h"
#include "platform/threads.h"
#include "raster/pool.h"
#include "host/recovery.h"
#include "host/window_services.h"
#include "kit/i18n.h"

extern char** environ;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// ---- A second process: this test binary again, running one of the child tests below.

struct Child {
  pid_t pid = -1;
  ~Child() { stop(); }
  void stop() {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      int st = 0;
      ::waitpid(pid, &st, 0);
      pid = -1;
    }
  }
};

void start_child(Child& c, const char* test, const fs::path& dir) {
  c.pid = spawn_child(std::string("RecoveryChild.") + test, dir);
  ASSERT_GT(c.pid, 0);
}

bool wait_for(const std::function<bool()>& cond, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(2ms);
  }
  return cond();
}

// Holds "<pid>.running" in the folder until killed.
TEST(RecoveryChild, DISABLED_HoldMarker) {
  const fs::path dir = child_dir();
  if (dir.empty()) GTEST_SKIP();
  auto held = platform::create_held_file(dir / (std::to_string(::getpid()) + ".running"));
  ASSERT_TRUE(held);
  write_text(dir / "ready", "1");
  for (;;) std::this_thread::sleep_for(1s);
}

// Writes a copy, then starts to replace it with a large one and waits to be killed.
TEST(RecoveryChild, DISABLED_WriteCopies) {
  const fs::path dir = child_dir();
  if (dir.empty()) GTEST_SKIP();
  ASSERT_TRUE(running_marker(dir));
  recovery::RecoveryJob job;
  job.document = small_session("first").document;
  job.path = recovery::recovery_copy_path(dir, 1, 1700000000);
  job.info_text = recovery::info_text("Beach", "/photos/beach.psd");
  job.job = Job::create();
  const std::string first(1 << 20, 'A');
  auto writer = [&](std::span<const uint8_t> bytes) -> recovery::PsdWriter {
    return [bytes](const Document&, const fs::path& p, bool, const std::optional<PsdParts>&) -> Result<PsdParts> {
      if (auto r = write_file_atomic(p, bytes); !r) return fail(r.error());
      return PsdParts{};
    };
  };
  ASSERT_TRUE(recovery::write_copy(job, writer({reinterpret_cast<const uint8_t*>(first.data()), first.size()})).ok());
  // A large replacement from pages that are never touched here, so that the write itself takes the time.
  const size_t big = size_t{1} << 31;
  void* pages = ::mmap(nullptr, big, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(pages, MAP_FAILED);
  // Renamed into place, so the parent never reads it half written.
  ASSERT_TRUE(write_file_atomic(dir / "ready", job.path.string()).ok());
  (void)recovery::write_copy(job, writer({static_cast<const uint8_t*>(pages), big}));
  for (;;) std::this_thread::sleep_for(1s);
}

// ---- Names and texts.

TEST(RecoveryNames, CopyInfoAndText) {
  const fs::path dir = "/settings/Recovery";
  EXPECT_EQ(recovery::recovery_copy_path(dir, 3, 1), dir / (std::to_string(::getpid()) + "-3-1.psd"));
  EXPECT_EQ(recovery::info_path(dir / "4242-3-1.psd"), dir / "4242-3-1.txt");
  EXPECT_EQ(recovery::info_text("Beach", ""), "name=Beach\nfile=\n");
  EXPECT_EQ(recovery::info_text("two\nlines\r\nthree\rfour", "/p/a.psd"), "name=two lines three four\nfile=/p/a.psd\n");
}

TEST(RecoveryNames, ParseInfo) {
  struct Case {
    std::string text;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"name=Beach\nfile=/x\n", "Beach"},
      {"file=C:\\x.psd\r\nname=Beach\r\n", "Beach"},
      {"name=\nfile=\n", ""},
      {"file=/x\n", std::nullopt},
      {"", std::nullopt},
      {"name=a=b", "a=b"},
      {"Name=x\nname =y\n", std::nullopt},
      {"noise\nname=last line without break", "last line without break"},
  };
  for (const Case& c : cases) EXPECT_EQ(recovery::parse_info(c.text), c.name) << c.text;
}

TEST(RecoveryNames, IsRecoveryCopyAndRemoval) {
  AppEnv env;
  const fs::path dir = env.recovery_folder();
  EXPECT_TRUE(recovery::is_recovery_copy(dir / "1-2-3.psd"));
  EXPECT_TRUE(recovery::is_recovery_copy(dir / ".." / "Recovery" / "1-2-3.psd"));
  EXPECT_FALSE(recovery::is_recovery_copy(dir / "sub" / "1-2-3.psd"));
  EXPECT_FALSE(recovery::is_recovery_copy(env.settings_folder() / "1-2-3.psd"));
  write_text(dir / "1-2-3.psd", "x");
  write_text(dir / "1-2-3.txt", "name=x\n");
  recovery::remove_copy(dir / "1-2-3.psd");
  EXPECT_FALSE(fs::exists(dir / "1-2-3.psd"));
  EXPECT_FALSE(fs::exists(dir / "1-2-3.txt"));
  recovery::remove_copy(dir / "1-2-3.psd");  // already gone: nothing to report
}

TEST(RecoveryNames, ReopenedCopyIsUnsavedAndKeepsItsCopy) {
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w, TestAppOptions{});
  const fs::path copy = env.recovery_folder() / "4000000000-3-1700000000.psd";
  write_text(copy, "8BPS");
  write_text(recovery::info_path(copy), "name=Beach\nfile=/photos/beach.psd\n");
  Session s = small_session("4000000000-3-1700000000.psd");
  s.save.path = copy;
  EXPECT_FALSE(recovery::adopt_opened_copy(s, env.dir() / "elsewhere.psd"));
  ASSERT_TRUE(recovery::adopt_opened_copy(s, copy));
  EXPECT_EQ(s.name, "Beach");
  EXPECT_FALSE(s.save.path);
  EXPECT_EQ(s.save.recovery_path, copy);
  EXPECT_TRUE(s.has_unsaved_changes());
  app->documents.add_document(std::move(s));
  // Quitting asks first, and the copy stays until the user decides.
  w.close_asked = true;
  app->logic(w);
  EXPECT_TRUE(app->dialogs.find<QuitQuestion>());
  EXPECT_FALSE(w.closed);
  EXPECT_TRUE(fs::exists(copy));
}

// ---- The scan at start.

TEST(RecoveryScan, LiveAndDeadWritersAndOddEntries) {
  TempDir tmp;
  const fs::path dir = tmp / "Recovery";
  fs::create_directories(dir);
  Child live;
  start_child(live, "DISABLED_HoldMarker", dir);
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "ready"); }));
  const std::string live_pid = std::to_string(live.pid);
  const std::string dead_pid = "4000000000";  // no process has this id
  auto copy = [&](const std::string& stem, std::optional<std::string> info) {
    write_text(dir / (stem + ".psd"), "8BPS");
    if (info) write_text(dir / (stem + ".txt"), *info);
  };
  copy(live_pid + "-2-1700000000", "name=live\n");
  copy(dead_pid + "-1-1700000000", "name=dead\n");
  write_text(dir / (dead_pid + ".running"), "");
  copy("3999999999-1-1", "file=/x\n");  // no name line, no marker
  copy("3999999998-1-1", std::nullopt);  // no info file
  copy(std::to_string(::getpid()) + "-7-1", "name=own\n");
  copy("backup", "name=backup\n");
  copy("+3999999997-1-1", "name=plus\n");
  write_text(dir / "9-9-9.PSD", "x");
  write_text(dir / "9-9-9.txt", "name=caps\n");
  write_text(dir / "8-8-8.psd.bak", "x");
  write_text(dir / "8-8-8.txt", "name=bak\n");
  fs::create_directories(dir / "7-7-7.psd");
  write_text(dir / "7-7-7.txt", "name=folder\n");
  copy("6-6-6", std::nullopt);
  ASSERT_EQ(::mkfifo((dir / "6-6-6.txt").c_str(), 0600), 0);  // reading it would block
  copy("5-5-5", std::string(100000, 'n'));
  copy("4-4-4", "name=epoch\n");
  fs::last_write_time(dir / "4-4-4.psd", fs::file_time_type::clock::from_sys(std::chrono::sys_seconds{}));
  ASSERT_EQ(::mkfifo((dir / "3-3-3.psd").c_str(), 0600), 0);
  write_text(dir / "3-3-3.txt", "name=fifo\n");

  auto found = recovery::scan_folder(dir);
  std::set<std::string> names;
  for (const auto& c : found) names.insert(c.name);
  EXPECT_EQ(names, (std::set<std::string>{"dead", "", "own", "backup", "plus"}));
  EXPECT_FALSE(fs::exists(dir / (dead_pid + ".running")));
  EXPECT_TRUE(fs::exists(dir / (live_pid + ".running")));
  for (const auto& c : found) EXPECT_GT(c.modified, 0u);

  // Once the live process is gone its copy is offered and its marker removed.
  live.stop();
  found = recovery::scan_folder(dir);
  names.clear();
  for (const auto& c : found) names.insert(c.name);
  EXPECT_TRUE(names.count("live"));
  EXPECT_FALSE(fs::exists(dir / (live_pid + ".running")));
  EXPECT_TRUE(recovery::scan_folder(tmp / "missing").empty());
}

// A run killed before its first copy leaves only its empty marker; a copy cut short leaves its temporary. The
// next scan removes both once their process is gone, and nothing else: not a live run's marker, not a file that
// only looks like one.
TEST(RecoveryScan, DeadRunsWithoutCopiesLeaveNothingBehind) {
  TempDir tmp;
  const fs::path dir = tmp / "Recovery";
  fs::create_directories(dir);
  Child live;
  start_child(live, "DISABLED_HoldMarker", dir);
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "ready"); }));
  fs::remove(dir / "ready");
  // Process ids above every system's limit: no such process runs.
  const std::string dead = "2147483600";
  write_text(dir / (dead + ".running"), "");
  const std::string gone_copy_temporary = atomic_write::temporary_name(dead + "-1-1700000000.psd", 999999999, 4);
  write_text(dir / gone_copy_temporary, "8BPS half");
  const std::vector<std::string> stays = {
      std::to_string(live.pid) + ".running",
      std::to_string(::getpid()) + ".running",
      "2147483601.running",  // not empty: not ours
      "0123.running",
      "+2147483602.running",
      "2147483603.running.bak",
      "abc.running",
      ".running",
      "2147483604.Running",
      "99999999999.running",
      atomic_write::temporary_name("7-1-1.psd", static_cast<uint64_t>(::getpid()), 9),  // a live writer's
      ".7-1-1.psd.0999999999-0.tmp",
      "notes.txt",
  };
  for (const std::string& n : stays) write_text(dir / n, n == "2147483601.running" ? "x" : "");
  fs::create_directory(dir / "2147483605.running");
  fs::create_symlink(dir / "notes.txt", dir / "2147483606.running");
  std::set<std::string> expected(stays.begin(), stays.end());
  expected.insert({"2147483605.running", "2147483606.running"});

  EXPECT_TRUE(recovery::scan_folder(dir).empty());
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
  EXPECT_EQ(left, expected);

  // The live run ended: its marker goes at the next scan.
  const fs::path live_marker = dir / (std::to_string(live.pid) + ".running");
  live.stop();
  recovery::scan_folder(dir);
  EXPECT_FALSE(fs::exists(live_marker));
}

// A copy of a dead run takes its marker along, but only a file that could be a marker: under the marker's name a
// folder, a link or a file with something in it stays, as it does when the run left no copy.
TEST(RecoveryScan, CopiesOfDeadRunsKeepWhatIsNoMarker) {
  TempDir tmp;
  const fs::path dir = tmp / "Recovery";
  fs::create_directories(dir);
  write_text(dir / "notes.txt", "notes");
  // Process ids above every system's limit: no such process runs.
  const std::vector<std::string> runs = {"2147483610", "2147483611", "2147483612", "2147483613"};
  for (const std::string& pid : runs) {
    write_text(dir / (pid + "-1-1700000000.psd"), "8BPS");
    write_text(dir / (pid + "-1-1700000000.txt"), "name=run " + pid + "\n");
  }
  write_text(dir / (runs[0] + ".running"), "");   // the dead run's own marker
  write_text(dir / (runs[1] + ".running"), "x");  // not empty
  fs::create_directory(dir / (runs[2] + ".running"));
  fs::create_symlink(dir / "notes.txt", dir / (runs[3] + ".running"));

  std::set<std::string> offered;
  for (const auto& c : recovery::scan_folder(dir)) offered.insert(c.name);
  EXPECT_EQ(offered, (std::set<std::string>{"run " + runs[0], "run " + runs[1], "run " + runs[2], "run " + runs[3]}));
  EXPECT_FALSE(fs::exists(dir / (runs[0] + ".running")));
  for (size_t i = 1; i < runs.size(); ++i)
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir / (runs[i] + ".running")))) << runs[i];
  EXPECT_EQ(read_text(dir / "notes.txt"), "notes");
}

// ---- The writer.

struct FakePsd {
  std::atomic<int> writes{0};
  std::atomic<bool> failing{false};
  std::atomic<bool> block{false};   // waits until released or cancelled
  std::atomic<bool> saw_pool{false};
  std::atomic<bool> saw_low_priority{false};
  std::atomic<bool> running{false};
  std::optional<PsdParts> last_kept;
  std::mutex m;

  recovery::PsdWriter writer() {
    return [this](const Document& d, const fs::path& p, bool sixteen,
                  const std::optional<PsdParts>& kept) -> Result<PsdParts> {
      running = true;
      struct Ended {
        std::atomic<bool>& flag;
        ~Ended() { flag = false; }
      } ended{running};
      saw_pool = pool::in_pool() && job::current() != nullptr;
      saw_low_priority = platform::current_thread_nice() > 0;
      {
        std::lock_guard<std::mutex> l(m);
        last_kept = kept;
      }
      while (block) {
        if (job::is_cancelled()) return fail(FileError{"stopped", FileErrorKind::Cancelled});
        std::this_thread::sleep_for(1ms);
      }
      if (job::is_cancelled()) return fail(FileError{"stopped", FileErrorKind::Cancelled});
      if (failing) return fail(FileError{"disk full", FileErrorKind::DiskFull});
      ++writes;
      const std::string text = "PSD " + std::to_string(d.width) + "x" + std::to_string(d.height) +
                               (sixteen ? " 16" : " 8") + " opacity " + std::to_string(d.layers[0].opacity);
      if (auto r = write_file_atomic(p, text); !r) return fail(r.error());
      PsdParts parts;
      parts.file_length = static_cast<uint64_t>(writes.load());  // tells the copies apart
      return parts;
    };
  }
};

TEST(RecoveryWriter, PoolSizeAndPsdThenInfo) {
  EXPECT_EQ(recovery::recovery_pool_threads(0), 1u);
  EXPECT_EQ(recovery::recovery_pool_threads(1), 1u);
  EXPECT_EQ(recovery::recovery_pool_threads(7), 3u);
  EXPECT_EQ(recovery::recovery_pool_threads(8), 4u);
  TempDir dir;
  FakePsd psd;
  recovery::RecoveryJob job;
  job.document = small_session("a").document;
  job.path = dir / "1-2-3.psd";
  job.info_text = recovery::info_text("a", "/x/a.psd");
  job.job = Job::create();
  // Written on a private pool that carries the job.
  auto answer = recovery::start_copy_thread(job, psd.writer());
  std::optional<recovery::Answer> got;
  ASSERT_TRUE(wait_for([&] { return (got = answer.try_recv()).has_value(); }));
  ASSERT_TRUE(got->ok());
  EXPECT_TRUE(psd.saw_pool);
  EXPECT_TRUE(psd.saw_low_priority);
  EXPECT_EQ(read_text(dir / "1-2-3.txt"), "name=a\nfile=/x/a.psd\n");
  // A failed PSD write leaves no info file; a failed info write is the answer, the PSD stays.
  psd.failing = true;
  job.path = dir / "4-5-6.psd";
  EXPECT_FALSE(recovery::write_copy(job, psd.writer()).ok());
  EXPECT_FALSE(fs::exists(dir / "4-5-6.txt"));
  psd.failing = false;
  fs::create_directories(dir / "7-8-9.txt");
  job.path = dir / "7-8-9.psd";
  EXPECT_FALSE(recovery::write_copy(job, psd.writer()).ok());
  EXPECT_TRUE(fs::exists(dir / "7-8-9.psd"));
  // A writer that throws fails the copy, not the program.
  recovery::PsdWriter throwing = [](const Document&, const fs::path&, bool,
                                    const std::optional<PsdParts>&) -> Result<PsdParts> {
    throw std::runtime_error("boom");
  };
  EXPECT_FALSE(recovery::write_copy(job, throwing).ok());
}

TEST(RecoveryWriter, KillDuringACopyKeepsThePreviousOneWhole) {
  TempDir tmp;
  const fs::path dir = tmp / "Recovery";
  fs::create_directories(dir);
  Child writer;
  start_child(writer, "DISABLED_WriteCopies", dir);
  ASSERT_TRUE(wait_for([&] { return fs::exists(dir / "ready"); }));
  const fs::path copy = read_text(dir / "ready");
  // Kill it while the replacement is being written.
  ASSERT_TRUE(wait_for([&] {
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().extension() == ".tmp") return true;
    return false;
  }));
  writer.stop();
  EXPECT_EQ(read_text(copy), std::string(1 << 20, 'A'));
  // The next start offers it.
  auto found = recovery::scan_folder(dir);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, copy);
  EXPECT_EQ(found[0].name, "Beach");
}

// ---- The schedule.

class Schedule : public ::testing::Test {
 protected:
  AppEnv env;
  FakeWindow w;
  FakePsd psd;
  std::unique_ptr<App> app;

  void SetUp() override {
    ASSERT_TRUE(logfile::open_log_file(env.dir() / "logs"));
    make_app();
  }
  // A fresh App writing its copies through the fake writer, every minute.
  void make_app() {
    app = env.make(w, TestAppOptions{});
    app->recovery.psd_writer = psd.writer();
    app->settings.autosave_minutes = 1;
  }
  // Runs the step at time t with the last input at `input`.
  void step(double t, double input) {
    w.now = t;
    app->main_window.set_last_input_at(input);
    app->recovery.schedule_copy(w);
  }
  // Frames until the running copy's answer has been handled.
  void finish(double t) {
    ASSERT_TRUE(wait_for([&] {
      step(t, app->main_window.last_input_at());
      return !app->recovery.job.has_value();
    }));
  }
  // A document with an unsaved edit, in the active tab.
  Session& edited_document() {
    app->documents.add_document(small_session("a"));
    Session& s = app->documents.active_tab->session;
    edit(s);
    return s;
  }
  // A large edited document whose copy has started and blocks until cancelled.
  void start_blocked_large_copy() {
    app->documents.add_document(small_session("big", 6000, 4000));
    edit(app->documents.active_tab->session);
    psd.block = true;
    step(100.0, 0.0);
    ASSERT_TRUE(app->recovery.job);
  }
  std::vector<fs::path> copies() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(env.recovery_folder(), ec))
      if (e.path().extension() == ".psd") out.push_back(e.path());
    return out;
  }
};

TEST_F(Schedule, IntervalThenIdleThenOneCopy) {
  app->settings.autosave_minutes = 5;
  const uint64_t id = app->documents.add_document(small_session("a"));
  Session& s = app->documents.active_tab->session;
  edit(s);
  step(60.0, 60.0);
  EXPECT_FALSE(app->recovery.job);
  ASSERT_FALSE(w.repaints_after.empty());
  EXPECT_NEAR(w.repaints_after.back(), 240.1, 1e-9);
  step(300.0, 299.5);  // the interval has passed, not yet idle
  EXPECT_FALSE(app->recovery.job);
  EXPECT_NEAR(w.repaints_after.back(), 0.8, 1e-9);
  step(300.75, 299.5);
  ASSERT_TRUE(app->recovery.job);
  EXPECT_EQ(app->recovery.last_copy_at, 300.75);
  EXPECT_NEAR(w.repaints_after.back(), 0.5, 1e-9);
  finish(301.0);
  ASSERT_TRUE(s.save.recovery_path);
  EXPECT_EQ(s.save.recovery_state, s.history.state_id);
  EXPECT_TRUE(s.save.recovery_parts);
  const fs::path copy = *s.save.recovery_path;
  EXPECT_EQ(copy.parent_path(), env.recovery_folder());
  EXPECT_EQ(copy.filename().string().rfind(std::to_string(::getpid()) + "-" + std::to_string(id) + "-", 0), 0u);
  // The info's two lines, then when the copied state was taken (no photo: the document develops none).
  const std::string info = read_text(recovery::info_path(copy));
  EXPECT_EQ(info.rfind("name=a\nfile=\ntaken=", 0), 0u) << info;
  const std::optional<recovery::KeptAt> taken = recovery::parse_taken(info);
  ASSERT_TRUE(taken);
  EXPECT_FALSE(taken->whole_second);
  const auto now_ns = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count());
  EXPECT_LE(taken->ns, now_ns);
  EXPECT_GT(taken->ns + uint64_t{60} * 1'000'000'000, now_ns);
  // Nothing more until the next edit, and then the same file is written again with the kept parts.
  step(1000.0, 900.0);
  EXPECT_FALSE(app->recovery.job);
  edit(s);
  step(1000.0, 900.0);
  ASSERT_TRUE(app->recovery.job);
  finish(1000.0);
  EXPECT_EQ(*s.save.recovery_path, copy);
  EXPECT_EQ(copies().size(), 1u);
  std::lock_guard<std::mutex> l(psd.m);
  ASSERT_TRUE(psd.last_kept);
  EXPECT_EQ(psd.last_kept->file_length, 1u);
}

// The copy of a document that develops a photo names the photo by its whole path, so that a start from
// elsewhere still finds it, whatever path the photo was opened by.
TEST_F(Schedule, ACopyNamesThePhotoItDevelopsByItsWholePath) {
  app->documents.add_document(small_session("x.dng"));
  Session& s = app->documents.active_tab->session;
  s.set_source_path(fs::path("photos") / "x.dng");
  edit(s);
  step(100.0, 0.0);
  finish(100.5);
  ASSERT_TRUE(s.save.recovery_path);
  const std::string info = read_text(recovery::info_path(*s.save.recovery_path));
  EXPECT_NE(info.find("\nfile=photos/x.dng\nphoto=" + (fs::current_path() / "photos" / "x.dng").string() + "\ntaken="),
            std::string::npos)
      << info;
}

TEST_F(Schedule, OffWithZeroMinutesButARunningCopyIsStillHandled) {
  Session& s = edited_document();
  step(100.0, 0.0);
  ASSERT_TRUE(app->recovery.job);
  app->settings.autosave_minutes = 0;
  finish(100.0);
  EXPECT_TRUE(s.save.recovery_path);
  edit(s);
  step(1000.0, 0.0);
  EXPECT_FALSE(app->recovery.job);
}

TEST_F(Schedule, NothingWhileAnOperationRunsOrWithoutUnsavedChanges) {
  app->documents.add_document(small_session("a"));
  Session& s = app->documents.active_tab->session;
  step(100.0, 0.0);  // nothing edited
  EXPECT_FALSE(app->recovery.job);
  edit(s);
  app->background.operation = occupied<BackgroundOp>();
  step(100.0, 0.0);
  EXPECT_FALSE(app->recovery.job);
  app->background.operation.reset();
  s.undo();  // back to the saved state
  step(100.0, 0.0);
  EXPECT_FALSE(app->recovery.job);
}

TEST_F(Schedule, LargeDocumentWaitsLongerAndGivesWayToInput) {
  app->documents.add_document(small_session("big", 6000, 4000));
  Session& s = app->documents.active_tab->session;
  edit(s);
  step(100.0, 90.0);  // 10 s idle: not enough for a large document
  EXPECT_FALSE(app->recovery.job);
  EXPECT_NEAR(w.repaints_after.back(), 10.1, 1e-9);
  psd.block = true;
  step(110.0, 90.0);
  ASSERT_TRUE(app->recovery.job);
  EXPECT_TRUE(app->recovery.job->large);
  // The user acts: the copy is cancelled, not remembered as failed.
  step(110.2, 110.0);
  EXPECT_NE(app->recovery.job->cancel->cancelled.load(), 0u);
  finish(110.3);
  EXPECT_TRUE(std::isinf(app->recovery.last_copy_at) && app->recovery.last_copy_at < 0);
  EXPECT_TRUE(app->recovery.failed.empty());
  EXPECT_FALSE(s.save.recovery_path);
  EXPECT_TRUE(copies().empty());
  // Due again after 20 s of quiet, without waiting for the interval.
  psd.block = false;
  step(130.0, 110.3);
  EXPECT_FALSE(app->recovery.job);
  step(130.4, 110.3);
  ASSERT_TRUE(app->recovery.job);
  finish(131.0);
  EXPECT_TRUE(s.save.recovery_path);
}

// The copy of a large document is a row of the busy line, named by the document: its Stop ends the write, and
// that state of the document is not copied again, while its next change is. A small document's copy, written
// in a moment, has no row. Neither holds a quit.
TEST_F(Schedule, ALargeCopysRowStopsItAndSkipsThatState) {
  start_blocked_large_copy();
  Session& s = app->documents.active_tab->session;
  std::vector<BusyTask> rows = busy_tasks(*app);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].label, i18n::tr_args(app->lang(), "busy.recovery", {"big"}));
  ASSERT_TRUE(rows[0].stoppable);
  EXPECT_EQ(app->tasks.quit_wait(), tasks::QuitWait::None);
  app->tasks.stop(rows[0].id);
  ASSERT_TRUE(app->recovery.job);
  EXPECT_NE(app->recovery.job->cancel->cancelled.load(), 0u);
  finish(100.1);
  EXPECT_TRUE(busy_tasks(*app).empty());
  EXPECT_FALSE(s.save.recovery_path);
  EXPECT_TRUE(copies().empty()) << "nothing half written is left";
  psd.block = false;
  step(200.0, 0.0);
  EXPECT_FALSE(app->recovery.job) << "the stopped state is not copied again";
  edit(s);
  step(300.0, 0.0);
  ASSERT_TRUE(app->recovery.job) << "its next change is";
  finish(300.1);
  EXPECT_TRUE(s.save.recovery_path);

  app->documents.add_document(small_session("a"));
  edit(app->documents.active_tab->session);
  psd.block = true;
  step(400.0, 0.0);
  ASSERT_TRUE(app->recovery.job);
  EXPECT_TRUE(app->tasks.running(recovery::COPY_TASK));
  EXPECT_TRUE(busy_tasks(*app).empty()) << "a small copy has no row";
  psd.block = false;
  finish(400.1);
  EXPECT_FALSE(app->tasks.running(recovery::COPY_TASK));
}

TEST_F(Schedule, SmallDocumentIsNeverCancelled) {
  app->documents.add_document(small_session("a"));
  edit(app->documents.active_tab->session);
  psd.block = true;
  step(100.0, 0.0);
  ASSERT_TRUE(app->recovery.job);
  step(100.1, 100.1);
  EXPECT_EQ(app->recovery.job->cancel->cancelled.load(), 0u);
  psd.block = false;
  finish(100.2);
  EXPECT_TRUE(app->documents.active_tab->session.save.recovery_path);
}

TEST_F(Schedule, FailedStateIsNotRetriedAndLeavesNoOrphan) {
  Session& s = edited_document();
  // The PSD is written, its info file is not: the first copy has no use and is removed.
  psd.block = true;
  step(100.0, 0.0);
  ASSERT_TRUE(app->recovery.job);
  fs::create_directories(recovery::info_path(app->recovery.job->path));
  psd.block = false;
  finish(100.0);
  EXPECT_TRUE(copies().empty());
  EXPECT_FALSE(s.save.recovery_path);
  ASSERT_EQ(app->recovery.failed.size(), 1u);
  EXPECT_EQ(app->recovery.failed[0], std::make_pair(app->documents.active_tab->id(), s.history.state_id));
  EXPECT_NE(read_text(env.dir() / "logs" / "editor.log").find("recovery copy failed: "), std::string::npos);
  step(500.0, 0.0);
  EXPECT_FALSE(app->recovery.job);
  // The next edit is copied again.
  edit(s);
  step(500.0, 0.0);
  EXPECT_TRUE(app->recovery.job);
}

TEST_F(Schedule, FailureKeepsTheRecordedCopy) {
  Session& s = edited_document();
  step(100.0, 0.0);
  finish(100.0);
  ASSERT_TRUE(s.save.recovery_path);
  const fs::path copy = *s.save.recovery_path;
  const std::string before = read_text(copy);
  edit(s);
  psd.failing = true;
  step(200.0, 0.0);
  finish(200.0);
  EXPECT_EQ(read_text(copy), before);
  EXPECT_EQ(s.save.recovery_path, copy);
  EXPECT_FALSE(s.save.recovery_parts);
}

TEST_F(Schedule, SavedOrClosedWhileWritingRemovesTheCopy) {
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "closed" : "saved");
    make_app();
    Session& s = edited_document();
    psd.block = true;
    step(100.0, 0.0);
    ASSERT_TRUE(app->recovery.job);
    const fs::path path = app->recovery.job->path;
    if (close) app->documents.active_tab.reset();
    else s.save.saved_state = s.history.state_id;
    psd.block = false;
    finish(100.0);
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(recovery::info_path(path)));
    if (!close) {
      EXPECT_FALSE(s.save.recovery_path);
    }
  }
}

TEST_F(Schedule, EarlierTabFirstThenTheOtherAfterTheInterval) {
  app->documents.add_document(small_session("first"));
  edit(app->documents.active_tab->session);
  const uint64_t first = app->documents.active_tab->id();
  app->documents.add_document(small_session("second"));
  edit(app->documents.active_tab->session);
  step(100.0, 0.0);
  ASSERT_TRUE(app->recovery.job);
  EXPECT_EQ(app->recovery.job->document_id, first);
  finish(100.0);
  step(130.0, 0.0);
  EXPECT_FALSE(app->recovery.job);
  step(160.0, 0.0);
  ASSERT_TRUE(app->recovery.job);
  EXPECT_NE(app->recovery.job->document_id, first);
  finish(160.0);
}

TEST_F(Schedule, UncommittedEditIsNotCopied) {
  Session& s = edited_document();
  app->documents.active_tab->edit_origin = s.document;
  s.document.width = 5;  // a preview the document does not hold yet
  step(100.0, 0.0);
  finish(100.0);
  EXPECT_EQ(read_text(*s.save.recovery_path).rfind("PSD 8x8", 0), 0u);
}

TEST_F(Schedule, ExitCancelsWaitsAndRemoves) {
  ASSERT_NO_FATAL_FAILURE(start_blocked_large_copy());
  const fs::path path = app->recovery.job->path;
  app->on_exit();
  EXPECT_FALSE(app->recovery.job);
  EXPECT_FALSE(fs::exists(path));
  EXPECT_NE(read_text(env.dir() / "logs" / "editor.log").find("] quit\n"), std::string::npos);
}

// An App destroyed without the exit step (a test, an early return) still stops its writer first: the thread must
// not run on into the program's exit.
TEST_F(Schedule, DestroyedAppStopsItsWriterFirst) {
  ASSERT_NO_FATAL_FAILURE(start_blocked_large_copy());
  ASSERT_TRUE(wait_for([&] { return psd.running.load(); }));
  app.reset();
  EXPECT_FALSE(psd.running) << "the writer was still running after the App was gone";
}

}  // namespace
