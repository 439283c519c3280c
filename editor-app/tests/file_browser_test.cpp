// The file picker's browsing, scripted: listing and filter, folders, several files chosen when opening, the
// name field when saving, cancel.
#include "file_browser.h"

#include <gtest/gtest.h>

#include "i18n.h"
#include "save_names.h"
#include "test_support.h"

namespace {

// Drives a FileBrowser by calls alone, with no frame drawn, over a temporary folder that the
// fixture fills anew for each test. Tests address entries by name through index_of, since an index
// depends on the folder shown, and compare listings as text in which folders stand in brackets.
// Expected folders go through canonical, because the browser reports its folder in that form. The
// options test also puts the browser inside choose_save_path, where a refused name leads to
// another round.
std::vector<std::string> names(const FileBrowser& b) {
  std::vector<std::string> out;
  for (const auto& e : b.entries()) out.push_back(e.is_folder ? "[" + e.name + "]" : e.name);
  return out;
}

size_t index_of(const FileBrowser& b, const std::string& name) {
  for (size_t i = 0; i < b.entries().size(); ++i)
    if (b.entries()[i].name == name) return i;
  // ADD_FAILURE marks the test as failed without leaving it, so the caller goes on with SIZE_MAX,
  // an index no listing has.
  ADD_FAILURE() << "no entry " << name;
  return SIZE_MAX;
}

class FileBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Upper and lower case are mixed to test sorting and the filter; notes.txt and .hidden.png
    // must not appear in a listing.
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
  // The order ignores case: by bytes, Zed would come before sub and C.nef before a.png. The filter
  // ignores it too, or b.JPG would be missing.
  EXPECT_EQ(names(b), (std::vector<std::string>{"[sub]", "[Zed]", "a.png", "b.JPG", "C.nef"}));
  // Pins the number of formats, so a format added or removed must be counted here too.
  EXPECT_EQ(openable_extensions().size(), 32u);
  b.activate(index_of(b, "sub"));
  EXPECT_EQ(names(b), std::vector<std::string>{"inner.tif"});
  b.go_up();
  EXPECT_EQ(b.folder(), std::filesystem::canonical(dir.path()));
  // A folder that cannot be opened returns false and leaves the browser where it was.
  EXPECT_FALSE(b.open_folder("no-such-folder"));
  EXPECT_EQ(b.folder(), std::filesystem::canonical(dir.path()));
}

TEST_F(FileBrowserTest, OpeningSeveralFilesKeepsTheirSelectionOrder) {
  FileBrowser b(open_options(true));
  b.confirm();
  EXPECT_EQ(b.state(), FileBrowser::State::Open) << "nothing selected: nothing happens";
  // The second argument is the Ctrl key: false starts a new selection, true adds to it.
  b.click(index_of(b, "C.nef"), false);
  b.click(index_of(b, "a.png"), true);
  b.click(index_of(b, "sub"), true);  // a folder in the selection is not a file
  b.confirm();
  ASSERT_EQ(b.state(), FileBrowser::State::Chosen);
  const auto root = std::filesystem::canonical(dir.path());
  // The order is that of the clicks, not of the listing, where a.png stands before C.nef.
  EXPECT_EQ(b.chosen(), (std::vector<std::filesystem::path>{root / "C.nef", root / "a.png"}));

  FileBrowser single(open_options(false));
  single.click(index_of(single, "a.png"), false);
  single.click(index_of(single, "b.JPG"), true);  // without multiple choice, a Ctrl click replaces
  // Activating a file chooses it at once, without confirm; activating a folder enters it, as the
  // first test shows.
  single.activate(index_of(single, "b.JPG"));
  EXPECT_EQ(single.chosen(), std::vector<std::filesystem::path>{root / "b.JPG"});

  FileBrowser cancelled(open_options(true));
  cancelled.click(0, false);
  cancelled.cancel();
  // Cancelling is final: a later confirm must not turn the entry still clicked into a choice.
  cancelled.confirm();
  EXPECT_EQ(cancelled.state(), FileBrowser::State::Cancelled);
  EXPECT_TRUE(cancelled.chosen().empty());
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
  // The name is set before going up, so it has to survive the change of folder: confirm then finds
  // sub in the parent.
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
  // The browser returns the name as typed, without adding an extension; that is left to the rules
  // around it.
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
  // Round one gives "out", which becomes out.psd and meets the file written above. Round two
  // starts with that name suggested, and confirming it again accepts it.
  int rounds = 0;
  SaveDialog through_browser = [&](const SaveDialogRequest& r) -> std::optional<std::filesystem::path> {
    FileBrowser b(save_picker_options(r));
    ++rounds;
    EXPECT_EQ(b.folder(), std::filesystem::canonical(dir / "Zed"));
    b.name = rounds == 1 ? "out" : b.name;  // first "out", then the suggested "out.psd" confirmed
    b.confirm();
    return b.state() == FileBrowser::State::Chosen ? std::optional(b.chosen()[0]) : std::nullopt;
  };
  auto path = choose_save_path(through_browser, "photo.jpg", dir / "Zed" / "photo.jpg", i18n::ENGLISH);
  EXPECT_EQ(rounds, 2);
  EXPECT_EQ(path, std::filesystem::canonical(dir / "Zed") / "out.psd");
}

TEST_F(FileBrowserTest, MissingStartFolderFallsBackToHome) {
  EnvGuard env;
  env.set("HOME", dir.path().string());
  FileBrowserOptions o = open_options(false);
  // This folder is never created, so the browser has to start in HOME, which points at the test's
  // own folder.
  o.folder = dir / "gone";
  FileBrowser b(o);
  EXPECT_EQ(b.folder(), std::filesystem::canonical(dir.path()));
}

}  // namespace
