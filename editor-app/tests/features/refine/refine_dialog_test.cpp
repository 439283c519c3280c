// Refine Edge: the inputs and settings a preview is made from, the overlay of each view, the value texts, and
// the window on a tab through its commands: the preview worker's scheduling (driven by hand through the
// thread seam), strokes from the canvas's pointer, Undo and Reset, the three outputs of Apply, and what
// Cancel and bad input leave behind.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "features/refine/refine_logic.h"
#include "features/refine/refine_session.h"
#include "host/open_document.h"
#include "host/services/commands/commands_service.h"
#include "kit/i18n.h"
#include "log_capture.h"
#include "main_window_fixture.h"
#include "selection/refine_apply.h"

namespace {

using namespace refineui;

Shape rect(float x0, float y0, float x1, float y1) {
  Shape s;
  s.v = Shape::Rect{x0, y0, x1, y1};
  return s;
}

// The same 16-bit plane, sample for sample.
bool same_plane(const RasterU16& a, const RasterU16& b) {
  if (!a.same_size(b)) return false;
  for (uint64_t y = 0; y < a.height; ++y)
    for (uint64_t x = 0; x < a.width; ++x)
      if (a.pixel_at(x, y) != b.pixel_at(x, y)) return false;
  return true;
}

}  // namespace

TEST(RefineLogic, SettingsInputsAndOutputs) {
  RefinePrefs p;
  p.radius = 20, p.feather = 8, p.smooth = 0.5f, p.contrast = 0.25f, p.shift = -0.5f, p.amount = 0.7f;
  // The preview's working image at a quarter of the document: radius and feather follow, the rest does not;
  // no decontamination while it is off.
  const RefineSettings s = matting_settings(p, 0.25f);
  EXPECT_FLOAT_EQ(s.radius, 5.0f);
  EXPECT_FLOAT_EQ(s.feather, 2.0f);
  EXPECT_FLOAT_EQ(s.smooth, 0.5f);
  EXPECT_FLOAT_EQ(s.shift, -0.5f);
  EXPECT_FLOAT_EQ(s.amount, 0.0f);
  EXPECT_FLOAT_EQ(s.scale, 0.25f);
  EXPECT_EQ(s.smart, 1);
  p.decontaminate = true;
  EXPECT_FLOAT_EQ(matting_settings(p, 1.0f).amount, 0.7f);
  // Decontamination always goes to a new layer; each output has its undo label.
  EXPECT_EQ(effective_output(p), RefineOutput::NewLayerWithMask);
  p.decontaminate = false;
  p.output = RefineOutput::LayerMask;
  EXPECT_EQ(effective_output(p), RefineOutput::LayerMask);
  EXPECT_STREQ(undo_label(RefineOutput::Selection), "h.refine");
  EXPECT_STREQ(undo_label(RefineOutput::LayerMask), "h.refine.mask");
  EXPECT_STREQ(undo_label(RefineOutput::NewLayerWithMask), "h.refine.layer");
  // Strokes are scaled point by point with their radius.
  RefineStroke st;
  st.points = {{40, 80}, {100, 20}};
  st.radius = 12;
  st.restore = true;
  const std::vector<RefineStroke> scaled = scaled_strokes(std::vector<RefineStroke>{st}, 0.5f);
  ASSERT_EQ(scaled.size(), 1u);
  EXPECT_FLOAT_EQ(scaled[0].points[1].x, 50.0f);
  EXPECT_FLOAT_EQ(scaled[0].points[0].y, 40.0f);
  EXPECT_FLOAT_EQ(scaled[0].radius, 6.0f);
  EXPECT_TRUE(scaled[0].restore);
  // The view and output play no part in what a preview answers for; the stroke generation does.
  RefinePrefs q = p;
  q.view = RefineView::Mask;
  q.output = RefineOutput::Selection;
  EXPECT_EQ(inputs_of(p, 3, 1), inputs_of(q, 3, 1));
  EXPECT_NE(inputs_of(p, 3, 1), inputs_of(p, 4, 1));
  // Reset keeps the view, the output and decontamination.
  q.decontaminate = true;
  q.radius = 99, q.smart = false, q.all_layers = true, q.amount = 0.2f, q.shift = 1;
  reset_prefs(q);
  EXPECT_FLOAT_EQ(q.radius, 10.0f);
  EXPECT_TRUE(q.smart);
  EXPECT_FALSE(q.all_layers);
  EXPECT_FLOAT_EQ(q.amount, 1.0f);
  EXPECT_FLOAT_EQ(q.shift, 0.0f);
  EXPECT_EQ(q.view, RefineView::Mask);
  EXPECT_EQ(q.output, RefineOutput::Selection);
  EXPECT_TRUE(q.decontaminate);
}

