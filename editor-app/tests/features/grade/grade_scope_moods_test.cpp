// The vectorscope and the Moods tab over an App, with their read-back, composite and textures replaced and a
// fake clock: the measuring size, the drag throttle, no scope in a low panel; the previews' sizes, when they
// are made again, and a tile's click.
#include <gtest/gtest.h>

#include "adjust/moods.h"
#include "adjust/vectorscope.h"
#include "features/grade/grade_panel_state.h"
#include "host/open_document.h"
#include "features/grade/panel/grade_panel.h"
#include "features/grade/panel/grade_scope.h"
#include "features/grade/panel/moods_tab.h"
#include "tools/tool_ui_fixture.h"

namespace {

ImTextureID fake_texture(size_t n) { return reinterpret_cast<ImTextureID>(static_cast<uintptr_t>(n + 1)); }

class GradeScopeMoodsTest : public ToolUiTest {
 protected:
  void SetUp() override {
    ToolUiTest::SetUp();
    app->background.spawner = [this](const std::string& name, std::function<void()> body) {
      names.push_back(name);
      held.push_back(std::move(body));
      return true;
    };
  }
  void open(uint64_t width, uint64_t height) {
    app->documents.add_document(small_session("photo", width, height));
    feature::Context(*app).library().show(false);
  }
  void run_held() {
    for (auto& body : std::exchange(held, {})) body();
  }
  Session& session() { return app->documents.active_tab->session; }

  // ---- The scope, with a generation the test moves.
  void scope_hooks() {
    GradeScopeHooks h;
    h.counters = [this]() -> std::optional<std::array<uint64_t, 2>> { return std::array<uint64_t, 2>{1, generation}; };
    h.read_back = [this](uint64_t width, uint64_t height) -> std::optional<feature::ViewPixels> {
      asked.emplace_back(width, height);
      feature::ViewPixels px;
      px.width = width;
      px.height = height;
      px.rgba.assign(width * height * 4, 0.5f);
      return px;
    };
    h.to_display = [](const feature::ViewPixels& px) { return std::vector<uint8_t>(px.width * px.height * 4, 128); };
    h.create = [this](int, int, const uint8_t*) { return fake_texture(created++); };
    h.update = [this](ImTextureID, int, int, const uint8_t*) { ++updated; };
    h.now = [this] { return w.now; };
    app->registry.state<GradeScope>().hooks = h;
  }
  void scope_frame(bool held_down, double seconds) {
    w.now += seconds;
    feature::Context cx(*app, w);
    grade_scope_step(cx, held_down);
  }
  uint64_t started() { return app->registry.state<GradeScope>().started; }

  // ---- The moods, composited as one colour.
  void mood_hooks() {
    MoodHooks h;
    h.composite = [](const Document& d) -> std::optional<RasterRgbaF32> {
      return RasterRgbaF32::filled_rgba_f32(d.width, d.height, RgbaF32{0.6f, 0.4f, 0.3f, 1.0f});
    };
    h.create = [this](int width, int height, const uint8_t*) {
      sizes.emplace_back(width, height);
      return fake_texture(created++);
    };
    h.destroy = [this](ImTextureID) { ++destroyed; };
    app->registry.state<MoodThumbnails>().hooks = h;
  }
  void mood_frame(bool held_down = false) {
    feature::Context cx(*app, w);
    mood_thumbnails_step(cx, held_down);
  }
  uint64_t mood_jobs() { return app->registry.state<MoodThumbnails>().started; }

  std::vector<std::string> names;
  std::vector<std::function<void()>> held;
  uint64_t generation = 1;
  std::vector<std::pair<uint64_t, uint64_t>> asked;
  std::vector<std::pair<int, int>> sizes;
  size_t created = 0, updated = 0, destroyed = 0;
};

}  // namespace

TEST_F(GradeScopeMoodsTest, TheScopeMeasuresSmallAndFollowsDragsFiveTimesASecond) {
  open(6000, 4000);
  scope_hooks();
  scope_frame(false, 0.016);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], (std::pair<uint64_t, uint64_t>{240, 160}));
  ASSERT_EQ(names, std::vector<std::string>{"vectorscope"});
  scope_frame(false, 0.016);
  EXPECT_EQ(started(), 1u) << "one measurement in flight at a time";
  run_held();
  scope_frame(false, 0.016);
  const GradeScope& scope = app->registry.state<GradeScope>();
  EXPECT_EQ(created, 1u);
  ASSERT_EQ(scope.image.size(), 160u * 160 * 4);
  // Grey 128 everywhere: one white dot in the middle.
  EXPECT_EQ(measure_vectorscope(std::vector<uint8_t>(240 * 160 * 4, 128).data(), 240, 160), scope.image);
  const double shown_at = scope.shown_time;

  // A drag: the counters move every frame, the scope measures again only once 0.2 s have passed.
  uint64_t before = started();
  for (int f = 0; f < 8; ++f) {
    ++generation;
    scope_frame(true, 0.016);
    run_held();
  }
  EXPECT_LT(w.now - shown_at, 0.2);
  EXPECT_EQ(started(), before) << "within 0.2 s of the shown image's request";
  ++generation;
  scope_frame(true, 0.05);
  EXPECT_EQ(started(), before + 1);
  run_held();
  scope_frame(true, 0.016);
  EXPECT_EQ(updated, 1u) << "the texture is replaced, not made again";
  // Let go: the next frame whose counters differ measures at once.
  ++generation;
  before = started();
  scope_frame(false, 0.001);
  EXPECT_EQ(started(), before + 1);
  // A document of 100 x 50 is measured whole.
  run_held();
  app->documents.close_tab(0, true);
  open(100, 50);
  scope_frame(false, 0.016);  // the last result is taken
  ++generation;
  scope_frame(false, 0.016);
  EXPECT_EQ(asked.back(), (std::pair<uint64_t, uint64_t>{100, 50}));
}

