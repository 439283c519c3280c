// The typed slider of the side panels and the number parsers behind typed values: typed texts, rounding, the
// label row, the double-click default, the fine drag, the knob pressed in place, typing with Enter and Escape,
// and the accent shown only away from the default.
#include <gtest/gtest.h>

#include <cmath>

#include "../tools/tool_ui_fixture.h"
#include "kit/number_text.h"
#include "kit/hue_colour.h"
#include "kit/typed_slider.h"
#include "kit/widgets.h"

TEST(NumberText, TypedNumbersAndGroupedWholeNumbers) {
  struct Both {
    const char* text;
    std::optional<float> number;   // parse_number_text
    std::optional<float> decimal;  // parse_decimal_text
  } table[] = {
      {"12,5", 12.5f, 13.0f},
      {"12.5", 12.5f, 13.0f},
      {"\xe2\x88\x92" "3", -3.0f, -3.0f},
      {"50 %", 50.0f, 50.0f},
      {"1 200,5", 1200.5f, 1201.0f},
      {"1\xc2\xa0" "200", 1200.0f, 1200.0f},  // a no-break space
      {"5.500", 5.5f, 5500.0f},
      {"5,500", 5.5f, 5500.0f},
      {"5.5", 5.5f, 6.0f},
      {"0.125", 0.125f, 125.0f},
      {"-1.000", -1.0f, -1000.0f},
      {",5", 0.5f, 1.0f},
      {"12,34", 12.34f, 12.0f},
      {"6500K", 6500.0f, 6500.0f},
      {"1.234.567", std::nullopt, 1234567.0f},
      {"12..5", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"px", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"+-.", std::nullopt, std::nullopt},
      {"99999999999999999999999999999999999999999", std::nullopt, std::nullopt},  // not finite as f32
  };
  for (const Both& c : table) {
    EXPECT_EQ(widgets::parse_number_text(c.text), c.number) << c.text;
    EXPECT_EQ(widgets::parse_decimal_text(c.text), c.decimal) << c.text;
  }
  EXPECT_EQ(widgets::clean_number_text(" \xe2\x88\x92" "4,5 px"), "-4,5");
  EXPECT_EQ(widgets::clean_number_text("4a5"), std::nullopt);
  EXPECT_EQ(widgets::clean_number_text("%"), std::nullopt);
}

TEST(TypedSliderRounding, HalvesAwayFromZero) {
  EXPECT_FLOAT_EQ(widgets::round_to_decimals(0.12345f, 2), 0.12f);
  EXPECT_FLOAT_EQ(widgets::round_to_decimals(2.5f, 0), 3.0f);
  EXPECT_FLOAT_EQ(widgets::round_to_decimals(-2.5f, 0), -3.0f);
  EXPECT_TRUE(std::isnan(widgets::round_to_decimals(NAN, 1)));
}

namespace {

constexpr ImU32 ACCENT = widgets::ACCENT;

// One slider alone in a 400 px window: with the window's padding the track runs from x_left to x_right and its
// centre line lies 28 px below the slider's top.
class TypedSliderTest : public ToolUiTest {
 protected:
  float value = 0.5f;
  widgets::TypedSliderSpec spec{0.0f, 1.0f, 0.25f, 2, [](float v) {
                                  char b[32];
                                  std::snprintf(b, sizeof b, "%.2f", double(v));
                                  return std::string(b);
                                }};
  widgets::TypedSliderResponse last;
  const ImDrawList* list = nullptr;

  float pad_x() const { return ImGui::GetStyle().WindowPadding.x; }
  float top() const { return ImGui::GetStyle().WindowPadding.y; }
  float x_left() const { return pad_x() + 6.0f; }
  float x_right() const { return 400.0f - pad_x() - 6.0f; }
  float x_of(float v) const { return x_left() + v * (x_right() - x_left()); }
  ImVec2 track(float x) const { return ImVec2(x, top() + 28.0f); }

  void draw(Pointer p = {}, std::vector<ImWchar> chars = {}, bool enter = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = 302;
    io.KeysDown[302] = enter;
    for (ImWchar c : chars) io.AddInputCharacter(c);
    list = frame([this](feature::Context&) { last = widgets::typed_slider("Amount", value, spec); }, ImVec2(400, 60),
                 p);
  }
  void press(ImVec2 at, bool shift = false) {
    draw(Pointer{at});
    Pointer p{at, {true, false, false}};
    p.shift = shift;
    draw(p);
  }
  void move(ImVec2 at, bool shift = false) {
    Pointer p{at, {true, false, false}};
    p.shift = shift;
    draw(p);
  }
  void release(ImVec2 at) { draw(Pointer{at}); }
};

}  // namespace

