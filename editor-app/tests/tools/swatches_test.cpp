// The colour swatches: stored colours shown clamped and kept until edited, untouched frames leaving the floats
// bit for bit, the picker's memory of a grey's hue, and the swap and reset buttons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "kit/widgets.h"
#include "tool_ui_fixture.h"
#include "tools/colour_swatches.h"
#include "tools/tool_column.h"

namespace {

class SwatchTest : public ToolUiTest {
 protected:
  const ImDrawList* column(Pointer p = {}) {
    return frame([](feature::Context& cx) { tool_column(cx); }, ImVec2(52, 750), p, "##toolbar");
  }
  // The swatch's fill: the colour button's rectangle in its own colour.
  static bool fill_drawn(const ImDrawList* dl, std::array<uint8_t, 3> b) {
    const ImU32 c = IM_COL32(b[0], b[1], b[2], 255);
    for (const ImDrawList* l : all_lists())
      for (const ImDrawVert& v : l->VtxBuffer)
        if (v.col == c) return true;
    (void)dl;
    return false;
  }
  // Centre of the main swatch: the colour block is centred 56 px above the panel's bottom.
  ImVec2 main_swatch() const { return ImVec2(26, 750 - 56 - 50 + 11); }
  ImVec2 secondary_swatch() const { return ImVec2(26, 750 - 56 - 50 + 22 + 4 + 11); }
};

}  // namespace

TEST(Swatch, ComponentsOutsideTheRangeShowClampedAndNaNShowsBlack) {
  const float c1[3] = {1.2f, -0.1f, 0.5f};
  EXPECT_EQ(swatch_bytes(c1), (std::array<uint8_t, 3>{255, 0, 128}));
  const float c2[3] = {NAN, INFINITY, -INFINITY};
  EXPECT_EQ(swatch_bytes(c2), (std::array<uint8_t, 3>{0, 255, 0}));
}

TEST_F(SwatchTest, UntouchedFramesKeepTheStoredFloatsBitForBit) {
  const float main[3] = {1.2f, -0.1f, 0.123456789f};
  std::memcpy(app->tools.main_colour(), main, sizeof main);
  app->tools.secondary_colour()[0] = NAN;
  const ImDrawList* dl = column();
  EXPECT_TRUE(fill_drawn(dl, {255, 0, 31}));
  // Hover, open the picker, close it with Escape: nothing was picked.
  column(Pointer{main_swatch()});
  column(Pointer{main_swatch(), {true, false, false}});
  column(Pointer{main_swatch()});
  column(Pointer{main_swatch()});
  Pointer esc{main_swatch()};
  esc.escape = true;
  column(esc);
  column();
  EXPECT_EQ(std::memcmp(app->tools.main_colour(), main, sizeof main), 0);
  EXPECT_TRUE(std::isnan(app->tools.secondary_colour()[0]));
}

TEST_F(SwatchTest, APickWritesBytesAndAGreyKeepsTheHueItWasPickedWith) {
  float colour[3] = {0.2f, 0.4f, 0.6f};
  const std::array<uint8_t, 3> shown = swatch_bytes(colour);
  // The picker starts from the shown colour itself while it has no memory of it.
  const std::array<float, 3> start = picker_start(shown);
  EXPECT_NEAR(start[0], 0.5833f, 0.001f);
  // The same bytes back: no change, the floats untouched.
  EXPECT_FALSE(picker_result(start, shown, colour));
  EXPECT_EQ(colour[0], 0.2f);
  // Saturation down to a grey: the colour becomes bytes / 255; the grey remembers the hue it came with.
  ASSERT_TRUE(picker_result({start[0], 0.0f, 0.5f}, shown, colour));
  EXPECT_EQ(colour[0], 128.0f / 255.0f);
  EXPECT_EQ(colour[0], colour[1]);
  EXPECT_EQ(colour[1], colour[2]);
  const std::array<float, 3> grey = picker_start(swatch_bytes(colour));
  EXPECT_EQ(grey[0], start[0]);
  // Raising the saturation again starts from that hue: blue stays the largest component.
  ASSERT_TRUE(picker_result({grey[0], 0.6f, 0.5f}, swatch_bytes(colour), colour));
  EXPECT_GT(colour[2], colour[1]);
  EXPECT_GT(colour[1], colour[0]);
  // Another grey never picked keeps the computed hue of a grey (0).
  EXPECT_EQ(picker_start({77, 77, 77})[0], 0.0f);
}

TEST_F(SwatchTest, SwapAndDefaultButtonsRunTheirCommands) {
  open_document();
  app->tools.main_colour()[0] = 0.25f;
  // The row: two 22 px buttons under the swatches, side by side, found by their glyphs.
  column();
  auto centre = [&](uint32_t cp) {
    for (const DrawnText& t : all_texts())
      if (t.text == widgets::utf8(cp)) return ImVec2((t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2);
    ADD_FAILURE() << std::hex << cp;
    return ImVec2(0, 0);
  };
  const ImVec2 swap = centre(0xE83C), reset = centre(0xE462);
  column(Pointer{swap});
  column(Pointer{swap, {true, false, false}});
  column(Pointer{swap});
  EXPECT_EQ(app->tools.main_colour()[0], 1.0f);  // swapped with the white secondary
  EXPECT_EQ(app->tools.secondary_colour()[0], 0.25f);
  column(Pointer{reset});
  column(Pointer{reset, {true, false, false}});
  column(Pointer{reset});
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(app->tools.main_colour()[i], 0.0f);
    EXPECT_EQ(app->tools.secondary_colour()[i], 1.0f);
  }
}
