/*
 * Drives the atomic file writer against real temporary folders and checks both what ends up on
 * disk and which error kind comes back. The tests rely on one naming scheme: a temporary is a dot,
 * the target's name, the writer's process id, a dash, a counter and ".tmp". A later write uses
 * that process id to tell an abandoned temporary from one still in use. The counter is shared by
 * the whole process, so tests that predict the next name must read it just before they write.
 * Anything that would kill, limit or strip rights from the test runner happens in a forked child,
 * which reports through its exit status.
 */
#include "platform/atomic_write.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>

#include "platform/marker.h"
#include "support/ended_process.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Looks only at the folder itself, not below it. Folders whose names end in ".tmp" count as well
// as files.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> out;
  for (auto& e : fs::directory_iterator(folder)) {
    const std::string n = e.path().filename().string();
    if (n.size() > 4 && n.substr(n.size() - 4) == ".tmp") out.push_back(n);
  }
  return out;
}

Result<void> write_text(const fs::path& p, const std::string& s, LinkRule r = LinkRule::Follow) {
  return write_file_atomic(p, std::string_view(s), r);
}

// Runs `body` in a child process and returns its exit status (the child's way of reporting a kind).
template <class F>
int in_child(F&& body) {
  // The child leaves through _exit, so it runs none of the exit handlers and flushes none of the
  // buffered output it copied from the parent. An exit status keeps only 8 bits, so `body` has to
  // return 0 to 254 to stay distinct from the 255 below.
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // 255 means the child did not exit by itself, for example because a signal ended it.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

}  // namespace

TEST(AtomicWrite, TheNextWriteRemovesOnlyTemporariesOfGoneWriters) {
  TempFolder t;
  const std::string long_name = std::string(230, 'b') + ".psd";
  const std::string raw_name = "caf\xE9.txt";  // not UTF-8: writers may use the raw bytes or the U+FFFD form
  // The parent process stands in for another writer that is still running: it exists for as long
  // as this test does and is not this process.
  const auto dead = static_cast<uint64_t>(ended_process_id()), live = static_cast<uint64_t>(::getppid());
  struct Case {
    std::string target, leftover;
    bool removed;
  };
  // Expected to stay: temporaries of running writers (the parent and this process), one that
  // belongs to another target, and six names that each break the scheme in one place, such as no
  // leading dot, text after ".tmp", a letter in the process id, or an empty id or counter.
  const std::vector<Case> cases = {
      {"a.txt", atomic_write::temporary_name("a.txt", dead, 7), true},
      {"a.txt", atomic_write::temporary_name("a.txt", dead, 123456789012ull), true},
      {long_name, atomic_write::temporary_name(long_name, dead, 1), true},
      {raw_name, atomic_write::temporary_name(raw_name, dead, 2), true},
      {raw_name, atomic_write::temporary_name("caf\xEF\xBF\xBD.txt", dead, 3), true},
      {"a.txt", atomic_write::temporary_name("a.txt", live, 4), false},
      {"a.txt", atomic_write::temporary_name("a.txt", uint64_t(::getpid()), 5), false},
      {"a.txt", atomic_write::temporary_name("other.txt", dead, 6), false},
      {"a.txt", "a.txt." + std::to_string(dead) + "-8.tmp", false},
      {"a.txt", ".a.txt." + std::to_string(dead) + "-8.tmp.keep", false},
      {"a.txt", ".a.txt." + std::to_string(dead) + "x-8.tmp", false},
      {"a.txt", ".a.txt." + std::to_string(dead) + "-.tmp", false},
      {"a.txt", ".a.txt.-8.tmp", false},
      {"a.txt", ".a.txt.backup", false},
  };
  // All leftovers are in place before the first write, so each write also meets those of the other
  // targets. Nothing writes "other.txt", so its leftover must survive all three writes.
  for (const Case& c : cases) write_whole(t / c.leftover, "left by a writer");
  // A folder under a temporary's name is never ours to remove.
  const std::string folder_name = atomic_write::temporary_name("a.txt", dead, 9);
  // The name fits the scheme and the writer is gone, so only its being a folder keeps it.
  fs::create_directory(t / folder_name);
  for (const std::string& target : {std::string("a.txt"), long_name, raw_name})
    ASSERT_TRUE(write_text(t / target, "new"));
  for (const Case& c : cases)
    EXPECT_EQ(fs::exists(t / c.leftover), !c.removed) << c.target << " / " << c.leftover;
  EXPECT_TRUE(fs::is_directory(t / folder_name));
  // The folder scan's test of one entry, whatever its target.
  const std::string any = atomic_write::temporary_name("x.jpg", dead, 1);
  write_whole(t / any, "left");
  EXPECT_FALSE(atomic_write::remove_if_stale_temporary(t / ".x.jpg.backup"));
  EXPECT_FALSE(atomic_write::remove_if_stale_temporary(t / folder_name));
  EXPECT_TRUE(atomic_write::remove_if_stale_temporary(t / any));
  EXPECT_FALSE(fs::exists(t / any));
}