TEST(RefineLogic, ValueTexts) {
  EXPECT_EQ(format_px0(250.0f), "250 px");
  EXPECT_EQ(format_px0(9.6f), "10 px");
  EXPECT_EQ(format_percent0(-1.0f), "\u2212100 %");
  EXPECT_EQ(format_percent0(-0.001f), "0 %");
  EXPECT_EQ(format_percent0(0.375f), "38 %");
  EXPECT_EQ(format_px1(3.0f, 1), "3.0 px");
  EXPECT_EQ(format_px1(12.25f, 0), "12,2 px");
}

TEST(RefineOverlay, EachViewFollowsItsFormula) {
  // Three pixels: left out (0), half (32768) and selected (65535); the display colour (200, 100, 50).
  RasterU16 mask = RasterU16::new_constant_plane(3, 1, 0);
  mask.pixel_mut(1, 0) = 32768;
  mask.pixel_mut(2, 0) = 65535;
  const std::vector<uint8_t> display = {200, 100, 50, 255, 200, 100, 50, 255, 200, 100, 50, 255};
  struct Case {
    RefineView view;
    std::array<uint8_t, 9> rgb;  // the three pixels
  } cases[] = {
      // Left out: 140.25 + 0.45 R, 22 + 0.45 G; half: the mean of that and the colour.
      {RefineView::Overlay, {230, 67, 44, 215, 83, 47, 200, 100, 50}},
      {RefineView::OnBlack, {0, 0, 0, 100, 50, 25, 200, 100, 50}},
      {RefineView::OnWhite, {255, 255, 255, 227, 177, 152, 200, 100, 50}},
      {RefineView::Mask, {0, 0, 0, 127, 127, 127, 255, 255, 255}},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> o = overlay_rgba(mask, nullptr, display, {}, c.view);
    ASSERT_EQ(o.size(), 12u);
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(o[i * 4 + k], c.rgb[i * 3 + k]) << int(c.view) << " px " << i << " ch " << k;
      EXPECT_EQ(o[i * 4 + 3], 255);
    }
  }
  // A result's rectangle is written over the mask, and its colours show on black and on white only.
  RefineResult r;
  r.x0 = 0, r.x1 = 1, r.y0 = 0, r.y1 = 1;
  r.alpha = {1.0f};
  const std::vector<uint8_t> colours = {10, 20, 30, 255, 0, 0, 0, 255, 0, 0, 0, 255};
  EXPECT_EQ(overlay_rgba(mask, &r, display, colours, RefineView::Mask)[0], 255);
  EXPECT_EQ(overlay_rgba(mask, &r, display, colours, RefineView::OnBlack)[1], 20);
  EXPECT_EQ(overlay_rgba(mask, &r, display, colours, RefineView::Overlay)[1], 100);
  // A result whose values do not cover its rectangle is left out rather than read past.
  r.x1 = 3;
  EXPECT_EQ(overlay_rgba(mask, &r, display, colours, RefineView::Mask)[0], 0);
  // Display bytes shorter than the mask give nothing.
  EXPECT_TRUE(overlay_rgba(mask, nullptr, std::span<const uint8_t>(display).first(8), {}, RefineView::Mask).empty());
}

