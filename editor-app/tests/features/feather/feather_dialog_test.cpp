// Feather Selection: where it starts from the selection and the settings, the preview's veil and outline, the
// shape Apply makes, the diagram's ramp, and the window in the main window through its commands: Apply is one
// undo step that replaces an earlier feather, Cancel changes nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <variant>

#include "features/feather/feather_logic.h"
#include "host/open_document.h"
#include "host/services/commands/commands_service.h"
#include "kit/i18n.h"
#include "main_window_fixture.h"

namespace {

using namespace featherui;

Shape rect(float x0, float y0, float x1, float y1) {
  Shape s;
  s.v = Shape::Rect{x0, y0, x1, y1};
  return s;
}

const Shape::FeatherRecord* feather_of(const Shape& s) {
  const auto* f = std::get_if<Shape::Feather>(&s.v);
  return f ? f->record.get() : nullptr;
}

}  // namespace

TEST(FeatherStart, WidthsSidesAndPreviewSizes) {
  FeatherPrefs prefs;  // 0.01 of the longer side, centred
  struct Case {
    uint64_t w, h;
    float start, largest;
    uint64_t pw, ph;
  } cases[] = {
      {6000, 4000, 60.0f, 1500.0f, 1280, 853},  // 0.01 x 6000; the preview 1280 px long
      {400, 300, 4.0f, 100.0f, 400, 300},       // the larger of 50 and 400 / 4
      {100, 80, 1.0f, 50.0f, 100, 80},          // at least 1 px
  };
  for (const Case& c : cases) {
    const FeatherStart s = feather_start(feather_base(rect(1, 1, 9, 9)), prefs, c.w, c.h);
    EXPECT_FLOAT_EQ(s.width, c.start) << c.w;
    EXPECT_FLOAT_EQ(s.largest, c.largest) << c.w;
    EXPECT_EQ(s.side, FeatherSide::Centered);
    EXPECT_EQ(s.preview_width, c.pw) << c.w;
    EXPECT_EQ(s.preview_height, c.ph) << c.w;
  }
  // A selection feathered 12 px inward starts there; its inverted form shows the mirrored side; a feather of
  // width 0 starts from the settings; a start beyond the slider is cut to it.
  const FeatherStart in = feather_start(feather_base(Shape::feather(rect(1, 1, 9, 9), 12.0f, FeatherSide::Inward)),
                                        prefs, 400, 300);
  EXPECT_FLOAT_EQ(in.width, 12.0f);
  EXPECT_EQ(in.side, FeatherSide::Inward);
  Shape inverted = Shape::feather(rect(1, 1, 9, 9), 12.0f, FeatherSide::Inward);
  inverted.invert = true;
  const FeatherBase ib = feather_base(inverted);
  EXPECT_EQ(ib.side, FeatherSide::Outward);
  EXPECT_TRUE(ib.shape.invert);
  EXPECT_TRUE(std::holds_alternative<Shape::Rect>(ib.shape.v));
  const FeatherStart zero =
      feather_start(feather_base(Shape::feather(rect(1, 1, 9, 9), 0.0f, FeatherSide::Inward)), prefs, 400, 300);
  EXPECT_FLOAT_EQ(zero.width, 4.0f);
  EXPECT_EQ(zero.side, FeatherSide::Centered);
  EXPECT_FLOAT_EQ(
      feather_start(feather_base(Shape::feather(rect(1, 1, 9, 9), 900.0f, FeatherSide::Inward)), prefs, 400, 300).width,
      100.0f);
  // Hand-edited settings: a width that is no number starts at 1 px, a side beyond the list is centred.
  FeatherPrefs bad;
  bad.width = NAN;
  bad.side = static_cast<Side>(9);
  const FeatherStart b = feather_start(feather_base(rect(1, 1, 9, 9)), bad, 400, 300);
  EXPECT_FLOAT_EQ(b.width, 1.0f);
  EXPECT_EQ(b.side, FeatherSide::Centered);
}

TEST(FeatherApplyShape, ReplacesTheFeatherAndDropsItUnderHalfAPixel) {
  const Shape base = rect(2, 2, 30, 20);
  const Shape twenty = feathered_selection(base, 20.0f, FeatherSide::Outward);
  ASSERT_TRUE(feather_of(twenty));
  EXPECT_FLOAT_EQ(feather_of(twenty)->width, 20.0f);
  EXPECT_TRUE(std::holds_alternative<Shape::Rect>(feather_of(twenty)->shape.v)) << "no feather inside a feather";
  // Feathered again from its own base: still one level.
  const Shape again = feathered_selection(feather_base(twenty).shape, 5.0f, FeatherSide::Inward);
  ASSERT_TRUE(feather_of(again));
  EXPECT_TRUE(std::holds_alternative<Shape::Rect>(feather_of(again)->shape.v));
  EXPECT_FALSE(again.invert);
  // A base that is itself an inverted feather gives its inner shape with the flags combined.
  Shape inverted = twenty.clone();
  inverted.invert = true;
  const Shape unwrapped = feathered_selection(inverted, 0.4f, FeatherSide::Centered);
  EXPECT_TRUE(std::holds_alternative<Shape::Rect>(unwrapped.v));
  EXPECT_TRUE(unwrapped.invert);
  // Under half a pixel (and NaN): the bare shape.
  for (float w : {0.0f, 0.49f, NAN}) EXPECT_FALSE(feather_of(feathered_selection(base, w, FeatherSide::Centered)));
}

