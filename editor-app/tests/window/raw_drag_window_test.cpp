// The Exposure slider of a raw photo larger than its reduced copy, dragged with the pointer in the whole program
// drawn in a window of the test run's X server, through each renderer: while the button is still held, each step
// of the drag shows on the canvas as a development of the value reached (coarser than the view: a drag's part),
// brighter step by step; the release brings the view's own sharpness. The test waits for the program's state and
// frames, never for a time. The screenshots are kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "canvas/canvas_view.h"
#include "composite/part_step.h"

#include "app_window.h"
#include "program_window.h"
#include "raw_scene.h"

namespace {

namespace fs = std::filesystem;

class RawDragWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(RawDragWindow, EachStepOfAHeldDragShowsBeforeTheRelease) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::string renderer = GetParam();
  fs::path home;
  // Larger than the reduced copy's side, so that at fit the canvas shows the reduced copy and a change's part.
  const fs::path dng = raw_home_with_dng("raw-drag-" + renderer, "scene.dng", 3600, 2400, home);
  ASSERT_FALSE(dng.empty()) << "the DNG tool failed";
  AppWindow::Options o{.title = "raw drag", .height = 900};
  o.device = false;
  o.shot_joint = '\0';
  // The window system's clock and input: a gesture lasts while the button is held, as in the program.
  AppWindow h(renderer.c_str(), o);
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  h.frames(5);
  app->files.open_path(dng);
  auto tab = [&]() -> const CanvasTab* {
    if (!app->documents.active_tab || !app->view.canvas_state()) return nullptr;
    const auto it = app->view.canvas_state()->tabs.find(app->documents.active_tab->id());
    return it == app->view.canvas_state()->tabs.end() || !it->second->view_valid ? nullptr : it->second.get();
  };
  auto key_now = [&] {
    const Document& d = app->documents.active_tab->session.document;
    const Layer& l = *d.active_layer();
    return develop_key(*l.raw, d.mode, d.space, l.pixels()->width, l.pixels()->height);
  };
  // The canvas drew the part of the layer's current settings (its pixels are in the canvas's texture).
  auto part_drawn = [&]() -> const ShownPart* {
    const CanvasTab* t = tab();
    if (!t || !t->screen_part || t->screen_part->key != key_now()) return nullptr;
    const std::optional<CanvasTexture::Key>& drawn = t->part_slot.key;
    return drawn && drawn->source / 32 == t->screen_part->serial ? &*t->screen_part : nullptr;
  };
  auto reduced_developed = [&] {
    const Document& d = app->documents.active_tab->session.reduced.document;
    for (const Layer& l : d.layers)
      if (l.raw && l.pixels())
        return l.raw->developed_key == develop_key(*l.raw, d.mode, d.space, l.pixels()->width, l.pixels()->height);
    return false;
  };
  ASSERT_TRUE(h.until([&] { return raw_developed(*app) && reduced_developed() && tab(); }, 300))
      << "the photo did not open developed";
  h.frames(10);

  // The Exposure slider: its label, else the panel scrolled a notch at a time until it shows; the knob is the
  // light grey run on the rows below the label.
  std::optional<ImVec2> label = h.text_at("Exposure", true);
  for (int notch = 0; notch < 12 && (!label || label->y > 700); ++notch) {
    h.move(ImVec2(1210, 400));
    h.button(true, 1, 5);
    h.button(false, 3, 5);
    label = h.text_at("Exposure", true);
  }
  ASSERT_TRUE(label) << "the Exposure slider was not found";
  std::optional<x11shot::Shot> before = h.shot("raw-drag-before-" + renderer);
  ASSERT_TRUE(before);
  // The knob's row: the track's dark grey across most of it, the knob's light grey in one run.
  int knob_x = -1, knob_y = -1;
  for (int y = int(label->y) + 8; y < int(label->y) + 40 && knob_x < 0; ++y) {
    int track = 0, run = 0, best = 0, best_end = 0;
    for (int x = int(label->x); x < before->width; ++x) {
      if (before->grey(x, y, 0x3A, 2)) ++track;
      run = before->grey(x, y, 0xD0, 4) ? run + 1 : 0;
      if (run > best) best = run, best_end = x;
    }
    if (track >= 100 && best >= 6) knob_x = best_end - best / 2, knob_y = y + 1;
  }
  ASSERT_GE(knob_x, 0) << "no knob below the Exposure label at " << label->x << ", " << label->y;
  const float view_scale = tab()->view_scale;

  // Pressed on the knob and moved in three steps, each waited for on the canvas with the button still held.
  h.move(ImVec2(float(knob_x), float(knob_y)));
  h.button(true);
  std::vector<double> light{canvas_brightness(*before)};
  for (int step = 1; step <= 3; ++step) {
    h.move(ImVec2(float(knob_x + 12 * step), float(knob_y)), 1);
    const float before_step = app->documents.active_tab->session.document.active_layer()->raw->develop.exposure;
    ASSERT_TRUE(h.until(
        [&] { return app->documents.active_tab->session.document.active_layer()->raw->develop.exposure > before_step; },
        60))
        << "step " << step << " did not move the slider";
    ASSERT_TRUE(h.tw().input().pointer_held);
    ASSERT_TRUE(h.until([&] { return part_drawn() != nullptr; }, 120)) << "step " << step << " never showed";
    EXPECT_TRUE(h.tw().input().pointer_held) << "shown only after the release";
    EXPECT_LT(part_drawn()->part.scale, view_scale) << "a drag's part is coarser than the view";
    h.frames(2);
    std::optional<x11shot::Shot> s = h.shot("raw-drag-step" + std::to_string(step) + "-" + renderer);
    ASSERT_TRUE(s);
    light.push_back(canvas_brightness(*s));
    EXPECT_GT(light.back(), light[light.size() - 2] + 1.0) << "step " << step << " is not brighter on the canvas";
  }
  h.button(false);
  // The release: the view's own sharpness of the last value, from a part at the view's scale or the reduced copy.
  ASSERT_TRUE(h.until(
      [&] {
        const ShownPart* p = part_drawn();
        return (p && p->part.scale >= 0.97f * std::min(view_scale, 1.0f)) || reduced_developed();
      },
      120))
      << "the release's development never showed";
  h.frames(3);
  h.shot("raw-drag-after-" + renderer);
}

INSTANTIATE_TEST_SUITE_P(Renderers, RawDragWindow, ::testing::Values("opengl", "vulkan"));

}  // namespace
