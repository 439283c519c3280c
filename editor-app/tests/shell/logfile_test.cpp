/*
 * Checks where the settings and log folders are looked up, how folders of earlier installs are
 * taken over, and what reaches the log file, up to failures that end the process. The migration
 * tests lay out files under a temporary root, run the migration once and look at what moved. The
 * log tests open a log in a folder of their own before anything is written, because logfile::log
 * is given no path and writes to the log opened last. In the two death tests a child process
 * fails, and the parent then reads the child's log from the folder they share.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <thread>

#include "shell/logfile.h"
#include "platform/threads.h"
#include "shell/startup.h"
#include "test_support.h"

namespace fs = std::filesystem;

TEST(Folders, SettingsAndLogFoldersFollowTheEnvironment) {
  // The first five fields are the environment, where nullopt means unset; the last two are the
  // expected folders, where nullopt means that none is found.
  struct Case {
    std::optional<std::string> appdata, localappdata, xdg_config, xdg_state, home;
    std::optional<std::string> settings, logs;
  };
  // The rows run from the strongest source to the weakest: APPDATA and LOCALAPPDATA win over the
  // XDG folders, and these win over HOME. With only HOME=/h the settings go to /h/.config/Kestrava
  // and the logs to /h/.local/state/Kestrava/Logs.
  const Case cases[] = {
      {"/r", "/l", "/xc", "/xs", "/h", "/r/Kestrava", "/l/Kestrava/Logs"},
      {std::nullopt, std::nullopt, "/xc", "/xs", "/h", "/xc/Kestrava", "/xs/Kestrava/Logs"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, "/h", "/h/.config/Kestrava", "/h/.local/state/Kestrava/Logs"},
      // A relative XDG folder is not valid and is ignored.
      {std::nullopt, std::nullopt, "rel", "rel", "/h", "/h/.config/Kestrava", "/h/.local/state/Kestrava/Logs"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // One guard per row: its destructor restores the real environment before the next row starts.
    // All five variables are set or unset in each row, so values from the machine running the test
    // cannot leak in.
    EnvGuard env;
    env.set("APPDATA", c.appdata);
    env.set("LOCALAPPDATA", c.localappdata);
    env.set("XDG_CONFIG_HOME", c.xdg_config);
    env.set("XDG_STATE_HOME", c.xdg_state);
    env.set("HOME", c.home);
    auto settings = app_folder();
    auto logs = logfile::log_folder();
    EXPECT_EQ(settings ? std::optional(settings->string()) : std::nullopt, c.settings);
    EXPECT_EQ(logs ? std::optional(logs->string()) : std::nullopt, c.logs);
  }
}

TEST(Folders, MigrateFolderMovesOnlyWhenNothingIsAtTheNewPlace) {
  TempDir t;
  write_text(t / "old/a.txt", "a");
  write_text(t / "new/b.txt", "b");
  migrate_folder(t / "old", t / "new");
  // "new" was there already, so nothing is moved and the two folders are not merged either.
  EXPECT_TRUE(fs::exists(t / "old/a.txt"));
  EXPECT_FALSE(fs::exists(t / "new/a.txt"));

  // A missing parent is created first.
  migrate_folder(t / "old", t / "deep/er/new");
  EXPECT_FALSE(fs::exists(t / "old"));
  EXPECT_EQ(read_text(t / "deep/er/new/a.txt"), "a");
}

// Gives each test an empty root with separate roaming and local folders. Neither exists until a
// test writes a file into it, so what the migration finds is just what the test wrote.
class Migration : public ::testing::Test {
 protected:
  TempDir t;
  fs::path roaming() const { return t / "roaming"; }
  fs::path local() const { return t / "local"; }
  void run() { startup::migrate_earlier_installs(roaming(), local()); }
};

TEST_F(Migration, OldStorageCandidateWinsOverTheOneInTheSettingsFolder) {
  write_text(roaming() / "orvandel/data/app.ron", "old storage");
  write_text(roaming() / "Kestrava/app.ron", "settings folder");
  run();
  EXPECT_EQ(read_text(roaming() / "Kestrava/settings.ron"), "old storage");
  EXPECT_EQ(read_text(roaming() / "Kestrava/app.ron"), "settings folder");
  // The emptied "data" and its empty parent are removed.
  EXPECT_FALSE(fs::exists(roaming() / "orvandel"));
}

// Clearing up goes only as far as folders are empty: "data" goes, but its parent still holds
// other.txt and must survive with it.
TEST_F(Migration, ParentThatHoldsOtherFilesStays) {
  write_text(roaming() / "orvandel/data/app.ron", "x");
  write_text(roaming() / "orvandel/other.txt", "keep");
  run();
  EXPECT_FALSE(fs::exists(roaming() / "orvandel/data"));
  EXPECT_TRUE(fs::exists(roaming() / "orvandel/other.txt"));
}

// A settings.ron in place means there is nothing to take over. Moving a candidate anyway would
// replace the user's current settings with older ones.
TEST_F(Migration, ExistingSettingsFileLeavesEveryCandidateAlone) {
  write_text(roaming() / "Kestrava/settings.ron", "current");
  write_text(roaming() / "orvandel/data/app.ron", "old");
  write_text(roaming() / "Kestrava/app.ron", "older");
  run();
  EXPECT_EQ(read_text(roaming() / "Kestrava/settings.ron"), "current");
  EXPECT_TRUE(fs::exists(roaming() / "orvandel/data/app.ron"));
  EXPECT_TRUE(fs::exists(roaming() / "Kestrava/app.ron"));
}

// With no orvandel/data present, the app.ron beside the new name is the next candidate. Only that
// file is renamed; its neighbours are not touched.
TEST_F(Migration, AppRonInTheSettingsFolderIsRenamedInPlace) {
  write_text(roaming() / "Kestrava/app.ron", "s");
  write_text(roaming() / "Kestrava/other", "o");
  run();
  EXPECT_EQ(read_text(roaming() / "Kestrava/settings.ron"), "s");
  EXPECT_TRUE(fs::exists(roaming() / "Kestrava/other"));
}

TEST_F(Migration, OldSettingsFolderHoldingTheStorageFolderIsTakenOver) {
  // What a case-insensitive file system shows: "Orvandel" and "orvandel" are one folder, so step 1 moves
  // "data/app.ron" along with the old settings folder.
  write_text(roaming() / "Orvandel/data/app.ron", "settings");
  write_text(roaming() / "Orvandel/presets/p.txt", "p");
  run();
  EXPECT_FALSE(fs::exists(roaming() / "Orvandel"));
  EXPECT_EQ(read_text(roaming() / "Kestrava/settings.ron"), "settings");
  EXPECT_TRUE(fs::exists(roaming() / "Kestrava/presets/p.txt"));
  // The file went from data/app.ron up to settings.ron, which left "data" empty. Its parent is now
  // the settings folder itself, so the clearing up must stop there.
  EXPECT_FALSE(fs::exists(roaming() / "Kestrava/data"));
  EXPECT_TRUE(fs::exists(roaming() / "Kestrava"));
}

// The roaming and local sides are decided separately. Roaming already has a Kestrava folder, so x
// stays in the old one; local has none, so its logs move.
TEST_F(Migration, OldFoldersMoveOnlyWhenTheNewOnesAreMissing) {
  write_text(roaming() / "Orvandel/x", "old");
  write_text(roaming() / "Kestrava/y", "new");
  write_text(local() / "Orvandel/Logs/editor.log", "old log");
  run();
  EXPECT_TRUE(fs::exists(roaming() / "Orvandel/x"));
  EXPECT_FALSE(fs::exists(roaming() / "Kestrava/x"));
  EXPECT_EQ(read_text(local() / "Kestrava/Logs/editor.log"), "old log");
  EXPECT_FALSE(fs::exists(local() / "Orvandel/Logs"));
}

// The number goes in brackets before the text and a line break ends the line. A negative number is
// written as 0, so -5 gives "[0] x".
TEST(LogFile, LineFormat) {
  EXPECT_EQ(logfile::file_line(100, "hello"), "[100] hello\n");
  EXPECT_EQ(logfile::file_line(-5, "x"), "[0] x\n");
}

TEST(LogFile, RotatesOnlyAboveTwoMebibytes) {
  TempDir t;
  const fs::path log = t / "Logs/editor.log";
  // Exactly 2 MiB: appended to.
  write_text(log, std::string(logfile::ROTATE_BYTES, 'a'));
  // A recognisable older log: it must survive the first opening and be replaced by the second.
  write_text(t / "Logs/editor.log.1", "previous");
  ASSERT_TRUE(logfile::open_log_file(t / "Logs"));
  logfile::log("first line");
  const std::string text = read_text(log);
  ASSERT_GT(text.size(), logfile::ROTATE_BYTES);
  // The first byte that is not 'a' sits right at the old length, so the old log was kept whole and
  // the new text was added behind it.
  EXPECT_EQ(text.find_first_not_of('a'), logfile::ROTATE_BYTES);
  // The old log ended without a line break (a killed run): the new line starts on a line of its own.
  EXPECT_TRUE(std::regex_match(text.substr(logfile::ROTATE_BYTES), std::regex(R"(\n\[\d+\] first line\n)")));
  EXPECT_EQ(read_text(t / "Logs/editor.log.1"), "previous");

  // One byte more: moved to editor.log.1 (replacing it) and a new log starts.
  write_text(log, std::string(logfile::ROTATE_BYTES + 1, 'b'));
  // The file size is judged when the log is opened: the log call above took the file past the
  // limit and no rotation followed. Hence the second opening here.
  ASSERT_TRUE(logfile::open_log_file(t / "Logs"));
  logfile::log("start 1.2.2 (x86_64)");
  EXPECT_EQ(fs::file_size(t / "Logs/editor.log.1"), logfile::ROTATE_BYTES + 1);
  // A fresh log starts directly with "[", without the line break that was put in front when
  // appending to an unfinished line.
  EXPECT_TRUE(std::regex_match(read_text(log), std::regex(R"(\[\d+\] start 1\.2\.2 \(x86_64\)\n)")));
}

TEST(LogFile, ThreadPanicIsLoggedWithNameAndBacktrace) {
  TempDir t;
  ASSERT_TRUE(logfile::open_log_file(t.path()));
  startup::install_panic_hook();
  // The exception leaves the thread's function, yet the process lives on and join returns: a
  // failing NamedThread is logged without ending the program.
  platform::NamedThread worker("scan-measure", [] { throw std::runtime_error("index out of range"); });
  worker.join();
  // An unnamed thread is "?", never "main".
  std::thread unnamed([] { startup::log_panic("plain failure"); });
  unnamed.join();
  const std::string text = read_text(t / "editor.log");
  // The line break and two spaces at the end of the searched text require an indented line after
  // the message, which is where the backtrace starts.
  EXPECT_NE(text.find("] PANIC in thread 'scan-measure': index out of range\n  "), std::string::npos) << text;
  EXPECT_NE(text.find("] PANIC in thread '?': plain failure\n  "), std::string::npos) << text;
  // The name belongs to the calling thread, so the test's own thread is still "main" after the two
  // others have failed.
  EXPECT_EQ(startup::panic_thread_name(), "main");
}

// Only the exact lower-case "gl" selects OpenGL. Other case, a trailing space, an empty value or
// no value at all give the Gpu renderer.
TEST(Startup, RendererChoice) {
  EXPECT_EQ(startup::renderer_from_env("gl"), Renderer::OpenGl);
  for (const char* v : {"GL", "", "vulkan", "gl "}) EXPECT_EQ(startup::renderer_from_env(std::string(v)), Renderer::Gpu) << v;
  EXPECT_EQ(startup::renderer_from_env(std::nullopt), Renderer::Gpu);
}

TEST(LogFile, FailureOnTheMainThreadIsLoggedThenEndsTheProcess) {
  TempDir t;
  // Forked, so the child shares the temporary folder and its failing thread is its main thread.
  GTEST_FLAG_SET(death_test_style, "fast");
  // The throw happens inside a noexcept lambda, so it cannot reach a handler of the test
  // framework: std::terminate runs and the child ends there. The empty pattern accepts any error
  // output, since the log is what counts.
  EXPECT_DEATH(
      {
        logfile::open_log_file(t.path());
        startup::install_panic_hook();
        void (*volatile fail)() = [] { throw std::logic_error("broken invariant"); };
        [&]() noexcept { fail(); }();
      },
      "");
  const std::string text = read_text(t / "editor.log");
  // Unlike the failure in a NamedThread above, this entry names the exception's type, with its
  // message on the next line.
  EXPECT_NE(text.find("] PANIC in thread 'main': uncaught std::logic_error\nbroken invariant\n  "), std::string::npos)
      << text;
}

// A crash by signal (here a damaged value reaching a reader that trusts it) is reported like any other panic.
TEST(LogFile, CrashBySignalIsLogged) {
  TempDir t;
  GTEST_FLAG_SET(death_test_style, "fast");
  // The child must still die of SIGSEGV itself. A handler that logged and then exited normally
  // would hide the crash from the parent process and fail here.
  EXPECT_EXIT(
      {
        logfile::open_log_file(t.path());
        startup::install_panic_hook();
        ::raise(SIGSEGV);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
  const std::string text = read_text(t / "editor.log");
  EXPECT_NE(text.find("] PANIC in thread 'main': fatal signal SIGSEGV (11)\n"), std::string::npos) << text;
}