TEST(FeatherPreview, VeilOutsideAndOutlineInDocumentPixels) {
  // A 40 x 30 document seen at half size: the selection covers its left half.
  const float scale = 0.5f;
  const uint64_t pw = 20, ph = 15;
  const std::vector<float> base = Shape::coverage_f32(rect(0, 0, 20, 30), pw, ph, scale);
  const FeatherPreview sharp = feather_preview(base, pw, ph, 0.0f, scale, FeatherSide::Centered);
  ASSERT_EQ(sharp.rgba.size(), pw * ph * 4);
  auto alpha = [&](const FeatherPreview& p, uint64_t x, uint64_t y) { return p.rgba[(y * pw + x) * 4 + 3]; };
  EXPECT_EQ(alpha(sharp, 2, 7), 0);      // selected: clear
  EXPECT_EQ(alpha(sharp, 17, 7), 140);   // left out: 55 % of 255
  EXPECT_EQ(sharp.rgba[0], 255);
  EXPECT_EQ(sharp.rgba[1], 40);
  ASSERT_EQ(sharp.rings.size(), 1u);
  float max_x = 0;
  for (const ShapePoint& q : sharp.rings[0]) max_x = std::max(max_x, q.x);
  EXPECT_NEAR(max_x, 20.0f, 1.5f) << "the outline is in document pixels";
  // Outward keeps the selection whole and softens what lies beyond its edge; Inward the reverse.
  const FeatherPreview out = feather_preview(base, pw, ph, 8.0f, scale, FeatherSide::Outward);
  const FeatherPreview in = feather_preview(base, pw, ph, 8.0f, scale, FeatherSide::Inward);
  EXPECT_EQ(alpha(out, 8, 7), 0);
  EXPECT_LT(alpha(out, 11, 7), 140);
  EXPECT_GT(alpha(in, 8, 7), 0);
  EXPECT_EQ(alpha(in, 11, 7), 140);
  // A base shorter than the preview size gives nothing rather than reading past it.
  EXPECT_TRUE(feather_preview(std::span<const float>(base).first(10), pw, ph, 4.0f, scale, FeatherSide::Centered)
                  .rgba.empty());
}

TEST(FeatherDiagram, RampFromSelectedToLeftOutAroundTheEdge) {
  // Centred: light at the left end, dark at the right, grey at the edge, mirror-symmetric.
  EXPECT_GT(transition_grey(0, FeatherSide::Centered), 235);
  EXPECT_LT(transition_grey(95, FeatherSide::Centered), 45);
  for (int k = 0; k < 48; ++k)
    EXPECT_NEAR(transition_grey(k, FeatherSide::Centered) + transition_grey(95 - k, FeatherSide::Centered), 280, 2);
  // At the edge, Outward is still selected and Inward already left out.
  EXPECT_GT(transition_grey(47, FeatherSide::Outward), 225);
  EXPECT_LT(transition_grey(48, FeatherSide::Inward), 55);
}

namespace {

class FeatherDialogTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    app->documents.add_document(small_session("photo", 400, 300));
    feature::Context(*app).library().show(false);
  }
  Session& session() { return app->documents.active_tab->session; }
  void run(Command c) {
    app->commands.execute(w, c);
    frame();
  }
  // A key reaches the shortcuts in the frame's logic, as in the running program.
  void key(KeyEvent e) {
    w.frame.events = {e};
    app->logic(w);
    frame();
  }
  // Frames until the first preview has come back from its thread.
  void settle() {
    for (int i = 0; i < 200; ++i) {
      frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
};

}  // namespace

TEST_F(FeatherDialogTest, OpensOnASelectionAppliesOneStepAndCancelChangesNothing) {
  // Without a selection: the error message, no window.
  run(Command::SelectFeather);
  EXPECT_FALSE(app->documents.active_tab->has(TabMode::Feather));
  ASSERT_FALSE(app->main_window.toasts.empty());
  EXPECT_EQ(app->main_window.toasts.back().text, i18n::tr(app->lang(), "feather.no.selection"));

  session().set_selection(rect(50, 40, 250, 200));
  const size_t steps = session().history.undo.size();
  run(Command::SelectFeather);
  ASSERT_TRUE(app->documents.active_tab->has(TabMode::Feather));
  settle();
  // While open, undo waits and only the window's own commands and the view's run.
  EXPECT_FALSE(app->commands.available(Command::Undo));
  EXPECT_TRUE(app->commands.available(Command::FeatherApply));
  // Escape cancels: nothing changed.
  key(KeyEvent::press(SpecialKey::Escape));
  EXPECT_FALSE(app->documents.active_tab->has(TabMode::Feather));
  EXPECT_EQ(session().history.undo.size(), steps);
  EXPECT_TRUE(std::holds_alternative<Shape::Rect>(session().selection->v));

  // Enter applies the starting 4 px (0.01 of 400), centred: one step, the settings remember it.
  app->settings.feather = FeatherPrefs{};
  run(Command::SelectFeather);
  settle();
  key(KeyEvent::press(Key::Enter));
  EXPECT_FALSE(app->documents.active_tab->has(TabMode::Feather));
  ASSERT_EQ(session().history.undo.size(), steps + 1);
  EXPECT_EQ(session().history.undo.back().label, i18n::tr(app->lang(), "h.select.feather"));
  ASSERT_TRUE(session().selection && feather_of(*session().selection));
  EXPECT_FLOAT_EQ(feather_of(*session().selection)->width, 4.0f);
  EXPECT_FLOAT_EQ(app->settings.feather.width, 0.01f);

  // Feathering again adjusts that feather rather than adding a second one.
  run(Command::SelectFeather);
  settle();
  run(Command::FeatherApply);
  ASSERT_TRUE(feather_of(*session().selection));
  EXPECT_TRUE(std::holds_alternative<Shape::Rect>(feather_of(*session().selection)->shape.v));
  EXPECT_EQ(session().history.undo.size(), steps + 2);
}
