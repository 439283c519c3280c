// The options strips of the free transform and the crop tool drawn alone: read-outs, flips, the ratio and its
// swap with the frame refitted, the frame's size and angle, the hints, and the move tool's transform.
#include <gtest/gtest.h>

#include "kit/widgets.h"
#include "tool_ui_fixture.h"
#include "features/crop/crop_tool.h"
#include "features/crop/crop_ratio.h"
#include "parts/option_rows.h"
#include "features/transform/transform_panel.h"
#include "features/transform/transform_session.h"

namespace {

// Draws one options panel by itself, in a strip 1600 by 38 px, and reads back the texts it drew.
// The panel is passed as a plain function pointer, so the same helpers serve the transform and the
// crop panel. A click works on a place taken from an earlier frame.
class GeometryPanelsTest : public ToolUiTest {
 protected:
  void SetUp() override {
    ToolUiTest::SetUp();
    // The 600 by 400 size is what the crop tests count on: the full frame reads 600 × 400 px, and
    // its centre lies at x = 300.
    app->documents.add_document(Session(Document::new_with_layer(
                                  RasterRgba16::filled_rgba16(600, 400, Rgba16{9000, 9000, 9000, 65535}), "p"),
                              "p"));
    feature::Context(*app).library().show(false);
  }
  const ImDrawList* strip(void (*panel)(feature::Context&), Pointer p = {}) {
    return frame(panel, ImVec2(1600, 38), p, "##options-bar");
  }
  // Draws the panel afresh without a pointer, then matches by prefix, because an icon and its
  // label can be one text. The result is a copy of the glyph's place and colour in that frame and
  // does not follow later changes.
  std::optional<DrawnText> glyph(void (*panel)(feature::Context&), uint32_t cp) {
    for (const DrawnText& t : drawn_texts(strip(panel)))
      if (t.text.starts_with(widgets::utf8(cp))) return t;
    return std::nullopt;
  }
  // Three frames: the pointer arrives, presses, and lets go at the same place. ImGui needs press
  // and release in separate frames to count a button as clicked.
  void click(void (*panel)(feature::Context&), const DrawnText& g) {
    const ImVec2 at((g.x0 + g.x1) / 2, (g.y0 + g.y1) / 2);
    strip(panel, Pointer{at});
    strip(panel, Pointer{at, {true, false, false}});
    strip(panel, Pointer{at});
  }
  // The result of ensure is dereferenced unchecked, so a document must be open. Tests change the
  // frame through this reference and then draw the panel, which shows the change.
  CropState& crop_state() {
    feature::Context cx(*app, w);
    return *crop_tool::ensure(cx);
  }
};

TEST_F(GeometryPanelsTest, TransformReadoutsAndFlips) {
  EXPECT_EQ(percent_readout(1.0f), "100.0 %");
  EXPECT_EQ(percent_readout(-1.0f), "-100.0 %");
  // Angles come in radians: 0.0018 is 0.103 degrees and reads 0.1, while -0.0001 is -0.006
  // degrees, which plain rounding would print as -0.0.
  EXPECT_EQ(angle_readout(0.0018f), "0.1\u00B0");
  EXPECT_EQ(angle_readout(-0.0001f), "0.0\u00B0") << "no negative zero";
  app->commands.execute(w, Command::Transform);
  ASSERT_TRUE(transform_tool::session(feature::Context(*app)));
  strip(transform_options_panel);
  EXPECT_TRUE(shows("Free transform"));
  EXPECT_TRUE(shows("W"));
  EXPECT_TRUE(shows("100.0 %"));
  EXPECT_FALSE(shows("-100.0 %"));
  EXPECT_TRUE(shows("Angle"));
  EXPECT_TRUE(shows("0.0\u00B0"));
  EXPECT_TRUE(shows("Apply transform"));
  EXPECT_TRUE(shows("Cancel"));
  // The apply button stands at the strip's right end.
  for (const DrawnText& t : all_texts())
    if (t.text.find("Apply") != std::string::npos) {
      // The strip is 1600 px wide, so a left edge beyond 1300 means the button is aligned to the
      // right and does not simply follow the read-outs.
      EXPECT_GT(t.x0, 1300.0f);
    }
  const auto flip = glyph(transform_options_panel, 0xED6A);
  ASSERT_TRUE(flip);
  click(transform_options_panel, *flip);
  strip(transform_options_panel);
  EXPECT_TRUE(shows("-100.0 %"));
  // The second click reuses the place found before the first, so the flip button must not move
  // when a read-out gains its minus sign. Flipping twice brings the scale back to 100 %.
  click(transform_options_panel, *flip);
  strip(transform_options_panel);
  EXPECT_FALSE(shows("-100.0 %"));
  EXPECT_TRUE(app->documents.active_tab->session.history.undo.empty()) << "a flip is part of the transform, no step";
}

// A session begun with true as the second argument of begin keeps the tool's name in the strip,
// unlike the one the Transform command starts in the test before, which is titled Free transform.
TEST_F(GeometryPanelsTest, AMoveToolTransformKeepsTheGeneralOptions) {
  app->tools.set_tool(ToolId::Move);
  feature::Context cx(*app, w);
  ASSERT_FALSE(transform_tool::begin(cx, true));
  strip(transform_options_panel);
  EXPECT_FALSE(shows("Free transform"));
  EXPECT_TRUE(shows("Move"));
}

TEST_F(GeometryPanelsTest, CropRatioSwapRefitsTheFrame) {
  app->tools.set_tool(ToolId::Crop);
  // The ratio is set before the crop state is first asked for. 3 : 2 is the photo's own shape, 600
  // / 400 = 1.5, so the frame covers the whole photo.
  app->settings.crop_ratio = CropRatio::fixed(3, 2);
  crop_state();
  strip(crop_options_panel);
  EXPECT_TRUE(shows("3 : 2"));
  EXPECT_TRUE(shows("600 \u00D7 400 px"));
  const auto swap = glyph(crop_options_panel, 0xE0A0);
  ASSERT_TRUE(swap);
  EXPECT_NE(swap->colour, widgets::DIM);
  click(crop_options_panel, *swap);
  EXPECT_EQ(app->settings.crop_ratio, CropRatio::fixed(2, 3));
  // At 2 : 3 the full height of 400 allows a width of 400 * 2 / 3 = 266.7, so the height stays,
  // the width shrinks and the centre remains at 300.
  const CropFrame& f = crop_state().frame;
  EXPECT_NEAR(f.width / f.height, 2.0f / 3.0f, 1e-4);
  EXPECT_FLOAT_EQ(f.height, 400.0f);
  EXPECT_FLOAT_EQ(f.center_x, 300.0f);
  // A square turned round is the same square, and the free and original ratios hold no pair of
  // numbers to exchange.
  for (CropRatio r : {CropRatio{}, CropRatio::fixed(1, 1), CropRatio{CropRatio::Tag::Original, 0, 0}}) {
    app->settings.crop_ratio = r;
    const auto g = glyph(crop_options_panel, 0xE0A0);
    ASSERT_TRUE(g);
    EXPECT_EQ(g->colour, widgets::DIM) << "nothing to swap";
  }
}

TEST_F(GeometryPanelsTest, CropReadoutsAndHints) {
  app->tools.set_tool(ToolId::Crop);
  CropState& st = crop_state();
  // A side of 0.3 px would round to 0; the read-out stops at 1.
  st.frame.width = 0.3f;
  st.frame.height = 0.3f;
  // About 0.003 degrees, which counts as not turned: the angle is left out altogether. The 0.0018
  // set further down is about 0.1 degrees and brings it back.
  st.frame.angle = 0.00005f;
  strip(crop_options_panel);
  EXPECT_TRUE(shows("1 \u00D7 1 px")) << "never 0";
  EXPECT_FALSE(shows("Angle"));
  EXPECT_TRUE(shows("Rotate from outside the frame"));
  st.frame.angle = 0.0018f;
  // While straightening, the hint tells how to draw the horizon line.
  st.straighten = true;
  strip(crop_options_panel);
  EXPECT_TRUE(shows("Angle"));
  EXPECT_TRUE(shows("0.1\u00B0"));
  EXPECT_TRUE(shows("Draw a line along the horizon"));
  EXPECT_TRUE(shows("Apply crop"));
  EXPECT_TRUE(shows("Reset crop"));
}

TEST_F(GeometryPanelsTest, RatioLabelsAndList) {
  EXPECT_EQ(options::crop_ratio_label(1, CropRatio::fixed(4, 5)), "4 : 5");
  EXPECT_EQ(options::crop_ratio_label(1, CropRatio{}), "Free");
  EXPECT_EQ(options::crop_ratio_label(0, CropRatio{CropRatio::Tag::Original, 0, 0}), "Original");
  const auto& list = options::crop_ratio_choices();
  ASSERT_EQ(list.size(), 8u);
  // The list is not closed under swapping: 16 : 9 is an entry and its reverse is not, so code that
  // looks up the current ratio here must cope with finding none.
  EXPECT_EQ(std::count(list.begin(), list.end(), CropRatio::fixed(9, 16)), 0) << "9 : 16 selects no entry";
  EXPECT_EQ(list.back(), CropRatio::fixed(16, 9));
}

}  // namespace
