// The levels editor in the adjustment column under a real pointer: triangles dragged and put back with one
// "h.adjust" step a gesture, Alt asking the canvas for the clipped ends, typed numbers clamped, the channel row
// of each mode, the veils and clipped shares of the histogram box, and Reset of one channel.
#include <cmath>

#include "levels_fixture.h"
#include "features/levels/levels_rules.h"
#include "kit/number_text.h"
#include "features/levels/levels_editor.h"
#include "host/services/documents/documents.h"

namespace {

// `n` samples spread evenly over the tones, the first `black` of them pure black.
std::vector<Vec3> spread(size_t n, size_t black) {
  std::vector<Vec3> s;
  for (size_t i = 0; i < n; ++i) {
    const float v = i < black ? 0.0f : 0.05f + 0.9f * float(i) / float(n);
    s.push_back({v, v, v});
  }
  return s;
}

}  // namespace

TEST_F(LevelsTest, DraggingTheBlackTriangleStopsShortOfWhiteInOneStep) {
  open_adjustment();
  const ImVec2 black = input_apex(BLACK_FILL);
  drag(black, ImVec2(black.x + 400.0f, black.y));
  EXPECT_FLOAT_EQ(master().black, 1.0f - 2.0f / 255.0f);
  EXPECT_EQ(steps(), 1u);
  EXPECT_EQ(tab().session.history.undo.back().label, "Adjustment");

  // White (at x(1), 268 points right of where black began) dragged far left stops 2/255 above black.
  master().black = 0.5f;
  settle();
  const ImVec2 white(black.x + 268.0f, black.y);
  drag(white, ImVec2(0, white.y));
  EXPECT_FLOAT_EQ(master().white, 0.5f + 2.0f / 255.0f);
  EXPECT_EQ(steps(), 2u);
}

TEST_F(LevelsTest, TheMidtonesFollowThePointerAndADoubleClickPutsThemBack) {
  open_adjustment();
  const ImVec2 black = input_apex(BLACK_FILL);
  const ImVec2 mid = input_apex(MID_FILL);
  const float span = 2.0f * (mid.x - black.x);  // x(0.5) - x(0)
  drag(mid, ImVec2(black.x + span * 0.25f, mid.y));
  EXPECT_NEAR(master().gamma, 2.0f, 0.02f);
  drag(input_apex(MID_FILL), ImVec2(-50.0f, mid.y));
  EXPECT_FLOAT_EQ(master().gamma, 9.99f);

  master().gamma = 2.5f;
  double_click(input_apex(MID_FILL));
  EXPECT_EQ(master().gamma, 1.0f);
}

TEST_F(LevelsTest, AltWhileDraggingAnEndAsksForItsClipping) {
  open_adjustment();
  const ImVec2 black = input_apex(BLACK_FILL);
  column(Pointer{black}, true);
  column(Pointer{black, {true, false, false}}, true);
  column(Pointer{ImVec2(black.x + 30, black.y), {true, false, false}}, true);
  EXPECT_EQ(tab().clipping_map, ClippingMap::Blacks);
  column(Pointer{ImVec2(black.x + 30, black.y)}, true);
  EXPECT_EQ(tab().clipping_map, ClippingMap::None);

  // The midtones with Alt ask for nothing.
  const ImVec2 mid = input_apex(MID_FILL);
  column(Pointer{mid}, true);
  column(Pointer{mid, {true, false, false}}, true);
  column(Pointer{ImVec2(mid.x + 10, mid.y), {true, false, false}}, true);
  EXPECT_EQ(tab().clipping_map, ClippingMap::None);
  column(Pointer{mid});
}

TEST_F(LevelsTest, TypedNumbersAreClampedWhenWritten) {
  open_adjustment();
  const ImVec2 black = input_apex(BLACK_FILL);
  // The black field sits under the input strip, at its left.
  const ImGuiStyle& style = ImGui::GetStyle();
  const ImVec2 field(black.x + 20.0f, black.y - 5.0f + 14.0f + style.ItemSpacing.y + ImGui::GetFrameHeight() / 2);
  struct Case {
    const char* typed;
    float want;
  };
  // Letters are not taken by the field ("abc", "nan" leave the value); 1e40 is no finite float: black 0.
  for (const Case& k : {Case{"255", 253.0f / 255.0f}, Case{"abc", 253.0f / 255.0f}, Case{"51", 0.2f},
                        Case{"nan", 0.2f}, Case{"999", 253.0f / 255.0f}, Case{"1e40", 0.0f}}) {
    SCOPED_TRACE(k.typed);
    Pointer rest{field};
    rest.seconds = 0.5f;  // no double-click with the last case's clicks
    column(rest);
    double_click(field);
    ImGui::GetIO().AddInputCharactersUTF8(k.typed);
    column(Pointer{field});
    ImGui::GetIO().KeysDown[ENTER_KEY] = true;
    column(Pointer{field});
    ImGui::GetIO().KeysDown[ENTER_KEY] = false;
    column(Pointer{field});
    EXPECT_FLOAT_EQ(master().black, k.want);
    EXPECT_TRUE(std::isfinite(master().white) && master().white >= master().black + 2.0f / 255.0f - 1e-6f);
  }
}

