// The command buttons of the options bar and Refine Edge: enabled exactly while their command can run, and a
// disabled one clicked runs nothing.
#include <gtest/gtest.h>

#include "selection/shape.h"
#include "kit/widgets.h"
#include "tool_ui_fixture.h"
#include "tools/options_bar.h"
#include "host/services/commands/commands_service.h"

namespace {

class CommandButtonsTest : public ToolUiTest {
 protected:
  void SetUp() override {
    ToolUiTest::SetUp();
    open_document();
  }
  const ImDrawList* bar(Pointer p = {}) {
    return frame([](feature::Context& cx) { tool_options_bar(cx); }, ImVec2(1600, 38), p, "##options-bar");
  }
  // The command's glyph as the last frame drew it: its place and whether it was drawn enabled (not dimmed).
  std::optional<DrawnText> glyph(Command c) {
    for (const DrawnText& t : drawn_texts(bar()))
      if (t.text.starts_with(std::string(command::icon(c)))) return t;
    return std::nullopt;
  }
};

}  // namespace

TEST_F(CommandButtonsTest, EnabledExactlyWhileTheCommandCanRun) {
  using T = ToolId;
  using C = Command;
  struct Case {
    T tool;
    bool selection;
    std::vector<std::pair<C, bool>> enabled;
  } cases[] = {
      {T::Marquee, false,
       {{C::SelectAll, true}, {C::Deselect, false}, {C::SelectInvert, false}, {C::CropSelection, false}}},
      {T::Marquee, true,
       {{C::SelectAll, true}, {C::Deselect, true}, {C::SelectInvert, true}, {C::CropSelection, true}}},
      {T::QuickSelect, false, {{C::Deselect, false}, {C::SelectInvert, false}}},
      {T::QuickSelect, true, {{C::Deselect, true}, {C::SelectInvert, true}}},
      {T::Move, false, {{C::FlipLayerH, true}, {C::FlipLayerV, true}}},
      {T::Pen, false, {{C::PathSelect, false}, {C::PathDelete, false}}},
  };
  feature::Context cx(*app, w);
  for (const Case& c : cases) {
    app->tools.set_tool(c.tool);
    if (c.selection) app->documents.active_tab->session.selection = Shape{Shape::Rect{1, 1, 5, 5}};
    else app->documents.active_tab->session.selection.reset();
    for (auto [command, want] : c.enabled) {
      EXPECT_EQ(cx.commands().available(command), want) << "command " << int(command) << " selection " << c.selection;
      const auto g = glyph(command);
      ASSERT_TRUE(g) << int(command);
      EXPECT_EQ(g->colour != widgets::DIM, want) << int(command) << " " << c.selection;
    }
    // Refine Edge follows its command the same way: its label dimmed while it cannot run.
    if (c.tool != T::Move && c.tool != T::Pen) {
      const auto refine = glyph(C::Refine);
      ASSERT_TRUE(refine);
      const ImU32 normal = ImGui::GetColorU32(ImGuiCol_Text);
      EXPECT_EQ(refine->colour == normal, cx.commands().available(C::Refine)) << c.selection;
    }
  }
}

TEST_F(CommandButtonsTest, ADisabledButtonClickedRunsNothing) {
  app->tools.set_tool(ToolId::Marquee);
  app->documents.active_tab->session.selection.reset();
  const auto g = glyph(Command::CropSelection);
  ASSERT_TRUE(g);
  ASSERT_EQ(g->colour, widgets::DIM);
  const ImVec2 at((g->x0 + g->x1) / 2, (g->y0 + g->y1) / 2);
  const uint64_t width = app->documents.active_tab->session.document.width;
  const size_t steps = app->documents.active_tab->session.history.undo.size();
  bar(Pointer{at});
  bar(Pointer{at, {true, false, false}});
  bar(Pointer{at});
  EXPECT_EQ(app->documents.active_tab->session.document.width, width);
  EXPECT_EQ(app->documents.active_tab->session.history.undo.size(), steps);
  EXPECT_TRUE(app->commands.queued.empty());
  // Enabled, the same click runs it: select all then crop to it leaves a step behind.
  app->documents.active_tab->session.selection = Shape{Shape::Rect{0, 0, 4, 4}};
  const auto on = glyph(Command::CropSelection);
  ASSERT_TRUE(on && on->colour != widgets::DIM);
  bar(Pointer{at});
  bar(Pointer{at, {true, false, false}});
  bar(Pointer{at});
  EXPECT_GT(app->documents.active_tab->session.history.undo.size(), steps);
}
