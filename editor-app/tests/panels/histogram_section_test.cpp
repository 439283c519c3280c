// The side column's histogram: counting the view's pixels into bins, the scale and the clipping ends read from
// the counts (in 64 bits), and the section's drawing with its lit corners, as the draw list holds it.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "panels/histogram_section.h"
#include "app_test_support.h"
#include "canvas/canvas_view.h"
#include "dialogs/recovery_prompt.h"
#include "tools/tool_ui_fixture.h"

namespace {

using Bins = std::array<uint32_t, 256>;

HistogramCounts counts_with(const std::function<void(HistogramCounts&)>& fill) {
  HistogramCounts c;
  c.valid = true;
  fill(c);
  return c;
}

using RGB = std::array<uint8_t, 3>;

}  // namespace

TEST(HistogramCounts, BinsRoundToTheNearestLevelAndSkipClearPixels) {
  // r, g, b, a per pixel.
  const std::vector<float> px = {
      0.0f,  0.5f / 255.0f, 1.49f / 255.0f, 1.0f,  // bins 0, 1 (0.5 rounds up), 1
      2.0f,  -1.0f,         NAN,            1.0f,  // out of range: 255, 0; NaN counts as black
      1.0f,  1.0f,          1.0f,           0.0f,  // transparent: skipped
      0.25f, 0.5f,          0.75f,          0.5f,  // half transparent counts
  };
  HistogramCounts c;
  count_histogram(px, 4, 1, 1, c);
  EXPECT_TRUE(c.valid);
  EXPECT_EQ(c.red[0], 1u);
  EXPECT_EQ(c.red[255], 1u);
  EXPECT_EQ(c.red[64], 1u);  // 0.25 x 255 + 0.5 = 64.25
  EXPECT_EQ(c.green[1], 1u);
  EXPECT_EQ(c.green[0], 1u);
  EXPECT_EQ(c.blue[1], 1u);
  EXPECT_EQ(c.blue[0], 1u);
  uint64_t luma = 0;
  for (uint32_t n : c.luma) luma += n;
  EXPECT_EQ(luma, 3u);
  // Luminosity of (0.25, 0.5, 0.75): 0.2126 x 0.25 + 0.7152 x 0.5 + 0.0722 x 0.75 = 0.46575 -> bin 119.
  EXPECT_EQ(c.luma[119], 1u);
}

TEST(HistogramCounts, AStepCountsEveryStepthPixelEachWay) {
  const std::vector<float> px(5 * 5 * 4, 1.0f);
  HistogramCounts c;
  count_histogram(px, 5, 5, 2, c);
  EXPECT_EQ(c.red[255], 9u);  // columns and rows 0, 2, 4
  count_histogram(std::vector<float>(3), 5, 5, 1, c);  // too few floats: nothing counted, still valid
  EXPECT_TRUE(c.valid);
  EXPECT_EQ(c.red[255], 0u);
}