namespace {

// A 200 x 150 photo: a dark subject on the left 100 columns, a light background; the selection stops short of
// the subject's edge, at x = 90.
RasterRgba16 photo() {
  return from_fn<Rgba16>(200, 150, Rgba16{}, [](uint64_t x, uint64_t) {
    const uint16_t v = x < 100 ? 8000 : 52000;
    return Rgba16{v, uint16_t(v / 2), v, 65535};
  });
}

class RefineDialogTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    app->documents.add_document(Session(Document::new_with_layer(photo(), "photo"), "photo"));
    feature::Context(*app).library().show(false);
    app->settings.refine = RefinePrefs{};
    // Workers wait here until the test runs them; a refusing spawner stands for a thread that cannot start.
    app->background.spawner = [this](const std::string& name, std::function<void()> body) {
      names.push_back(name);
      if (refuse) return false;
      bodies.push_back(std::move(body));
      return true;
    };
    session().set_selection(rect(0, 0, 90, 150));
  }
  Session& session() { return app->documents.active_tab->session; }
  RefineSession* refine() { return app->documents.active_tab->find<RefineSession>(); }
  void run(Command c) {
    app->commands.execute(w, c);
    frame();
  }
  void key(KeyEvent e) {
    w.frame.events = {e};
    app->logic(w);
    frame();
  }
  void run_workers() {
    auto pending = std::move(bodies);
    bodies.clear();
    for (auto& b : pending) b();
  }
  // Frames and workers until the preview answers for the current settings.
  void settle() {
    for (int i = 0; i < 10; ++i) {
      run_workers();
      frame();
      if (refine() && !refine()->request_in_flight() && bodies.empty()) return;
    }
  }
  // A drag on the canvas in image pixels (zoom 1, image at the origin).
  void drag(std::vector<Vec2f> points, bool alt) {
    feature::Context cx(*app, w);
    for (size_t i = 0; i < points.size(); ++i) {
      CanvasInput in;
      in.hovered = true;
      in.held = true;
      in.alt = alt;
      in.drag_started = i == 0;
      in.dragged = true;
      in.drag_stopped = i + 1 == points.size();
      in.press_origin = points.front();
      in.pointer = points[i];
      refine()->canvas_input(cx, in);
    }
  }
  size_t steps() const { return app->documents.active_tab->session.history.undo.size(); }
  std::string last_toast() const {
    return app->main_window.toasts.empty() ? std::string() : app->main_window.toasts.back().text;
  }

  std::vector<std::string> names;
  std::vector<std::function<void()>> bodies;
  bool refuse = false;
};

}  // namespace

TEST_F(RefineDialogTest, OpensOnASelectionOnlyAndHoldsTheTab) {
  session().set_selection(std::nullopt);
  run(Command::Refine);
  EXPECT_FALSE(refine());
  EXPECT_EQ(last_toast(), i18n::tr(app->lang(), "refine.no.selection"));
  session().set_selection(rect(0, 0, 90, 150));
  run(Command::Refine);
  ASSERT_TRUE(refine());
  const feature::Context cx(*app);
  for (Command c : {Command::Undo, Command::RefineApply, Command::RefineCancel, Command::BrushBigger, Command::ZoomIn})
    EXPECT_TRUE(cx.commands().available(c)) << int(c);
  for (Command c : {Command::Save, Command::Refine, Command::SelectFeather, Command::Redo})
    EXPECT_FALSE(cx.commands().available(c)) << int(c);
}

