// The raw development panel's views through each renderer, with the whole program drawn in a window of the
// test run's X server: the fringe view over a developed photo, the lens chooser opened by a click, and the
// clipping view while the exposure slider is held with Alt. The screenshots are kept beside the test binary.
#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "host/app.h"
#include "host/feature.h"
#include "kit/i18n.h"
#include "features/develop/panel/develop_edit.h"

#include "app_window.h"
#include "canvas_test_photo.h"
#include "raw_scene.h"
#include "x11_shot.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;

// Where the last frame drew a text (its first occurrence), in window points. Spaces draw no glyph, so the
// texts are compared without them.
std::optional<DrawnText> find_text(std::string text) {
  std::erase(text, ' ');
  const ImDrawData* dd = ImGui::GetDrawData();
  if (!dd) return std::nullopt;
  for (int i = 0; i < dd->CmdListsCount; ++i)
    for (const DrawnText& t : drawn_texts(dd->CmdLists[i]))
      if (t.text == text) return t;
  return std::nullopt;
}

class RawPanelViews : public ::testing::TestWithParam<const char*> {};

TEST_P(RawPanelViews, FringeViewLensChooserAndClipView) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::string renderer = GetParam();
  fs::path home;
  const fs::path dng = raw_home_with_dng("raw-views-" + renderer, "scene.dng", 900, 600, home);
  ASSERT_FALSE(dng.empty()) << "the DNG tool failed";
  constexpr int WIDTH = 1360, HEIGHT = 900;
  AppWindow h(renderer.c_str(), AppWindow::raw_options({.title = "raw panel views", .width = WIDTH, .height = HEIGHT}));
  ASSERT_NO_FATAL_FAILURE(h.open());
  {
    std::unique_ptr<App>& app = h.app;
    QuietWindow& window = h.tw();
    ::Display* d = h.display();
    auto frames = [&](int n) { h.frames(n); };
    auto until = [&](const std::function<bool()>& done, int seconds) { return h.until(done, seconds); };
    auto move = [&](float x, float y) { h.move(ImVec2(x, y), 2); };
    auto shot = [&](const std::string& name) { return h.shot(name + "-" + renderer); };
    auto scroll_panel_down = [&](int notches) {
      move(float(WIDTH) - 150.0f, 300.0f);
      for (int i = 0; i < notches; ++i) {
        XTestFakeButtonEvent(d, 5, True, CurrentTime);
        XTestFakeButtonEvent(d, 5, False, CurrentTime);
        XSync(d, False);
        frames(2);
      }
      frames(4);
    };

    frames(5);
    app->files.open_path(dng);
    ASSERT_TRUE(until([&] { return raw_developed(*app); }, 120)) << "the photo did not open developed";
    frames(10);

    // The fringe view: a purple fringe at work, shown on the photo.
    {
      feature::Context cx(*app, window);
      Develop dev = app->documents.active_tab->session.document.active_layer()->raw->develop;
      dev.defringe.purple.amount = 60;
      dev.defringe.view = true;
      dev.lens_profile = true;  // the lens chooser shows with a profile in use
      rawui::apply_develop_edit(cx, dev, "h.raw");
    }
    ASSERT_TRUE(until([&] { return raw_developed(*app); }, 60));
    scroll_panel_down(30);  // the fringe controls close the panel
    move(20, 880);
    frames(6);
    const std::optional<x11shot::Shot> fringe = shot("raw-fringe-view");
    ASSERT_TRUE(fringe);
    EXPECT_TRUE(find_text(std::string(i18n::tr(app->lang(), "raw.fringes.hue")))) << "the hue sliders are shown";

    // The lens chooser, opened by a click on its button.
    const std::string choose(i18n::tr(app->lang(), "raw.lens.choose"));
    std::optional<DrawnText> button = find_text(choose);
    if (!button) {
      scroll_panel_down(0);
      for (int up = 0; up < 20 && !button; ++up) {
        XTestFakeButtonEvent(d, 4, True, CurrentTime);
        XTestFakeButtonEvent(d, 4, False, CurrentTime);
        XSync(d, False);
        frames(3);
        button = find_text(choose);
      }
    }
    ASSERT_TRUE(button) << "the lens chooser's button was not drawn";
    move((button->x0 + button->x1) / 2, (button->y0 + button->y1) / 2);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    frames(6);
    EXPECT_TRUE(find_text(std::string(i18n::tr(app->lang(), "raw.lens.auto")))) << "the chooser lists its entries";
    shot("raw-lens-chooser");
    // A click outside the list (the empty end of the tab bar) closes it.
    move(700, 103);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    frames(4);
    EXPECT_FALSE(find_text(std::string(i18n::tr(app->lang(), "raw.lens.auto"))));

    // The clipping view: the exposure slider held with Alt shows where the highlights clip.
    {
      feature::Context cx(*app, window);
      Develop dev = app->documents.active_tab->session.document.active_layer()->raw->develop;
      dev.defringe.view = false;
      dev.exposure = 2.0f;
      rawui::apply_develop_edit(cx, dev, "h.raw");
    }
    ASSERT_TRUE(until([&] { return raw_developed(*app); }, 60));
    std::optional<DrawnText> exposure;
    move(float(WIDTH) - 150.0f, 300.0f);
    for (int up = 0; up < 40 && !exposure; ++up) {
      XTestFakeButtonEvent(d, 4, True, CurrentTime);
      XTestFakeButtonEvent(d, 4, False, CurrentTime);
      XSync(d, False);
      frames(3);
      exposure = find_text(std::string(i18n::tr(app->lang(), "raw.exposure")));
    }
    ASSERT_TRUE(exposure) << "the exposure slider was not drawn";
    const std::optional<x11shot::Shot> plain = shot("raw-clip-off");
    ASSERT_TRUE(plain);
    // The knob sits on the track 28 points below the slider's top: press it in place, holding Alt.
    const float knob_y = exposure->y0 - 2.0f + 28.0f;
    float knob_x = float(WIDTH) - 150.0f;
    for (int x = int(exposure->x0); x < WIDTH - 20; ++x) {
      const x11shot::Rgb c = plain->color(x, int(knob_y));
      if (c.r > 200 && c.g > 200 && c.b > 200) {
        knob_x = float(x) + 4.0f;
        break;
      }
    }
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Alt_L), True, CurrentTime);
    move(knob_x, knob_y);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XSync(d, False);
    frames(30);
    const std::optional<x11shot::Shot> clipped = shot("raw-clip-view");
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Alt_L), False, CurrentTime);
    XSync(d, False);
    frames(4);
    ASSERT_TRUE(clipped);
    // Below the photo's clipped sky the clip view paints pure colours where the plain view is light grey-blue.
    const int changed = changed_pixels(*plain, *clipped, 40, 80, WIDTH - 420, HEIGHT - 300);
    EXPECT_GT(changed, 500) << "the clipping view did not show on the photo";
    app.reset();
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, RawPanelViews, ::testing::Values("gl", "vulkan"));

}  // namespace
