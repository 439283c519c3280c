// Tooltips stay inside the window: a long hover text wraps at a reading width and is placed so that no part of
// it runs past the window's edges, whether shown at the pointer or under its item, near the right edge (where the
// side column's controls are) or in a window narrower than the reading width.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <optional>
#include <string>

#include "headless_ui.h"
#include "kit/widgets.h"

namespace {

// About as long as the longest Spanish hints (the levels histogram's, the haze row's).
const std::string LONG_TIP =
    "Lo que reciben los niveles: la foto bajo esta capa, con la luz y el color de esta capa. Lo que queda velado a "
    "cada lado se vuelve negro o blanco puro. Negro puro en algún canal: 0,4 % de la foto. Blanco puro en algún "
    "canal: 12 % de la foto.";

struct Shown {
  ImRect tip;
  ImRect item;
  float font = 0;  // the font's size in pixels
};

// Frames of a window filling the display with one button at `item_at`, the pointer resting on it, and `show`
// called while it is hovered; the tooltip's rectangle once it has settled (a tooltip takes its size in its first
// frame, hidden).
std::optional<Shown> tooltip_over(ImVec2 display, ImVec2 item_at, const std::function<void()>& show) {
  HeadlessUi ui(display);
  std::optional<Shown> out;
  for (int frame = 0; frame < 4; ++frame) {
    ImGuiIO& io = ui.io();
    io.DisplaySize = display;
    io.MousePos = ImVec2(item_at.x + 10.0f, item_at.y + 8.0f);
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(display);
    ImGui::Begin("##tooltip-test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    ImGui::SetCursorScreenPos(item_at);
    ImGui::Button("Tint", ImVec2(60, 20));
    const ImRect item(ImGui::GetItemRectMin(), ImGui::GetItemRectMax());
    if (ImGui::IsItemHovered()) show();
    ImGui::End();
    ImGui::Render();
    out.reset();
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if ((w->Flags & ImGuiWindowFlags_Tooltip) && w->Active && !w->Hidden)
        out = Shown{ImRect(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)), item, ImGui::GetFontSize()};
  }
  return out;
}

}  // namespace

TEST(Tooltips, LongTextsWrapAndStayInsideTheWindow) {
  struct Case {
    const char* what;
    ImVec2 display, item;
    std::function<void()> show;
    bool below;  // placed under its item, which it must not cover
  };
  const auto at_pointer = [] { widgets::tooltip(LONG_TIP); };
  const auto formatted = [] { widgets::set_tooltip("%s", LONG_TIP.c_str()); };
  const auto own_content = [] {
    widgets::begin_tooltip();
    ImGui::TextUnformatted(LONG_TIP.c_str());
    widgets::end_tooltip();
  };
  const auto under = [] { widgets::tooltip_below(LONG_TIP); };
  const Case cases[] = {
      {"at the pointer, by the right edge", {1360, 860}, {1280, 300}, at_pointer, false},
      {"from a format, by the right edge", {1360, 860}, {1280, 300}, formatted, false},
      {"of its own content, by the right edge", {1360, 860}, {1280, 300}, own_content, false},
      {"under its item, by the right edge", {1360, 860}, {1290, 300}, under, true},
      {"under its item, by the bottom right corner", {1360, 860}, {1290, 820}, under, true},
      {"at the pointer, in a narrow window", {300, 600}, {200, 100}, at_pointer, false},
      {"under its item, in a narrow window", {300, 600}, {230, 100}, under, true},
  };
  for (const Case& c : cases) {
    const std::optional<Shown> s = tooltip_over(c.display, c.item, c.show);
    ASSERT_TRUE(s) << c.what << ": no tooltip";
    EXPECT_GE(s->tip.Min.x, 0.0f) << c.what;
    EXPECT_GE(s->tip.Min.y, 0.0f) << c.what;
    EXPECT_LE(s->tip.Max.x, c.display.x) << c.what;
    EXPECT_LE(s->tip.Max.y, c.display.y) << c.what;
    // A reading width, not one line across the window: several lines of at most about 28 characters' widths.
    EXPECT_LE(s->tip.GetWidth(), 28.0f * s->font + 40.0f) << c.what;
    EXPECT_GT(s->tip.GetHeight(), 3.0f * s->font) << c.what;
    if (c.below) EXPECT_FALSE(s->tip.Overlaps(s->item)) << c.what << ": it covers what it describes";
  }
}