TEST_F(RefineDialogTest, OneRequestAtATimeAndNoneWhileAGestureLasts) {
  run(Command::Refine);
  ASSERT_TRUE(refine());
  // The first frame asks at once, on the thread "refine", and repaints every 30 ms while it waits.
  ASSERT_EQ(names, std::vector<std::string>{"refine"});
  w.repaints_after.clear();
  app->settings.refine.radius = 20;
  frame();
  frame();
  EXPECT_EQ(names.size(), 1u) << "a second request waits for the first answer";
  ASSERT_FALSE(w.repaints_after.empty());
  for (double d : w.repaints_after) EXPECT_DOUBLE_EQ(d, 0.03);
  // The answer is kept with what it was asked for; the radius changed since, so the next request follows.
  run_workers();
  frame();
  ASSERT_TRUE(refine()->shown());
  EXPECT_FLOAT_EQ(refine()->shown()->inputs.radius, 10.0f);
  ASSERT_EQ(names.size(), 2u);
  ASSERT_TRUE(refine()->request_inputs());
  EXPECT_FLOAT_EQ(refine()->request_inputs()->radius, 20.0f);
  run_workers();
  frame();
  EXPECT_FALSE(refine()->request_in_flight());
  // A held button (a slider being dragged) or a stroke being painted holds the next request back.
  w.frame.pointer_held = true;
  app->settings.refine.radius = 30;
  frame();
  EXPECT_EQ(names.size(), 2u);
  w.frame.pointer_held = false;
  drag({{80, 10}, {85, 20}}, false);
  feature::Context cx(*app, w);
  CanvasInput press;
  press.hovered = press.held = press.drag_started = press.dragged = true;
  press.press_origin = press.pointer = Vec2f{80, 40};
  refine()->canvas_input(cx, press);
  ASSERT_TRUE(refine()->stroke_in_progress());
  frame();
  EXPECT_EQ(names.size(), 2u);
  CanvasInput up;
  up.drag_stopped = up.dragged = true;
  up.pointer = Vec2f{82, 60};
  refine()->canvas_input(cx, up);
  EXPECT_EQ(refine()->strokes().size(), 2u);
  frame();
  EXPECT_EQ(names.size(), 3u);
  // The view is no input of the matting: changing it starts nothing, and the overlay is made again only when
  // its key changes.
  settle();
  const size_t asked = names.size();
  EXPECT_TRUE(refine()->refresh_overlay(RefineView::Overlay));
  EXPECT_FALSE(refine()->refresh_overlay(RefineView::Overlay));
  app->settings.refine.view = RefineView::Mask;
  frame();
  EXPECT_EQ(names.size(), asked);
  EXPECT_TRUE(refine()->refresh_overlay(RefineView::Mask));
  EXPECT_EQ(refine()->overlay_builds(), 2u);
}

TEST_F(RefineDialogTest, ALateAnswerOfAClosedRefineIsNeverRead) {
  run(Command::Refine);
  ASSERT_EQ(bodies.size(), 1u);
  auto late = std::move(bodies.front());
  bodies.clear();
  run(Command::RefineCancel);
  EXPECT_FALSE(refine());
  run(Command::Refine);
  ASSERT_TRUE(refine());
  late();  // the first worker ends after its refine edge closed
  frame();
  EXPECT_FALSE(refine()->shown()) << "the new refine edge shows only its own answer";
  settle();
  EXPECT_TRUE(refine()->shown());
}

