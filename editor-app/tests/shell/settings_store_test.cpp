/*
 * Checks that damaged settings, files that cannot be read or written, and simultaneous saves do
 * not cost the user any data. settings_store turns a text held in a Storage into Settings and
 * back, while Storage reads its file in open and writes it in flush, which reports failure through
 * its result. Several tests fork, because temporary files are tied to process ids and two
 * instances are two processes. The last test cleans Dear ImGui's window settings before the
 * library parses them.
 */
#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/wait.h>
#include <unistd.h>

#include "headless_ui.h"
#include "shell/imgui_ini.h"
#include "platform/atomic_write.h"
#include "shell/settings_store.h"
#include "shell/storage.h"
#include "test_support.h"

namespace fs = std::filesystem;

TEST(SettingsStore, UnreadableTextIsKeptOnceAndDefaultsUsed) {
  Storage s = Storage::open(std::nullopt);
  s.set("settings-v1", "(gradient:(presets:[(name:\"x\",colors:[])]))");
  const Settings loaded = settings_store::load(s);
  EXPECT_EQ(loaded, Settings::defaults());
  // Kept by the caller across both store calls: a path already in this list is not added again, so
  // its size stays 1.
  std::vector<std::string> logged;
  Settings next = loaded;
  next.rulers = true;
  // The byte FE never occurs in UTF-8, so the second path cannot be saved as text. Only that entry
  // is dropped, not the whole list.
  next.recent = {"/ok.jpg", "/bad\xFE.jpg"};
  settings_store::store(s, next, logged);
  // The save has replaced settings-v1, so the refused text must by now be under its own key, or it
  // would be lost.
  EXPECT_EQ(s.get("settings-v1-unread"), "(gradient:(presets:[(name:\"x\",colors:[])]))");
  EXPECT_EQ(logged, std::vector<std::string>{"/bad\xFE.jpg"});
  // Everything but the bad path was saved, and reads back.
  Settings back = settings_store::load(s);
  EXPECT_TRUE(back.rulers);
  EXPECT_EQ(back.recent, std::vector<std::string>{"/ok.jpg"});
  // The held text is stored only once; the bad path is logged only once.
  s.set("settings-v1-unread", "replaced");
  settings_store::store(s, next, logged);
  EXPECT_EQ(s.get("settings-v1-unread"), "replaced");
  EXPECT_EQ(logged.size(), 1u);
}

// Opening alone puts the copy aside, with no flush needed. The second copy gets the ending ".2"
// instead of replacing the first.
TEST(Storage, SecondUnreadableFileKeepsTheFirstCopy) {
  TempDir t;
  const fs::path file = t / "settings.ron";
  write_text(file, "first broken");
  { Storage s = Storage::open(file); }
  write_text(file, "second broken");
  { Storage s = Storage::open(file); }
  EXPECT_EQ(read_text(t / "settings.ron.unreadable"), "first broken");
  EXPECT_EQ(read_text(t / "settings.ron.unreadable.2"), "second broken");
}

// A file that exists but cannot be read is not a missing file: it stays and is never saved over.
TEST(Storage, FileThatCannotBeReadIsKeptAndNotReplaced) {
  TempDir t;
  const fs::path file = t / "settings.ron";
  // A folder is used because file permissions would not do: root can read a file whatever its
  // mode.
  fs::create_directory(file);  // opens, but every read fails
  write_text(file / "inside", "x");
  Storage s = Storage::open(file);
  EXPECT_TRUE(s.keeps_unreadable_file());
  s.set("settings-v1", "()");
  auto r = s.flush();
  ASSERT_FALSE(r);
  EXPECT_TRUE(fs::is_directory(file));
  EXPECT_EQ(read_text(file / "inside"), "x");
}

TEST(Storage, FailedSaveIsReported) {
  TempDir t;
  fs::create_directory(t / "ro");
  const fs::path file = t / "ro" / "settings.ron";
  Storage s = Storage::open(file);
  s.set("settings-v1", "()");
  // Written after the store was opened, so open saw no file and the failure can only come from
  // flush.
  write_text(file, "{\n}\n");
  ::chmod(file.c_str(), 0444);  // a read-only file is never replaced
  auto r = s.flush();
  ASSERT_FALSE(r);
  // POSIX would allow a rename onto this file, as that needs write access to the folder and not to
  // the file. The refusal has to come from the saving code.
  EXPECT_EQ(r.error().kind, FileErrorKind::PermissionDenied);
  EXPECT_EQ(read_text(file), "{\n}\n");
}