// A writer killed but not yet waited for by its parent (a zombie) writes no more: its temporary is a gone
// writer's, while the same writer still running keeps it.
TEST(AtomicWrite, AKilledWriterItsParentHasNotWaitedForIsGone) {
  TempFolder t;
  const pid_t writer = ::fork();
  if (writer == 0) {
    ::pause();
    ::_exit(0);
  }
  const fs::path target = t / "photo.dng.kestrava";
  // The temporary is made here by hand under the child's id, as the child itself only sleeps.
  const fs::path left = t / atomic_write::temporary_name("photo.dng.kestrava", static_cast<uint64_t>(writer), 0);
  write_whole(left, "left by a writer");
  EXPECT_TRUE(platform::process_runs(writer));
  EXPECT_TRUE(atomic_write::stale_temporaries(target).empty()) << "its writer runs";
  ::kill(writer, SIGKILL);
  siginfo_t info{};
  // waitid blocks until the child has ended, so the checks below do not race with the kill.
  // WNOWAIT leaves it as a zombie that still holds its process id, so that id cannot pass to a new
  // process in the meantime.
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(writer), &info, WEXITED | WNOWAIT), 0);  // ended, not reaped
  EXPECT_FALSE(platform::process_runs(writer));
  EXPECT_EQ(atomic_write::stale_temporaries(target), std::vector<fs::path>{left});
  ::waitpid(writer, nullptr, 0);
  EXPECT_FALSE(platform::process_runs(writer));
  EXPECT_TRUE(platform::process_runs(::getpid()));
  // 0 names no single process. To kill() it means the caller's own process group, so a plain
  // signal probe would wrongly find it running.
  EXPECT_FALSE(platform::process_runs(0));
}

TEST(AtomicWrite, ReplacesContentKeepsModeAndLeavesNoTemporary) {
  TempFolder t;
  const fs::path f = t / "photo.NEF.kestrava";
  ASSERT_TRUE(write_text(f, "first"));
  EXPECT_EQ(read_whole(f), "first");
  ::chmod(f.c_str(), 0640);
  ASSERT_TRUE(write_text(f, std::string(100000, 'x')));
  EXPECT_EQ(read_whole(f), std::string(100000, 'x'));
  struct stat st {};
  ::stat(f.c_str(), &st);
  // The mask drops the file type bits and keeps the permission, setuid, setgid and sticky bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // Empty content is a valid write: the file stays, with length 0.
  ASSERT_TRUE(write_text(f, ""));
  EXPECT_EQ(fs::file_size(f), 0u);
  EXPECT_TRUE(leftovers(t.path).empty());
}

TEST(AtomicWrite, TemporaryNames) {
  EXPECT_EQ(atomic_write::temporary_name("photo.NEF.kestrava", 4120, 0), ".photo.NEF.kestrava.4120-0.tmp");
  const std::string long_name(300, 'a');
  EXPECT_EQ(atomic_write::temporary_name(long_name, 1, 2), "." + std::string(200, 'a') + ".1-2.tmp");
  // "é" is two bytes; the 200th byte is its first half, so the cut comes before it.
  const std::string accented = std::string(199, 'a') + "\xC3\xA9" + "zz";
  EXPECT_EQ(atomic_write::temporary_name(accented, 7, 9), "." + std::string(199, 'a') + ".7-9.tmp");
  // Nothing else in this process takes a number between the two calls, so they must be
  // consecutive.
  const uint64_t a = atomic_write::take_counter();
  EXPECT_EQ(atomic_write::take_counter(), a + 1);
}

TEST(AtomicWrite, TakenTemporaryNamesAreSkippedUpToAHundredRetries) {
  TempFolder t;
  const fs::path f = t / "a.txt";
  const auto pid = static_cast<uint64_t>(::getpid());
  // If take_counter gives n, the next write tries n + 1 first. With n + 1 to n + 3 occupied, it
  // has to succeed under n + 4.
  uint64_t next = atomic_write::take_counter() + 1;
  for (uint64_t k = 0; k < 3; ++k) write_whole(t / atomic_write::temporary_name("a.txt", pid, next + k), "busy");
  ASSERT_TRUE(write_text(f, "ok"));
  EXPECT_EQ(read_whole(f), "ok");
  EXPECT_EQ(leftovers(t.path).size(), 3u);  // the other writers' files are not touched

  // Read again, because the write above used up numbers of its own.
  next = atomic_write::take_counter() + 1;
  // 101 names cover the first try and all hundred retries. With only 100 occupied, the last retry
  // would still find a free name.
  for (uint64_t k = 0; k < 101; ++k) write_whole(t / atomic_write::temporary_name("a.txt", pid, next + k), "busy");
  auto r = write_text(f, "never");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, FileErrorKind::WriteFailed);
  EXPECT_EQ(read_whole(f), "ok");
}