TEST_F(RefineDialogTest, PreviewIsWhatApplyStores) {
  ASSERT_FLOAT_EQ(session().reduced.scale, 1.0f);
  app->settings.refine.radius = 14;
  run(Command::Refine);
  settle();
  ASSERT_TRUE(refine()->shown() && refine()->shown()->result);
  const std::optional<RasterU16> previewed = refined_coverage(refine()->mask(), *refine()->shown()->result);
  ASSERT_TRUE(previewed);
  // The edge moved from the selection's x = 90 towards the subject's at x = 100.
  EXPECT_GT(previewed->pixel_at(95, 75), 32768);
  // The black-and-white overlay shows that coverage: 255 a, truncated, inside the result and out of it.
  const RefineResult& r = *refine()->shown()->result;
  ASSERT_TRUE(refine()->refresh_overlay(RefineView::Mask));
  for (uint64_t x : {2, 88, 92, 95, 99, 150}) {
    float a = refine()->mask().pixel_at(x, 75) / 65535.0f;
    if (x >= r.x0 && x < r.x1 && 75 >= r.y0 && 75 < r.y1) a = r.alpha[(75 - r.y0) * (r.x1 - r.x0) + (x - r.x0)];
    EXPECT_EQ(refine()->overlay()[(75 * 200 + x) * 4], static_cast<uint8_t>(255.0f * a)) << x;
  }
  const size_t before = steps();
  run(Command::RefineApply);
  EXPECT_FALSE(refine());
  ASSERT_EQ(steps(), before + 1);
  EXPECT_EQ(session().history.undo.back().label, i18n::tr(app->lang(), "h.refine"));
  ASSERT_TRUE(session().selection && std::holds_alternative<Shape::Mask>(session().selection->v));
  ASSERT_TRUE(session().selection_mask);
  EXPECT_TRUE(same_plane(*previewed, *session().selection_mask));
  EXPECT_TRUE(same_plane(*std::get<Shape::Mask>(session().selection->v).plane, *previewed));
}

TEST_F(RefineDialogTest, StrokesRefineOrGiveTheSelectionBackAndUndoTakesThemBack) {
  // A stroke without Alt in the middle of the selection is worked out again; with Alt over the edge band the
  // opening selection comes back there.
  app->settings.brush[0] = 12;
  run(Command::Refine);
  drag({{92, 20}, {92, 60}}, true);
  ASSERT_EQ(refine()->strokes().size(), 1u);
  EXPECT_TRUE(refine()->strokes()[0].restore);
  EXPECT_FLOAT_EQ(refine()->strokes()[0].radius, 6.0f);
  EXPECT_EQ(refine()->strokes()[0].points.size(), 2u);
  settle();
  ASSERT_TRUE(refine()->shown() && refine()->shown()->result);
  const std::optional<RasterU16> out = refined_coverage(refine()->mask(), *refine()->shown()->result);
  ASSERT_TRUE(out);
  for (uint64_t y : {25, 40, 55})
    for (uint64_t x : {88, 92, 95}) EXPECT_EQ(out->pixel_at(x, y), refine()->mask().pixel_at(x, y)) << x << "," << y;
  EXPECT_NE(out->pixel_at(95, 120), refine()->mask().pixel_at(95, 120)) << "outside the stroke the edge moves";
  // Undo takes the stroke back; with none left it still counts as a change and asks again.
  const uint64_t g = refine()->generation();
  const size_t asked = names.size();
  run(Command::Undo);
  EXPECT_TRUE(refine()->strokes().empty());
  run(Command::Undo);
  EXPECT_EQ(refine()->generation(), g + 2);
  settle();
  EXPECT_GT(names.size(), asked);
  EXPECT_EQ(refine()->shown()->inputs.generation, g + 2);
  EXPECT_EQ(steps(), 0u) << "the document's history is untouched";
}

TEST_F(RefineDialogTest, AllLayersRetakesTheSource) {
  // A second layer over the photo, white: the composite differs from the active bottom layer.
  Document& d = session().document;
  d.add_layer("white", RasterRgba16::filled_rgba16(200, 150, Rgba16{65535, 65535, 65535, 65535}));
  d.active = 0;
  session().sync_reduced();
  run(Command::Refine);
  settle();
  EXPECT_NEAR(refine()->source().pixel_at(10, 10).r, 8000.0f / 65535.0f, 1e-6f);
  app->settings.refine.all_layers = true;
  frame();
  EXPECT_NEAR(refine()->source().pixel_at(10, 10).r, 1.0f, 1e-3f);
  settle();
  EXPECT_TRUE(refine()->shown()->inputs.all_layers);
}

