// The curves editor's parts: the identity rule, Reset of one channel, the 129-point line, a point set from the
// photo (a close one replaced, the 16-point cap), the tone at which a picked colour enters each curve, and the
// eyedropper buttons of each mode with their hint under the editor that armed them.
#include <gtest/gtest.h>

#include "headless_ui.h"
#include "features/levels/levels_edits.h"
#include "host/raw_picks.h"
#include "features/levels/levels_fixture.h"
#include "features/levels/curve_parts.h"
#include "features/levels/curves_section.h"
#include "host/services/documents/documents.h"

namespace {

Curve curve(std::vector<std::pair<float, float>> p) { return Curve::set_points(p); }

}  // namespace

TEST(CurveParts, IdentityAndTheLineOfACurve) {
  EXPECT_TRUE(curve_is_identity(curve({{0, 0}, {0.5f, 0.5f}, {1, 1}})));
  EXPECT_FALSE(curve_is_identity(curve({{0.001f, 0.001f}, {1, 1}}))) << "starts past 1e-4";
  EXPECT_FALSE(curve_is_identity(curve({{0, 0}, {0.9995f, 0.9995f}}))) << "ends before 0.9999";

  const std::array<ImVec2, 129> line = curvesui::curve_line(Curve::identity(), ImVec2(10, 300), 280);
  EXPECT_FLOAT_EQ(line.front().x, 10.0f);
  EXPECT_FLOAT_EQ(line.front().y, 300.0f);
  EXPECT_FLOAT_EQ(line.back().x, 290.0f);
  EXPECT_NEAR(line.back().y, 20.0f, 1e-3f);
  EXPECT_NEAR(line[64].x, 150.0f, 1e-4f);
  EXPECT_NEAR(line[64].y, 160.0f, 0.01f);
  // A table sample, not the spline's own value: x = i / 128 reads entry ⌊x × 1024⌋.
  const Curve bent = curve({{0, 0}, {0.3f, 0.6f}, {1, 1}});
  const std::vector<float> table = bent.to_lut();
  const std::array<ImVec2, 129> b = curvesui::curve_line(bent, ImVec2(0, 100), 100);
  EXPECT_NEAR(b[37].y, 100.0f - table[37 * 8] * 100.0f, 1e-4f);
}

TEST(CurveParts, APointFromThePhotoReplacesACloseOneAndKeepsSixteen) {
  const Curve c = curve({{0, 0}, {0.50005f, 0.5f}, {1, 1}});
  const Curve set = curve_with_point(c, 0.5f, 0.8f);
  ASSERT_EQ(set.n, 3);
  EXPECT_FLOAT_EQ(set.pts[1].x, 0.5f);
  EXPECT_FLOAT_EQ(set.pts[1].y, 0.8f);

  std::vector<std::pair<float, float>> sixteen;
  for (int i = 0; i < 16; ++i) sixteen.push_back({i / 15.0f, i / 15.0f});
  const Curve full = curve(sixteen);
  const Curve more = curve_with_point(full, 0.51f, 0.2f);
  ASSERT_EQ(more.n, 16);
  // The first 15 of the sorted list and the last.
  EXPECT_FLOAT_EQ(more.pts[15].x, 1.0f);
  bool has_new = false;
  for (int i = 0; i < 16; ++i) has_new |= more.pts[i].x == 0.51f;
  EXPECT_TRUE(has_new);
}

