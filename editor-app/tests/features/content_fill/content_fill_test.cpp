// Content-aware fill's window on a tab: the sampling area from the band and the strokes, the preview worked out
// on its own thread (driven by hand through the thread seam), the statuses it shows, Undo and Reset of strokes,
// and the preview against what Apply puts into the document.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "color/mode_display.h"
#include "composite/gpu_composite.h"
#include "features/content_fill/fill_preview.h"
#include "features/content_fill/fill_session.h"
#include "features/content_fill/fill_window.h"
#include "host/open_document.h"
#include "host/services/commands/commands_service.h"
#include "kit/i18n.h"
#include "main_window_fixture.h"

namespace {

Shape rect(float x0, float y0, float x1, float y1) {
  Shape s;
  s.v = Shape::Rect{x0, y0, x1, y1};
  return s;
}

uint64_t area_count(const RasterU16& plane) {
  uint64_t n = 0;
  for (uint64_t y = 0; y < plane.height; ++y)
    for (uint64_t x = 0; x < plane.width; ++x) n += plane.pixel_at(x, y) != 0;
  return n;
}

// 120 x 90 vertical stripes of two colours, six columns each: a hole in them comes back striped.
RasterRgba16 stripes() {
  return from_fn<Rgba16>(120, 90, Rgba16{}, [](uint64_t x, uint64_t) {
    return (x % 12) < 6 ? Rgba16{9000, 20000, 50000, 65535} : Rgba16{60000, 30000, 1000, 65535};
  });
}

class ContentFillTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    app->documents.add_document(Session(Document::new_with_layer(stripes(), "stripes"), "stripes"));
    feature::Context(*app).library().show(false);
    app->settings.content_fill = ContentFillPrefs{};
    app->documents.content_fill = run_content_fill;  // the program's own fill behind Apply
    app->background.spawner = [this](const std::string& name, std::function<void()> body) {
      names.push_back(name);
      held.push_back(std::move(body));
      return true;
    };
    session().set_selection(rect(50, 30, 66, 50));
  }
  Session& session() { return app->documents.active_tab->session; }
  FillSession* fill() { return app->documents.active_tab->find<FillSession>(); }
  void run(Command c) {
    app->commands.execute(w, c);
    frame();
  }
  // Frames and workers until the preview answers for the current strokes and choice.
  void settle() {
    for (int i = 0; i < 10; ++i) {
      run_held();
      frame();
      if (fill() && !fill()->request_in_flight() && held.empty()) return;
    }
  }
  // A finished stroke on the canvas in image pixels.
  void stroke(std::vector<Vec2f> points, bool alt) {
    feature::Context cx(*app, w);
    for (size_t i = 0; i < points.size(); ++i) {
      CanvasInput in;
      in.hovered = in.held = in.dragged = true;
      in.alt = alt;
      in.drag_started = i == 0;
      in.drag_stopped = i + 1 == points.size();
      in.press_origin = points.front();
      in.pointer = points[i];
      fill()->canvas_input(cx, in);
    }
  }
  std::vector<std::string> names;
};

}  // namespace