TEST(HistogramLook, ScaleAndClippingEnds) {
  struct Case {
    const char* name;
    std::function<void(HistogramCounts&)> fill;
    uint32_t peak;
    uint64_t total;
    RGB dark, light;
  };
  const Case cases[] = {
      {"all zero", [](HistogramCounts&) {}, 1, 1, {85, 85, 85}, {85, 85, 85}},
      {"a spike in bin 0 is left out of the peak",
       [](HistogramCounts& c) {
         c.red[0] = c.green[0] = c.blue[0] = c.luma[0] = 1000000;
         c.green[10] = 40;
         c.luma[10] = 40;
       },
       40, 1000040, {235, 235, 235}, {85, 85, 85}},
      {"only red clips light: the right triangle is red",
       [](HistogramCounts& c) {
         c.luma[128] = 10000;
         c.red[255] = 6;  // 12,000 > 10,000
         c.green[255] = 5;  // 10,000, not more
       },
       10000, 10000, {85, 85, 85}, {235, 60, 60}},
      // 3,000,000 x 2000 wraps to 1,705,032,704 in 32 bits, under the total of 4,000,000,000.
      {"a bin times 2000 past 32 bits",
       [](HistogramCounts& c) {
         c.luma[100] = c.luma[101] = 2000000000u;
         c.blue[255] = 3000000;
       },
       2000000000u, 4000000000ull, {85, 85, 85}, {60, 60, 235}},
      // The luminosity total of 6,000,000,000 wraps to 1,705,032,704 in 32 bits, under 2,000,000 x 2000.
      {"a total past 32 bits",
       [](HistogramCounts& c) {
         c.luma[100] = c.luma[101] = 3000000000u;
         c.green[0] = 2000000;
       },
       3000000000u, 6000000000ull, {85, 85, 85}, {85, 85, 85}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const HistogramLook look = histogram_look(counts_with(k.fill));
    EXPECT_EQ(look.peak, k.peak);
    EXPECT_EQ(look.total, k.total);
    EXPECT_EQ(look.dark_colour, k.dark);
    EXPECT_EQ(look.light_colour, k.light);
  }
}

namespace {

class HistogramDrawTest : public ToolUiTest {
 protected:
  static constexpr float W = 300.0f;
  // Draws the section at (8, 8) of the window; returns the window's draw list.
  const ImDrawList* draw(const HistogramCounts* c, Pointer p = {}) {
    return frame([c](feature::Context&) { draw_histogram(c, 1); }, ImVec2(W + 16, 120), p);
  }
  static ImU32 col(RGB c) { return IM_COL32(c[0], c[1], c[2], 255); }
  // The section's rectangle: the window's padding is 8 px.
  float left() const { return 8.0f; }
  float top() const { return 8.0f; }
  float right() const { return 8.0f + W; }
  float baseline() const { return top() + HISTOGRAM_HEIGHT - 8.0f; }
  static constexpr ImU32 RED_LINE = IM_COL32(232, 96, 92, 217);
  static std::vector<ImVec2> vertices(const ImDrawList* dl, ImU32 colour) {
    std::vector<ImVec2> out;
    for (const ImDrawVert& v : dl->VtxBuffer)
      if (v.col == colour) out.push_back(v.pos);
    return out;
  }
};

}  // namespace

TEST_F(HistogramDrawTest, WithoutCountsOnlyTheBackgroundIsDrawn) {
  const ImDrawList* dl = draw(nullptr);
  EXPECT_FALSE(vertex_near(dl, ImVec2(left() + 5, top() + 5), col({85, 85, 85}), 2.0f));
  EXPECT_TRUE(vertices(dl, RED_LINE).empty());
  HistogramCounts invalid;
  dl = draw(&invalid);
  EXPECT_TRUE(vertices(dl, RED_LINE).empty());
}

TEST_F(HistogramDrawTest, AllZeroCountsLieOnTheBaselineWithGreyCorners) {
  const HistogramCounts zero = counts_with([](HistogramCounts&) {});
  const ImDrawList* dl = draw(&zero);
  EXPECT_TRUE(vertex_near(dl, ImVec2(left() + 5, top() + 5), col({85, 85, 85}), 2.0f));
  EXPECT_TRUE(vertex_near(dl, ImVec2(left() + 12, top() + 5), col({85, 85, 85}), 2.0f));
  EXPECT_TRUE(vertex_near(dl, ImVec2(right() - 5, top() + 12), col({85, 85, 85}), 2.0f));
  const std::vector<ImVec2> red = vertices(dl, RED_LINE);
  ASSERT_FALSE(red.empty());
  // Lines are drawn 1 px wide with a 1 px soft edge each side.
  for (const ImVec2& v : red) EXPECT_NEAR(v.y, baseline(), 2.0f);
}

TEST_F(HistogramDrawTest, ASpikeInBinZeroIsClippedAtTheTopAndLeavesTheRestVisible) {
  const HistogramCounts spike = counts_with([](HistogramCounts& c) {
    c.red[0] = 5000000;
    // Plateaus three bins wide, so the line's joins at their middles are flat.
    for (size_t i : {127, 128, 129}) c.red[i] = 400;
    for (size_t i : {63, 64, 65}) c.red[i] = 100;  // a quarter of the peak: half the height on the square-root scale
    c.luma[128] = 400;
  });
  const ImDrawList* dl = draw(&spike);
  const float h = HISTOGRAM_HEIGHT - 16.0f, w = W - 12.0f;
  auto x_of = [&](float i) { return left() + 6.0f + i / 255.0f * w; };
  EXPECT_TRUE(vertex_near(dl, ImVec2(x_of(0), baseline() - h), RED_LINE, 2.0f));
  EXPECT_TRUE(vertex_near(dl, ImVec2(x_of(128), baseline() - h), RED_LINE, 2.0f));
  EXPECT_TRUE(vertex_near(dl, ImVec2(x_of(64), baseline() - h * 0.5f), RED_LINE, 2.0f));
  // Nothing drawn above the plot (joins at the plateaus' corners reach a little further than the line's edge).
  for (const ImVec2& v : vertices(dl, RED_LINE)) EXPECT_GE(v.y, baseline() - h - 3.0f);
}

TEST_F(HistogramDrawTest, LitCornersShowInTheirChannelsAndTheTooltipSaysWhich) {
  const HistogramCounts clipped = counts_with([](HistogramCounts& c) {
    c.luma[128] = 2000;
    c.red[255] = 10;
    c.green[0] = c.blue[0] = 1;  // 2000 is not more than the total: no clip
  });
  const ImDrawList* dl = draw(&clipped);
  EXPECT_TRUE(vertex_near(dl, ImVec2(right() - 12, top() + 5), col({235, 60, 60}), 2.0f));
  EXPECT_TRUE(vertex_near(dl, ImVec2(left() + 5, top() + 12), col({85, 85, 85}), 2.0f));
  const ImVec2 inside(left() + 100, top() + 40);
  draw(&clipped, Pointer{inside});
  draw(&clipped, Pointer{inside});
  EXPECT_TRUE(shows("Histogram: how many pixels of each tone"));
  EXPECT_TRUE(shows("The right triangle is lit"));
  EXPECT_FALSE(shows("The left triangle is lit"));
}

// A shown document whose view cannot be read back (no device here, and no texture to read) still gets its
// histogram: the processors count the document as the display shows it, once per change of the view.
TEST(HistogramSampling, AViewThatCannotBeReadBackIsCountedFromTheDocument) {
  AppEnv env;
  FakeWindow w;
  auto app = env.make(w, TestAppOptions{});
  Session s(Document::new_with_layer(RasterRgba16::filled_rgba16(40, 30, Rgba16{65535, 0, 0, 65535}), "red"), "red");
  const uint64_t id = app->documents.add_document(std::move(s));
  if (!app->view.canvas_state()) app->view.canvas_state() = std::make_shared<CanvasState>();
  auto tab = std::make_unique<CanvasTab>();
  tab->reduced_view.emplace();  // shown, but with nothing on a device to read
  tab->reduced_generation = 1;
  app->view.canvas_state()->tabs[id] = std::move(tab);
  feature::Context cx(*app, w);
  sample_view_histogram(cx);
  const HistogramCounts* c = view_histogram(cx, id);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->valid);
  EXPECT_EQ(c->red[255], 1200u);
  EXPECT_EQ(c->green[0], 1200u);
  EXPECT_EQ(c->blue[0], 1200u);
  // A new view of a changed document is counted again.
  app->documents.active_tab->session.document.layers[0].opacity = 0.0f;
  app->documents.active_tab->session.sync_reduced();
  app->view.canvas_state()->tabs[id]->reduced_generation = 2;
  sample_view_histogram(cx);
  c = view_histogram(cx, id);
  ASSERT_TRUE(c);
  EXPECT_EQ(c->red[255], 0u) << "a clear document counts nothing";
}
