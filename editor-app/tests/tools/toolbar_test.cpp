// The tool column's buttons: their size for the window's height, the variant each shows for the active tool,
// the tooltips, the families' pop-ups opened by a hold, the triangle or a secondary click, and what a choice
// runs.
#include <gtest/gtest.h>

#include "host/feature.h"
#include "kit/widgets.h"
#include "tool_ui_fixture.h"
#include "tools/toolbar.h"
#include "tools/toolbar_table.h"

namespace {

using T = ToolId;
using C = Command;

const feature::Registry& installed() {
  static const feature::Registry r = [] {
    feature::Registry made;
    feature::install_features(made);
    return made;
  }();
  return r;
}
const toolbar::Button& button(size_t i) { return toolbar::buttons(installed().tools())[i]; }
constexpr size_t MARQUEE = 1, LASSO = 2, BRUSH = 7, BUCKET = 9, DODGE = 10, HEAL = 11, MOVE = 0;
constexpr float H = 860.0f - 46 - 38 - 26;  // the column of the program's first window

class ToolbarTest : public ToolUiTest {
 protected:
  const ImDrawList* draw(Pointer p = {}) {
    return frame([](feature::Context& cx) { toolbar::toolbar(cx, H); }, ImVec2(52, H), p);
  }
  // The bottom-right corners of the six family buttons, read from their triangles in a frame without a
  // document (the right-angle vertex, drawn slightly inside the corner (right - 3, bottom - 3)).
  ImVec2 corner(size_t i) {
    const size_t order[] = {MARQUEE, LASSO, BRUSH, BUCKET, DODGE, HEAL};
    for (size_t k = 0; k < 6; ++k)
      if (order[k] == i) return corners.at(k);
    ADD_FAILURE() << "no family button " << i;
    return ImVec2(0, 0);
  }
  void measure() {
    corners.clear();
    const bool had = app->documents.active_tab.has_value();
    ASSERT_FALSE(had) << "measured before a document opens";
    const ImDrawList* dl = draw();
    const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
    std::vector<ImVec2> tri;
    for (const ImDrawVert& v : dl->VtxBuffer)
      if (v.col == widgets::DIM && v.uv.x == white.x && v.uv.y == white.y) {
        tri.push_back(v.pos);
        if (tri.size() == 3) {
          const float x = std::max({tri[0].x, tri[1].x, tri[2].x}), y = std::max({tri[0].y, tri[1].y, tri[2].y});
          corners.push_back(ImVec2(std::round(x + 3.0f), std::round(y + 3.0f)));
          tri.clear();
        }
      }
    ASSERT_EQ(corners.size(), 6u);
  }
  std::vector<ImVec2> corners;
};

// Whether a family's pop-up window was drawn in the last frame.
bool popup_shown() {
  for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
    if (std::string_view(win->Name).starts_with("##tool-variants") && win->Active) return true;
  return false;
}

}  // namespace