TEST_F(GradeScopeMoodsTest, NoScopeInALowPanel) {
  EXPECT_LT(grade_body_sizes(181.9f).scope, 70.0f);
  EXPECT_EQ(grade_body_sizes(182.0f).scope, 70.0f);
  EXPECT_EQ(grade_body_sizes(150.0f).side, 150.0f);
  open(64, 48);
  scope_hooks();
  auto scope_fills = [&](float height) {
    frame([](feature::Context& cx) { grade_panel_ui(cx); }, ImVec2(1300, height), {}, "##g");
    size_t n = 0;
    for (const ImDrawList* dl : all_lists())
      for (const ImDrawVert& v : dl->VtxBuffer) n += v.col == IM_COL32(21, 21, 21, 255);
    return n;
  };
  EXPECT_GT(scope_fills(312), 0u);
  EXPECT_EQ(scope_fills(220), 0u);
}

TEST_F(GradeScopeMoodsTest, MoodPreviewsTheirSizesAndWhenTheyAreMadeAgain) {
  open(4000, 3000);
  mood_hooks();
  // The node above the photo: the previews show the photo as it enters it.
  session().document.add_adjustment_layer("node");
  session().sync_reduced();
  mood_frame();
  ASSERT_EQ(mood_jobs(), 1u);
  EXPECT_EQ(names.back(), "mood thumbnails");
  run_held();
  mood_frame();
  ASSERT_EQ(sizes.size(), 12u);
  for (const auto& s : sizes) EXPECT_EQ(s, (std::pair<int, int>{264, 198}));
  mood_frame();
  EXPECT_EQ(mood_jobs(), 1u) << "nothing changed";

  // An edit below the node remakes them once the button is let go.
  session().document.layers[0].opacity = 0.5f;
  mood_frame(true);
  EXPECT_EQ(mood_jobs(), 1u) << "not while a button is held";
  mood_frame(false);
  EXPECT_EQ(mood_jobs(), 2u);
  run_held();
  mood_frame();
  EXPECT_EQ(sizes.size(), 24u);
  EXPECT_EQ(destroyed, 12u) << "the old pictures' textures go";

  // A layer above the node and its edits do not.
  session().document.add_adjustment_layer("above");
  session().document.active = 1;
  session().document.layers[2].opacity = 0.3f;
  mood_frame();
  EXPECT_EQ(mood_jobs(), 2u);
  // The node's own grade is not part of what enters it.
  session().document.layers[1].adjustments()->grade.contrast = 0.4f;
  mood_frame();
  EXPECT_EQ(mood_jobs(), 2u);

  // A small picture is never enlarged.
  app->documents.close_tab(0, true);
  open(200, 100);
  mood_frame();
  run_held();
  mood_frame();
  EXPECT_EQ(sizes.back(), (std::pair<int, int>{200, 100}));
}

TEST_F(GradeScopeMoodsTest, AClickOnATileAppliesItsMood) {
  open(64, 48);
  mood_hooks();
  Grade g;
  g.lut = {42, 0.5f, false};
  g.skin = 0.9f;
  auto draw = [&](Pointer p) { frame([&](feature::Context& cx) { grade_moods_tab(cx, g); }, ImVec2(1000, 300), p); };
  auto colour_of = [&](const std::string& name) -> ImU32 {
    for (const DrawnText& t : all_texts())
      if (t.text == name) return t.colour;
    return 0;
  };
  draw({});
  std::optional<ImVec2> at;
  for (const DrawnText& t : all_texts())
    if (t.text == "Noir") at = ImVec2((t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2);
  ASSERT_TRUE(at);
  EXPECT_EQ(colour_of("Noir"), IM_COL32(230, 230, 230, 255));
  Pointer press{at};
  press.down[0] = true;
  draw(press);
  draw(Pointer{at});
  const Grade& noir = grade::mood_presets()[7].grade;
  EXPECT_EQ(g, apply_mood(Grade{.skin = 0.9f, .lut = {42, 0.5f, false}}, noir));
  draw({});
  EXPECT_EQ(colour_of("Noir"), IM_COL32(240, 166, 58, 255)) << "the current look is lit";
  EXPECT_EQ(colour_of("Epic"), IM_COL32(230, 230, 230, 255));
}
