// The background operation's window through each interface renderer: framed like the theme's windows with an
// inner margin of 12 and rounded corners of radius 20, over a dimmed window. The screenshots are kept.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../op_test_host.h"
#include "../test_support.h"
#include "host/background_op.h"
#include "glfw_test_window.h"
#include "raster/job.h"
#include "kit/theme.h"

namespace {

namespace fs = std::filesystem;

class OperationWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(OperationWindow, FramedWithItsMarginAndRadius) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const bool vulkan = std::string(GetParam()) == "vulkan";
  GlfwTestWindow gw({vulkan, 640, 400, "operation window"});
  ASSERT_TRUE(gw.ok()) << gw.error();
  UiRenderer& r = gw.renderer();
  theme::install({});
  ASSERT_TRUE(r.upload_fonts());
  gw.show();
  BackgroundOp op;
  auto [tx, rx] = OpChannel::make();
  op.receiver.emplace(std::move(rx));
  op.state = 1;
  op.job = Job::create();
  op.label = "Converting";
  op.started_at = 0.0;
  FakeOpHost host;
  // The backdrop alone is black at alpha 60 over a clear colour of 100: 76.
  const float clear[4] = {100 / 255.0f, 100 / 255.0f, 100 / 255.0f, 1.0f};
  std::optional<x11shot::Shot> shot;
  for (int i = 0; i < 60; ++i) {
    ASSERT_TRUE(gw.frame([&] { operation_overlay(op, host, 1.0, false); }, clear));
    glfwPollEvents();
    shot = gw.capture();
    if (shot && i > 3 && shot->width == 640 && std::abs(shot->at(5, 5)[0] - 76) <= 2) break;
  }
  ASSERT_TRUE(shot && shot->width == 640);
  x11shot::save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) / (std::string("operation-window-") + GetParam() + ".png"));
  // The panel's left edge, on the row through the spinner; the spinner's accent starts one margin inside it.
  int accent_left = -1, accent_row = -1;
  for (int y = 0; y < shot->height && accent_left < 0; ++y)
    for (int x = 0; x < shot->width; ++x) {
      const uint8_t* p = shot->at(x, y);
      if (p[0] > 200 && std::abs(p[1] - 166) < 30 && p[2] < 110) {
        accent_left = x;
        accent_row = y;
        break;
      }
    }
  ASSERT_GE(accent_left, 0) << "no spinner";
  int panel_left = -1;
  for (int x = accent_left; x >= 0; --x)
    if (std::abs(shot->at(x, accent_row + 4)[0] - 76) <= 2) {
      panel_left = x + 1;
      break;
    }
  ASSERT_GE(panel_left, 0);
  // 12 of margin, then the spinner's circle begins a point or two inside its 16-point box.
  EXPECT_GE(accent_left - panel_left, 12);
  EXPECT_LE(accent_left - panel_left, 17) << "the margin is wider than 12";
  // The corner is rounded with a radius of 20: a few points in from the corner along the diagonal is still the
  // backdrop, where a radius of 12 would already be inside the panel.
  int top = -1;
  for (int y = accent_row; y >= 0; --y)
    if (std::abs(shot->at(panel_left + 30, y)[0] - 76) <= 2) {
      top = y + 1;
      break;
    }
  ASSERT_GE(top, 0);
  const uint8_t* diagonal = shot->at(panel_left + 4, top + 4);
  EXPECT_NEAR(diagonal[0], 76, 3) << "corner at (" << panel_left << ", " << top << ") is not rounded enough";
  op.job->cancel();
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, OperationWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
