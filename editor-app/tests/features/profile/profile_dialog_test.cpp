// The colour-profile dialog hosted in the main window: the target it offers first, OK only for another space,
// no intent row for Assign, Assign keeping every stored value, Convert on CMYK changing only the space, a
// conversion on an adjustment layer keeping the mask as the paint target, and Cancel, Escape and Enter.
#include <gtest/gtest.h>
#include <imgui.h>

#include "features/profile/profile_dialog.h"
#include "main_window_fixture.h"
#include "host/services/commands/commands_service.h"

TEST(ProfileDialogTarget, TheFirstOfferDiffersFromTheCurrentSpace) {
  struct Case {
    std::optional<Space> current;
    Space want;
  } cases[] = {{std::nullopt, Space::AdobeRgb}, {Space::Srgb, Space::AdobeRgb}, {Space::ProPhoto, Space::Srgb},
               {Space::AdobeRgb, Space::Srgb},  {Space::DisplayP3, Space::Srgb}};
  for (const Case& c : cases) {
    EXPECT_EQ(profile_dialog::preselected_target(c.current), c.want);
    const ProfileDialog d(ProfileAction::Convert, c.current);
    EXPECT_EQ(d.intent, profile_dialog::RELATIVE_COLORIMETRIC);
  }
}

namespace {

class ProfileDialogTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    feature::Context(*app).library().show(false);
    app->documents.add_document(Session(
        Document::new_with_layer(from_fn<Rgba16>(40, 30, Rgba16{}, [](uint64_t x, uint64_t y) {
          return Rgba16{uint16_t(x * 1500), uint16_t(y * 2000), 40000, 65535};
        }), "photo"),
        "photo"));
  }
  Session& session() { return app->documents.active_tab->session; }
  ProfileDialog* dialog() { return app->dialogs.find<ProfileDialog>(); }
  void open(Command c) {
    app->commands.execute(w, c);
    frame();
    frame();
  }
  void click(ImVec2 at) {
    frame({}, at);
    frame({}, at, true);
    frame({}, at);
  }
  std::vector<uint64_t> identities() {
    std::vector<uint64_t> ids;
    session().document.visit_tiles([&](uint64_t id, uint64_t) { ids.push_back(id); });
    ids.push_back(session().history.undo.size());
    return ids;
  }
};

}  // namespace

TEST_F(ProfileDialogTest, OkNeedsAnotherSpaceAndAssignKeepsEveryStoredValue) {
  open(Command::ProfileAssign);
  ASSERT_TRUE(dialog());
  EXPECT_EQ(dialog()->target, Space::AdobeRgb);
  EXPECT_FALSE(text_at("Intent")) << "no intent row for Assign";
  // The current space as the target: OK does nothing.
  dialog()->target = Space::Srgb;
  frame();
  click(*text_at("OK"));
  ASSERT_TRUE(dialog()) << "OK is disabled on the current space";
  // Enter does not confirm this dialog.
  frame({KeyEvent::press(Key::Enter)});
  ASSERT_TRUE(dialog());
  dialog()->target = Space::ProPhoto;
  const auto before = identities();
  frame();
  click(*text_at("OK"));
  EXPECT_FALSE(dialog());
  EXPECT_EQ(session().document.space, Space::ProPhoto);
  ASSERT_EQ(session().history.undo.size(), 1u);
  EXPECT_EQ(session().history.undo.back().label, "Assign profile…");
  std::vector<uint64_t> after = identities();
  after.back() -= 1;
  EXPECT_EQ(after, before) << "every tile is the one it was";
}

TEST_F(ProfileDialogTest, ConvertChangesRgbValuesButOnlyTheSpaceOfCmykAndKeepsTheMaskTarget) {
  open(Command::ProfileConvert);
  ASSERT_TRUE(dialog());
  EXPECT_TRUE(text_at("Intent"));
  const Rgba16 before = session().document.layers[0].pixels()->pixel_at(20, 10);
  click(*text_at("OK"));
  EXPECT_FALSE(dialog());
  EXPECT_EQ(session().document.space, Space::AdobeRgb);
  EXPECT_FALSE(session().document.layers[0].pixels()->pixel_at(20, 10) == before);
  EXPECT_EQ(session().history.undo.back().label, "Convert to profile…");
  // An adjustment layer on top: the conversion leaves the mask as what is painted.
  session().document.add_adjustment_layer("levels");
  session().sync_reduced();
  session().paint_target = 1;
  open(Command::ProfileConvert);
  click(*text_at("OK"));
  EXPECT_EQ(session().document.space, Space::Srgb);
  EXPECT_EQ(session().paint_target, 1);
  // CMYK: only the space changes; the inks stay.
  session().document.mode = Mode::Cmyk;
  session().document.active = 0;
  const auto tiles = identities();
  open(Command::ProfileConvert);
  click(*text_at("OK"));
  EXPECT_EQ(session().document.space, Space::AdobeRgb);
  std::vector<uint64_t> after = identities();
  after.back() -= 1;
  EXPECT_EQ(after, tiles);
}

TEST_F(ProfileDialogTest, CancelAndEscapeChangeNothing) {
  const auto before = identities();
  open(Command::ProfileConvert);
  click(*text_at("Cancel"));
  EXPECT_FALSE(dialog());
  open(Command::ProfileAssign);
  frame({KeyEvent::press(SpecialKey::Escape)});
  frame();
  EXPECT_FALSE(dialog());
  EXPECT_EQ(identities(), before);
  EXPECT_EQ(session().document.space, Space::Srgb);
}