TEST(FillPreview, AreaStatusesAndTheGreen) {
  // The band around a 16 x 20 hole, and the same with a take-away stroke over all of it: nothing to copy from.
  RasterU16 hole = RasterU16::new_constant_plane(120, 90, 0);
  for (uint64_t y = 30; y < 50; ++y)
    for (uint64_t x = 50; x < 66; ++x) hole.pixel_mut(x, y) = 65535;
  const RasterU16 band = fillui::sampling_area(hole, {}, 1.0f);
  EXPECT_GT(area_count(band), 0u);
  EXPECT_EQ(band.pixel_at(58, 40), 0) << "the hole is never sampled";
  fill::SamplingStroke all;
  all.points = {{0, 45}, {119, 45}};
  all.radius = 200;
  all.take_away = true;
  const RasterU16 none = fillui::sampling_area(hole, {all}, 1.0f);
  EXPECT_EQ(area_count(none), 0u);
  // A stroke adding far from the band adds there; at half scale its radius halves with it.
  fill::SamplingStroke add;
  add.points = {{10, 10}};
  add.radius = 4;
  EXPECT_NE(fillui::sampling_area(hole, {add}, 1.0f).pixel_at(10, 10), 0);
  const RasterRgbaF32 picture = to_rgba_f32(stripes());
  EXPECT_EQ(std::get<uint8_t>(fillui::run_fill_preview({picture, picture, hole, none})), fillui::STATUS_NO_SOURCE);
  const RasterU16 empty = RasterU16::new_constant_plane(120, 90, 0);
  EXPECT_EQ(std::get<uint8_t>(fillui::run_fill_preview({picture, picture, empty, band})), fillui::STATUS_NO_SELECTION);
  // Planes of another size than the picture are refused rather than read past.
  EXPECT_EQ(std::get<uint8_t>(fillui::run_fill_preview({picture, picture, RasterU16::new_constant_plane(4, 4, 65535),
                                                        band})),
            fillui::STATUS_FAILED);
  struct Key {
    uint8_t status;
    const char* key;
  };
  for (const Key& k : std::vector<Key>{{0, "fill.no.selection"}, {1, "fill.no.source"}, {2, "fill.pixels.only"},
                                       {3, "op.failed"}, {200, "op.failed"}})
    EXPECT_STREQ(fillui::status_key(k.status), k.key) << int(k.status);
  // The green is straight RGBA (40, 200, 90, 90) where the area is, clear elsewhere.
  const std::vector<uint8_t> green = fillui::area_rgba(band);
  ASSERT_EQ(green.size(), 120u * 90u * 4u);
  for (uint64_t y = 0; y < 90; ++y)
    for (uint64_t x = 0; x < 120; ++x) {
      const uint8_t* p = &green[(y * 120 + x) * 4];
      if (band.pixel_at(x, y)) {
        ASSERT_EQ((std::vector<uint8_t>{p[0], p[1], p[2], p[3]}), (std::vector<uint8_t>{40, 200, 90, 90}));
      } else {
        ASSERT_EQ(p[3], 0);
      }
    }
}

TEST_F(ContentFillTest, OneRequestAtATimeAndNoneWhileAStrokeLasts) {
  run(Command::ContentFill);
  ASSERT_TRUE(fill());
  ASSERT_EQ(names, std::vector<std::string>{"content-aware fill preview"});
  EXPECT_EQ(fill()->area_builds(), 1u);
  const uint64_t band = area_count(fill()->area());
  // A stroke being painted holds the next request back, and the area is made again only once it ends.
  feature::Context cx(*app, w);
  CanvasInput press;
  press.hovered = press.held = press.drag_started = press.dragged = true;
  press.press_origin = press.pointer = Vec2f{10, 10};
  fill()->canvas_input(cx, press);
  settle();
  EXPECT_EQ(names.size(), 1u);
  EXPECT_EQ(fill()->area_builds(), 1u);
  CanvasInput up;
  up.dragged = up.drag_stopped = true;
  up.pointer = Vec2f{14, 10};
  fill()->canvas_input(cx, up);
  settle();
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(fill()->area_builds(), 2u);
  EXPECT_GT(area_count(fill()->area()), band);
  ASSERT_TRUE(fill()->preview_inputs());
  EXPECT_EQ(fill()->preview_inputs()->counter, fill()->counter());
  // Undo takes the stroke back (no document step) and Reset brings the band back; each asks again.
  run(Command::Undo);
  settle();
  EXPECT_TRUE(fill()->strokes().empty());
  EXPECT_EQ(area_count(fill()->area()), band);
  EXPECT_TRUE(session().history.undo.empty());
  stroke({{10, 80}, {30, 80}}, false);
  fill()->reset();
  settle();
  EXPECT_EQ(area_count(fill()->area()), band);
  EXPECT_EQ(names.size(), 4u) << "a stroke and Reset before the next frame ask once";
  // Enter applies, Esc cancels: the fill's own commands are the only document commands it lets through.
  const feature::Context read(*app);
  for (Command c : {Command::Undo, Command::ContentFillApply, Command::ContentFillCancel, Command::BrushBigger})
    EXPECT_TRUE(read.commands().available(c)) << int(c);
  for (Command c : {Command::Save, Command::LayerNew, Command::Redo}) EXPECT_FALSE(read.commands().available(c)) << int(c);
}

