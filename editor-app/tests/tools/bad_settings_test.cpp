// A settings file edited by hand: indices past their lists and values that are no numbers reach the options
// bar and the tools as the bar shows them, never as an index out of bounds or a NaN brush size.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "settings/settings.h"
#include "settings/tool_option_ranges.h"
#include "tool_ui_fixture.h"
#include "tools/options_bar.h"

namespace {

// The settings text of the defaults with fields replaced as a hand edit would.
Settings read_edited(const std::vector<std::pair<std::string, std::string>>& edits) {
  std::string text = write_settings_text(Settings{}).text;
  for (const auto& [pattern, replacement] : edits) {
    const std::string before = text;
    text = std::regex_replace(text, std::regex(pattern), replacement, std::regex_constants::format_first_only);
    EXPECT_NE(text, before) << pattern;
  }
  auto r = read_settings_text(text);
  EXPECT_TRUE(r.ok());
  return r.ok() ? r.value() : Settings{};
}

class BadSettingsTest : public ToolUiTest {
 protected:
  void SetUp() override {
    ToolUiTest::SetUp();
    open_document();
  }
  const ImDrawList* bar(Pointer p = {}) {
    return frame([](feature::Context& cx) { tool_options_bar(cx); }, ImVec2(1600, 38), p, "##options-bar");
  }
  // Clicks the text's place and draws a frame more, so that the pop-up it opens is drawn.
  void click_text(const std::string& text) {
    std::optional<ImVec2> at;
    for (const DrawnText& t : drawn_texts(bar()))
      if (unspaced(t.text) == unspaced(text)) at = ImVec2((t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2);
    ASSERT_TRUE(at) << text;
    bar(Pointer{*at, {true, false, false}});
    bar(Pointer{*at});
    bar(Pointer{*at});
  }
  // Whether any entry of the open combo list is drawn selected (the header colour behind it).
  static bool list_has_selected_entry() {
    const ImU32 header = ImGui::GetColorU32(ImGuiCol_Header);
    for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
      if (win->Active && (win->Flags & ImGuiWindowFlags_Popup))
        for (const ImDrawVert& v : win->DrawList->VtxBuffer)
          if (v.col == header) return true;
    return false;
  }
};

}  // namespace

TEST(BadSettings, NumbersThatAreNoNumbersReadAsDefaultsAndOthersAsWritten) {
  const Settings s = read_edited({{R"(brush:\([^)]*\))", "brush:(NaN,inf,-NaN)"},
                                  {R"(mag_width:[^,]*)", "mag_width:-inf"},
                                  {R"(mag_frequency:[^,]*)", "mag_frequency:NaN"},
                                  {R"(bucket_tolerance:[^,]*)", "bucket_tolerance:NaN"},
                                  {R"(mixer_wet:[^,]*)", "mixer_wet:NaN"},
                                  {R"(tone_range:[^,]*)", "tone_range:7"},
                                  {R"(([(,])shape:[^,]*)", "$1shape:9"},
                                  {R"(([(,])mode:[^,)]*)", "$1mode:30"}});
  const Settings d;
  EXPECT_EQ(s.brush[0], d.brush[0]);  // a tool never reads a NaN size
  EXPECT_TRUE(std::isinf(s.brush[1]));
  EXPECT_EQ(s.brush[2], d.brush[2]);
  EXPECT_EQ(s.mag_width, -INFINITY);
  EXPECT_EQ(s.mag_frequency, d.mag_frequency);
  EXPECT_EQ(s.bucket_tolerance, d.bucket_tolerance);
  EXPECT_EQ(s.mixer_wet, d.mixer_wet);
  EXPECT_LE(s.tone_range, 2u);
  EXPECT_LE(s.gradient.shape, 4u);
  EXPECT_EQ(s.gradient.mode, 0u);
  // A kept brush of another tool is mended too.
  Settings kept;
  kept.brushes.push_back({"Eraser", {NAN, NAN, NAN}});
  mend_tool_options(kept);
  EXPECT_EQ(kept.brushes[0].second, DEFAULT_BRUSH);
}

TEST_F(BadSettingsTest, ListsPastTheirEndShowTheLastOrFirstEntryAndSelectNone) {
  // Set in the record itself (the reader would have brought them back into range).
  app->tools.set_tool(ToolId::Dodge);
  app->settings.tone_range = 7;
  bar();
  EXPECT_TRUE(shows("Highlights"));
  click_text("Highlights");
  EXPECT_TRUE(shows("Shadows"));  // the list is open
  EXPECT_FALSE(list_has_selected_entry());
  app->settings.tone_range = 1;
  bar();
  bar();
  EXPECT_TRUE(list_has_selected_entry());

  app->tools.set_tool(ToolId::Gradient);
  app->settings.gradient.mode = 30;
  app->settings.gradient.shape = 9;
  bar();
  click_text("Normal");
  EXPECT_TRUE(shows("Darken"));  // the list is open
  EXPECT_FALSE(list_has_selected_entry());
  EXPECT_EQ(app->settings.gradient.mode, 30u);  // shown, not rewritten
}

TEST_F(BadSettingsTest, ValuesThatAreNoNumbersOrInfiniteAreDrawnAtTheBarEnds) {
  app->tools.set_tool(ToolId::MagLasso);
  app->settings.mag_width = INFINITY;
  app->settings.mag_frequency = NAN;
  app->settings.mag_contrast = -INFINITY;
  const ImDrawList* dl = bar();
  EXPECT_TRUE(shows("Width"));
  for (const ImDrawVert& v : dl->VtxBuffer) {
    EXPECT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y));
  }
  // The untouched values stay as they were: drawing writes nothing.
  EXPECT_TRUE(std::isinf(app->settings.mag_width));
  EXPECT_TRUE(std::isnan(app->settings.mag_frequency));
}