// The midtones field reads a typed comma as a decimal separator, and so a point.
TEST_F(LevelsTest, TypedMidtonesTakeACommaOrAPoint) {
  open_adjustment();
  const ImVec2 black = input_apex(BLACK_FILL);
  const ImGuiStyle& style = ImGui::GetStyle();
  // The midtones field sits in the middle of the row under the input strip, below x(0.5).
  const ImVec2 field(black.x + 134.0f, black.y - 5.0f + 14.0f + style.ItemSpacing.y + ImGui::GetFrameHeight() / 2);
  struct Case {
    const char* typed;
    float want;
  };
  for (const Case& k : {Case{"1,5", 1.5f}, Case{"0.25", 0.25f}, Case{"abc", 0.25f}, Case{"2,75", 2.75f},
                        Case{"20", 9.99f}}) {
    SCOPED_TRACE(k.typed);
    Pointer rest{field};
    rest.seconds = 0.5f;
    column(rest);
    double_click(field);
    ImGui::GetIO().AddInputCharactersUTF8(k.typed);
    column(Pointer{field});
    ImGui::GetIO().KeysDown[ENTER_KEY] = true;
    column(Pointer{field});
    ImGui::GetIO().KeysDown[ENTER_KEY] = false;
    column(Pointer{field});
    EXPECT_FLOAT_EQ(master().gamma, k.want);
  }
}

TEST_F(LevelsTest, EachModeOffersItsChannels) {
  struct Case {
    Mode mode;
    std::vector<const char*> shown;
    int first;
  };
  feature::Context(*app).state<levelsui::LevelsEditorState>().channel = 0;
  for (const Case& k : {Case{Mode::Lab, {"Lightness", "a", "b"}, 1}, Case{Mode::Gray, {"Gray"}, 0},
                        Case{Mode::Cmyk, {"CMYK", "Cyan", "Magenta", "Yellow", "Black"}, 0},
                        Case{Mode::Rgb, {"RGB", "Red", "Green", "Blue"}, 0}}) {
    SCOPED_TRACE(int(k.mode));
    while (app->documents.tab_count() > 0) app->documents.close_tab(0, true);
    open_adjustment(k.mode);
    settle();
    for (const char* label : k.shown) EXPECT_TRUE(shows(label)) << label;
    EXPECT_EQ(feature::Context(*app).state<levelsui::LevelsEditorState>().channel, k.first);
  }
  // A changed channel carries the dot; a click on a label edits that channel.
  settings().levels.levels[2].gamma = 1.5f;
  settle();
  EXPECT_TRUE(shows("Green •"));
  const std::optional<DrawnText> red = text_at_line_of("Red", "RGB");
  ASSERT_TRUE(red);
  click(centre(*red));
  EXPECT_EQ(feature::Context(*app).state<levelsui::LevelsEditorState>().channel, 1);
}

TEST_F(LevelsTest, VeilsAndClippedSharesOfTheHistogramBox) {
  open_adjustment();
  publish(spread(10000, 4));  // 0.0004 pure black
  settle();
  EXPECT_TRUE(runs(VEIL).empty()) << "no veil at 0 and 1";
  EXPECT_FALSE(shows("0.0 %")) << "a share under 0.0005 is not written in the corner";
  EXPECT_TRUE(started.empty()) << "the published input is current";

  // Hovering the box: the share is in the hover text.
  const ImVec2 black = input_apex(BLACK_FILL);
  column(Pointer{ImVec2(black.x + 100, black.y - 40)});
  column(Pointer{ImVec2(black.x + 100, black.y - 40)});
  EXPECT_TRUE(shows("Pure black in some channel: 0.0 % of the photo."));
  EXPECT_TRUE(shows("Pure white in some channel: 0.0 % of the photo."));

  // Black at 0.2: a veil from the box's left edge to x(0.2), and a corner share.
  master().black = 0.2f;
  settle();
  const std::vector<std::pair<float, float>> veil = runs(VEIL);
  ASSERT_FALSE(veil.empty());
  const ImVec2 moved = input_apex(BLACK_FILL);
  EXPECT_NEAR(veil.back().second, moved.x, 1.5f);
  EXPECT_NEAR(veil.front().first, moved.x - 6.0f - 0.2f * (280.0f - 12.0f), 1.5f);
  // The samples at or below 0.2 turn black: their share in the top-left corner.
  const curves::ClipFractions f = curves::levels_clip_counts(settings().levels, spread(10000, 4), Mode::Rgb);
  EXPECT_GT(f.dark, 0.15f);
  const std::optional<DrawnText> share = find_text(levels_share_text(f.dark, app->lang() == 0));
  ASSERT_TRUE(share);
  EXPECT_NEAR(share->x0, veil.front().first + 5.0f, 2.0f);

  // In CMYK the hover lines speak of ink.
  while (app->documents.tab_count() > 0) app->documents.close_tab(0, true);
  open_adjustment(Mode::Cmyk);
  publish(spread(1000, 0));
  const ImVec2 c = input_apex(BLACK_FILL);
  column(Pointer{ImVec2(c.x + 100, c.y - 40)});
  column(Pointer{ImVec2(c.x + 100, c.y - 40)});
  EXPECT_TRUE(shows("No ink in some channel:"));
  EXPECT_TRUE(shows("Full ink in some channel:"));
}

TEST_F(LevelsTest, ResetPutsBackOnlyTheChannelEdited) {
  open_adjustment();
  settle();
  const std::optional<DrawnText> reset = text_beside_ending("Reset", "Auto");
  ASSERT_TRUE(reset);
  click(centre(*reset));
  EXPECT_EQ(steps(), 0u) << "disabled on a neutral channel";

  master().black = 0.1f;
  settings().levels.levels[1].white = 0.9f;
  settle();
  click(centre(*text_beside_ending("Reset", "Auto")));
  EXPECT_FALSE(levelsui::level_changed(master()));
  EXPECT_FLOAT_EQ(settings().levels.levels[1].white, 0.9f);
  EXPECT_EQ(steps(), 1u);
}
