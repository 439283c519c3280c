// What killed sidecar writes leave beside a photo: a whole temporary that is newer than the sidecar takes its
// place, a cut or older one goes, and nothing but the temporaries of this photo's sidecar that dead writers left
// is touched. Checked on made-up folders and on a writer killed at varied moments.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "develop/sidecar.h"
#include "platform/atomic_write.h"
#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// No process has this id (above every system's limit), so its files are a dead writer's.
constexpr uint64_t DEAD = 999999999;

std::span<const uint8_t> bytes_of(const std::string& s) {
  return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

PhotoSidecar record(float temperature, bool geometry = true) {
  PhotoSidecar s;
  s.fingerprint = photo_fingerprint(bytes_of("raw bytes"));
  s.develop.temperature = temperature;
  s.width = 600;
  s.height = 400;
  if (geometry) s.geometry = {GeomOp::rotate(true), GeomOp::crop_rect(1, 2, 30, 40)};
  return s;
}

std::string text_of(float temperature, uint64_t at, bool geometry = true) {
  return sidecar_text(record(temperature, geometry), "photo.dng", at);
}

fs::path temporary(const fs::path& photo, uint64_t pid, uint64_t counter) {
  return photo.parent_path() / atomic_write::temporary_name(sidecar_path(photo).filename().string(), pid, counter);
}

// Sets a file's time of writing to a whole second plus nanoseconds.
void set_time(const fs::path& p, uint64_t seconds, long ns) {
  const timespec times[2] = {{static_cast<time_t>(seconds), ns}, {static_cast<time_t>(seconds), ns}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

std::optional<float> kept_temperature(const fs::path& photo) {
  auto s = load_sidecar_with_fingerprint(photo, photo_fingerprint(bytes_of("raw bytes")));
  if (!s) return std::nullopt;
  return s->develop.temperature;
}

}  // namespace

// Which file the photo keeps once the temporaries are settled, for a sidecar (or none) and one temporary of a
// dead writer, each written at a given second and file time.
TEST(SidecarTemporaries, TheNewestWholeStateWins) {
  const uint64_t T = 1700000000;
  const std::string whole = text_of(5000, T + 5);
  const size_t geometry_at = whole.find("[geometry]\n");
  struct Case {
    const char* name;
    std::optional<std::string> sidecar;  // written at T, file time T + 0.5 s
    std::string temporary;
    uint64_t temporary_second;
    long temporary_ns;
    std::optional<float> kept;  // the temperature the photo keeps after
    bool taken;
  };
  const Case cases[] = {
      {"no sidecar, a whole temporary", std::nullopt, whole, T + 5, 0, 5000, true},
      {"older sidecar, a whole newer temporary", text_of(4000, T), whole, T + 5, 0, 5000, true},
      {"newer sidecar, an older temporary", text_of(4000, T + 9), whole, T + 9, 0, 4000, false},
      {"same second, the temporary's file later", text_of(4000, T + 5), whole, T, 600'000'000, 5000, true},
      {"same second and file time: the temporary", text_of(4000, T + 5), whole, T, 500'000'000, 5000, true},
      {"same second, the temporary's file earlier", text_of(4000, T + 5), whole, T, 400'000'000, 4000, false},
      {"an unreadable sidecar", std::string("kestrava=1\n\xFF\n"), whole, T + 5, 0, 5000, true},
      {"no geometry lines, whole", text_of(4000, T), text_of(5000, T + 5, false), T + 5, 0, 5000, true},
      {"cut inside the develop section", text_of(4000, T), whole.substr(0, whole.find("exposure=")), T + 5, 0, 4000,
       false},
      {"cut before the geometry section", text_of(4000, T), whole.substr(0, geometry_at), T + 5, 0, 4000, false},
      {"cut inside a geometry line", text_of(4000, T), whole.substr(0, whole.size() - 3), T + 5, 0, 4000, false},
      {"cut in its last line break", std::nullopt, whole.substr(0, whole.size() - 1), T + 5, 0, std::nullopt,
       false},
      {"empty", text_of(4000, T), "", T + 5, 0, 4000, false},
      {"no time of writing", text_of(4000, T),
       [&] {
         std::string t = whole;
         t.erase(t.find("modified="), t.find('\n', t.find("modified=")) - t.find("modified=") + 1);
         return t;
       }(),
       T + 5, 0, 4000, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder t;
    const fs::path photo = t / "photo.dng";
    write_whole(photo, "raw bytes");
    if (c.sidecar) {
      write_whole(sidecar_path(photo), *c.sidecar);
      set_time(sidecar_path(photo), T, 500'000'000);
    }
    const fs::path tmp = temporary(photo, DEAD, 3);
    write_whole(tmp, c.temporary);
    set_time(tmp, c.temporary_second, c.temporary_ns);
    EXPECT_EQ(settle_sidecar_temporaries(photo), c.taken);
    EXPECT_EQ(kept_temperature(photo), c.kept);
    EXPECT_FALSE(fs::exists(tmp)) << "a dead writer's temporary never stays";
    if (!c.taken && c.sidecar) {
      EXPECT_EQ(read_whole(sidecar_path(photo)), *c.sidecar);
    }
  }
}

// Of several whole temporaries the newest takes the place, the others go; what is not a dead writer's
// temporary of this very sidecar stays as it is: a live writer's (this process's), another file's, names with
// anything but plain numbers where the writer puts them, links and folders.
TEST(SidecarTemporaries, OnlyDeadWritersTemporariesOfThisSidecarAreTouched) {
  const uint64_t T = 1700000000;
  TempFolder t;
  const fs::path photo = t / "photo.dng";
  write_whole(photo, "raw bytes");
  write_whole(sidecar_path(photo), text_of(4000, T));
  const fs::path older = temporary(photo, DEAD, 1), newer = temporary(photo, DEAD - 1, 7),
                 cut = temporary(photo, DEAD, 2);
  write_whole(older, text_of(4500, T + 2));
  write_whole(newer, text_of(5500, T + 3));
  write_whole(cut, text_of(6000, T + 4).substr(0, 200));
  const std::string planted = text_of(9000, T + 9);
  const std::vector<std::string> kept_names = {
      atomic_write::temporary_name("photo.dng.kestrava", static_cast<uint64_t>(::getpid()), 0),  // a live writer
      atomic_write::temporary_name("other.dng.kestrava", DEAD, 0),                            // another photo
      atomic_write::temporary_name("photo.dng", DEAD, 0),                                     // the photo itself
      ".photo.dng.kestrava.0999999999-0.tmp",  // a leading zero: not a number the writer prints
      ".photo.dng.kestrava.999999999-01.tmp",
      ".photo.dng.kestrava.+99999999-0.tmp",
      ".photo.dng.kestrava.999999999-0.tmp.bak",
      "photo.dng.kestrava.999999999-0.tmp",  // no leading dot
      ".photo.dng.kestrava.1234567890-0.tmp",  // more digits than any process id
  };
  for (const std::string& n : kept_names) write_whole(t / n, planted);
  fs::create_directory(temporary(photo, DEAD, 11));
  write_whole(t / "target", planted);
  fs::create_symlink(t / "target", temporary(photo, DEAD, 12));
  std::set<std::string> expected = names_in(t.path);
  expected.erase(older.filename().string());
  expected.erase(newer.filename().string());
  expected.erase(cut.filename().string());

  EXPECT_TRUE(settle_sidecar_temporaries(photo));
  EXPECT_EQ(kept_temperature(photo), 5500);
  EXPECT_EQ(names_in(t.path), expected);
  for (const std::string& n : kept_names) EXPECT_EQ(read_whole(t / n), planted) << n;
  EXPECT_EQ(read_whole(t / "target"), planted);
  // Nothing left to settle: a second pass changes nothing.
  EXPECT_FALSE(settle_sidecar_temporaries(photo));
  EXPECT_EQ(names_in(t.path), expected);
}

// A writer saving ever newer developments is killed at varied moments, some inside a write: settling then
// keeps exactly the newest state that was written whole (in the sidecar or in a temporary), and leaves no
// temporary behind. Every whole text has the same length, so a cut one is told by its size alone.
TEST(SidecarTemporaries, WriterKilledAtVariedMomentsKeepsItsNewestWholeState) {
  TempFolder t;
  const fs::path photo = t / "photo.dng";
  write_whole(photo, "raw bytes");
  // A long label makes each write span many pages, so that kills land inside writes too.
  auto state = [](uint32_t n) {
    PhotoSidecar s = record(static_cast<float>(20000 + n));
    s.label = std::string(400000, 'l');
    return s;
  };
  const size_t whole_size = sidecar_text(state(0), "photo.dng", 1700000000).size();
  std::mt19937 rng(98);
  uint32_t next = 1;
  int kills = 0, settled_from_temporary = 0, cut_seen = 0;
  const auto start = std::chrono::steady_clock::now();
  for (; kills < 60 && std::chrono::steady_clock::now() - start < std::chrono::seconds(25); ++kills) {
    const uint32_t first = next;
    const pid_t pid = ::fork();
    if (pid == 0) {
      for (uint32_t n = first; n < first + 5000; ++n)
        if (!save_sidecar(photo, state(n))) ::_exit(3);
      ::_exit(0);
    }
    ::usleep(std::uniform_int_distribution<unsigned>(200, 40000)(rng));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself";
    // What the disk holds: the newest whole state among the sidecar and the temporaries.
    std::optional<uint32_t> newest;
    for (const auto& e : fs::directory_iterator(t.path)) {
      const std::string name = e.path().filename().string();
      if (name == "photo.dng") continue;
      const std::string text = read_whole(e.path());
      if (text.size() != whole_size) {
        ++cut_seen;
        continue;
      }
      auto parsed = parse_sidecar(text);
      ASSERT_TRUE(parsed) << name;
      const auto n = static_cast<uint32_t>(parsed->sidecar.develop.temperature) - 20000;
      if (!newest || n > *newest) newest = n;
    }
    settled_from_temporary += settle_sidecar_temporaries(photo);
    if (newest) {
      EXPECT_EQ(kept_temperature(photo), static_cast<float>(20000 + *newest)) << "after kill " << kills;
      next = *newest + 1;
    }
    for (const auto& e : fs::directory_iterator(t.path))
      EXPECT_FALSE(e.path().extension() == ".tmp") << e.path().filename() << " after kill " << kills;
  }
  EXPECT_GE(kills, 20);
  RecordProperty("kills", kills);
  RecordProperty("settled_from_temporary", settled_from_temporary);
  RecordProperty("cut_files_seen", cut_seen);
}

// A folder looked over once settles every photo whose sidecar has temporaries there; a temporary whose name was
// cut (a photo's name of 200 bytes and more) names no photo and stays for that sidecar's next write.
TEST(SidecarTemporaries, AFolderIsSettledPhotoByPhoto) {
  const uint64_t T = 1700000000;
  TempFolder t;
  const std::string long_name = std::string(210, 'n') + ".dng";
  for (const std::string name : {"a.dng", "b.dng", "c.dng"}) write_whole(t / name, "raw bytes");
  write_whole(temporary(t / "a.dng", DEAD, 0), text_of(5000, T));
  write_whole(temporary(t / "b.dng", DEAD, 1), text_of(5100, T));
  write_whole(temporary(t / "c.dng", DEAD, 2), text_of(5200, T).substr(0, 50));
  const fs::path cut_name = temporary(t / long_name, DEAD, 3);
  write_whole(cut_name, text_of(5300, T));
  EXPECT_EQ(settle_sidecar_temporaries_in(t.path), 2);
  EXPECT_EQ(kept_temperature(t / "a.dng"), 5000.0f);
  EXPECT_EQ(kept_temperature(t / "b.dng"), 5100.0f);
  EXPECT_EQ(kept_temperature(t / "c.dng"), std::nullopt);
  EXPECT_TRUE(fs::exists(cut_name));
  EXPECT_EQ(settle_sidecar_temporaries_in(t / "missing"), 0);
}