TEST_F(RefineDialogTest, TheThreeOutputs) {
  struct Case {
    RefineOutput output;
    bool decontaminate;
    const char* label;
  } cases[] = {{RefineOutput::LayerMask, false, "h.refine.mask"},
               {RefineOutput::NewLayerWithMask, false, "h.refine.layer"},
               {RefineOutput::Selection, true, "h.refine.layer"}};  // decontamination forces a new layer
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    restart();
    app->settings.refine.output = c.output;
    app->settings.refine.decontaminate = c.decontaminate;
    run(Command::Refine);
    settle();
    run(Command::RefineApply);
    ASSERT_FALSE(refine());
    EXPECT_EQ(session().history.undo.back().label, i18n::tr(app->lang(), c.label));
    const Document& d = session().document;
    EXPECT_FALSE(session().selection);
    EXPECT_EQ(session().paint_target, 1);
    const Layer& target = *d.active_layer();
    ASSERT_TRUE(target.mask);
    EXPECT_TRUE(target.mask_enabled);
    EXPECT_GT(target.mask->pixel_at(95, 75), 32768);
    EXPECT_EQ(target.mask->pixel_at(150, 75), 0);
    if (c.output == RefineOutput::LayerMask) {
      EXPECT_EQ(d.layers.size(), 1u);
      continue;
    }
    ASSERT_EQ(d.layers.size(), 2u);
    EXPECT_EQ(d.active, 1u);
    EXPECT_EQ(target.name, "photo " + std::string(i18n::tr(app->lang(), "layer.copy")));
    EXPECT_TRUE(target.visible);
    EXPECT_FALSE(d.layers[0].visible);
    EXPECT_FALSE(d.layers[0].mask);
    if (c.decontaminate) {
      // The copy's edge pixels lost some of the background's light.
      EXPECT_LT(target.pixels()->pixel_at(96, 75).r, 52000);
      EXPECT_EQ(target.pixels()->pixel_at(150, 75).r, 52000);
    }
  }
}

TEST_F(RefineDialogTest, RefusalsLeaveItOpenAndUnchanged) {
  // A new layer from an adjustment layer is refused; refine edge stays open with nothing pushed.
  Document& d = session().document;
  d.add_adjustment_layer("levels");
  session().sync_reduced();
  app->settings.refine.decontaminate = true;
  run(Command::Refine);
  settle();
  run(Command::RefineApply);
  EXPECT_TRUE(refine());
  EXPECT_EQ(last_toast(), i18n::tr(app->lang(), "refine.pixels.only"));
  EXPECT_EQ(steps(), 0u);
  run(Command::RefineCancel);
  // A matting with nothing to work out (the whole picture selected, no stroke) says so instead of doing
  // nothing.
  d.active = 0;
  app->settings.refine.decontaminate = false;
  session().set_selection(rect(-10, -10, 300, 300));
  run(Command::Refine);
  settle();
  run(Command::RefineApply);
  EXPECT_TRUE(refine());
  EXPECT_EQ(last_toast(), i18n::tr(app->lang(), "op.failed"));
  EXPECT_EQ(steps(), 0u);
}

TEST_F(RefineDialogTest, AnEmptyResultClearsTheSelection) {
  // A 4-px-wide selection shifted in by half the 10-px radius leaves nothing.
  session().set_selection(rect(40, 40, 44, 80));
  app->settings.refine.shift = -1;
  run(Command::Refine);
  settle();
  run(Command::RefineApply);
  EXPECT_FALSE(refine());
  EXPECT_EQ(steps(), 1u);
  EXPECT_FALSE(session().selection);
}