TEST_F(TypedSliderTest, DragRoundsToTheDecimalsAndTheLabelRowDoesNotMoveTheValue) {
  draw();
  // A press 40 px from the knob jumps it under the pointer; the value keeps two decimals.
  const float x = x_of(0.5f) + 40.0f + 0.37f;
  press(track(x));
  const float expected = widgets::round_to_decimals((x - x_left()) / (x_right() - x_left()), 2);
  EXPECT_FLOAT_EQ(value, expected);
  EXPECT_TRUE(last.changed);
  EXPECT_TRUE(last.drag_started);
  release(track(x));
  EXPECT_TRUE(last.drag_stopped);
  // A press and drag on the label row moves nothing.
  const float before = value;
  press(ImVec2(x_of(0.1f), top() + 8.0f));
  move(ImVec2(x_of(0.05f), top() + 8.0f));
  release(ImVec2(x_of(0.05f), top() + 8.0f));
  EXPECT_EQ(value, before);
  EXPECT_FALSE(last.changed);
}

TEST_F(TypedSliderTest, KnobPressedInPlaceKeepsAnUnroundedValueAndShiftDragsTenTimesFiner) {
  value = 0.50321f;  // more decimals than the slider rounds to
  draw();
  const float knob = x_of(value);
  press(track(knob + 3.0f));
  EXPECT_EQ(value, 0.50321f);
  EXPECT_FALSE(last.changed);
  // Shift held: 100 px of pointer movement moves the knob 10 px.
  move(track(knob + 3.0f + 100.0f), true);
  EXPECT_NEAR(value, widgets::round_to_decimals(0.50321f + 10.0f / (x_right() - x_left()), 2), 0.0051f);
  const float fine = value;
  // Shift let go mid-drag: full speed from where the knob is, no jump to the pointer.
  move(track(knob + 3.0f + 120.0f));
  EXPECT_NEAR(value, fine + 20.0f / (x_right() - x_left()), 0.011f);
  release(track(knob + 123.0f));
}

TEST_F(TypedSliderTest, DoubleClickRestoresTheExactDefault) {
  spec.default_value = 0.123456f;
  draw();
  const ImVec2 at = track(x_of(0.8f));
  press(at);
  release(at);
  draw(Pointer{at, {true, false, false}});
  EXPECT_EQ(value, 0.123456f);
  EXPECT_TRUE(last.changed);
  release(at);
}

TEST_F(TypedSliderTest, TypedValuesCommitOnEnterClampAndEscapeCancels) {
  spec.parser = widgets::parse_number_text;
  draw();
  const ImVec2 box(400.0f - pad_x() - 10.0f, top() + 8.0f);
  const auto type = [&](std::vector<ImWchar> chars, bool enter, bool escape) {
    draw(Pointer{box, {}, 1.0f});  // well apart from the last click: no double click
    press(box);
    release(box);
    EXPECT_TRUE(shows("0.50") || shows(std::to_string(value).substr(0, 4)));  // the typing starts from the value
    draw(Pointer{box});
    draw(Pointer{box}, chars);
    Pointer p{box};
    p.escape = escape;
    draw(p, {}, enter);
    draw(Pointer{box});
  };
  type({'0', ',', '3', '3', '3'}, true, false);
  EXPECT_FLOAT_EQ(value, 0.333f);  // written unrounded
  type({'7'}, true, false);
  EXPECT_EQ(value, 1.0f);  // clamped to the range
  type({'0'}, true, true);
  EXPECT_EQ(value, 1.0f);  // Escape with Enter cancels
  type({'x'}, true, false);
  EXPECT_EQ(value, 1.0f);  // no number: unchanged
}

TEST_F(TypedSliderTest, WithoutAParserTheValueTextIsNotAField) {
  draw();
  const ImVec2 box(400.0f - pad_x() - 10.0f, top() + 8.0f);
  press(box);
  release(box);
  draw(Pointer{box}, {'9'});
  draw(Pointer{box}, {}, true);
  EXPECT_EQ(value, 0.5f);
  EXPECT_TRUE(shows("0.50"));
}