TEST(AtomicWrite, LinksFollowedForUserPathsReplacedForProgramPaths) {
  TempFolder t;
  fs::create_directory(t / "real");
  write_whole(t / "real" / "target.txt", "old");
  // The link text would lead nowhere if it were resolved against the working directory.
  fs::create_symlink("real/target.txt", t / "link.txt");  // relative, taken from the link's folder
  ASSERT_TRUE(write_text(t / "link.txt", "new"));
  EXPECT_TRUE(fs::is_symlink(t / "link.txt"));
  EXPECT_EQ(read_whole(t / "real" / "target.txt"), "new");

  // The link's target does not exist yet, so following the link has to create it there and not
  // fail.
  fs::create_symlink(t / "real" / "missing.txt", t / "dangling.txt");
  ASSERT_TRUE(write_text(t / "dangling.txt", "made"));
  EXPECT_EQ(read_whole(t / "real" / "missing.txt"), "made");

  // A link planted under a sidecar's name: the link is replaced, the file it names is untouched.
  write_whole(t / "victim.txt", "precious");
  fs::create_symlink(t / "victim.txt", t / "photo.CR3.kestrava");
  ASSERT_TRUE(write_text(t / "photo.CR3.kestrava", "sidecar", LinkRule::ReplaceLink));
  EXPECT_FALSE(fs::is_symlink(t / "photo.CR3.kestrava"));
  EXPECT_EQ(read_whole(t / "photo.CR3.kestrava"), "sidecar");
  EXPECT_EQ(read_whole(t / "victim.txt"), "precious");
  // A path that is neither a link nor an existing file comes back unchanged.
  EXPECT_EQ(resolve_symlink_target(t / "plain-missing"), t / "plain-missing");
}

TEST(AtomicWrite, FailuresGiveTheirKindAndKeepTheOldFile) {
  TempFolder t;
  auto r = write_text(t / "no-such-folder" / "x.txt", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, FileErrorKind::NotFound);

  // A read-only file is not replaced, even by a user allowed to rename over it.
  const fs::path ro = t / "ro.txt";
  write_whole(ro, "keep");
  ::chmod(ro.c_str(), 0444);
  r = write_text(ro, "replace");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, FileErrorKind::PermissionDenied);
  EXPECT_EQ(read_whole(ro), "keep");
  EXPECT_TRUE(leftovers(t.path).empty());

  // The path is a folder.
  fs::create_directory(t / "folder");
  r = write_text(t / "folder", "x");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, FileErrorKind::WriteFailed);
  EXPECT_TRUE(leftovers(t.path).empty());

  // A folder without write permission, as an ordinary user (root passes permission checks).
  fs::create_directory(t / "locked");
  write_whole(t / "locked" / "f.txt", "old");
  ::chmod((t / "locked").c_str(), 0555);
  // Giving up root cannot be undone in a process, so only the child does it. 254 marks a failed
  // switch of user, which would otherwise look like a result of the write.
  const int kind = in_child([&] {
    if (::geteuid() == 0 && ::setuid(65534) != 0) return 254;
    auto w = write_text(t / "locked" / "f.txt", "new");
    return w ? 0 : static_cast<int>(w.error().kind);
  });
  EXPECT_EQ(kind, static_cast<int>(FileErrorKind::PermissionDenied));
  EXPECT_EQ(read_whole(t / "locked" / "f.txt"), "old");
}

