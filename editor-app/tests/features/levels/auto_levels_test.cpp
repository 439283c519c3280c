// Auto levels through the application: the command changes the layer as one step of its own, the editor's
// button writes the panel's copy (one "h.adjust" step), both leave their message under the levels editor, a
// second run finds nothing to spread, CMYK is left alone, and a stale input is measured at once.
#include <cmath>

#include "features/levels/levels_edits.h"
#include "levels_fixture.h"
#include "features/levels/levels_rules.h"
#include "host/services/documents/documents.h"
#include "host/services/commands/commands_service.h"

class AutoLevelsTest : public LevelsTest {
 protected:
  // A photo whose tones run from 0.2 to 0.8 under the adjustment layer.
  void open_ramp(Mode mode = Mode::Rgb) {
    const uint64_t w = 64, h = 16;
    RasterRgba16 px = RasterRgba16::filled_rgba16(w, h, Rgba16{0, 0, 0, 65535});
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x) {
        const auto v = uint16_t(std::lround((0.2 + 0.6 * double(y * w + x) / double(w * h - 1)) * 65535.0));
        px.pixel_mut(x, y) = Rgba16{v, v, v, 65535};
      }
    Document d = Document::new_with_layer(std::move(px), "photo");
    d.mode = mode;
    app->documents.add_document(Session(std::move(d), "photo"));
    feature::Context(*app).library().show(false);
    doc().add_adjustment_layer("Adjust 1");
    tab().session.sync_reduced();
  }
  std::optional<LevelsMessage>& levels_message() { return app->registry.state<LevelsInputState>().message; }
  std::string message() { return levels_message() ? levels_message()->text : ""; }
};

TEST_F(AutoLevelsTest, TheCommandSpreadsTheTonesAsOneStepAndASecondRunFindsNothing) {
  open_ramp();
  ASSERT_TRUE(app->commands.available(Command::LevelsAuto));
  app->commands.execute(w, Command::LevelsAuto);  // no input published yet: measured at once
  EXPECT_NEAR(master().black, 0.2f, 0.01f);
  EXPECT_NEAR(master().white, 0.8f, 0.01f);
  EXPECT_EQ(master().gamma, 1.0f);
  ASSERT_EQ(steps(), 1u);
  EXPECT_EQ(tab().session.history.undo.back().label, "Auto levels");
  EXPECT_EQ(message().rfind("Tones spread:", 0), 0u) << message();
  EXPECT_EQ(levels_message()->layer_id, doc().active_layer()->id);
  ASSERT_TRUE(input_state().published);

  app->commands.execute(w, Command::LevelsAuto);
  EXPECT_EQ(message(), "The photo already spans black to white: nothing to spread.");
  EXPECT_EQ(steps(), 1u);

  app->commands.execute(w, Command::Undo);
  EXPECT_FALSE(levelsui::level_changed(master()));
}

TEST_F(AutoLevelsTest, TheButtonWritesTheEditorsCopyAndShowsItsMessageUnderIt) {
  open_ramp();
  input_state().pick_for_curves = true;  // the last eyedropper was the curves'
  settle();
  const std::optional<DrawnText> button = find_ending("Auto");
  ASSERT_TRUE(button);
  click(centre(*button));
  EXPECT_NEAR(master().black, 0.2f, 0.01f);
  ASSERT_EQ(steps(), 1u);
  EXPECT_EQ(tab().session.history.undo.back().label, "Adjustment");
  settle();
  EXPECT_TRUE(shows("Tones spread:")) << "shown under the levels editor";
  EXPECT_FALSE(input_state().pick_for_curves);
  app->commands.execute(w, Command::Undo);
  EXPECT_FALSE(levelsui::level_changed(master()));
}

TEST_F(AutoLevelsTest, CmykAndLayersOtherThanAdjustmentsAreLeftAlone) {
  open_ramp(Mode::Cmyk);
  app->commands.execute(w, Command::LevelsAuto);
  EXPECT_EQ(message(), "The photo already spans black to white: nothing to spread.");
  EXPECT_EQ(steps(), 0u);

  levels_message().reset();
  doc().active = 0;  // the photo layer
  EXPECT_FALSE(app->commands.available(Command::LevelsAuto));
  feature::Context cx(*app, w);
  auto_levels(cx, nullptr);
  EXPECT_FALSE(levels_message());
}

TEST_F(AutoLevelsTest, LabSpreadsLightnessAndGrayTheMaster) {
  open_ramp(Mode::Lab);
  app->commands.execute(w, Command::LevelsAuto);
  EXPECT_FALSE(levelsui::level_changed(master()));
  EXPECT_TRUE(levelsui::level_changed(settings().levels.levels[1]));
  while (app->documents.tab_count() > 0) app->documents.close_tab(0, true);
  open_ramp(Mode::Gray);
  app->commands.execute(w, Command::LevelsAuto);
  EXPECT_TRUE(levelsui::level_changed(master()));
}
