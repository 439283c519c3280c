// Saves killed part-way: the temporary files they leave beside the document are cleared by its next save, and
// nothing else in the folder is touched.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "../support/ended_process.h"
#include "../support/temp_folder.h"
#include "platform/atomic_write.h"
#include "psd/psd_reader.h"
#include "psd/psd_save.h"
#include "psd_fixture.h"

using namespace psd_test;
namespace fs = std::filesystem;

namespace {

Document small_document() {
  Document d;
  d.width = 64;
  d.height = 48;
  d.layers.push_back(pixel_layer(1, "only", pattern(64, 48, 3)));
  d.next_id = 2;
  return d;
}

std::vector<std::string> temporaries(const fs::path& folder) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(folder)) {
    const std::string n = e.path().filename().string();
    if (n.size() > 4 && n.substr(n.size() - 4) == ".tmp") out.push_back(n);
  }
  return out;
}

}  // namespace

TEST(PsdSaveTemporaries, TheNextSaveRemovesAKilledSavesTemporaryOnly) {
  TempFolder t;
  const fs::path path = t / "d.psd";
  const std::string dead = std::to_string(ended_process_id()), live = std::to_string(::getppid());
  const std::string stale = ".d.psd." + dead + "-4.tmp", running = ".d.psd." + live + "-4.tmp";
  const std::string other = ".e.psd." + dead + "-4.tmp", users = "d.psd." + dead + "-4.tmp";
  for (const std::string& n : {stale, running, other, users}) write_whole(t / n, "left");
  const Document d = small_document();
  ASSERT_TRUE(psd::save_document_psd(d, path, false, std::nullopt));
  EXPECT_FALSE(fs::exists(t / stale));
  for (const std::string& n : {running, other, users}) EXPECT_TRUE(fs::exists(t / n)) << n;
  // Export and recovery copies go through the same write.
  write_whole(t / stale, "left");
  ASSERT_TRUE(psd::write_psd_atomic(d, nullptr, nullptr, path, false));
  EXPECT_FALSE(fs::exists(t / stale));
}

// A child saves a large document in a loop and is killed at random instants; after the kills one more save of
// the file leaves none of the temporaries behind. KESTRAVA_PSD_KILLS sets the number of kills (20 here).
TEST(PsdSaveTemporaries, KillsDuringSavesLeaveNothingOnceTheFileIsSavedAgain) {
  TempFolder t;
  const fs::path path = t / "killed.psd";
  int kills = 20;
  if (const char* n = std::getenv("KESTRAVA_PSD_KILLS")) kills = std::max(1, std::atoi(n));
  std::mt19937 rng(20261215);
  int left_after_kill = 0, max_left = 0;
  for (int k = 0; k < kills; ++k) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    std::string exe = KESTRAVA_PSD_SAVE_CHILD, arg = path.string();
    char* argv[] = {exe.data(), arg.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(out[1]);
    char ready[6] = {};
    const ssize_t got = ::read(out[0], ready, sizeof ready);
    ::close(out[0]);
    EXPECT_EQ(got, 6);
    // One save of the child's document takes some tens of milliseconds; the kill falls anywhere in the first few.
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 150000)(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;
    const size_t left = temporaries(t.path).size();
    left_after_kill += left > 0 ? 1 : 0;
    max_left = std::max(max_left, int(left));
  }
  ASSERT_TRUE(psd::save_document_psd(small_document(), path, false, std::nullopt));
  EXPECT_EQ(temporaries(t.path), std::vector<std::string>{});
  EXPECT_TRUE(psd::read_psd(path, "Layer").ok());
  // The kills did leave temporaries (each save clears those before it, so at most one waits at a time).
  EXPECT_GT(left_after_kill, 0);
  EXPECT_LE(max_left, 1);
  RecordProperty("kills", kills);
  RecordProperty("kills_leaving_a_temporary", left_after_kill);
  std::printf("%d kills, %d left a temporary\n", kills, left_after_kill);
}
