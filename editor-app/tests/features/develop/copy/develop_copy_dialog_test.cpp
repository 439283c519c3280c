// Copy Development Settings: the groups it opens with (balance to detail, then the last copy's), ticking order,
// Copy by click or Enter only with a group ticked, Escape keeping the earlier copy, and what the copy holds.
#include <gtest/gtest.h>

#include "features/develop/copy/develop_copy_dialog.h"
#include "dialogs/develop_presets_fixture.h"
#include "host/services/commands/commands_service.h"

namespace {

class DevelopCopyDialogTest : public DevelopPresetsFixture {
 protected:
  DevelopCopyDialog* dialog() { return app->dialogs.find<DevelopCopyDialog>(); }
  std::vector<PresetGroup> ticked() { return dialog() ? dialog()->state().groups : std::vector<PresetGroup>{}; }
};

}  // namespace

TEST_F(DevelopCopyDialogTest, OpensWithBalanceToDetailThenWithTheLastCopysGroups) {
  ASSERT_TRUE(app->commands.available(Command::DevelopCopy));
  run(Command::DevelopCopy);
  ASSERT_TRUE(dialog());
  EXPECT_EQ(ticked(), (std::vector<PresetGroup>{PresetGroup::Balance, PresetGroup::Tone, PresetGroup::Presence,
                                                PresetGroup::Color, PresetGroup::Detail}));
  // Title, caption and the eight groups are drawn; the caption in grey 132.
  EXPECT_TRUE(find("Copy development settings"));
  ASSERT_TRUE(colour_of("What to copy (pasting changes only this)"));
  EXPECT_EQ(*colour_of("What to copy (pasting changes only this)"), IM_COL32(132, 132, 132, 255));
  for (const char* label : {"White balance", "Tone", "Look and presence", "Color (HSL)", "Detail", "Lens",
                            "Aberration and fringes", "Masks"})
    EXPECT_TRUE(find(label)) << label;
  // Only Masks: untick the five, tick Masks, Copy.
  for (const char* label : {"White balance", "Tone", "Look and presence", "Color (HSL)", "Detail"})
    ASSERT_TRUE(click_text(label)) << label;
  ASSERT_TRUE(click_text("Masks"));
  EXPECT_EQ(ticked(), std::vector<PresetGroup>{PresetGroup::Masks});
  ASSERT_TRUE(click_text("Copy"));
  EXPECT_FALSE(dialog());
  ASSERT_TRUE(copies().develop_clipboard);
  EXPECT_EQ(copies().develop_clipboard->name, "copy");
  EXPECT_EQ(copies().develop_clipboard->groups, std::vector<PresetGroup>{PresetGroup::Masks});
  EXPECT_TRUE(toast("Settings copied: Masks", false));
  // The next opening ticks only Masks.
  run(Command::DevelopCopy);
  EXPECT_EQ(ticked(), std::vector<PresetGroup>{PresetGroup::Masks});
}

TEST_F(DevelopCopyDialogTest, TickingAppendsAndUntickingRemoves) {
  run(Command::DevelopCopy);
  dialog()->state().groups = {PresetGroup::Tone, PresetGroup::Presence};
  frame();
  ASSERT_TRUE(click_text("Tone"));
  EXPECT_EQ(ticked(), std::vector<PresetGroup>{PresetGroup::Presence});
  ASSERT_TRUE(click_text("Tone"));
  EXPECT_EQ(ticked(), (std::vector<PresetGroup>{PresetGroup::Presence, PresetGroup::Tone}));
  // The toast names the groups in the order they were ticked.
  frame({KeyEvent::press(Key::Enter)});
  frame();
  EXPECT_TRUE(toast("Settings copied: Look and presence, Tone", false));
  // The copy holds the ticked groups of the layer's settings.
  Develop other;
  other = apply_develop_preset(*copies().develop_clipboard, other);
  EXPECT_FLOAT_EQ(other.exposure, 0.5f) << "tone copied";
  EXPECT_NE(other.temperature, 4100.0f) << "white balance not ticked";
}

TEST_F(DevelopCopyDialogTest, EnterCopiesOnlyWithAGroupTicked) {
  run(Command::DevelopCopy);
  dialog()->state().groups.clear();
  frame();
  frame({KeyEvent::press(Key::Enter)});
  frame();
  EXPECT_TRUE(dialog()) << "Enter does nothing while Copy is disabled";
  EXPECT_FALSE(copies().develop_clipboard);
  // A click on the disabled Copy does nothing either.
  ASSERT_TRUE(click_text("Copy"));
  EXPECT_TRUE(dialog());
  dialog()->state().groups = {PresetGroup::Lens};
  frame();
  frame({KeyEvent::press(Key::Enter)});
  frame();
  EXPECT_FALSE(dialog());
  ASSERT_TRUE(copies().develop_clipboard);
  EXPECT_EQ(copies().develop_clipboard->groups, std::vector<PresetGroup>{PresetGroup::Lens});
}

TEST_F(DevelopCopyDialogTest, EscapeAndCancelKeepTheEarlierCopy) {
  run(Command::DevelopCopy);
  frame({KeyEvent::press(Key::Enter)});
  frame();
  ASSERT_TRUE(copies().develop_clipboard);
  const PresetFile before = *copies().develop_clipboard;
  const auto groups = copies().develop_copy_groups;
  develop().exposure = 2.0f;
  run(Command::DevelopCopy);
  dialog()->state().groups = {PresetGroup::Masks};
  frame({KeyEvent::press(SpecialKey::Escape)});
  frame();
  EXPECT_FALSE(dialog());
  run(Command::DevelopCopy);
  ASSERT_TRUE(click_text("Cancel"));
  EXPECT_FALSE(dialog());
  EXPECT_EQ(*copies().develop_clipboard, before);
  EXPECT_EQ(copies().develop_copy_groups, groups);
}
