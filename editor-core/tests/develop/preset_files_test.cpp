#include "develop/preset_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>

#include "support/temp_folder.h"

namespace fs = std::filesystem;

namespace {

// Points the settings folder at a fresh temporary folder for one test.
struct SettingsHome {
  TempFolder t;
  std::optional<std::string> old;
  SettingsHome() {
    if (const char* v = std::getenv("APPDATA")) old = v;
    ::setenv("APPDATA", t.path.c_str(), 1);
  }
  ~SettingsHome() {
    if (old) ::setenv("APPDATA", old->c_str(), 1);
    else ::unsetenv("APPDATA");
  }
};

std::vector<std::string> names(const std::vector<PresetFile>& list) {
  std::vector<std::string> out;
  for (auto& p : list) out.push_back(p.name);
  return out;
}

PresetFile develop_preset(const std::string& name, float exposure) {
  Develop d;
  d.exposure = exposure;
  return make_develop_preset(name, d, {PresetGroup::Tone});
}

}  // namespace

TEST(PresetFiles, ListingSkipsWhatIsNotAPresetAndSorts) {
  SettingsHome home;
  EXPECT_TRUE(load_preset_list(PresetKind::Develop).empty());  // no folder yet
  const fs::path dev = *preset_folder(PresetKind::Develop);
  EXPECT_EQ(dev, home.t.path / "Kestrava" / "presets" / "develop");
  EXPECT_EQ(*preset_path(PresetKind::Edit, " a/b "), home.t.path / "Kestrava" / "presets" / "edit" / "a b.preset");
  fs::create_directories(dev);
  auto file = [](const std::string& name, const std::string& kind) {
    return "kestrava-preset=1\nkind=" + kind + "\nname=" + name + "\ngroups=tone\nexposure=1\n";
  };
  write_whole(dev / "z.preset", file("zeta", "develop"));
  write_whole(dev / "e.preset", file("\xC3\x89" "clair", "develop"));  // É sorts as e
  write_whole(dev / "a.preset", file("apple", "develop"));
  write_whole(dev / "B.preset", file("Banana", "develop"));
  write_whole(dev / "edit.preset", file("edit one", "edit"));  // another kind in this folder
  write_whole(dev / "upper.PRESET", file("upper", "develop"));
  write_whole(dev / ".preset", file("dot", "develop"));
  write_whole(dev / "other.txt", file("other", "develop"));
  write_whole(dev / "noname.preset", file(" / ", "develop"));
  write_whole(dev / "bad.preset", "kestrava-preset=2\nkind=develop\nname=v2\n");
  write_whole(dev / "latin1.preset", "kestrava-preset=1\nkind=develop\nname=caf\xE9\n");
  fs::create_directory(dev / "folder.preset");
  const auto list = load_preset_list(PresetKind::Develop);
  EXPECT_EQ(names(list), (std::vector<std::string>{"apple", "Banana", "\xC3\x89" "clair", "zeta"}));
  EXPECT_EQ(list[0].groups, std::vector{PresetGroup::Tone});
}

