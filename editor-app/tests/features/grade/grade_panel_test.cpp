// The grading panel over an App: the write-back rule (a node made on the first real edit, one step per
// gesture, the selection view ended by any change but the qualifier's), the tabs' marks, when the panel shows,
// the nodes and their commands, and a wheel dragged in the panel.
#include <gtest/gtest.h>

#include "features/grade/grade_panel_state.h"
#include "features/grade/windows/grade_windows.h"
#include "features/grade/panel/color_wheel.h"
#include "features/grade/panel/grade_edit.h"
#include "features/grade/panel/grade_header.h"
#include "features/grade/panel/grade_nodes.h"
#include "features/grade/panel/grade_panel.h"
#include "kit/i18n.h"
#include "tools/tool_ui_fixture.h"

namespace {

class GradePanelTest : public ToolUiTest {
 protected:
  static constexpr float WIDTH = 1300, HEIGHT = 312;

  void SetUp() override {
    ToolUiTest::SetUp();
    app->documents.add_document(small_session("photo", 64, 48));
    feature::Context(*app).library().show(false);
  }
  Session& session() { return app->documents.active_tab->session; }
  Document& document() { return session().document; }
  const Layer& active() { return *document().active_layer(); }
  feature::GradePanel& panel() { return app->registry.state<feature::GradePanel>(); }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const HistoryEntry& e : session().history.undo) out.push_back(e.label);
    return out;
  }
  void run(Command c) {
    ASSERT_TRUE(app->commands.available(c));
    app->commands.execute(w, c);
  }
  // One frame of the panel, then the frame logic's end of a gesture when no button is held.
  // One frame of the panel after the frame logic, which ends a gesture when no button is held.
  const ImDrawList* draw(Pointer p = {}) {
    if (!p.down[0]) app->tools.end_gesture_step();
    return frame([](feature::Context& cx) { grade_panel_ui(cx); }, ImVec2(WIDTH, HEIGHT), p, "##g");
  }
  // One frame's edit made by hand, as a control would make it.
  void edit(const std::function<void(Grade&)>& change) {
    feature::Context cx(*app, w);
    GradeEdit e = begin_grade_edit(cx);
    change(e.working.grade);
    finish_grade_edit(cx, e);
  }
  // The lift wheel is the first disc drawn (in its cell's own list): its centre vertex is grey 107, its rim at
  // angle 0 is (177, 72, 72).
  static std::optional<ImVec2> lift_centre() {
    for (const ImDrawList* dl : all_lists())
      for (const ImDrawVert& v : dl->VtxBuffer)
        if (v.col == IM_COL32(107, 107, 107, 255)) return v.pos;
    return std::nullopt;
  }
  static std::optional<ImVec2> lift_rim() {
    const std::optional<ImVec2> c = lift_centre();
    for (const ImDrawList* dl : all_lists())
      for (const ImDrawVert& v : dl->VtxBuffer)
        if (c && v.col == IM_COL32(177, 72, 72, 255) && std::abs(v.pos.y - c->y) < 0.01f && v.pos.x > c->x)
          return v.pos;
    return std::nullopt;
  }
  void add_node() {
    document().add_adjustment_layer("node");
    session().sync_reduced();
  }
};

