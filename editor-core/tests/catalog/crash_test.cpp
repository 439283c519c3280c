// Crash safety: a child process adds a folder with thumbnails and is killed at random instants. After every
// kill the catalog is intact, holds every batch the child reported as committed, and no path twice; a last
// import completes the folder exactly once.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "catalog_support.h"
#include "io/image_writer.h"

extern char** environ;

using namespace cat_test;

namespace {

struct ChildRun {
  std::vector<std::string> lines;  // complete lines only
  bool finished = false;
};

ChildRun run_child(const fs::path& db, const fs::path& folder, const fs::path& out, int kill_after_ms) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string exe = KESTRAVA_CATALOG_CRASH_CHILD;
  std::string a1 = db.string(), a2 = folder.string();
  char* argv[] = {exe.data(), a1.data(), a2.data(), nullptr};
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&fa);
  ChildRun run;
  if (kill_after_ms >= 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kill_after_ms));
    ::kill(pid, SIGKILL);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::string text = read_whole(out);
  size_t a = 0;
  for (size_t b; (b = text.find('\n', a)) != std::string::npos; a = b + 1) run.lines.push_back(text.substr(a, b - a));
  return run;
}

std::vector<std::string> split_tabs(const std::string& s) {
  std::vector<std::string> out;
  size_t a = 0;
  for (size_t b; (b = s.find('\t', a)) != std::string::npos; a = b + 1) out.push_back(s.substr(a, b - a));
  out.push_back(s.substr(a));
  return out;
}

std::vector<std::string> query(const fs::path& db, const char* sql) {
  sqlite3* h = nullptr;
  EXPECT_EQ(sqlite3_open_v2(db.c_str(), &h, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  sqlite3_busy_timeout(h, 3000);
  sqlite3_stmt* st = nullptr;
  std::vector<std::string> out;
  EXPECT_EQ(sqlite3_prepare_v2(h, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(h);
  while (sqlite3_step(st) == SQLITE_ROW) {
    const unsigned char* t = sqlite3_column_text(st, 0);
    out.push_back(t ? reinterpret_cast<const char*>(t) : "NULL");
  }
  sqlite3_finalize(st);
  sqlite3_close(h);
  return out;
}

}  // namespace

TEST(CatalogCrashSafety, KilledImportsLeaveAnIntactCatalogAndFinishExactlyOnce) {
  TempFolder dir;
  const fs::path photos = dir / "photos";
  fs::create_directories(photos);
  constexpr int PHOTOS = 300;
  for (int i = 0; i < PHOTOS; ++i) {
    std::vector<uint8_t> px(64 * 48 * 3);
    for (size_t k = 0; k < px.size(); ++k) px[k] = static_cast<uint8_t>((k * 7 + static_cast<size_t>(i) * 13) & 0xff);
    std::vector<uint8_t> jpeg;
    ASSERT_TRUE(io::encode_jpeg(px.data(), 64, 48, 3, 80, nullptr, jpeg).ok());
    write_file(photos / ("img_" + std::to_string(1000 + i) + ".jpg"), std::string(jpeg.begin(), jpeg.end()));
  }
  const fs::path db = dir / "catalog" / "catalog.sqlite";
  std::mt19937 rng(20261214);
  std::uniform_int_distribution<int> delay(5, 450);
  std::set<std::string> committed, thumbed;
  // Rounds go on until 20 imports were killed part way. A child that gets the processor to itself can finish the
  // folder before its kill comes: the catalog then starts again empty, so that the next kills land in an import.
  int kills = 0;
  for (int round = 0; round < 200 && kills < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    ChildRun run = run_child(db, photos, dir / "out.txt", delay(rng));
    if (!run.finished) ++kills;
    const auto start_again_if_finished = [&] {
      if (!run.finished) return;
      fs::remove_all(db.parent_path());
      committed.clear();
      thumbed.clear();
    };
    for (const std::string& line : run.lines) {
      auto parts = split_tabs(line);
      if (parts[0] == "batch") committed.insert(parts.begin() + 1, parts.end());
      if (parts[0] == "thumb") thumbed.insert(parts[1]);
    }
    if (!fs::exists(db)) continue;  // killed before the catalog was even created
    EXPECT_EQ(query(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    if (query(db, "SELECT count(*) FROM sqlite_master WHERE name = 'photos'") != std::vector<std::string>{"1"}) {
      // Killed inside the creation script: nothing can have been reported yet.
      EXPECT_TRUE(committed.empty());
      start_again_if_finished();
      continue;
    }
    EXPECT_EQ(query(db, "SELECT count(*) - count(DISTINCT path) FROM photos"), std::vector<std::string>{"0"});
    std::vector<std::string> paths = query(db, "SELECT path FROM photos");
    std::set<std::string> stored(paths.begin(), paths.end());
    for (const std::string& p : committed) EXPECT_TRUE(stored.count(p)) << "a reported batch is missing " << p;
    // A kill between the creation script and the upgrade leaves a version-1 file (no `thumb_at` yet), which the
    // next open upgrades; `thumb` exists in both.
    std::vector<std::string> with_thumb = query(db, "SELECT path FROM photos WHERE thumb IS NOT NULL");
    std::set<std::string> thumbs(with_thumb.begin(), with_thumb.end());
    for (const std::string& p : thumbed) EXPECT_TRUE(thumbs.count(p)) << "a reported thumbnail is missing " << p;
    start_again_if_finished();
  }
  EXPECT_GE(kills, 20);
  // A last import without a kill completes the folder exactly once.
  ChildRun last = run_child(db, photos, dir / "out.txt", -1);
  ASSERT_TRUE(last.finished);
  ASSERT_FALSE(last.lines.empty());
  EXPECT_EQ(last.lines.back(), "done " + std::to_string(PHOTOS));
  EXPECT_EQ(query(db, "SELECT count(*) || ' ' || count(DISTINCT path) || ' ' || count(thumb) FROM photos"),
            std::vector<std::string>{"300 300 300"});
  EXPECT_EQ(query(db, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}
