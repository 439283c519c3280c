// The liquify options strip drawn alone: title, six modes, size and pressure fields, and the action bar at the
// right end, enabled only while a liquify is open; its buttons run the commands.
#include <gtest/gtest.h>

#include "headless_ui.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "features/liquify/liquify_panel.h"
#include "features/liquify/liquify_tool.h"
#include "tools/tool_ui_fixture.h"

namespace {

class LiquifyPanelTest : public ToolUiTest {
 protected:
  void SetUp() override {
    ToolUiTest::SetUp();
    open_document();
    app->tools.set_tool(ToolId::Liquify);
  }
  const ImDrawList* strip(bool open, Pointer p = {}) {
    return frame([open](feature::Context& cx) { liquify_options_panel(cx, open); }, ImVec2(1400, 38), p,
                 "##liquify-strip");
  }
  const DrawnText* find(const ImDrawList* dl, const std::string& text) {
    static std::vector<DrawnText> kept;
    kept = drawn_texts(dl);
    for (const DrawnText& t : kept)
      if (unspaced(t.text).find(unspaced(text)) != std::string::npos) return &t;
    return nullptr;
  }
  void open_liquify() {
    feature::Context cx(*app, w);
    CanvasInput in;
    in.hovered = in.held = true;
    in.press_origin = in.pointer = Vec2f{2, 2};
    feature::route_gesture(cx, ToolId::Liquify, in);
  }
};

}  // namespace

TEST_F(LiquifyPanelTest, TheStripShowsTitleModesFieldsAndTheBarAtTheRightEnd) {
  const ImDrawList* dl = strip(false);
  const DrawnText* title = find(dl, "Liquify");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->colour, widgets::LIGHT);
  for (uint32_t glyph : {0xEC92u, 0xE0A2u, 0xE09Au, 0xE094u, 0xE096u, 0xE08Au})
    EXPECT_TRUE(find(dl, widgets::utf8(glyph))) << std::hex << glyph;
  EXPECT_TRUE(find(dl, "Size"));
  EXPECT_TRUE(find(dl, "200 px"));
  EXPECT_TRUE(find(dl, "Pressure"));
  EXPECT_TRUE(find(dl, "50 %"));
  const DrawnText* apply = find(dl, "Apply liquify");
  const DrawnText* cancel = find(dl, "Cancel");
  const DrawnText* reset = find(dl, "Restore all");
  ASSERT_TRUE(apply && cancel && reset);
  // From the right: Apply, then Cancel, then Restore all; the bar ends near the strip's right edge.
  EXPECT_LT(reset->x1, cancel->x0);
  EXPECT_LT(cancel->x1, apply->x0);
  EXPECT_GT(apply->x1, 1400.0f - 40.0f);
  // No liquify open: Apply is a greyed plain button, not the accent one with dark text.
  EXPECT_NE(apply->colour, widgets::DARK);
}

TEST_F(LiquifyPanelTest, AnOpenLiquifyLightsTheTitleAndTheApplyButton) {
  open_liquify();
  ASSERT_TRUE(liquify_session(feature::Context(*app, w)));
  const ImDrawList* dl = strip(true);
  EXPECT_EQ(find(dl, "Liquify")->colour, widgets::ACCENT);
  const DrawnText* apply = find(dl, "Apply liquify");
  ASSERT_TRUE(apply);
  EXPECT_EQ(apply->colour, widgets::DARK);
}

TEST_F(LiquifyPanelTest, ModeButtonsSetTheModeAndBarButtonsRunTheCommands) {
  open_liquify();
  // Find the bloat button's place, then click it.
  const ImDrawList* dl = strip(true);
  const DrawnText* bloat = find(dl, widgets::utf8(0xE0A2));
  ASSERT_TRUE(bloat);
  const ImVec2 at{(bloat->x0 + bloat->x1) / 2, (bloat->y0 + bloat->y1) / 2};
  Pointer down{at};
  down.down[0] = true;
  strip(true, down);
  strip(true, Pointer{at});
  EXPECT_EQ(app->settings.liquify_mode, 1u);
  // Cancel closes the liquify.
  dl = strip(true);
  const DrawnText* cancel = find(dl, "Cancel");
  ASSERT_TRUE(cancel);
  const ImVec2 c{(cancel->x0 + cancel->x1) / 2, (cancel->y0 + cancel->y1) / 2};
  Pointer press{c};
  press.down[0] = true;
  strip(true, press);
  strip(true, Pointer{c});
  EXPECT_FALSE(liquify_session(feature::Context(*app, w)));
}

TEST(LiquifyGlyphs, TheModeIconsAreInTheIconFont) {
  HeadlessUi ui(ImVec2(800, 600));
  theme::install(widgets::interface_icon_code_points());
  for (uint32_t cp : {0xEC92u, 0xE0A2u, 0xE09Au, 0xE094u, 0xE096u, 0xE08Au, 0xE182u, 0xE4F6u})
    EXPECT_NE(theme::font(theme::TextStyle::Body)->FindGlyphNoFallback(static_cast<ImWchar>(cp)), nullptr)
        << std::hex << cp;
}