TEST_F(TypedSliderTest, AccentOnlyAwayFromTheDefault) {
  value = 0.25f;
  draw();
  bool grey_text = false;
  for (const DrawnText& t : drawn_texts(list)) grey_text |= t.text == "0.25" && t.colour == widgets::HINT;
  EXPECT_TRUE(grey_text);
  EXPECT_TRUE(colour_runs(list, ACCENT).empty());
  value = 0.75f;
  draw();
  const auto runs = colour_runs(list, ACCENT, 8.0f);
  ASSERT_FALSE(runs.empty());
  // The accent bar runs from the default's x to the knob's.
  EXPECT_NEAR(runs.front().first, x_of(0.25f), 1.0f);
  bool ends_at_knob = false;
  for (const auto& r : runs) ends_at_knob |= std::abs(r.second - x_of(0.75f)) <= 1.0f;
  EXPECT_TRUE(ends_at_knob);
  bool accent_text = false;
  for (const DrawnText& t : drawn_texts(list)) accent_text |= t.text == "0.75" && t.colour == ACCENT;
  EXPECT_TRUE(accent_text);
}

TEST(HueColor, OpaqueAndEqualAtBothEndsOfTheCircle) {
  EXPECT_EQ(widgets::oklch_hue_color(0.0f), widgets::oklch_hue_color(360.0f));
  for (float h : {0.0f, 90.0f, 145.0f, 305.0f, NAN}) EXPECT_EQ(widgets::oklch_hue_color(h)[3], 255);
  // Red-ish at 30 degrees, green-ish at 145, blue-ish at 265.
  EXPECT_GT(widgets::oklch_hue_color(30)[0], widgets::oklch_hue_color(30)[2]);
  EXPECT_GT(widgets::oklch_hue_color(145)[1], widgets::oklch_hue_color(145)[0]);
  EXPECT_GT(widgets::oklch_hue_color(265)[2], widgets::oklch_hue_color(265)[0]);
}

TEST_F(TypedSliderTest, HueTrackLightsTheBandAroundTheValueAcrossZero) {
  spec.min = 0;
  spec.max = 360;
  spec.default_value = 305;
  spec.decimals = 0;
  spec.hue_band = 60.0f;
  auto opaque = [](float h) {
    const auto c = widgets::oklch_hue_color(h);
    return IM_COL32(c[0], c[1], c[2], 255);
  };
  auto faded = [&](float h) { return (opaque(h) & ~IM_COL32_A_MASK) | (71u << IM_COL32_A_SHIFT); };
  // Segment i (1..72) is coloured by its middle hue (i - 0.5) * 5 degrees.
  struct Case {
    float value, hue;
    bool lit;
  };
  for (const Case& c : {Case{300, 302.5f, true}, Case{300, 97.5f, false}, Case{300, 267.5f, false},
                        Case{10, 357.5f, true}, Case{10, 2.5f, true}, Case{10, 47.5f, false}}) {
    value = c.value;
    draw();
    SCOPED_TRACE(testing::Message() << c.value << " at " << c.hue);
    const ImU32 want = c.lit ? opaque(c.hue) : faded(c.hue);
    const float x = x_of(c.hue / 360.0f);
    EXPECT_TRUE(vertex_near(list, ImVec2(x - 2.5f * (x_right() - x_left()) / 360.0f, top() + 25.0f), want, 1.0f))
        << "segment drawn from its left edge, 3 px above the centre line";
  }
  // The band's edges: lines at value -/+ 30, taken around the circle.
  value = 10;
  draw();
  EXPECT_TRUE(vertex_near(list, ImVec2(x_of(340.0f / 360.0f), top() + 23.0f), widgets::LIGHT, 1.5f));
  EXPECT_TRUE(vertex_near(list, ImVec2(x_of(40.0f / 360.0f), top() + 23.0f), widgets::LIGHT, 1.5f));
}

TEST_F(TypedSliderTest, ArrowKeysStepTheSliderUnderThePointer) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_LeftArrow] = 310;
  io.KeyMap[ImGuiKey_RightArrow] = 311;
  auto key = [&](int index, std::optional<ImVec2> at) {
    io.KeysDown[index] = true;
    draw(Pointer{at});
    io.KeysDown[index] = false;
    draw(Pointer{at});
  };
  const ImVec2 over = track(x_of(0.2f));
  // The toolkit learns what is under the pointer a frame late: rest it there first.
  draw(Pointer{over});
  draw(Pointer{over});
  key(311, over);
  EXPECT_FLOAT_EQ(value, 0.51f) << "one step of the two decimals";
  key(310, over);
  key(310, over);
  EXPECT_FLOAT_EQ(value, 0.49f);
  key(311, std::nullopt);
  EXPECT_FLOAT_EQ(value, 0.49f) << "a slider not under the pointer keeps its value";
  value = 1.0f;
  key(311, over);
  EXPECT_FLOAT_EQ(value, 1.0f) << "held at the end of the range";
}