TEST_F(RefineDialogTest, CancelAndEscapeLeaveEverythingAsItWas) {
  const Layer& l = session().document.layers[0];
  const uint64_t tiles = l.pixels()->fingerprint();
  const RasterU16 mask = *session().selection_mask;
  for (bool escape : {false, true}) {
    run(Command::Refine);
    drag({{92, 20}, {92, 60}}, false);
    settle();
    if (escape) key(KeyEvent::press(SpecialKey::Escape));
    else run(Command::RefineCancel);
    EXPECT_FALSE(refine());
    EXPECT_EQ(steps(), 0u);
    EXPECT_EQ(session().document.layers[0].pixels()->fingerprint(), tiles);
    ASSERT_TRUE(session().selection_mask);
    EXPECT_EQ(session().selection_mask->tiles[0].identity(), mask.tiles[0].identity());
    EXPECT_TRUE(std::holds_alternative<Shape::Rect>(session().selection->v));
  }
  // Enter applies.
  run(Command::Refine);
  settle();
  key(KeyEvent::press(Key::Enter));
  EXPECT_FALSE(refine());
  EXPECT_EQ(steps(), 1u);
}

TEST_F(RefineDialogTest, BadInputDoesNoHarm) {
  LogCapture log;
  // Brush size 0, points far outside the picture and a NaN pointer (never recorded).
  app->settings.brush[0] = 0;
  run(Command::Refine);
  drag({{-1e30f, 5}, {1e30f, 1e30f}, {std::numeric_limits<float>::quiet_NaN(), 3}}, false);
  ASSERT_EQ(refine()->strokes().size(), 1u);
  EXPECT_EQ(refine()->strokes()[0].points.size(), 2u);
  EXPECT_FLOAT_EQ(refine()->strokes()[0].radius, 0.0f);
  settle();
  EXPECT_TRUE(refine()->shown());
  // A worker that cannot start: logged once however many frames try again, and nothing shown meanwhile.
  refuse = true;
  app->settings.refine.radius = 40;
  for (int i = 0; i < 6; ++i) frame();
  EXPECT_GE(names.size(), 4u);
  EXPECT_EQ(log.count("could not start thread refine"), 1u);
  EXPECT_FLOAT_EQ(refine()->shown()->inputs.radius, 10.0f);
  refuse = false;
  settle();
  EXPECT_FLOAT_EQ(refine()->shown()->inputs.radius, 40.0f);
  // A later failure is logged again once a start has worked.
  refuse = true;
  app->settings.refine.radius = 50;
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(log.count("could not start thread refine"), 2u);
  refuse = false;
  // The tab closed while a worker runs: its answer goes nowhere.
  app->settings.refine.radius = 60;
  frame();
  ASSERT_FALSE(bodies.empty());
  feature::Context(*app, w).ops().close_tab(0, true);
  frame();
  run_workers();
  frame();
  EXPECT_FALSE(app->documents.active_tab);
}

TEST_F(RefineDialogTest, DecontaminationTakesTheOutputToANewLayer) {
  run(Command::Refine);
  app->settings.refine.decontaminate = true;
  frame();
  EXPECT_EQ(app->settings.refine.output, RefineOutput::NewLayerWithMask);
  // Turned off again, the output stays on the new layer until chosen otherwise.
  app->settings.refine.decontaminate = false;
  frame();
  EXPECT_EQ(app->settings.refine.output, RefineOutput::NewLayerWithMask);
}

TEST_F(RefineDialogTest, ASaveThatClosesTheTabDropsRefineEdgeUnapplied) {
  run(Command::Refine);
  settle();
  session().save.path = env.dir().path() / "photo.psd";
  app->store().psd_save = [](const Document&, const std::filesystem::path&, bool) -> Result<void> { return {}; };
  app->files.close_after_save = app->documents.active_tab->id();
  ASSERT_TRUE(app->files.in_frame(&w).save_document(false));
  EXPECT_FALSE(refine());
  EXPECT_EQ(steps(), 0u);
  EXPECT_TRUE(std::holds_alternative<Shape::Rect>(session().selection->v));
}
