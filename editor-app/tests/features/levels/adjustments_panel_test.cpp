// The adjustment column: which groups each colour mode shows, one "h.adjust" step per slider gesture, settings
// read from a file with NaN left alone without a step per frame, the clipping view asked with Alt, the
// add-adjustment card and the reset button running their commands.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "features/levels/adjustments_panel.h"
#include "tools/tool_ui_fixture.h"
#include "host/services/documents/documents.h"

namespace {

class AdjustmentsTest : public ToolUiTest {
 protected:
  static constexpr float WIDTH = 340, HEIGHT = 1400;

  // An open document in the mode whose active layer is a new adjustment layer.
  void open_adjustment(Mode mode = Mode::Rgb) {
    open_document();
    Document& d = doc();
    d.mode = mode;
    d.add_adjustment_layer("Adjust 1");
    tab().session.sync_reduced();
  }
  OpenDocument& tab() { return *app->documents.active_tab; }
  Document& doc() { return tab().session.document; }
  Adjustments& settings() { return *doc().active_layer()->adjustments(); }
  size_t steps() { return tab().session.history.undo.size(); }

  const ImDrawList* column(Pointer p = {}, bool alt = false) {
    ImGui::GetIO().KeyAlt = alt;
    return frame([](feature::Context& cx) { adjustment_column(cx); }, ImVec2(WIDTH, HEIGHT), p, "##side");
  }
  // Where a text was drawn in the last frame (its first appearance).
  static std::optional<DrawnText> find_text(const std::string& s) {
    for (const DrawnText& t : all_texts())
      if (unspaced(t.text) == unspaced(s)) return t;
    return std::nullopt;
  }
  // A point on the track of the slider labelled `label` at fraction f of its width.
  std::optional<ImVec2> track(const std::string& label, float f) {
    column();
    const std::optional<DrawnText> t = find_text(label);
    if (!t) return std::nullopt;
    const float left = t->x0 + 6.0f, right = t->x0 + slider_width() - 6.0f;
    return ImVec2(left + f * (right - left), t->y0 - 1.0f + 16.0f + 7.0f);
  }
  // The box is the window's width less the padding and 18 px; the slider takes the box's inner width.
  static float slider_width() { return WIDTH - 16.0f - 18.0f - 16.0f; }
  // One drag: press at a, moves through the points, release.
  void drag(ImVec2 a, std::initializer_list<ImVec2> through, bool alt = false) {
    column(Pointer{a}, alt);
    column(Pointer{a, {true, false, false}}, alt);
    for (ImVec2 p : through) column(Pointer{p, {true, false, false}}, alt);
    column(Pointer{*std::prev(through.end())}, alt);
    // The frame logic ends the gesture once no button is held.
    app->tools.end_gesture_step();
  }
};

}  // namespace

TEST_F(AdjustmentsTest, GroupsFollowTheColourMode) {
  struct Case {
    Mode mode;
    bool grading, colour;
  };
  for (const Case& k : {Case{Mode::Rgb, true, true}, Case{Mode::Lab, true, true}, Case{Mode::Gray, false, false},
                        Case{Mode::Cmyk, false, true}}) {
    SCOPED_TRACE(static_cast<int>(k.mode));
    while (app->documents.tab_count() > 0) app->documents.close_tab(0, true);
    open_adjustment(k.mode);
    column();
    column();  // the box takes its height from the frame before
    EXPECT_EQ(shows("Color Grading"), k.grading);
    EXPECT_EQ(shows("Temperature"), k.colour);
    EXPECT_TRUE(shows("Exposure"));
    EXPECT_TRUE(shows("Editing “Adjust 1”"));
    EXPECT_TRUE(shows("Curves"));
    EXPECT_TRUE(shows("No film"));
    EXPECT_FALSE(shows("Strength"));  // no stock chosen: only the heading and the list
  }
}

TEST_F(AdjustmentsTest, OneStepPerSliderDragAndTheValueWrittenToTheLayer) {
  open_adjustment();
  const size_t before = steps();
  const std::optional<ImVec2> a = track("Contrast", 0.5f);
  ASSERT_TRUE(a);
  const ImVec2 b(a->x + 40, a->y), c(a->x + 80, a->y), d(a->x + 20, a->y);
  drag(*a, {b, c, d});
  EXPECT_EQ(steps(), before + 1);
  EXPECT_EQ(tab().session.history.undo.back().label, "Adjustment");
  EXPECT_GT(settings().contrast, 0.0f);
  EXPECT_EQ(settings().contrast, std::round(settings().contrast));  // no decimals
  // A second gesture is a second step; hovering and idle frames add none.
  drag(*a, {c});
  EXPECT_EQ(steps(), before + 2);
  for (int i = 0; i < 5; ++i) column(Pointer{c});
  EXPECT_EQ(steps(), before + 2);
}

