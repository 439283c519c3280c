// The fringe eyedropper on a photo with a dark-to-bright edge bordered by a purple fringe on its dark side and a
// green one on its bright side: a click on each band sets the nearer fringe colour to the band's hue with one
// undo step; a click on plain grey tells so, changes nothing and leaves the eyedropper armed.
#include <gtest/gtest.h>

#include <cmath>

#include "app_test_support.h"
#include "develop/develop_defaults.h"
#include "host/raw_picks.h"
#include "kit/i18n.h"
#include "features/develop/panel/fringes.h"

namespace {

constexpr uint64_t W = 96, H = 48;

// sRGB display bytes of the scene (the document is sRGB, so the view shows them as they are).
Rgba16 scene(uint64_t x) {
  auto px = [](float r, float g, float b) {
    auto q = [](float v) { return static_cast<uint16_t>(std::lround(v * 65535.0f)); };
    return Rgba16{q(r), q(g), q(b), 65535};
  };
  if (x >= 42 && x < 48) return px(0.42f, 0.18f, 0.55f);  // purple on the dark side
  if (x >= 48 && x < 54) return px(0.55f, 0.80f, 0.50f);  // green on the bright side
  return x < 48 ? px(0.15f, 0.15f, 0.15f) : px(0.85f, 0.85f, 0.85f);
}

struct FringeScene : TestHost {
  FringeScene() {
    RasterRgba16 px = RasterRgba16::filled_rgba16(W, H, Rgba16{0, 0, 0, 65535});
    for (uint64_t y = 0; y < H; ++y)
      for (uint64_t x = 0; x < W; ++x) px.pixel_mut(x, y) = scene(x);
    Document d = Document::new_with_layer(std::move(px), "RAW");
    RawLayer raw;
    raw.source = std::make_shared<RawSource>();
    raw.width = W;
    raw.height = H;
    raw.develop = develop_default();
    d.layers[0].raw = std::move(raw);
    app->documents.add_document_tab(std::move(d), "edge", std::nullopt);
  }
  Defringe& defringe() { return app->documents.active_tab->session.document.layers[0].raw->develop.defringe; }
  bool armed() { return feature::Context(*app, w).state<feature::RawPicks>().fringe_pick.has_value(); }
  void click(float x, float y) {
    feature::Context cx(*app, w);
    if (!armed()) rawui::fringe_pick_toggle(cx);
    ASSERT_TRUE(armed());
    rawui::fringe_pick_on_canvas(cx, x, y);
  }
  size_t steps() const { return app->documents.active_tab->session.history.undo.size(); }
};

}  // namespace

TEST(RawFringePick, EachBandOfAPurpleAndGreenEdgeSetsItsOwnFringe) {
  FringeScene f;
  const Defringe start = f.defringe();

  // On the purple band, its 9 x 9 window reaching neither the green band nor beyond the dark side's grey.
  f.click(40.0f, 20.0f);
  EXPECT_FALSE(f.armed()) << "a pick that took disarms the eyedropper";
  ASSERT_EQ(f.steps(), 1u);
  const Defringe after_purple = f.defringe();
  EXPECT_GT(after_purple.purple.hue, 285.0f);
  EXPECT_LT(after_purple.purple.hue, 335.0f);
  EXPECT_EQ(after_purple.purple.amount, 60.0f) << "a fringe at 0 comes on at 60";
  EXPECT_EQ(after_purple.green.hue, start.green.hue);
  EXPECT_EQ(after_purple.green.amount, start.green.amount);

  // On the green band.
  f.click(55.0f, 30.0f);
  ASSERT_EQ(f.steps(), 2u);
  const Defringe after_green = f.defringe();
  EXPECT_GT(after_green.green.hue, 115.0f);
  EXPECT_LT(after_green.green.hue, 165.0f);
  EXPECT_EQ(after_green.green.amount, 60.0f);
  EXPECT_EQ(after_green.purple.hue, after_purple.purple.hue) << "the purple pick is kept";

  // Plain grey far from the edge: a message, nothing changed, armed again for the next click.
  f.click(10.0f, 10.0f);
  EXPECT_EQ(f.steps(), 2u);
  EXPECT_TRUE(f.armed());
  const std::string grey(i18n::tr(f.app->lang(), "raw.fringes.pick.gray"));
  bool told = false;
  for (const Toast& t : f.app->main_window.toasts) told = told || t.text == grey;
  EXPECT_TRUE(told);
  EXPECT_EQ(f.defringe().green.hue, after_green.green.hue);

  // Undo takes the green pick back exactly, then the purple one.
  f.app->documents.active_tab->session.undo();
  EXPECT_EQ(f.defringe().green.hue, start.green.hue);
  EXPECT_EQ(f.defringe().purple.hue, after_purple.purple.hue);
  f.app->documents.active_tab->session.undo();
  EXPECT_EQ(f.defringe().purple.hue, start.purple.hue);
  EXPECT_EQ(f.defringe().purple.amount, start.purple.amount);
}
