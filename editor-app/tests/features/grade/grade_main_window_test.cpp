// The grading panel in the main window's bottom band, drawn with the rest of the window and the frame logic: a
// drag on the lift wheel over several frames adds up, across the frame in which its first change makes the node.
#include <gtest/gtest.h>

#include "features/grade/grade_panel_state.h"
#include "main_window_fixture.h"

namespace {

class GradeMainWindow : public MainWindowFixture {
 protected:
  void step(std::optional<ImVec2> at, bool down) {
    w.frame.pointer_held = down;
    app->logic(w);
    frame({}, at, down);
  }
  // The panel's title in the band at the bottom of the window.
  bool panel_shown() {
    ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; dd && i < dd->CmdListsCount; ++i)
      for (const DrawnText& t : drawn_texts(dd->CmdLists[i])) {
        std::string u = t.text;
        u.erase(std::remove(u.begin(), u.end(), ' '), u.end());
        if (u.find("ColorGrading") != std::string::npos && t.y0 > 860 - 330) return true;
      }
    return false;
  }
  std::optional<ImVec2> lift_centre() {
    ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; dd && i < dd->CmdListsCount; ++i)
      for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer)
        if (v.col == IM_COL32(107, 107, 107, 255)) return v.pos;
    return std::nullopt;
  }
};

TEST_F(GradeMainWindow, WheelDragAcrossTheNodesFirstFrame) {
  app->documents.add_document(small_session("photo", 64, 48));
  feature::Context(*app).library().show(false);
  app->commands.execute(w, Command::Grade);
  for (int i = 0; i < 4; ++i) step(std::nullopt, false);
  const std::optional<ImVec2> c = lift_centre();
  ASSERT_TRUE(c);
  step(*c, false);
  step(*c, true);
  for (int i = 1; i <= 8; ++i) step(ImVec2(c->x + 5.0f * static_cast<float>(i), c->y), true);
  step(ImVec2(c->x + 40, c->y), false);
  const Layer* layer = app->documents.active_tab->session.document.active_layer();
  ASSERT_TRUE(layer && layer->is_adjust());
  EXPECT_GT(layer->adjustments()->grade.lift.x, 0.2f);
  EXPECT_EQ(app->documents.active_tab->session.history.undo.size(), 1u);
}

TEST_F(GradeMainWindow, HiddenNotClosedForGrayAndCmyk) {
  app->documents.add_document(small_session("photo", 64, 48));
  feature::Context(*app).library().show(false);
  app->commands.execute(w, Command::Grade);
  step(std::nullopt, false);
  EXPECT_TRUE(panel_shown());
  for (Mode m : {Mode::Gray, Mode::Cmyk}) {
    app->documents.active_tab->session.document.mode = m;
    step(std::nullopt, false);
    EXPECT_FALSE(panel_shown());
  }
  app->documents.active_tab->session.document.mode = Mode::Rgb;
  step(std::nullopt, false);
  EXPECT_TRUE(panel_shown());
  // "Color Grading" again closes it.
  app->commands.execute(w, Command::Grade);
  step(std::nullopt, false);
  EXPECT_FALSE(panel_shown());
}

}  // namespace