TEST_F(AdjustmentsTest, ValuesShowTheInterfaceLanguagesDecimalSeparator) {
  struct Case {
    Lang lang;
    const char* shown;
    const char* other;
  };
  const Case cases[] = {{Lang::Es, "0,50", "0.50"}, {Lang::En, "0.50", "0,50"}};
  open_adjustment();
  settings().exposure = 0.5f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    app->settings.lang = c.lang;
    column();
    EXPECT_TRUE(find_text(c.shown)) << "the exposure's value";
    EXPECT_FALSE(find_text(c.other));
  }
}

TEST_F(AdjustmentsTest, NaNSettingsFromAFileAreLeftAloneWithoutAStepPerFrame) {
  open_adjustment();
  settings().exposure = NAN;
  settings().curves.curves[1].pts[1].y = NAN;
  const size_t before = steps();
  const std::string bits = settings().key_text();
  const std::optional<ImVec2> over = track("Exposure", 0.3f);
  ASSERT_TRUE(over);
  for (int i = 0; i < 6; ++i) column(Pointer{*over});
  EXPECT_EQ(steps(), before);
  EXPECT_TRUE(std::isnan(settings().exposure));
  EXPECT_EQ(settings().key_text(), bits);
  // Moving the slider replaces the NaN with one step.
  drag(*over, {ImVec2(over->x + 30, over->y)});
  EXPECT_EQ(steps(), before + 1);
  EXPECT_TRUE(std::isfinite(settings().exposure));
}

TEST(AdjustmentsClip, AltWithAHeldToneSliderAsksForAClippingView) {
  struct Case {
    HeldSliders held;
    bool alt;
    std::optional<bool> want;
  };
  const Case cases[] = {
      {{.blacks = true}, true, true},
      {{.whites = true}, true, false},
      {{.shadows = true}, true, true},
      {{.exposure = true}, true, false},
      {{.highlights = true}, true, false},
      {{.blacks = true}, false, std::nullopt},
      {{}, true, std::nullopt},
      {{.whites = true, .blacks = true}, true, true},  // blacks are asked first
      {{.exposure = true, .shadows = true}, true, true},
  };
  for (const Case& k : cases) EXPECT_EQ(clip_request(k.held, k.alt), k.want);
}

TEST_F(AdjustmentsTest, AltDragOnBlacksShowsTheShadowsMapUntilReleased) {
  open_adjustment();
  const std::optional<ImVec2> a = track("Blacks", 0.5f);
  ASSERT_TRUE(a);
  column(Pointer{*a}, true);
  column(Pointer{*a, {true, false, false}}, true);
  column(Pointer{ImVec2(a->x + 10, a->y), {true, false, false}}, true);
  EXPECT_EQ(tab().clipping_map, ClippingMap::Blacks);
  column(Pointer{ImVec2(a->x + 10, a->y)}, true);
  EXPECT_EQ(tab().clipping_map, ClippingMap::None);
}

TEST_F(AdjustmentsTest, PixelLayersShowTheCardWhichAddsAnAdjustmentLayer) {
  open_document();
  column();
  EXPECT_TRUE(shows("Add adjustment layer"));
  EXPECT_TRUE(shows("Film, color"));  // the start of the hint (the rest wraps)
  EXPECT_FALSE(shows("Exposure"));
  const size_t layers = doc().layers.size();
  const std::optional<DrawnText> title = find_text("Add adjustment layer");
  ASSERT_TRUE(title);
  const ImVec2 at(title->x0, title->y0 + 4);
  column(Pointer{at});
  column(Pointer{at, {true, false, false}});
  column(Pointer{at});
  EXPECT_EQ(doc().layers.size(), layers + 1);
  EXPECT_TRUE(doc().active_layer()->is_adjust());
}

TEST_F(AdjustmentsTest, ResetRunsOnlyWhenTheSettingsDiffer) {
  open_adjustment();
  column();
  const std::optional<DrawnText> reset = find_text("Reset");
  ASSERT_TRUE(reset);
  const ImVec2 at((reset->x0 + reset->x1) / 2, (reset->y0 + reset->y1) / 2);
  const size_t before = steps();
  for (bool down : {false, true, false}) column(Pointer{at, {down, false, false}});
  EXPECT_EQ(steps(), before) << "default settings: the button is disabled";
  settings().shadows = 12;
  for (bool down : {false, true, false}) column(Pointer{at, {down, false, false}});
  EXPECT_EQ(settings().shadows, 0.0f);
  EXPECT_EQ(steps(), before + 1);
}
