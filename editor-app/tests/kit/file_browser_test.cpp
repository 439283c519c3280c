// The file picker's browsing, scripted: listing and filter, folders, several files chosen when opening, the
// name field when saving, the question before replacing a file, folder mode, cancel; then its keys drawn in a
// headless interface.
#include "kit/file_browser.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <functional>

#include "kit/i18n.h"
#include "headless_ui.h"
#include "kit/save_names.h"
#include "test_support.h"
#include "tools/tool_ui_fixture.h"

namespace {

std::vector<std::string> names(const FileBrowser& b) {
  std::vector<std::string> out;
  for (const auto& e : b.entries()) out.push_back(e.is_folder ? "[" + e.name + "]" : e.name);
  return out;
}

size_t index_of(const FileBrowser& b, const std::string& name) {
  for (size_t i = 0; i < b.entries().size(); ++i)
    if (b.entries()[i].name == name) return i;
  ADD_FAILURE() << "no entry " << name;
  return SIZE_MAX;
}

class FileBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {"b.JPG", "a.png", "notes.txt", "C.nef", ".hidden.png", "sub/inner.tif", "Zed/x.psd"})
      write_text(dir / f, "x");
  }
  FileBrowserOptions open_options(bool multiple) {
    FileBrowserOptions o;
    o.title = "Open";
    o.filter_name = "Images";
    o.extensions = openable_extensions();
    o.multiple = multiple;
    o.folder = dir.path();
    return o;
  }
  TempDir dir;
};

TEST_F(FileBrowserTest, ListsFoldersFirstThenFilteredFilesWithoutHiddenOnes) {
  FileBrowser b(open_options(true));
  EXPECT_EQ(b.folder(), std::filesystem::canonical(dir.path()));
  EXPECT_EQ(names(b), (std::vector<std::string>{"[sub]", "[Zed]", "a.png", "b.JPG", "C.nef"}));
  EXPECT_EQ(openable_extensions().size(), 32u);
  b.activate(index_of(b, "sub"));
  EXPECT_EQ(names(b), std::vector<std::string>{"inner.tif"});
  b.go_up();
  EXPECT_EQ(b.folder(), std::filesystem::canonical(dir.path()));
  EXPECT_FALSE(b.open_folder("no-such-folder"));
  EXPECT_EQ(b.folder(), std::filesystem::canonical(dir.path()));
}

TEST_F(FileBrowserTest, OpeningSeveralFilesKeepsTheirSelectionOrder) {
  FileBrowser b(open_options(true));
  b.confirm();
  EXPECT_EQ(b.state(), FileBrowser::State::Open) << "nothing selected: nothing happens";
  b.click(index_of(b, "C.nef"), false);
  b.click(index_of(b, "a.png"), true);
  b.click(index_of(b, "sub"), true);  // a folder in the selection is not a file
  b.confirm();
  ASSERT_EQ(b.state(), FileBrowser::State::Chosen);
  const auto root = std::filesystem::canonical(dir.path());
  EXPECT_EQ(b.chosen(), (std::vector<std::filesystem::path>{root / "C.nef", root / "a.png"}));

  FileBrowser single(open_options(false));
  single.click(index_of(single, "a.png"), false);
  single.click(index_of(single, "b.JPG"), true);  // without multiple choice, a Ctrl click replaces
  single.activate(index_of(single, "b.JPG"));
  EXPECT_EQ(single.chosen(), std::vector<std::filesystem::path>{root / "b.JPG"});

  FileBrowser cancelled(open_options(true));
  cancelled.click(0, false);
  cancelled.cancel();
  cancelled.confirm();
  EXPECT_EQ(cancelled.state(), FileBrowser::State::Cancelled);
  EXPECT_TRUE(cancelled.chosen().empty());
}

