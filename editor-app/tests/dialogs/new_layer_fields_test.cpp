// The rows of the new layer dialog: the name field takes the focus once and Enter confirms; the blend list
// keeps its separators and greys out the colour modes when they are not allowed.
#include "dialogs/new_layer_fields.h"

#include <gtest/gtest.h>

#include "headless_ui.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "kit/blend_lists.h"

namespace {

constexpr int ENTER = 300;

void fields_frame(NewLayerDialog& s, bool enter = false, const char* typed = nullptr) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeysDown[ENTER] = enter;
  if (typed) io.AddInputCharactersUTF8(typed);
  ImGui::NewFrame();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(ImVec2(500, 300));
  ImGui::Begin("##new-layer", nullptr, ImGuiWindowFlags_NoDecoration);
  new_layer::new_layer_fields(s, 1);
  ImGui::End();
  ImGui::Render();
}

}  // namespace

TEST(NewLayerFields, NameTakesTheFocusOnceAndEnterConfirms) {
  HeadlessUi ui(ImVec2(800, 600));
  ImGui::GetIO().KeyMap[ImGuiKey_Enter] = ENTER;
  NewLayerDialog s;
  s.name = "Layer 3";
  fields_frame(s);
  EXPECT_TRUE(s.focus_requested);
  fields_frame(s);
  fields_frame(s, false, "Sky");  // the proposed name is selected: typing replaces it
  EXPECT_EQ(s.name, "Sky");
  EXPECT_FALSE(s.confirm);
  fields_frame(s, true);
  EXPECT_TRUE(s.confirm);
}

TEST(NewLayerFields, BlendListLinesAndColourModes) {
  // Separators after Normal, Darker Color, Lighter Color, Hard Mix and Divide.
  std::vector<size_t> separators;
  for (size_t i = 0; i < blend_lists::LINES.size(); ++i)
    if (blend_lists::LINES[i] == blend_lists::SEPARATOR) separators.push_back(i);
  EXPECT_EQ(separators, (std::vector<size_t>{1, 7, 13, 21, 26}));
  std::vector<int> modes;
  for (int8_t l : blend_lists::LINES)
    if (l != blend_lists::SEPARATOR) modes.push_back(l);
  ASSERT_EQ(modes.size(), 26u);
  for (int i = 0; i < 26; ++i) EXPECT_EQ(modes[size_t(i)], i);
  std::vector<int> colour;
  for (int m = 0; m < 26; ++m)
    if (blend_lists::colour_only(uint8_t(m))) colour.push_back(m);
  EXPECT_EQ(colour, (std::vector<int>{5, 10, 22, 23, 24, 25}));
  EXPECT_STREQ(blend_lists::selection_key(255), "blend.pass_through");
  EXPECT_STREQ(blend_lists::selection_key(2), "blend.multiply");
}

TEST(NewLayerFields, DisabledColourModesCannotBeChosen) {
  HeadlessUi ui(ImVec2(800, 600));
  NewLayerDialog s;
  s.color_blends_allowed = false;
  ImGuiIO& io = ImGui::GetIO();
  // One entry drawn alone at the top of a window and clicked: only the enabled modes take.
  for (uint8_t target : {uint8_t(5), uint8_t(22), uint8_t(2)}) {
    s.blend = 0;
    for (int f = 0; f < 3; ++f) {
      io.MousePos = ImVec2(30, 14);
      io.MouseDown[0] = f == 1;
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(300, 200));
      ImGui::Begin("##list", nullptr, ImGuiWindowFlags_NoDecoration);
      blend_lists::blend_mode_item(1, s.blend, target, s.color_blends_allowed || !blend_lists::colour_only(target));
      ImGui::End();
      ImGui::Render();
    }
    EXPECT_EQ(s.blend, blend_lists::colour_only(target) ? 0 : target) << int(target);
  }
}