// Two instances saving at once: the file is always one complete store, and no temporary file is left.
TEST(Storage, TwoInstancesSavingAtOnceNeverTearTheFile) {
  TempDir t;
  const fs::path file = t / "settings.ron";
  auto writer = [&](char c) {
    pid_t pid = ::fork();
    // The child leaves through _exit, which skips destructors; otherwise it would delete the
    // temporary folder that the parent and the other writer still use. Its exit code is how a
    // failed flush reaches the parent.
    if (pid == 0) {
      Storage s = Storage::open(file);
      for (int i = 0; i < 150; ++i) {
        // The length grows each round, from 5000 to 5149, so an older or a mixed save can be told
        // from the last one.
        s.set("settings-v1", std::string(5000 + i, c));
        if (!s.flush()) ::_exit(1);
      }
      ::_exit(0);
    }
    return pid;
  };
  const pid_t a = writer('a'), b = writer('b');
  int sa = 0, sb = 0;
  ::waitpid(a, &sa, 0);
  ::waitpid(b, &sb, 0);
  EXPECT_EQ(WEXITSTATUS(sa), 0);
  EXPECT_EQ(WEXITSTATUS(sb), 0);
  Storage s = Storage::open(file);
  auto v = s.get("settings-v1");
  ASSERT_TRUE(v);
  // Either process may save last, but the last save of both is 5149 characters of a single letter.
  EXPECT_TRUE(*v == std::string(5149, 'a') || *v == std::string(5149, 'b'));
  for (auto& e : fs::directory_iterator(t.path())) EXPECT_EQ(e.path().extension(), ".ron") << e.path();
}

TEST(Storage, TemporaryFilesOfEndedRunsAreRemoved) {
  TempDir t;
  const fs::path file = t / "settings.ron";
  // Yields the id of a process that has surely ended. It must be waited for, because an unreaped
  // child still counts as an existing process.
  pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  // The two names differ only in the process id, so that alone decides which file is removed.
  const fs::path stale = t / atomic_write::temporary_name("settings.ron", static_cast<uint64_t>(gone), 3);
  const fs::path mine = t / atomic_write::temporary_name("settings.ron", static_cast<uint64_t>(::getpid()), 3);
  write_text(stale, "half");
  write_text(mine, "in use");
  Storage::open(file);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(mine));
}

TEST(ImguiIni, DamagedTableSectionsAreDropped) {
  const std::string good = "[Window][Main]\nPos=1,2\nSize=300,200\n\n[Table][0x1A2B3C4D,4]\nColumn 0  Width=80\n\n";
  EXPECT_EQ(sanitize_imgui_ini(good), good);
  // Each section breaks one rule: a column count of -3, 0, 65 or 99999999, an id that is not
  // hexadecimal or is longer than eight digits, or a header without its closing bracket. The lines
  // below a refused header go with it.
  const std::string bad =
      "[Table][0x1,-3]\nColumn 0  Width=1\n"
      "[Table][0x2,99999999]\nRefScale=13\n"
      "[Table][0x3,0]\n"
      "[Table][0x4,65]\n"
      "[Table][zz,2]\n"
      "[Table][0x123456789,2]\n"
      "[Window\nPos=1,1\n";
  EXPECT_EQ(sanitize_imgui_ini(bad + good), good);
  // What passes is taken by the library's reader without harm.
  ImGuiContext* ctx = create_test_context();
  // 64 columns is still accepted, with indices 0 to 63, so "Column 64" names one past the end.
  const std::string safe = sanitize_imgui_ini(bad + good + "[Table][0x5,64]\nColumn 63 Width=5\nColumn 64 Width=5\n");
  ImGui::LoadIniSettingsFromMemory(safe.data(), safe.size());
  size_t n = 0;
  EXPECT_NE(ImGui::SaveIniSettingsToMemory(&n), nullptr);
  ImGui::DestroyContext(ctx);
}