TEST(CurveParts, TheToneAtWhichAPickEntersACurve) {
  Levels levels;
  levels.levels[1].black = 0.5f;  // red's own level
  levels.levels[0].gamma = 2.0f;  // the master level
  const Curve master = curve({{0, 0}, {0.5f, 0.25f}, {1, 1}});
  const Vec3 s{0.75f, 0.5f, 0.25f};
  const float red = levels_map(levels, 1, 0.75f);
  struct Case {
    const char* name;
    Mode mode;
    uint32_t channel;
    float want;
  };
  const float l0 = levels_map(levels, 1, 0.75f), l1 = levels_map(levels, 2, 0.5f), l2 = levels_map(levels, 3, 0.25f);
  const Case cases[] = {
      {"RGB red: its level, the master level, the master curve", Mode::Rgb, 1, master.eval(red)},
      {"RGB master: the tone of the levelled channels", Mode::Rgb, 0, 0.2126f * l0 + 0.7152f * l1 + 0.0722f * l2},
      {"CMYK master: their mean", Mode::Cmyk, 0, (l0 + l1 + l2) / 3.0f},
      {"CMYK black: nothing", Mode::Cmyk, 4, 0.0f},
      {"Gray: the master level", Mode::Gray, 0, apply_level(levels.levels[0], 0.75f)},
      {"Lab b: its own level, no master", Mode::Lab, 3, apply_level(levels.levels[3], 0.25f)},
      {"Lab L", Mode::Lab, 1, apply_level(levels.levels[1], 0.75f)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_NEAR(levels_picker_target(s, levels, master, k.channel, k.mode), k.want, 1e-6f);
  }
}

class CurvesEditorTest : public LevelsTest {
 protected:
  static bool ends_with(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
  }
  // The centre of an eyedropper button of the row at `row` (0 the levels editor's, 1 the curves editor's): its
  // label ends with the name and the row holds Black and White.
  ImVec2 pick_button(const std::string& name, int row = 0) {
    const std::vector<DrawnText> texts = all_texts();
    int seen = 0;
    for (const DrawnText& t : texts) {
      if (!ends_with(unspaced(t.text), name)) continue;
      const std::string other = name == "White" ? "Black" : "White";
      const bool in_row = std::any_of(texts.begin(), texts.end(), [&](const DrawnText& o) {
        return std::abs(o.y0 - t.y0) < 4.0f && ends_with(unspaced(o.text), other);
      });
      if (in_row && seen++ == row) return centre(t);
    }
    ADD_FAILURE() << "no button " << name;
    return ImVec2(-100, -100);
  }
};

TEST_F(CurvesEditorTest, ResetPutsBackOneChannelsCurve) {
  open_adjustment();
  settings().curves.curves[0] = curve({{0, 0}, {0.5f, 0.7f}, {1, 1}});
  settings().curves.curves[1] = curve({{0, 0}, {0.5f, 0.3f}, {1, 1}});
  auto draw = [&](Pointer p) {
    frame([&](feature::Context& c) { curvesui::curves_reset_button(c.lang(), settings().curves, 1); }, ImVec2(300, 100),
          p);
  };
  draw(Pointer{});
  const std::optional<DrawnText> reset = find_text("Reset");
  ASSERT_TRUE(reset);
  const ImVec2 at = centre(*reset);
  draw(Pointer{at});
  draw(Pointer{at, {true, false, false}});
  draw(Pointer{at});
  EXPECT_TRUE(curve_is_identity(settings().curves.curves[1]));
  EXPECT_FALSE(curve_is_identity(settings().curves.curves[0])) << "the master stays";
}

TEST_F(CurvesEditorTest, EyedroppersOfEachModeAndTheirHint) {
  open_adjustment(Mode::Lab);
  settle();
  // Gray is disabled in Lab: a click arms nothing.
  click(pick_button("Gray"));
  EXPECT_EQ(app->registry.state<LevelsInputState>().picker, 255);
  // Black arms (the raw panel's eyedropper, armed before, lets go), a second click disarms, White switches.
  feature::Context(*app).state<feature::RawPicks>().wb_pick = feature::PickTarget{tab().id(), 1};
  click(pick_button("Black"));
  EXPECT_EQ(app->registry.state<LevelsInputState>().picker, 0);
  EXPECT_FALSE(feature::Context(*app).state<feature::RawPicks>().wb_pick);
  settle();
  EXPECT_TRUE(shows("Click what should be black."));
  click(pick_button("Black"));
  EXPECT_EQ(app->registry.state<LevelsInputState>().picker, 255);
  click(pick_button("Black"));
  click(pick_button("White"));
  EXPECT_EQ(app->registry.state<LevelsInputState>().picker, 2);

  // Point from photo arms the curve pick; its hint shows once, under the curves editor's row.
  settle();
  std::optional<DrawnText> point = find_ending("Point from photo");
  ASSERT_TRUE(point);
  click(centre(*point));
  EXPECT_EQ(app->registry.state<LevelsInputState>().picker, 3);
  EXPECT_TRUE(input_state().pick_for_curves);
  settle();
  point = find_ending("Point from photo");
  ASSERT_TRUE(point);
  auto lines_starting = [&](const std::string& start) {
    std::vector<float> ys;
    for (const DrawnText& t : all_texts())
      if (unspaced(t.text).rfind(unspaced(start), 0) == 0) ys.push_back(t.y0);
    return ys;
  };
  const std::vector<float> curve_hints = lines_starting("Drag up or down on the photo");
  ASSERT_EQ(curve_hints.size(), 1u);
  EXPECT_GT(curve_hints[0], point->y0);
  // Armed from the levels editor, the hint moves back there, above the curves editor.
  click(pick_button("Black"));
  settle();
  EXPECT_FALSE(input_state().pick_for_curves);
  const std::vector<float> black_hints = lines_starting("Click what should be black.");
  ASSERT_EQ(black_hints.size(), 1u);
  EXPECT_LT(black_hints[0], find_text("Curves")->y0);
  EXPECT_TRUE(lines_starting("Drag up or down on the photo").empty());

  // The command run twice arms and then disarms.
  app->registry.state<LevelsInputState>().picker = 255;
  app->commands.execute(w, Command::CurvesPoint);
  EXPECT_EQ(app->registry.state<LevelsInputState>().picker, 3);
  app->commands.execute(w, Command::CurvesPoint);
  EXPECT_EQ(app->registry.state<LevelsInputState>().picker, 255);

  // In CMYK every levels eyedropper is disabled.
  while (app->documents.tab_count() > 0) app->documents.close_tab(0, true);
  open_adjustment(Mode::Cmyk);
  settle();
  for (const char* name : {"Black", "Gray", "White"}) {
    click(pick_button(name));
    EXPECT_EQ(app->registry.state<LevelsInputState>().picker, 255) << name;
  }
}