// The listing runs at every start over a folder the user may fill with anything: a pipe named like a preset
// must not hold it (it used to wait at the pipe's open for a writer that never comes), links to presets count.
TEST(PresetFiles, ListingPassesOverPipesAndFollowsLinks) {
  SettingsHome home;
  const fs::path dev = *preset_folder(PresetKind::Develop);
  fs::create_directories(dev);
  write_whole(dev / "real.preset", "kestrava-preset=1\nkind=develop\nname=real\ngroups=tone\nexposure=1\n");
  write_whole(dev / "target.txt", "kestrava-preset=1\nkind=develop\nname=linked\ngroups=tone\nexposure=2\n");
  fs::create_symlink("target.txt", dev / "linked.preset");
  fs::create_symlink("nowhere", dev / "dangling.preset");
  fs::create_directory_symlink(".", dev / "folder.preset");
  ASSERT_EQ(::mkfifo((dev / "pipe.preset").c_str(), 0600), 0);
  auto listing = std::async(std::launch::async, [] { return load_preset_list(PresetKind::Develop); });
  const bool finished = listing.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!finished) {
    // Lets a listing stuck at the pipe go on, so that the test fails instead of hanging.
    const int fd = ::open((dev / "pipe.preset").c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  const std::vector<PresetFile> list = listing.get();
  EXPECT_TRUE(finished) << "the listing waited at a pipe";
  EXPECT_EQ(names(list), (std::vector<std::string>{"linked", "real"}));
}

TEST(PresetFiles, SaveReplacesSameNameIgnoringCaseAndDeleteRemoves) {
  SettingsHome home;
  std::vector<PresetFile> list;
  ASSERT_TRUE(save_preset(develop_preset("Warm", 1), list));
  ASSERT_TRUE(save_preset(develop_preset("cool", 2), list));
  ASSERT_TRUE(save_preset(develop_preset("WARM", 3), list));
  EXPECT_EQ(names(list), (std::vector<std::string>{"cool", "WARM"}));
  // On this file system "Warm" and "WARM" are two files; the list holds one entry, the new one.
  EXPECT_EQ(names(load_preset_list(PresetKind::Develop)).size(), 3u);
  const auto back = scan_preset_folder(*preset_folder(PresetKind::Develop), PresetKind::Develop);
  for (const PresetFile& p : back)
    if (p.name == "cool") {
      EXPECT_EQ(p, list[0]);
    }
  delete_preset(PresetKind::Develop, "cool", list);
  EXPECT_EQ(names(list), std::vector<std::string>{"WARM"});
  EXPECT_FALSE(fs::exists(*preset_path(PresetKind::Develop, "cool")));
  delete_preset(PresetKind::Develop, "missing", list);  // a missing file is no error
  EXPECT_EQ(list.size(), 1u);
}

// A failed save keeps the preset already on disk and the list as it was.
TEST(PresetFiles, FailedSaveKeepsTheOldFile) {
  SettingsHome home;
  std::vector<PresetFile> list;
  ASSERT_TRUE(save_preset(develop_preset("Keep", 1), list));
  const fs::path path = *preset_path(PresetKind::Develop, "Keep");
  const std::string before = read_whole(path);
  ::chmod(path.c_str(), 0444);
  auto r = save_preset(develop_preset("Keep", 2), list);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, FileErrorKind::PermissionDenied);
  EXPECT_EQ(read_whole(path), before);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].body, develop_preset("Keep", 1).body);
  ::unsetenv("APPDATA");
  ::unsetenv("XDG_CONFIG_HOME");
  const char* home_var = std::getenv("HOME");
  std::string saved_home = home_var ? home_var : "";
  ::unsetenv("HOME");
  EXPECT_FALSE(save_preset(develop_preset("Nowhere", 1), list));  // no settings folder at all
  if (!saved_home.empty()) ::setenv("HOME", saved_home.c_str(), 1);
}

// Names and bodies read back exactly as they were written.
TEST(PresetFiles, NamesAndBodiesAreStable) {
  const std::string long_name = std::string(79, 'a') + " tail";
  const std::string stem = preset_file_stem(long_name);
  EXPECT_EQ(stem, std::string(79, 'a'));
  EXPECT_EQ(preset_file_stem(stem), stem);
  PresetFile p{"Body", {PresetGroup::Tone}, "exposure=1\r\r\nodd line\r\n\n", PresetKind::Develop};
  for (int pass = 0; pass < 3; ++pass) {
    PresetRead r = read_preset_text(preset_file_text(p));
    ASSERT_TRUE(r.preset);
    EXPECT_EQ(*r.preset, p);
    p = *r.preset;
  }
  EXPECT_EQ(Develop::parse(p.body).exposure, 1.0f);
}
