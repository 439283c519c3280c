// Publishing a merge's DNG: one temporary named as every other write names its own, and the whole DNGs that a
// killed merge left under such names removed by the next merge into the folder, never anyone else's file.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "merge/dng_output.h"
#include "merge/publish_output.h"
#include "platform/atomic_write.h"
#include "support/ended_process.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::string temporary(const std::string& target, pid_t pid, uint64_t n = 0) {
  return atomic_write::temporary_name(target, static_cast<uint64_t>(pid), n);
}

}  // namespace

TEST(MergePublish, OutputNamesAreTheMergesOwn) {
  struct Case {
    const char* name;
    bool ours;
  } cases[] = {
      {"IMG_0001-HDR.dng", true},      {"IMG_0001-Pano.dng", true},     {"IMG_0001-HDR-Pano.dng", true},
      {"IMG_0001-HDR-2.dng", true},    {"IMG_0001-HDR-Pano-17.dng", true}, {".hidden-HDR.dng", true},
      {"-HDR.dng", false},             {"IMG_0001-HDR-1.dng", false},   {"IMG_0001-HDR-02.dng", false},
      {"IMG_0001-HDR.DNG", false},     {"IMG_0001-hdr.dng", false},     {"IMG_0001.dng", false},
      {"IMG_0001-HDR.dng.tmp", false}, {"IMG_0001-HDRx.dng", false},    {"IMG_0001-HDR-x.dng", false},
  };
  for (const Case& c : cases) EXPECT_EQ(merge::is_output_name(c.name), c.ours) << c.name;
}

TEST(MergePublish, NextMergeSweepsOnlyStaleTemporariesOfMergeOutputs) {
  TempFolder dir;
  const pid_t gone = ended_process_id();
  const std::vector<std::string> stale = {
      temporary("IMG_0001-HDR.dng", gone, 3),
      temporary("IMG_0001-HDR-4.dng", gone),
      temporary("DSC_9-Pano.dng", gone, 12),
      // A temporary of a temporary, as an earlier publish through two levels left when killed.
      temporary(temporary("IMG_0001-HDR-2.dng", gone, 1), gone, 2),
  };
  const std::vector<std::string> kept = {
      "IMG_0001.dng",
      "IMG_0001-HDR.dng",
      temporary("IMG_0001-HDR-5.dng", ::getpid()),  // a merge of this process may be writing it
      temporary("holiday.psd", gone),               // another writer's: its own next write sweeps it
      temporary("IMG_0001.dng", gone),
      ".IMG_0001-HDR.dng.tmp",
      ".IMG_0001-HDR.dng.12a-3.tmp",
      "notes.txt",
  };
  for (const auto& n : stale) write_whole(dir / n, "whole dng");
  for (const auto& n : kept) write_whole(dir / n, "keep");
  const std::string folder_like = temporary("IMG_0001-HDR-6.dng", gone);
  fs::create_directory(dir / folder_like);  // only regular files are ever removed
  std::vector<std::string> want = kept;
  want.push_back(folder_like);
  std::sort(want.begin(), want.end());

  EXPECT_EQ(merge::remove_stale_output_temporaries(dir.path), int(stale.size()));
  EXPECT_EQ(names_in(dir.path), want);
  for (const auto& n : kept) EXPECT_EQ(read_whole(dir / n), "keep") << n;

  // Publishing sweeps first, and never replaces the name it was given when that name is taken meanwhile.
  for (const auto& n : stale) write_whole(dir / n, "whole dng");
  const std::vector<uint8_t> bytes(1000, 7);
  auto written = merge::publish_output(dir / "IMG_0001-HDR.dng", merge::MergeMode::Hdr, dir / "IMG_0001.dng", bytes);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, dir / "IMG_0001-HDR-2.dng");
  EXPECT_EQ(read_whole(dir / "IMG_0001-HDR.dng"), "keep");
  EXPECT_EQ(fs::file_size(*written), bytes.size());
  want.push_back("IMG_0001-HDR-2.dng");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names_in(dir.path), want);
}

// A merge killed while it publishes leaves nothing but complete DNGs and, at most, its one temporary under the
// name every write uses; the next merge into the folder removes that temporary.
TEST(MergePublish, KilledWhilePublishingLeavesNothingTheNextMergeKeeps) {
  TempFolder dir;
  const fs::path first = dir / "IMG_0001.dng";
  write_whole(first, "photo");
  const std::vector<uint8_t> bytes(3 << 20, 0x5A);
  int killed_with_temporary = 0;
  for (int kill = 0; kill < 15; ++kill) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Publishes one DNG after another until it is killed, so the kill lands anywhere in a publish.
      for (;;) {
        const fs::path out = merge::output_path(first, merge::MergeMode::Hdr);
        if (!merge::publish_output(out, merge::MergeMode::Hdr, first, bytes)) ::_exit(3);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + 2731 * kill));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << status;
    for (const auto& name : names_in(dir.path)) {
      if (name == "IMG_0001.dng") continue;
      if (merge::is_output_name(name)) {
        EXPECT_EQ(fs::file_size(dir / name), bytes.size()) << name << ": a published DNG is whole";
        continue;
      }
      // Anything else is the killed child's temporary, named after a merge output, one level deep.
      const auto target = atomic_write::temporary_target(name);
      ASSERT_TRUE(target && merge::is_output_name(*target)) << name;
      EXPECT_NE(name.find("." + std::to_string(child) + "-"), std::string::npos) << name;
      ++killed_with_temporary;
    }
    // The next merge into the folder: afterwards only the photo and whole DNGs remain.
    const fs::path out = merge::output_path(first, merge::MergeMode::Hdr);
    auto next = merge::publish_output(out, merge::MergeMode::Hdr, first, bytes);
    ASSERT_TRUE(next) << next.error().message;
    for (const auto& name : names_in(dir.path))
      EXPECT_TRUE(name == "IMG_0001.dng" || merge::is_output_name(name)) << "left behind: " << name;
  }
  // Kills land mostly while the bytes are written: most of them leave a temporary for the sweep to remove.
  EXPECT_GT(killed_with_temporary, 0);
}