TEST(AtomicWrite, FullDiskGivesDiskFullAndKeepsTheOldFile) {
  TempFolder t;
  const fs::path mnt = t / "small";
  fs::create_directory(mnt);
  // 64 KiB holds the first version of 20000 bytes but not the 200000 of the second, so the second
  // write runs out of space partway.
  if (::mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=64k") != 0)
    GTEST_SKIP() << "a small file system cannot be mounted here (needs root)";
  const fs::path f = mnt / "settings.ron";
  ASSERT_TRUE(write_text(f, std::string(20000, 'a')));
  auto r = write_text(f, std::string(200000, 'b'));
  // EXPECT and the guarded block, not ASSERT, because an ASSERT would return at once and skip the
  // unmount at the end.
  EXPECT_FALSE(r);
  if (!r) {
    EXPECT_EQ(r.error().kind, FileErrorKind::DiskFull) << r.error().message;
  }
  EXPECT_EQ(read_whole(f), std::string(20000, 'a'));
  EXPECT_TRUE(leftovers(mnt).empty());
  ::umount(mnt.c_str());
}

TEST(AtomicWrite, FileTooLargeForTheProcessLimit) {
  TempFolder t;
  const fs::path f = t / "big.bin";
  write_whole(f, "old");
  // Past the file size limit the system sends SIGXFSZ, which ends a process by default. With the
  // signal ignored, write fails with EFBIG and the writer can report it. The limit of 4096 bytes
  // is below the 10000 written and applies to the child alone.
  const int kind = in_child([&] {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    auto w = write_text(f, std::string(10000, 'z'));
    return w ? 0 : static_cast<int>(w.error().kind);
  });
  EXPECT_EQ(kind, static_cast<int>(FileErrorKind::TooLarge));
  EXPECT_EQ(read_whole(f), "old");
  EXPECT_TRUE(leftovers(t.path).empty());
}

TEST(AtomicWrite, ErrorNumbersMapToKinds) {
  struct Case {
    int e;
    bool writing;
    FileErrorKind kind;
  };
  // EIO appears twice because the same number gives a different kind for reading and for writing.
  const Case cases[] = {
      {ENOENT, false, FileErrorKind::NotFound},        {ENOTDIR, true, FileErrorKind::NotFound},
      {EACCES, false, FileErrorKind::PermissionDenied}, {EACCES, true, FileErrorKind::PermissionDenied},
      {EROFS, true, FileErrorKind::PermissionDenied},  {ENOSPC, true, FileErrorKind::DiskFull},
      {EDQUOT, true, FileErrorKind::DiskFull},         {EFBIG, true, FileErrorKind::TooLarge},
      {ENOMEM, false, FileErrorKind::TooLarge},        {EIO, false, FileErrorKind::ReadFailed},
      {EIO, true, FileErrorKind::WriteFailed},
  };
  for (const Case& c : cases) {
    const FileError e = file_error_from_io(c.e, c.writing);
    EXPECT_EQ(e.kind, c.kind) << c.e;
    EXPECT_NE(e.message.find("(os error " + std::to_string(c.e) + ")"), std::string::npos);
  }
}

// A child writes two alternating versions as fast as it can and is killed at random instants: the file is
// always one complete version, and the temporary files a kill leaves are cleaned once their writer is gone.
TEST(AtomicWrite, SurvivesSigkillAtAnyInstant) {
  TempFolder t;
  const fs::path f = t / "settings.ron";
  // Versions differ in letter and length: version 1 has 47000 times 'b', version 2 has 54000 times
  // 'c'. A cut or mixed file therefore equals none of them.
  auto version = [](int v) {
    std::string s = "version " + std::to_string(v) + "\n";
    s.append(static_cast<size_t>(40000 + v * 7000), static_cast<char>('a' + v));
    return s;
  };
  // Written before the first child starts, so a kill that comes before any replacement still finds
  // a complete file.
  ASSERT_TRUE(write_text(f, version(0)));
  // The fixed seed repeats the same delays, but where each kill lands still depends on scheduling.
  std::mt19937 rng(1234);
  int stale_seen = 0;
  const auto start = std::chrono::steady_clock::now();
  int kills = 0;
  for (; kills < 300; ++kills) {
    pid_t pid = ::fork();
    if (pid == 0) {
      for (int i = 0;; ++i)
        if (!write_text(f, version(1 + i % 2))) ::_exit(3);
    }
    ::usleep(std::uniform_int_distribution<unsigned>(0, 3000)(rng));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // The child has been waited for by now, so nothing writes during the read and its process id
    // counts as gone for the cleanup below.
    const std::string now = read_whole(f);
    ASSERT_TRUE(now == version(0) || now == version(1) || now == version(2)) << "torn after kill " << kills;
    stale_seen += atomic_write::remove_stale_temporaries(f);
    ASSERT_TRUE(leftovers(t.path).empty());
    // Leaving here skips the increment, so the current round is not counted: stopping in the 101st
    // round gives kills == 100, just enough for the check below.
    if (std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) break;
  }
  EXPECT_GE(kills, 100);
  RecordProperty("kills", kills);
  // Only recorded, not checked, since how many kills leave a temporary behind is down to timing.
  RecordProperty("stale_temporaries_removed", stale_seen);
}