TEST_F(ContentFillTest, TakingTheWholeAreaAwayShowsThereIsNothingToCopyFrom) {
  run(Command::ContentFill);
  settle();
  ASSERT_FALSE(fill()->status());
  ASSERT_FALSE(fill()->preview().empty());
  const std::vector<uint8_t> before = fill()->preview();
  app->settings.brush[0] = 400.0f;  // a stroke as wide as the photo
  stroke({{0, 45}, {119, 45}}, true);
  settle();
  ASSERT_TRUE(fill()->status());
  EXPECT_EQ(*fill()->status(), fillui::STATUS_NO_SOURCE);
  EXPECT_EQ(fill()->preview(), before) << "the last preview stays on the canvas";
  // The window, at the canvas area's right edge, shows the message (wrapped over lines) in its accent line.
  std::string message(i18n::tr(app->lang(), "fill.no.source"));
  std::erase(message, ' ');  // the draw list's texts are read glyph by glyph, without the spaces
  for (int pass = 0; pass < 2; ++pass) {  // a window that sizes itself shows its content from its second frame
    ImGui::GetIO().DisplaySize = ImVec2(1360, 860);
    ImGui::NewFrame();
    float size = 20.0f;
    fillui::draw_fill_window(app->lang(), app->settings.content_fill, size, fill()->status(), {0, 40, 1000, 800});
    ImGui::Render();
  }
  bool shown = false;
  for (int i = 0; i < ImGui::GetDrawData()->CmdListsCount; ++i)
    for (const DrawnText& t : drawn_texts(ImGui::GetDrawData()->CmdLists[i]))
      shown = shown || (t.text.size() > 10 && message.rfind(t.text, 0) == 0 && t.x0 >= 720.0f);
  EXPECT_TRUE(shown);
  // An adjustment layer active with "Current layer": the next change asks nothing and shows
  // "fill.pixels.only"; "All layers" works again.
  run(Command::Undo);
  session().document.add_adjustment_layer("adj");
  settle();
  const size_t asked = names.size();
  app->settings.brush[0] = 10.0f;
  stroke({{10, 10}, {12, 10}}, false);
  frame();
  EXPECT_EQ(names.size(), asked);
  EXPECT_EQ(fill()->status(), std::optional<uint8_t>(fillui::STATUS_PIXELS_ONLY));
  app->settings.content_fill.all_layers = true;
  settle();
  EXPECT_EQ(names.size(), asked + 1);
  EXPECT_FALSE(fill()->status());
}

// The preview is the result: the fill of the reduced copy (the whole document here) shown over the picture is
// what Apply puts into the document as a new layer, byte for byte on the display.
TEST_F(ContentFillTest, PreviewIsWhatApplyPutsIntoTheDocument) {
  ASSERT_FLOAT_EQ(session().reduced.scale, 1.0f);
  run(Command::ContentFill);
  stroke({{20, 20}, {30, 70}}, false);
  settle();
  ASSERT_FALSE(fill()->status());
  const std::vector<uint8_t> preview = fill()->preview();
  ASSERT_EQ(preview.size(), 120u * 90u * 4u);
  // The hole's middle came back as one of the two stripe colours, not the hole's old pixels averaged away.
  const uint8_t* mid = &preview[(40 * 120 + 58) * 4];
  EXPECT_TRUE(std::abs(int(mid[2]) - int(mid[0])) > 60) << int(mid[0]) << " " << int(mid[2]);
  run(Command::ContentFillApply);
  EXPECT_FALSE(fill());
  for (int i = 0; i < 5 && !held.empty(); ++i) run_held();
  frame();
  const Document& d = session().document;
  ASSERT_EQ(d.layers.size(), 2u);
  EXPECT_EQ(session().history.undo.size(), 1u);
  std::optional<DocumentComposite> c = gpu::composite_or_cpu(d, 0, d.layers.size());
  ASSERT_TRUE(c);
  const std::vector<uint8_t> applied = mode::display_rgba8_with(c->image, nullptr, d.mode, d.space, false);
  ASSERT_EQ(applied.size(), preview.size());
  size_t off = 0;
  for (size_t i = 0; i < preview.size(); ++i) off += std::abs(int(applied[i]) - int(preview[i])) > 1;
  EXPECT_EQ(off, 0u);
}
