// The options bar's value control: typed numbers, the value texts, typing into the box, and a knob pressed
// without moving.
#include <gtest/gtest.h>

#include <cmath>

#include "kit/bar_field.h"
#include "tool_ui_fixture.h"

TEST(BarFieldText, TypedNumbers) {
  struct Case {
    const char* text;
    std::optional<float> value;
  } cases[] = {{"12,5", 12.5f}, {"12.5", 12.5f},     {"\xe2\x88\x92" "3", -3.0f}, {"50 %", 50.0f},
               {"1 200,5", 1200.5f}, {"60px", 60.0f}, {"+7", 7.0f},   {"12..5", std::nullopt},
               {"1e3", std::nullopt}, {"", std::nullopt}, {"px", std::nullopt}, {"-", std::nullopt},
               {"1\xc2\xa0" "5", 15.0f}};
  for (const Case& c : cases) EXPECT_EQ(widgets::parse_number_text(c.text), c.value) << c.text;
}

TEST(BarFieldText, ValueTextsNeverShowWhatTheyCannotConvert) {
  EXPECT_EQ(widgets::size_text(60.0f), "60 px");
  EXPECT_EQ(widgets::percent_text(0.35f), "35 %");
  EXPECT_EQ(widgets::plain_text(32.4f), "32");
  EXPECT_EQ(widgets::size_text(NAN), "0 px");
  EXPECT_EQ(widgets::plain_text(INFINITY), "2147483647");  // saturated, never an undefined conversion
  EXPECT_EQ(widgets::percent_text(-INFINITY), "-2147483648 %");
}

namespace {
class BarFieldTest : public ToolUiTest {
 protected:
  float value = 0.35f;
  widgets::BarFieldResponse last;
  void draw(Pointer p = {}, std::vector<ImWchar> chars = {}, bool enter = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyMap[ImGuiKey_Enter] = 302;
    io.KeysDown[302] = enter;
    for (ImWchar c : chars) io.AddInputCharacter(c);
    frame([this](feature::Context&) {
      last = widgets::bar_field("Flow", value, {0.0f, 1.0f, false, true, 96.0f, widgets::percent_text, {}});
    }, ImVec2(400, 40), p);
  }
};
}  // namespace

TEST_F(BarFieldTest, TypingAPercentStoresItsFractionClampedAndAKnobPressedInPlaceKeepsTheValue) {
  draw();
  ImVec2 box(0, 0);
  for (const DrawnText& t : all_texts())
    if (unspaced(t.text) == "35%") box = ImVec2((t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2);
  ASSERT_GT(box.x, 96.0f);
  draw(Pointer{box, {true, false, false}});
  draw(Pointer{box});
  draw(Pointer{box});
  EXPECT_TRUE(shows("35"));  // the typing starts from the shown percentage
  EXPECT_FALSE(shows("35 %"));
  // The field takes the focus with all its text selected; type 120 and Enter.
  draw(Pointer{box});
  draw(Pointer{box}, {'1', '2', '0'});
  draw(Pointer{box});
  draw(Pointer{box}, {}, true);
  draw(Pointer{box});
  EXPECT_EQ(value, 1.0f);
  // Pressing the knob itself without moving leaves the value as it was.
  const float knob_x = ImGui::GetStyle().WindowPadding.x + 6 + 84.0f * value;
  const ImVec2 knob(knob_x + 2, ImGui::GetStyle().WindowPadding.y + 11);
  value = 0.5f;
  const float knob_half = ImGui::GetStyle().WindowPadding.x + 6 + 42.0f;
  draw(Pointer{ImVec2(knob_half + 3, knob.y)});
  draw(Pointer{ImVec2(knob_half + 3, knob.y), {true, false, false}});
  EXPECT_EQ(value, 0.5f);
  EXPECT_FALSE(last.changed);
  // Pressing 20 px away jumps the knob under the pointer.
  draw(Pointer{ImVec2(knob_half + 3, knob.y)});
  draw(Pointer{ImVec2(knob_half + 21, knob.y)});
  draw(Pointer{ImVec2(knob_half + 21, knob.y), {true, false, false}});
  EXPECT_NEAR(value, 0.5f + 21.0f / 84.0f, 0.02f);
  EXPECT_TRUE(last.changed);
}