TEST_F(GradePanelTest, WriteBack) {
  struct Case {
    const char* what;
    bool node_first;
    std::function<void(Grade&)> change;
    std::vector<std::string> steps;
    size_t layers;
  };
  const Case cases[] = {
      {"a tint on a pixel layer makes the node", false, [](Grade& g) { g.lift.x = 0.3f; },
       {"Adjustment layer"}, 2},
      {"the scheme at strength 0 makes none", false,
       [](Grade& g) {
         g.harmony = Harmony::Triad;
         g.harmony_strength = 0;
       },
       {}, 1},
      {"the qualifier alone makes none", false, [](Grade& g) { g.qualifier.on = true; }, {}, 1},
      {"intensity alone makes none", false, [](Grade& g) { g.mix = 0.5f; }, {}, 1},
      {"skin alone makes none", false, [](Grade& g) { g.skin = 0.1f; }, {}, 1},
      {"the qualifier of an existing default node is stored", true, [](Grade& g) { g.qualifier.on = true; },
       {"Color grading"}, 2},
      {"intensity of a node is stored", true, [](Grade& g) { g.mix = 0.5f; }, {"Color grading"}, 2},
      {"no change, no step", true, [](Grade&) {}, {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app->documents.close_tab(0, true);
    app->documents.add_document(small_session("photo", 64, 48));
    if (c.node_first) add_node();
    session().history.undo.clear();
    edit(c.change);
    EXPECT_EQ(labels(), c.steps);
    EXPECT_EQ(document().layers.size(), c.layers);
    if (!c.steps.empty()) {
      Grade want;
      c.change(want);
      EXPECT_EQ(active().adjustments()->grade, want);
      EXPECT_EQ(active().name, c.node_first ? "node" : "Color Grade 1");
    }
  }
  // A new node goes in one undo.
  app->documents.close_tab(0, true);
  app->documents.add_document(small_session("photo", 64, 48));
  edit([](Grade& g) { g.gain.y = 0.2f; });
  session().undo();
  EXPECT_EQ(document().layers.size(), 1u);
}

TEST_F(GradePanelTest, OneStepPerGestureAndMatteRule) {
  add_node();
  // A change over many frames while a button is held is one step; changes in separate gestures are one each.
  app->tools.end_gesture_step();
  for (int i = 1; i <= 5; ++i) edit([i](Grade& g) { g.contrast = 0.1f * static_cast<float>(i); });
  EXPECT_EQ(labels().size(), 1u);
  for (float v : {0.1f, 0.2f, 0.3f}) {
    app->tools.end_gesture_step();
    edit([v](Grade& g) { g.pivot = v; });
  }
  EXPECT_EQ(labels().size(), 4u);
  // The selection view stays while only the qualifier changes and ends with any other change.
  document().shown_selection = active().id;
  app->tools.end_gesture_step();
  edit([](Grade& g) { g.qualifier.hue = 120; });
  EXPECT_EQ(document().shown_selection, active().id);
  app->tools.end_gesture_step();
  edit([](Grade& g) { g.lift.x = 0.1f; });
  EXPECT_FALSE(document().shown_selection);
  // A grade read with NaN settings is not a change by itself: no step in frames that touch nothing.
  document().active_layer()->adjustments()->grade.qualifier.hue = NAN;
  document().active_layer()->adjustments()->grade.harmony_hue = NAN;
  session().sync_reduced();
  const size_t before = labels().size();
  for (int i = 0; i < 3; ++i) {
    app->tools.end_gesture_step();
    edit([](Grade&) {});
  }
  EXPECT_EQ(labels().size(), before);
}

TEST_F(GradePanelTest, ResetIsOneStepAndButtonsFollowTheGrade) {
  add_node();
  document().active_layer()->adjustments()->grade.lift.x = 0.4f;
  document().active_layer()->adjustments()->grade.curves[1].n = 2;
  panel().open = true;
  draw(Pointer{ImVec2(10, 10), {}, 0.5f});
  // The reset button is the second from the right of the header.
  const float spacing = ImGui::GetStyle().ItemSpacing.x;
  const ImVec2 reset(WIDTH - 8 - 26 - spacing - 13, 8 + ImGui::GetFrameHeight() / 2);
  draw(Pointer{reset});
  draw(Pointer{reset, {true}});
  draw(Pointer{reset, {}, 0.5f});
  EXPECT_EQ(active().adjustments()->grade, Grade{});
  EXPECT_EQ(labels(), (std::vector<std::string>{"Color grading"}));
}

TEST_F(GradePanelTest, TabMarks) {
  Grade g;
  auto marked = [&](bool windows) {
    std::vector<size_t> out;
    const auto labels = grade_tab_labels(1, g, windows);
    for (size_t i = 0; i < labels.size(); ++i)
      if (labels[i].ends_with(" \xE2\x80\xA2")) out.push_back(i);
    return out;
  };
  EXPECT_TRUE(marked(false).empty());
  g.lut.id = 7;
  g.qualifier.on = true;
  g.lift.x = 1;  // the other tabs never carry the mark
  EXPECT_EQ(marked(true), (std::vector<size_t>{6, 7, 8}));
  EXPECT_EQ(grade_tab_labels(1, g, false)[2], "Color curves");
}

TEST_F(GradePanelTest, ShownForRgbAndLabOnly) {
  auto drawn = [&] {
    frame([](feature::Context& cx) { cx.draw_panels(feature::PanelPlace::LowerPanel); }, ImVec2(WIDTH, HEIGHT), {},
          "##slot");
    return shows("Color Grading");
  };
  EXPECT_FALSE(drawn());
  run(Command::Grade);
  EXPECT_TRUE(panel().open);
  EXPECT_TRUE(drawn());
  for (Mode m : {Mode::Gray, Mode::Cmyk}) {
    document().mode = m;
    EXPECT_FALSE(drawn());
    EXPECT_TRUE(panel().open);  // hidden, not closed
  }
  document().mode = Mode::Lab;
  EXPECT_TRUE(drawn());
  // Closing, or having no document, ends qualifier picking.
  app->registry.state<feature::GradeWindows>().qualifier_pick = true;
  run(Command::Grade);
  feature::Context cx(*app, w);
  for (const auto& step : app->registry.frame_steps(feature::FrameStage::Polls)) step(cx);
  EXPECT_FALSE(app->registry.state<feature::GradeWindows>().qualifier_pick);
}

TEST_F(GradePanelTest, DisabledWhileAnOperationRuns) {
  panel().open = true;
  app->background.operation = running_operation();
  draw(Pointer{ImVec2(10, 10), {}, 0.5f});
  const std::optional<ImVec2> centre = lift_centre();
  ASSERT_TRUE(centre);
  const float cx = centre->x, cy = centre->y;
  draw(Pointer{ImVec2(cx, cy), {true}});
  draw(Pointer{ImVec2(cx + 40, cy), {true}});
  draw(Pointer{ImVec2(cx + 40, cy), {}, 0.5f});
  EXPECT_EQ(document().layers.size(), 1u);
  EXPECT_TRUE(labels().empty());
  app->background.operation.reset();
}

TEST_F(GradePanelTest, WheelDragMakesOneNodeAndOneStep) {
  panel().open = true;
  draw(Pointer{ImVec2(10, 10), {}, 0.5f});
  const std::optional<ImVec2> centre = lift_centre(), rim = lift_rim();
  ASSERT_TRUE(centre && rim);
  const float r = rim->x - centre->x;
  const ImVec2 c = *centre;
  draw(Pointer{c});
  for (int i = 0; i <= 4; ++i) draw(Pointer{ImVec2(c.x + 10.0f * static_cast<float>(i), c.y), {true}});
  draw(Pointer{ImVec2(c.x + 40, c.y), {}, 0.5f});
  ASSERT_EQ(document().layers.size(), 2u);
  EXPECT_TRUE(active().is_adjust());
  EXPECT_EQ(active().name, "Color Grade 1");
  EXPECT_NEAR(active().adjustments()->grade.lift.x, 0.5f * 40 / r, 1e-4f);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Adjustment layer"}));
  EXPECT_TRUE(shows(wheel_readout(active().adjustments()->grade.lift.x, 0)));
  // The next gesture is a step of its own on the node, also when a slow frame brings its last move together
  // with the release.
  draw(Pointer{c, {true}});
  draw(Pointer{ImVec2(c.x, c.y - 20), {true}});
  draw(Pointer{ImVec2(c.x, c.y - 40), {}, 0.5f});
  EXPECT_NEAR(active().adjustments()->grade.lift.y, 0.5f * 40 / r, 1e-4f);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Adjustment layer", "Color grading"}));
  session().undo();
  EXPECT_EQ(session().reduced.document.layers.size(), 2u);
  EXPECT_EQ(session().reduced.document.layers[1].adjustments()->grade.lift.y, 0.0f);
  session().undo();
  EXPECT_EQ(document().layers.size(), 1u);
  // The reduced copy the view draws follows the undo.
  EXPECT_EQ(session().reduced.document.layers.size(), 1u);
}

TEST_F(GradePanelTest, Nodes) {
  // Three layers, the top one holding pixels: a new node is "Color Grade 3" above it, listed first.
  document().add_adjustment_layer("lower node");
  document().layers.push_back(document().layers[0].clone());
  document().layers.back().id = 999;
  document().active = 2;
  session().sync_reduced();
  session().history.undo.clear();
  run(Command::GradeNode);
  EXPECT_EQ(document().layers.size(), 4u);
  EXPECT_EQ(document().active, 3u);
  EXPECT_EQ(active().name, "Color Grade 3");
  EXPECT_TRUE(panel().open);
  const std::vector<GradeNode> nodes = grade_nodes(document());
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(nodes[0].name, "Color Grade 3");
  EXPECT_EQ(nodes[1].name, "lower node");
  EXPECT_EQ(labels(), (std::vector<std::string>{"Grading node"}));
  // Picking a node makes it the paint target's layer (its mask) with no step; the windows start at the first.
  app->registry.state<feature::GradeWindows>().selected = 3;
  {
    feature::Context cx(*app, w);
    choose_grade_node(cx, nodes[1].index);
    choose_grade_node(cx, 77);  // outside the list: nothing
  }
  EXPECT_EQ(document().active, nodes[1].index);
  EXPECT_EQ(session().reduced.document.active, nodes[1].index);
  EXPECT_EQ(session().paint_target, 1);
  EXPECT_EQ(session().selected_layers, std::vector<uint64_t>{document().layers[nodes[1].index].id});
  EXPECT_EQ(app->registry.state<feature::GradeWindows>().selected, 0u);
  EXPECT_EQ(labels().size(), 1u);
  // Undoing the new node takes it away in one step.
  session().undo();
  EXPECT_EQ(document().layers.size(), 3u);
  // A node inside a group is listed too.
  document().active = document().layers.size() - 1;
  document().add_adjustment_layer("inside");
  Layer group;
  group.id = 500;
  group.name = "Folder";
  group.kind = Group{true, false};
  document().layers.back().parent = 500;
  document().layers.push_back(std::move(group));
  const std::vector<GradeNode> grouped = grade_nodes(document());
  ASSERT_EQ(grouped.size(), 2u);
  EXPECT_EQ(grouped[0].name, "inside");
}

TEST_F(GradePanelTest, PickerTextsAndQualifierCommand) {
  panel().open = true;
  draw();
  // The combo's popup tells that the first change makes a node.
  std::optional<DrawnText> combo;
  for (const DrawnText& t : all_texts())
    if (t.text.rfind("New", 0) == 0) combo = t;
  ASSERT_TRUE(combo);
  const ImVec2 at(combo->x0 + 4, (combo->y0 + combo->y1) / 2);
  draw(Pointer{at});
  draw(Pointer{at, {true}});
  draw(Pointer{at, {}, 0.5f});
  draw(Pointer{at, {}, 0.5f});
  EXPECT_TRUE(shows("No nodes yet: the first change makes one."));
  // "cmd.grade.qualifier" opens the panel on the Qualifier tab armed; again disarms and stays there.
  panel().open = false;
  run(Command::GradeQualifier);
  EXPECT_TRUE(panel().open);
  EXPECT_EQ(panel().tab, feature::GradeTab::Qualifier);
  EXPECT_TRUE(app->registry.state<feature::GradeWindows>().qualifier_pick);
  run(Command::GradeQualifier);
  EXPECT_TRUE(panel().open);
  EXPECT_EQ(panel().tab, feature::GradeTab::Qualifier);
  EXPECT_FALSE(app->registry.state<feature::GradeWindows>().qualifier_pick);
  draw();
  EXPECT_TRUE(shows("Pick color"));
  EXPECT_TRUE(shows("all"));
  EXPECT_TRUE(shows("0 \xE2\x80\x93 100 %"));
}

// With no node yet the picker's box says whole that the first edit makes one ("New node on first edit", "Nodo
// nuevo al primer cambio"), not "New node on…": the side column takes the width its text needs.
TEST_F(GradePanelTest, TheNodeBoxShowsItsHintWhole) {
  panel().open = true;
  for (Lang lang : {Lang::En, Lang::Es}) {
    app->settings.lang = lang;
    draw();
    const std::string none(i18n::tr(app->lang(), "grade.node.none"));
    EXPECT_TRUE(shows(none)) << none;
  }
}

}  // namespace

namespace {

TEST_F(GradePanelTest, EveryTabDrawsABrokenGradeWithoutHarm) {
  // A grade as a damaged file may hold it: counts past the twelve points, NaN hues, shifts and ranges.
  add_node();
  Grade& g = document().active_layer()->adjustments()->grade;
  for (GradeCurve& c : g.curves) c.n = 1u << 30;
  g.curves[0].pts[2] = {NAN, NAN};
  g.harmony = Harmony::Tetrad;
  g.harmony_hue = NAN;
  g.qualifier.hue = NAN;
  g.qualifier.hue_width = 20;
  g.qualifier.chroma = {NAN, 2.0f};
  g.warp[4][1] = {NAN, NAN, NAN};
  g.lift.x = NAN;
  g.shadows.y = NAN;
  g.low_range = NAN;
  session().sync_reduced();
  panel().open = true;
  panel().curve = 99;
  panel().warper_point = std::make_pair(uint8_t{4}, uint8_t{1});
  for (size_t t = 0; t < feature::GRADE_TAB_COUNT; ++t) {
    panel().tab = static_cast<feature::GradeTab>(t);
    draw(Pointer{ImVec2(400, 200), {}, 0.5f});
    draw(Pointer{ImVec2(400, 200), {true}});
    draw(Pointer{ImVec2(420, 210), {true}});
    draw(Pointer{ImVec2(420, 210), {}, 0.5f});
  }
  EXPECT_EQ(document().layers.size(), 2u);
}

TEST_F(GradePanelTest, QualifierBarsSwitchItOn) {
  add_node();
  panel().open = true;
  panel().tab = feature::GradeTab::Qualifier;
  draw(Pointer{ImVec2(10, 10), {}, 0.5f});
  // The hue bar's strip starts under the "Hue" title; a press on it makes a ±25 degree range there and turns
  // the qualifier on, as one step.
  std::optional<DrawnText> hue;
  for (const DrawnText& t : all_texts())
    if (unspaced(t.text) == "Hue") hue = t;
  ASSERT_TRUE(hue);
  const ImVec2 at(hue->x0 + 150, hue->y1 + 12);
  draw(Pointer{at});
  draw(Pointer{at, {true}});
  draw(Pointer{at, {}, 0.5f});
  const Qualifier& q = active().adjustments()->grade.qualifier;
  EXPECT_TRUE(q.on);
  EXPECT_EQ(q.hue_width, 25);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Color grading"}));
  EXPECT_TRUE(shows("Qualifier \xE2\x80\xA2"));
  char want[64];
  std::snprintf(want, sizeof want, "%.0f\xC2\xB0 \xC2\xB1 25\xC2\xB0", double(q.hue));
  // The value text is the grey 11 px label of the row.
  std::optional<DrawnText> value;
  for (const DrawnText& t : all_texts())
    if (unspaced(t.text) == unspaced(want)) value = t;
  ASSERT_TRUE(value);
  EXPECT_EQ(value->colour, IM_COL32(156, 156, 156, 255));
  // Reset puts it back at the default, off.
  std::optional<DrawnText> reset;
  for (const DrawnText& t : all_texts())
    if (unspaced(t.text) == "Resetqualifier") reset = t;
  ASSERT_TRUE(reset);
  const ImVec2 r((reset->x0 + reset->x1) / 2, (reset->y0 + reset->y1) / 2);
  draw(Pointer{r});
  draw(Pointer{r, {true}});
  draw(Pointer{r, {}, 0.5f});
  EXPECT_EQ(active().adjustments()->grade.qualifier, Qualifier{});
}

}  // namespace
