// Transform Perspective on a real canvas through each renderer: a photo of a building whose edges converge
// upward, two guides drawn along them with the pointer of the test run's X server, the corrected picture with
// its grid and guides, then Apply. The screenshots are kept.
#include <gtest/gtest.h>

#include <cmath>

#include "features/perspective/perspective_session.h"
#include "perspective/homography.h"
#include "kit/i18n.h"
#include "../app_test_support.h"

#include "app_window.h"
#include "host/services/commands/commands_service.h"

namespace {

constexpr uint64_t W = 300, H = 200;

// The top and bottom x of the facade's two edges: each leans 20 px inward over the height.
constexpr float LEFT_TOP = 80, LEFT_BOTTOM = 60, RIGHT_TOP = 220, RIGHT_BOTTOM = 240;

// A pale sky, a light facade between two dark edges 4 px wide that converge upward.
Document building() {
  RasterRgba16 r = RasterRgba16::filled(W, H, Rgba16{0, 0, 0, 65535});
  for (uint64_t y = 0; y < H; ++y) {
    const float t = (static_cast<float>(y) + 0.5f) / static_cast<float>(H);
    const float left = LEFT_TOP + (LEFT_BOTTOM - LEFT_TOP) * t, right = RIGHT_TOP + (RIGHT_BOTTOM - RIGHT_TOP) * t;
    for (uint64_t x = 0; x < W; ++x) {
      const float fx = static_cast<float>(x) + 0.5f;
      Rgba16 c{40000, 50000, 62000, 65535};
      if (fx > left && fx < right) c = Rgba16{52000, 48000, 42000, 65535};
      if (std::abs(fx - left) < 2.0f || std::abs(fx - right) < 2.0f) c = Rgba16{6000, 6000, 8000, 65535};
      r.pixel_mut(x, y) = c;
    }
  }
  return Document::new_with_layer(std::move(r), "building");
}

class PerspectiveWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(PerspectiveWindow, GuidesDrawnOnTheCanvasThenApply) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h(GetParam(), AppWindow::canvas_options({.title = "perspective", .width = 1000, .height = 720}));
  // The image is centred: image (x, y) is at window (350 + x, 260 + y).
  ASSERT_NO_FATAL_FAILURE(
      h.open(building(), "building", [](App& app) { app.settings.lang = Lang::En; }));
  App* app = h.app.get();
  h.draw = [&] {
    draw_canvas_filling_window(*app, h.tw());
    feature::Context cx(*app, h.tw());
    app->dialogs.draw(cx, feature::dialog_order::sessions, feature::dialog_order::sessions + 1);
  };
  const auto save = [&](const char* name) { return h.shot(std::string("perspective_") + name); };
  h.frames(10);
  app->commands.execute(h.tw(), Command::Perspective);
  h.frames(10);
  OpenDocument& tab = *app->documents.active_tab;
  PerspectiveSession* ps = tab.find<PerspectiveSession>();
  ASSERT_TRUE(ps);
  const std::optional<x11shot::Shot> opened = save("opened");

  // Two guides along the converging edges, from near the top to near the bottom.
  // The canvas shows the corrected picture: each guide is drawn where the edge shows at that moment.
  auto guide = [&](float x0, float y0, float x1, float y1) {
    const Homography m = perspective_homography_px(ps->state().settings.params, W, H);
    const auto a = perspective::map_point(m, x0, y0), b = perspective::map_point(m, x1, y1);
    ASSERT_TRUE(a && b);
    h.drag(float(a->first), float(a->second), float(b->first), float(b->second));
  };
  guide(LEFT_TOP - 1.5f, 8, LEFT_BOTTOM + 1.5f, 192);
  guide(RIGHT_TOP + 1.5f, 8, RIGHT_BOTTOM - 1.5f, 192);
  h.frames(6);
  ASSERT_EQ(ps->state().settings.guides.size(), 2u);
  EXPECT_EQ(ps->state().settings.mode, PerspectiveMode::Guided);
  // Converging verticals are opened by a tilt; the edges are symmetric, so the roll stays small.
  const auto& a = ps->state().settings.params.upright;
  EXPECT_GT(std::abs(a[0]), 0.05);
  EXPECT_LT(std::abs(a[2]), 0.02);
  const std::optional<x11shot::Shot> guided = save("guides");
  ASSERT_TRUE(opened && guided);
  // The corrected picture differs from the photo over the facade's edges.
  EXPECT_GT(changed_pixels(*opened, *guided, 350, 260, 650, 460), 300);

  // Apply: one step, the edges upright in the document (the dark edge keeps one column near the top and the
  // bottom of the photo).
  app->commands.execute(h.tw(), Command::PerspApply);
  h.frames(10);
  EXPECT_FALSE(tab.has(TabMode::Perspective));
  const Session& s = app->documents.active_tab->session;
  ASSERT_EQ(s.history.undo.size(), 1u);
  EXPECT_EQ(s.history.undo.back().label, i18n::tr(app->lang(), "h.perspective"));
  auto darkest_x = [&](uint64_t y) {
    uint64_t best = 0;
    uint32_t v = 1u << 20;
    for (uint64_t x = 0; x < W / 2; ++x) {
      const Rgba16 p = s.document.layers[0].pixels()->pixel_at(x, y);
      if (p.a > 60000 && uint32_t(p.r) + p.g < v) v = uint32_t(p.r) + p.g, best = x;
    }
    return static_cast<int>(best);
  };
  EXPECT_LE(std::abs(darkest_x(30) - darkest_x(170)), 3);
  save("applied");
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, PerspectiveWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