TEST(ToolbarTable, ButtonSizeFollowsTheColumnHeightWithinItsLimits) {
  struct Case {
    float height, size;
  } cases[] = {{400, 22}, {146 + 17 * 25, 22}, {146 + 17 * 28, 25}, {146 + 17 * 33.5f, 30.5f}, {146 + 17 * 37, 34},
               {3000, 34}, {std::nanf(""), 22}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(toolbar::button_size(c.height, 17), c.size) << c.height;
}

TEST(ToolbarTable, ShownVariantIconAndSelectionFollowTheActiveTool) {
  struct Case {
    T tool;
    bool ellipse;
    size_t button;
    C shown;
    uint32_t icon;
    bool selected;
  } cases[] = {
      {T::Move, false, MOVE, C::ToolMove, command::icon_code_point(C::ToolMove), true},
      {T::Move, true, MARQUEE, C::ToolMarquee, toolbar::ELLIPSE_GLYPH, false},  // the ellipse whatever the tool
      {T::Marquee, false, MARQUEE, C::ToolMarquee, command::icon_code_point(C::ToolMarquee), true},
      {T::Marquee, true, MARQUEE, C::ToolMarquee, toolbar::ELLIPSE_GLYPH, true},
      {T::PolyLasso, false, LASSO, C::ToolPolylasso, command::icon_code_point(C::ToolPolylasso), true},
      {T::MagLasso, false, LASSO, C::ToolMaglasso, command::icon_code_point(C::ToolMaglasso), true},
      {T::Move, false, LASSO, C::ToolLasso, command::icon_code_point(C::ToolLasso), false},
      {T::Mixer, false, BRUSH, C::ToolMixer, command::icon_code_point(C::ToolMixer), true},
      {T::Gradient, false, BUCKET, C::ToolGradient, command::icon_code_point(C::ToolGradient), true},
      {T::Burn, false, DODGE, C::ToolBurn, command::icon_code_point(C::ToolBurn), true},
      {T::Remove, false, HEAL, C::ToolRemove, command::icon_code_point(C::ToolRemove), true},
      {T::Patch, false, BRUSH, C::ToolBrush, command::icon_code_point(C::ToolBrush), false},
  };
  for (const Case& c : cases) {
    const toolbar::Button& b = button(c.button);
    EXPECT_EQ(toolbar::shown_command(b, c.tool, c.ellipse), c.shown) << int(c.tool) << " " << c.button;
    EXPECT_EQ(toolbar::shown_icon(b, c.tool, c.ellipse), c.icon) << int(c.tool) << " " << c.button;
    EXPECT_EQ(toolbar::button_selected(b, c.tool, c.ellipse), c.selected) << int(c.tool) << " " << c.button;
  }
}

TEST(ToolbarTable, TooltipsNameTheOtherToolsOfAFamily) {
  const uint8_t en = 1;
  // The lasso with the move tool active: the head with its key, the tip, and the two other lassos.
  EXPECT_EQ(toolbar::button_tooltip(en, button(LASSO), T::Move, false, "Lasso"),
            "Lasso  (L)\nSelects freehand.\n\nAlso in this button: Polygonal Lasso, Magnetic Lasso. Hold it down, "
            "right-click it or click its triangle to choose; L again goes to the next.");
  // The active member is the one left out; the tip is the shown member's.
  const std::string poly = toolbar::button_tooltip(en, button(LASSO), T::PolyLasso, false, "Polygonal Lasso");
  EXPECT_NE(poly.find("Selects with straight sides"), std::string::npos);
  EXPECT_NE(poly.find("Also in this button: Lasso, Magnetic Lasso."), std::string::npos);
  // The marquee's shapes are both named while another tool is active.
  EXPECT_NE(toolbar::button_tooltip(en, button(MARQUEE), T::Move, false, "Marquee")
                .find("Also in this button: Rectangular Marquee, Elliptical Marquee."),
            std::string::npos);
  // A button without a family has no sentence; the liquify command's shortcut comes with its modifiers.
  const std::string liquify = toolbar::button_tooltip(en, button(13), T::Move, false, "Liquify");
  EXPECT_EQ(liquify.find("Also in this button"), std::string::npos);
  EXPECT_EQ(liquify.substr(0, liquify.find('\n')), widgets::label_with_shortcut("Liquify", C::ToolLiquify));
}

TEST_F(ToolbarTest, TriangleColourSaysWhetherTheButtonIsSelectedOrDisabled) {
  measure();
  // No document: grey triangles and every button disabled (no click runs anything).
  app->tools.set_tool(T::Move);
  const ImDrawList* dl = draw();
  for (size_t i : {MARQUEE, LASSO, BRUSH, BUCKET, DODGE, HEAL})
    EXPECT_TRUE(vertex_near(dl, ImVec2(corner(i).x - 3, corner(i).y - 3), widgets::DIM, 1.5f)) << i;
  open_document();
  app->tools.set_tool(T::Mixer);
  dl = draw();
  EXPECT_TRUE(vertex_near(dl, ImVec2(corner(BRUSH).x - 3, corner(BRUSH).y - 3), widgets::ACCENT, 1.5f));
  EXPECT_TRUE(vertex_near(dl, ImVec2(corner(LASSO).x - 3, corner(LASSO).y - 3), widgets::HINT, 1.5f));
}

TEST_F(ToolbarTest, WithoutADocumentNothingRunsOrOpens) {
  measure();
  app->tools.set_tool(T::Brush);
  const ImVec2 lasso(corner(LASSO).x - 12, corner(LASSO).y - 12);
  for (int i = 0; i < 6; ++i) draw(Pointer{lasso, {true, false, false}, 0.1f});
  draw(Pointer{lasso});
  draw(Pointer{lasso, {false, true, false}});
  draw(Pointer{lasso});
  EXPECT_EQ(app->tools.tool(), T::Brush);
  EXPECT_FALSE(popup_shown());
}

TEST_F(ToolbarTest, HoldingOpensThePopUpAndTheReleaseRunsNothing) {
  measure();
  open_document();
  app->tools.set_tool(T::Move);
  const ImVec2 body(corner(LASSO).x - 14, corner(LASSO).y - 14);
  draw(Pointer{body});
  draw(Pointer{body, {true, false, false}, 0.1f});
  draw(Pointer{body, {true, false, false}, 0.1f});
  EXPECT_FALSE(popup_shown());
  // Before the hold is long enough the window is asked to look again in 60 ms.
  EXPECT_FALSE(w.repaints_after.empty());
  EXPECT_DOUBLE_EQ(w.repaints_after.back(), 0.06);
  for (int i = 0; i < 3; ++i) draw(Pointer{body, {true, false, false}, 0.1f});
  draw(Pointer{body, {true, false, false}, 0.1f});
  EXPECT_TRUE(popup_shown());
  draw(Pointer{body});  // the release
  draw(Pointer{body});
  EXPECT_EQ(app->tools.tool(), T::Move);
  EXPECT_TRUE(popup_shown() && shows("Magnetic Lasso"));
}

TEST_F(ToolbarTest, TriangleAndSecondaryClickToggleThePopUpEscapeAndOutsidePressesClose) {
  measure();
  open_document();
  app->tools.set_tool(T::Move);
  const ImVec2 tri(corner(LASSO).x - 4, corner(LASSO).y - 4);
  const ImVec2 body(corner(LASSO).x - 20, corner(LASSO).y - 20);
  auto click = [&](ImVec2 at, int b = 0) {
    Pointer down{at};
    down.down[b] = true;
    draw(down);
    draw(Pointer{at});
    draw(Pointer{at});
  };
  click(tri);
  EXPECT_TRUE(popup_shown());
  EXPECT_EQ(app->tools.tool(), T::Move);
  click(tri);
  EXPECT_FALSE(popup_shown());
  click(body, 1);
  EXPECT_TRUE(popup_shown());
  Pointer esc{body};
  esc.escape = true;
  draw(esc);
  draw(Pointer{body});
  EXPECT_FALSE(popup_shown());
  click(tri);
  EXPECT_TRUE(popup_shown());
  click(ImVec2(30, H - 20));  // below the buttons, outside the pop-up
  EXPECT_FALSE(popup_shown());
  EXPECT_EQ(app->tools.tool(), T::Move);
  // A plain click on the body runs the family's first tool.
  click(body);
  EXPECT_EQ(app->tools.tool(), T::Lasso);
  // With a member active the body only closes the pop-up.
  app->tools.set_tool(T::MagLasso);
  click(body);
  EXPECT_EQ(app->tools.tool(), T::MagLasso);
}

TEST_F(ToolbarTest, AChosenVariantSetsTheToolOrOnlyTheShape) {
  measure();
  open_document();
  const ImVec2 tri(corner(MARQUEE).x - 4, corner(MARQUEE).y - 4);
  auto click = [&](ImVec2 at) {
    draw(Pointer{at, {true, false, false}});
    draw(Pointer{at});
    draw(Pointer{at});
  };
  // Rows of the pop-up: 6 px padding, 28 px rows 2 px apart, to the right of the button.
  auto row = [&](size_t i) { return ImVec2(corner(MARQUEE).x + 4 + 6 + 100, corner(MARQUEE).y - toolbar::button_size(H, 17) + 6 + 14 + 30.0f * float(i)); };
  app->tools.set_tool(T::Move);
  click(tri);
  ASSERT_TRUE(popup_shown() && shows("Elliptical Marquee"));
  click(row(1));
  EXPECT_EQ(app->tools.tool(), T::Marquee);
  EXPECT_TRUE(app->settings.marquee_ellipse);
  EXPECT_FALSE(popup_shown());
  // The other shape while the marquee is active: the flag alone, no command (which would flip it back).
  click(tri);
  click(row(0));
  EXPECT_EQ(app->tools.tool(), T::Marquee);
  EXPECT_FALSE(app->settings.marquee_ellipse);
  // Ellipse kept while another tool is active: a plain click picks the marquee as a rectangle.
  app->settings.marquee_ellipse = true;
  app->tools.set_tool(T::Move);
  click(ImVec2(corner(MARQUEE).x - 20, corner(MARQUEE).y - 20));
  EXPECT_EQ(app->tools.tool(), T::Marquee);
  EXPECT_FALSE(app->settings.marquee_ellipse);
}
