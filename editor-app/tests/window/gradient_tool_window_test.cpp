// The gradient tool on a real canvas through each renderer: a drag made with the pointer of the test run's X
// server lays a live gradient over a generated photo, Enter applies it as one undo step, and the document saved
// as a layered file is read back by ImageMagick. The screenshots are kept.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include "kit/i18n.h"
#include "psd/psd_save.h"
#include "features/gradient/gradient_tool.h"
#include "../app_test_support.h"

#include "app_window.h"

namespace {

namespace fs = std::filesystem;

// A grey photo with a darker band, so the gradient's colours stand out.
Document grey_photo(uint64_t w, uint64_t h) {
  RasterRgba16 r = RasterRgba16::filled(w, h, Rgba16{0, 0, 0, 65535});
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const uint16_t v = y > 100 ? 15000 : 32000;
      r.pixel_mut(x, y) = Rgba16{v, v, v, 65535};
    }
  return Document::new_with_layer(std::move(r), "photo");
}

// One pixel of a layer of a layered file as ImageMagick reads it: 8-bit red, green, blue.
std::optional<std::array<int, 3>> magick_pixel(const fs::path& file, int frame, int x, int y) {
  const std::string cmd = "convert '" + file.string() + "[" + std::to_string(frame) + "]' -crop 1x1+" +
                          std::to_string(x) + "+" + std::to_string(y) + " -depth 8 txt:- 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return std::nullopt;
  std::string out;
  char buf[256];
  while (fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  // "0,0: (255,0,0)  #FF0000  red" on the line after the header.
  const size_t at = out.find("0,0: (");
  if (at == std::string::npos) return std::nullopt;
  std::array<int, 3> c{};
  if (std::sscanf(out.c_str() + at, "0,0: (%d,%d,%d", &c[0], &c[1], &c[2]) != 3) return std::nullopt;
  return c;
}

class GradientToolWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(GradientToolWindow, DragAndEnterOnTheCanvas) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h(GetParam(), AppWindow::canvas_options({.title = "gradient tool", .width = 400, .height = 300}));
  // Image (x, y) is at window (100 + x, 75 + y).
  ASSERT_NO_FATAL_FAILURE(h.open(grey_photo(200, 150), "photo", [](App& app) {
    app.settings.gradient = GradientSettings::defaults();
    app.tools.main_colour()[0] = 0.9f, app.tools.main_colour()[1] = 0.1f, app.tools.main_colour()[2] = 0.1f;
    app.tools.secondary_colour()[0] = 0.1f, app.tools.secondary_colour()[1] = 0.2f, app.tools.secondary_colour()[2] = 0.9f;
    app.tools.set_tool(ToolId::Gradient);
  }));
  App* app = h.app.get();
  AppTestWindow& tw = h.tw();
  h.draw = [&] {
    app->logic(tw);
    draw_canvas_filling_window(*app, tw);
    tw.frame.events.clear();
  };
  const auto button = [&](bool down) {
    tw.frame.pointer_held = down;
    h.button(down);
  };
  h.frames(20);
  const Session& s = app->documents.active_tab->session;
  const std::optional<x11shot::Shot> before = h.gw.capture();
  ASSERT_TRUE(before);

  h.move_image(20, 60);
  button(true);
  for (int i = 1; i <= 8; ++i) h.move_image(20.0f + 20.0f * float(i), 60);
  button(false);
  h.frames(30);  // the full-resolution render comes back on its thread
  feature::Context cx(*app, tw);
  ASSERT_TRUE(GradientTool::live(cx));
  EXPECT_TRUE(s.history.undo.empty());
  const std::optional<x11shot::Shot> live = h.shot("gradient_live");
  ASSERT_TRUE(live);
  EXPECT_GT(changed_pixels(*before, *live, 100, 75, 300, 225), 5000);  // the live gradient shows at once

  tw.frame.events = {KeyEvent::press(Key::Enter)};
  tw.frame.any_event = true;
  h.frames(1);
  tw.frame.any_event = false;
  h.frames(6);
  EXPECT_FALSE(GradientTool::live(cx));
  ASSERT_EQ(s.history.undo.size(), 1u);
  EXPECT_EQ(s.history.undo.back().label, i18n::tr(app->lang(), "h.gradient"));
  const RasterRgba16& px = *s.document.layers[0].pixels();
  EXPECT_GT(px.pixel_at(5, 10).r, 55000);   // before the start: the main colour
  EXPECT_GT(px.pixel_at(195, 140).b, 55000);  // past the end: the secondary colour
  h.shot("gradient_applied");

  // The saved file, read by ImageMagick, holds the gradient in its layer.
  const TempDir dir;
  const fs::path file = dir.path() / "gradient.psd";
  ASSERT_TRUE(psd::save_document_psd(s.document, file, true, std::nullopt).ok());
  const std::optional<std::array<int, 3>> left = magick_pixel(file, 1, 5, 10);
  const std::optional<std::array<int, 3>> right = magick_pixel(file, 1, 195, 140);
  ASSERT_TRUE(left && right);
  EXPECT_GT((*left)[0], 215);
  EXPECT_LT((*left)[2], 40);
  EXPECT_GT((*right)[2], 215);
  EXPECT_LT((*right)[0], 40);
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, GradientToolWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
