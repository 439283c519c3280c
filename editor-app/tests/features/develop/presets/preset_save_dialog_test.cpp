// Save Development Preset: Save only with a usable name and a ticked group (click or Enter), the file written
// whole and listed with its toast, nothing without a raw layer, and a folder that cannot be written telling
// so while the preset saved before stays as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "features/develop/presets/preset_save_dialog.h"
#include "dialogs/develop_presets_fixture.h"
#include "host/services/commands/commands_service.h"

namespace fs = std::filesystem;

namespace {

// The tests open the dialog through its command and drive it with frames of typed text, Enter or a
// click. Each outcome is then read in three places: the dialog itself, the app's list and the file
// on disk.
class PresetSaveDialogTest : public DevelopPresetsFixture {
 protected:
  void TearDown() override {
    // An immutable folder refuses removal of its entries, even to the superuser, so the flag has
    // to come off before the test's files can be deleted.
    if (immutable) (void)std::system(("chattr -i '" + immutable->string() + "'").c_str());
  }
  // Looked up afresh on each call, so null means the dialog has closed.
  PresetSaveDialog* dialog() { return app->dialogs.find<PresetSaveDialog>(); }
  // Typed into the name field, which holds the keyboard from the dialog's first shown frame on.
  void type_name(const std::string& name) {
    // The first frame lets the name field take the focus. The queued characters are consumed when
    // the second frame starts; without the first they would reach no field.
    frame();
    ImGui::GetIO().AddInputCharactersUTF8(name.c_str());
    frame();
  }
  std::vector<PresetFile>& listed() { return feature::Context(*app).state<feature::PresetLists>().of(PresetKind::Develop); }
  static std::string file_text(const fs::path& p) {
    // Read as binary so that two texts compare byte for byte. A file that cannot be opened gives
    // an empty string, which is why a test checks that its text is not empty before relying on it.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Set only once the folder has really been locked; empty means TearDown has nothing to undo.
  std::optional<fs::path> immutable;
};

}  // namespace

TEST_F(PresetSaveDialogTest, OpensForTheKindWithItsGroupsAndTheNameFocused) {
  run(Command::PresetSaveDevelop);
  ASSERT_TRUE(dialog());
  // Checked before any frame is drawn, so the kind and the ticked groups come from the command and
  // not from drawing the dialog.
  EXPECT_EQ(dialog()->state().kind, PresetKind::Develop);
  EXPECT_EQ(dialog()->state().groups, (std::vector<PresetGroup>{PresetGroup::Tone, PresetGroup::Presence,
                                                                PresetGroup::Color, PresetGroup::Detail}));
  frame();
  EXPECT_FALSE(dialog()->state().focus_name) << "the name field took the focus";
  EXPECT_NE(ImGui::GetActiveID(), 0u);
  EXPECT_TRUE(find("Save development preset"));
  EXPECT_TRUE(find("Masks")) << "the eight development groups";
  EXPECT_FALSE(find("Levels and curves")) << "no editing group";
  EXPECT_FALSE(app->commands.available(Command::PresetSaveEdit)) << "a raw layer is active";
}

TEST_F(PresetSaveDialogTest, SaveNeedsAUsableNameAndAGroup) {
  run(Command::PresetSaveDevelop);
  for (const char* unusable : {"", "   ", " */?:| "}) {
    type_name(unusable);
    // Enter goes past the button, so this shows that the keyboard obeys the same condition as a
    // click. The extra frame gives a close time to show.
    frame({KeyEvent::press(Key::Enter)});
    frame();
    ASSERT_TRUE(dialog()) << "'" << unusable << "' keeps Save disabled";
  }
  type_name("Warm");
  // Emptied directly in the dialog's state, in place of unticking each box.
  dialog()->state().groups.clear();
  frame({KeyEvent::press(Key::Enter)});
  frame();
  ASSERT_TRUE(dialog()) << "no group ticked";
  EXPECT_TRUE(listed().empty());
}

TEST_F(PresetSaveDialogTest, SaveWritesTheFileAndListsIt) {
  run(Command::PresetSaveDevelop);
  type_name("  Warm  evening ");
  ASSERT_TRUE(click_text("Save"));
  EXPECT_FALSE(dialog());
  // Outer spaces are dropped and an inner run becomes one space: "  Warm  evening " is saved as
  // "Warm evening", in the path, in the file and in the list alike.
  const std::optional<fs::path> path = preset_path(PresetKind::Develop, "Warm evening");
  ASSERT_TRUE(path);
  ASSERT_TRUE(fs::exists(*path)) << path->string();
  const PresetRead read = read_preset_text(file_text(*path));
  ASSERT_TRUE(read.preset);
  EXPECT_EQ(read.preset->name, "Warm evening");
  EXPECT_EQ(read.preset->groups, (std::vector<PresetGroup>{PresetGroup::Tone, PresetGroup::Presence,
                                                           PresetGroup::Color, PresetGroup::Detail}));
  // Applied to default settings, so the 0.5 can only come from the file.
  EXPECT_FLOAT_EQ(apply_develop_preset(*read.preset, Develop{}).exposure, 0.5f);
  ASSERT_EQ(listed().size(), 1u);
  EXPECT_EQ(listed()[0].name, "Warm evening");
  EXPECT_TRUE(toast("Saved \u201cWarm evening\u201d", false));
}

TEST_F(PresetSaveDialogTest, WithoutARawLayerNothingIsSavedAndNothingShown) {
  run(Command::PresetSaveDevelop);
  type_name("Nothing");
  // The raw layer goes away after the dialog has opened, so it is the save itself that has to
  // notice, not the command's availability.
  session().document.layers[0].raw.reset();
  const size_t toasts = app->main_window.toasts.size();
  frame({KeyEvent::press(Key::Enter)});
  frame();
  EXPECT_FALSE(dialog());
  EXPECT_FALSE(fs::exists(*preset_path(PresetKind::Develop, "Nothing")));
  EXPECT_EQ(app->main_window.toasts.size(), toasts);
}

TEST_F(PresetSaveDialogTest, AFolderThatCannotBeWrittenKeepsTheOldFile) {
  run(Command::PresetSaveDevelop);
  type_name("Keep");
  frame({KeyEvent::press(Key::Enter)});
  frame();
  const fs::path path = *preset_path(PresetKind::Develop, "Keep");
  const std::string old_text = file_text(path);
  ASSERT_FALSE(old_text.empty());
  // The folder made unwritable, even for the superuser.
  if (std::system(("chattr +i '" + path.parent_path().string() + "' 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "the file system cannot lock a folder here";
  // Noted as soon as the lock holds, so TearDown unlocks the folder even if a later assertion ends
  // the test.
  immutable = path.parent_path();
  // Differs from the 0.5 saved first, so an overwritten file or list entry would show.
  develop().exposure = -3.0f;
  run(Command::PresetSaveDevelop);
  type_name("Keep");
  frame({KeyEvent::press(Key::Enter)});
  frame();
  EXPECT_FALSE(dialog());
  EXPECT_TRUE(toast("Couldn\u2019t save the preset.", true));
  // The flag on a folder stops files being created, renamed or deleted in it, but not an existing
  // file being rewritten in place. A save that wrote straight into the old file would succeed and
  // be caught here.
  EXPECT_EQ(file_text(path), old_text) << "the preset saved before is intact";
  ASSERT_EQ(listed().size(), 1u);
  EXPECT_FLOAT_EQ(apply_develop_preset(listed()[0], Develop{}).exposure, 0.5f) << "the list keeps the old one";
}