// Shift+click picks a run of photos, as panoramas are chosen: from the entry clicked last to the one clicked, in
// either direction; Ctrl+Shift adds the run to what was chosen, and a save or a single choice takes one.
TEST_F(FileBrowserTest, ShiftClickSelectsARunFromTheLastClick) {
  for (const char* f : {"p1.dng", "p2.dng", "p3.dng", "p4.dng", "p5.dng"}) write_text(dir / f, "x");
  const auto root = std::filesystem::canonical(dir.path());
  auto chosen_names = [&](FileBrowser& b) {
    b.confirm();
    std::vector<std::string> out;
    for (const auto& p : b.chosen()) out.push_back(p.lexically_relative(root).string());
    std::sort(out.begin(), out.end());
    return out;
  };
  struct Case {
    const char* name;
    std::function<void(FileBrowser&)> clicks;
    bool multiple;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"down", [](FileBrowser& b) { b.click(index_of(b, "p2.dng"), false), b.click(index_of(b, "p4.dng"), false, true); },
       true, {"p2.dng", "p3.dng", "p4.dng"}},
      {"up", [](FileBrowser& b) { b.click(index_of(b, "p5.dng"), false), b.click(index_of(b, "p3.dng"), false, true); },
       true, {"p3.dng", "p4.dng", "p5.dng"}},
      {"a new run replaces the last from the same start",
       [](FileBrowser& b) {
         b.click(index_of(b, "p3.dng"), false);
         b.click(index_of(b, "p5.dng"), false, true);
         b.click(index_of(b, "p2.dng"), false, true);
       },
       true, {"p2.dng", "p3.dng"}},
      {"ctrl+shift adds the run",
       [](FileBrowser& b) {
         b.click(index_of(b, "a.png"), false);
         b.click(index_of(b, "p4.dng"), true);
         b.click(index_of(b, "p5.dng"), true, true);
       },
       true, {"a.png", "p4.dng", "p5.dng"}},
      {"no earlier click", [](FileBrowser& b) { b.click(index_of(b, "p3.dng"), false, true); }, true, {"p3.dng"}},
      {"single choice", [](FileBrowser& b) { b.click(index_of(b, "p1.dng"), false), b.click(index_of(b, "p3.dng"), false, true); },
       false, {"p3.dng"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileBrowser b(open_options(c.multiple));
    c.clicks(b);
    EXPECT_EQ(chosen_names(b), c.want);
  }
}

TEST_F(FileBrowserTest, SavingTakesTheNameFieldInTheFolderShown) {
  FileBrowserOptions o;
  o.save = true;
  o.extensions = {"psd"};
  o.suggested_name = "photo.psd";
  o.folder = dir / "Zed";
  FileBrowser b(o);
  EXPECT_EQ(names(b), std::vector<std::string>{"x.psd"});
  EXPECT_EQ(b.name, "photo.psd");
  b.click(0, false);
  EXPECT_EQ(b.name, "x.psd") << "picking a file fills the name";
  b.name = "sub";
  b.go_up();
  b.confirm();
  EXPECT_EQ(b.state(), FileBrowser::State::Open) << "a folder's name enters it";
  EXPECT_EQ(b.folder(), std::filesystem::canonical(dir / "sub"));
  b.name = "";
  b.confirm();
  EXPECT_EQ(b.state(), FileBrowser::State::Open);
  b.name = "new name";
  b.confirm();
  ASSERT_EQ(b.state(), FileBrowser::State::Chosen);
  EXPECT_EQ(b.chosen(), std::vector<std::filesystem::path>{std::filesystem::canonical(dir / "sub") / "new name"});
}

TEST_F(FileBrowserTest, PickerOptionsOfOpenAndSave) {
  const FileBrowserOptions open = image_picker_options("place.image", i18n::ENGLISH);
  EXPECT_EQ(open.title, i18n::tr(i18n::ENGLISH, "place.image"));
  EXPECT_EQ(open.filter_name, i18n::tr(i18n::ENGLISH, "open"));
  EXPECT_TRUE(open.multiple);
  EXPECT_FALSE(open.save);
  EXPECT_EQ(open.extensions.front(), "psd");
  EXPECT_EQ(open.extensions.back(), "dcr");
  // The save dialog's rounds run through the browser: the name rules see what it chose.
  write_text(dir / "Zed" / "out.psd", "taken");
  int rounds = 0;
  SaveDialog through_browser = [&](const SaveDialogRequest& r) -> std::optional<std::filesystem::path> {
    FileBrowser b(save_picker_options(r));
    ++rounds;
    EXPECT_EQ(b.folder(), std::filesystem::canonical(dir / "Zed"));
    b.name = rounds == 1 ? "out" : b.name;  // first "out", then the suggested "out.psd" confirmed
    b.confirm();
    if (rounds == 2) {
      EXPECT_TRUE(b.replace_question().has_value()) << "the existing out.psd is only replaced when confirmed";
      b.answer_replace(true);
    }
    return b.state() == FileBrowser::State::Chosen ? std::optional(b.chosen()[0]) : std::nullopt;
  };
  auto path = choose_save_path(through_browser, "photo.jpg", dir / "Zed" / "photo.jpg", i18n::ENGLISH);
  EXPECT_EQ(rounds, 2);
  EXPECT_EQ(path, std::filesystem::canonical(dir / "Zed") / "out.psd");
}

TEST_F(FileBrowserTest, SavingOverAnExistingFileAsksFirst) {
  write_text(dir / "Zed" / "taken.jpg", "old");
  std::filesystem::create_symlink(dir / "Zed" / "nowhere.jpg", dir / "Zed" / "dangling.jpg");
  FileBrowserOptions o;
  o.save = true;
  o.extensions = {"jpg"};
  o.folder = dir / "Zed";
  const auto zed = std::filesystem::canonical(dir / "Zed");
  // Each way to name a file that is there asks; a new name does not.
  struct Case {
    const char* what;
    std::function<void(FileBrowser&)> choose;
    bool asks;
  };
  const std::vector<Case> cases = {
      {"typed name", [](FileBrowser& b) { b.name = "taken.jpg"; b.confirm(); }, true},
      {"double click", [](FileBrowser& b) { b.activate(index_of(b, "taken.jpg")); }, true},
      {"typed absolute path", [&](FileBrowser& b) { b.name = (zed / "taken.jpg").string(); b.confirm(); }, true},
      {"dangling link", [](FileBrowser& b) { b.name = "dangling.jpg"; b.confirm(); }, true},
      {"new name", [](FileBrowser& b) { b.name = "fresh.jpg"; b.confirm(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileBrowser b(o);
    c.choose(b);
    EXPECT_EQ(b.replace_question().has_value(), c.asks);
    EXPECT_EQ(b.state(), c.asks ? FileBrowser::State::Open : FileBrowser::State::Chosen);
  }
  // No: back to the browser with the name kept and nothing chosen; asking again, yes chooses the file.
  FileBrowser b(o);
  b.name = "taken.jpg";
  b.confirm();
  ASSERT_TRUE(b.replace_question());
  EXPECT_EQ(*b.replace_question(), zed / "taken.jpg");
  b.click(0, false);  // the list waits for the answer
  b.confirm();
  EXPECT_EQ(b.name, "taken.jpg");
  b.answer_replace(false);
  EXPECT_FALSE(b.replace_question());
  EXPECT_EQ(b.state(), FileBrowser::State::Open);
  EXPECT_TRUE(b.chosen().empty());
  EXPECT_EQ(b.name, "taken.jpg");
  b.confirm();
  b.answer_replace(true);
  ASSERT_EQ(b.state(), FileBrowser::State::Chosen);
  EXPECT_EQ(b.chosen(), std::vector<std::filesystem::path>{zed / "taken.jpg"});
  // Cancelling while asked cancels the whole picker.
  FileBrowser c(o);
  c.name = "taken.jpg";
  c.confirm();
  c.cancel();
  EXPECT_EQ(c.state(), FileBrowser::State::Cancelled);
  EXPECT_FALSE(c.replace_question());
  c.answer_replace(true);
  EXPECT_TRUE(c.chosen().empty());
}

TEST_F(FileBrowserTest, FolderModeChoosesTheSelectedOrTheShownFolder) {
  FileBrowser b(folder_picker_options("Pick", dir.path()));
  EXPECT_EQ(b.options().title, "Pick");
  EXPECT_EQ(names(b), (std::vector<std::string>{"[sub]", "[Zed]"})) << "only folders";
  const auto root = std::filesystem::canonical(dir.path());
  b.activate(index_of(b, "Zed"));  // a double click enters
  EXPECT_EQ(b.folder(), root / "Zed");
  EXPECT_TRUE(b.entries().empty());
  EXPECT_EQ(b.state(), FileBrowser::State::Open);
  b.confirm();  // nothing selected: the folder shown
  ASSERT_EQ(b.state(), FileBrowser::State::Chosen);
  EXPECT_EQ(b.chosen(), std::vector<std::filesystem::path>{root / "Zed"});

  FileBrowser s(folder_picker_options("Pick", dir.path()));
  s.click(index_of(s, "sub"), false);
  s.confirm();
  EXPECT_EQ(s.chosen(), std::vector<std::filesystem::path>{root / "sub"});

  EnvGuard env;
  env.set("HOME", (dir / "sub").string());
  FileBrowser home(folder_picker_options("Pick"));
  EXPECT_EQ(home.folder(), root / "sub") << "no starting folder: the home folder";
}

// The browser drawn in a headless interface: Enter asks before replacing, Escape then answers no and leaves the
// browser open, a second Escape cancels it.
TEST_F(FileBrowserTest, KeysOfTheReplaceQuestionAreItsOwn) {
  write_text(dir / "Zed" / "taken.jpg", "old");
  FileBrowserOptions o;
  o.title = "Save";
  o.save = true;
  o.extensions = {"jpg"};
  o.folder = dir / "Zed";
  o.suggested_name = "taken.jpg";
  FileBrowser b(o);
  HeadlessUi ui(ImVec2(1000, 700));
  ImGuiIO& io = ui.io();
  io.KeyMap[ImGuiKey_Enter] = 301;
  io.KeyMap[ImGuiKey_Escape] = 302;
  auto frame = [&](int key) {
    io.KeysDown[301] = key == 301;
    io.KeysDown[302] = key == 302;
    ImGui::NewFrame();
    file_browser_ui(b, i18n::ENGLISH);
    ImGui::Render();
    io.KeysDown[301] = io.KeysDown[302] = false;
    ImGui::NewFrame();  // the key goes up
    file_browser_ui(b, i18n::ENGLISH);
    ImGui::Render();
  };
  frame(0);
  frame(301);
  EXPECT_TRUE(b.replace_question().has_value());
  EXPECT_EQ(b.state(), FileBrowser::State::Open);
  frame(301);  // Enter does not replace
  EXPECT_TRUE(b.replace_question().has_value());
  frame(302);
  EXPECT_FALSE(b.replace_question().has_value());
  EXPECT_EQ(b.state(), FileBrowser::State::Open) << "Escape answered the question only";
  frame(302);
  EXPECT_EQ(b.state(), FileBrowser::State::Cancelled);
}

// The confirm button, right of Cancel, says what the picker does: only the photo pickers say they open a photo.
TEST_F(FileBrowserTest, TheConfirmButtonNamesWhatThePickerDoes) {
  FileBrowserOptions other = open_options(false);
  other.title = "Import look";
  other.extensions = {"cube"};
  FileBrowserOptions folders = other;
  folders.folders = true;
  FileBrowserOptions save = other;
  save.save = true;
  FileBrowserOptions photo = image_picker_options("open.photo", i18n::ENGLISH);
  photo.folder = dir.path();
  const std::pair<FileBrowserOptions, std::string> cases[] = {
      {photo, "CancelOpenphoto"}, {other, "CancelOpen["}, {folders, "CancelChooseFolder"}, {save, "CancelSave"}};
  for (const auto& [options, want] : cases) {
    SCOPED_TRACE(want);
    FileBrowser b(options);
    HeadlessUi ui(ImVec2(1000, 700));
    for (int i = 0; i < 2; ++i) {
      ImGui::NewFrame();
      file_browser_ui(b, i18n::ENGLISH);
      ImGui::Render();
    }
    // Every text drawn in order, run together without blanks (the toolkit's own font spaces words apart).
    std::string drawn;
    for (int i = 0; i < ImGui::GetDrawData()->CmdListsCount; ++i)
      for (const DrawnText& t : drawn_texts(ImGui::GetDrawData()->CmdLists[i])) drawn += t.text;
    drawn.erase(std::remove(drawn.begin(), drawn.end(), ' '), drawn.end());
    EXPECT_NE(drawn.find(want), std::string::npos) << drawn;
  }
}

TEST_F(FileBrowserTest, MissingStartFolderFallsBackToHome) {
  EnvGuard env;
  env.set("HOME", dir.path().string());
  FileBrowserOptions o = open_options(false);
  o.folder = dir / "gone";
  FileBrowser b(o);
  EXPECT_EQ(b.folder(), std::filesystem::canonical(dir.path()));
}

// A path typed into the path bar: a folder is shown, a file opened when opening (even one the filter hides) or
// named in the name field when saving; a path to nothing leaves the browser where it was.
TEST_F(FileBrowserTest, APathTypedInThePathBarGoesWhereItSays) {
  namespace fs = std::filesystem;
  const fs::path root = fs::canonical(dir.path());
  FileBrowserOptions save;
  save.save = true;
  save.extensions = {"psd"};
  save.suggested_name = "photo.psd";
  save.folder = dir.path();
  FileBrowserOptions folders = folder_picker_options("Folder", dir.path());
  struct Case {
    const char* what;
    FileBrowserOptions options;
    fs::path typed;
    bool taken;
    FileBrowser::State state;
    fs::path folder;
    std::vector<fs::path> chosen;
    std::string name;
  };
  const Case cases[] = {
      {"open: a folder", open_options(true), root / "Zed", true, FileBrowser::State::Open, root / "Zed", {}, ""},
      {"open: a relative folder", open_options(true), "sub", true, FileBrowser::State::Open, root / "sub", {}, ""},
      {"open: a file", open_options(true), root / "sub" / "inner.tif", true, FileBrowser::State::Chosen, root / "sub",
       {root / "sub" / "inner.tif"}, ""},
      {"open: a file the filter hides", open_options(false), root / "notes.txt", true, FileBrowser::State::Chosen, root,
       {root / "notes.txt"}, ""},
      {"open: nothing there", open_options(true), root / "Zed" / "none.psd", false, FileBrowser::State::Open, root, {},
       ""},
      {"save: a new file's path", save, root / "Zed" / "new.psd", true, FileBrowser::State::Open, root / "Zed", {},
       "new.psd"},
      {"save: a missing folder", save, root / "gone" / "new.psd", false, FileBrowser::State::Open, root, {},
       "photo.psd"},
      {"folders: a file", folders, root / "a.png", false, FileBrowser::State::Open, root, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileBrowser b(c.options);
    EXPECT_EQ(b.go_to(c.typed), c.taken);
    EXPECT_EQ(b.state(), c.state);
    EXPECT_EQ(b.folder(), c.folder);
    EXPECT_EQ(b.chosen(), c.chosen);
    if (c.options.save) EXPECT_EQ(b.name, c.name);
  }
}

// Enter in the path bar goes to the folder typed there and does not confirm the browser; what is typed next
// goes into the name field.
TEST_F(FileBrowserTest, EnterInThePathBarIsThePathBars) {
  FileBrowserOptions o;
  o.title = "Save";
  o.save = true;
  o.extensions = {"psd"};
  o.folder = dir.path();
  o.suggested_name = "photo.psd";
  FileBrowser b(o);
  HeadlessUi ui(ImVec2(1000, 700));
  ImGuiIO& io = ui.io();
  io.KeyMap[ImGuiKey_Enter] = 301;
  auto frame = [&] {
    ImGui::NewFrame();
    file_browser_ui(b, i18n::ENGLISH);
    ImGui::Render();
  };
  frame();
  frame();
  // The path bar, right of the ".." button at the top of the browser (720 x 520, centred).
  io.MousePos = ImVec2(500, 126);
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();
  ASSERT_TRUE(io.WantTextInput) << "the click did not reach the path bar";
  for (char c : std::string("/Zed")) io.AddInputCharacter(static_cast<unsigned>(c));
  frame();
  io.KeysDown[301] = true;
  frame();
  io.KeysDown[301] = false;
  frame();
  EXPECT_EQ(b.state(), FileBrowser::State::Open) << "Enter in the path bar saved";
  EXPECT_EQ(b.folder(), std::filesystem::canonical(dir / "Zed"));
  io.AddInputCharacter('k');
  frame();
  frame();
  EXPECT_EQ(b.state(), FileBrowser::State::Open);
  ASSERT_FALSE(b.name.empty());
  EXPECT_EQ(b.name.back(), 'k') << "typing after Enter went elsewhere than the name field: " << b.name;
}

}  // namespace
