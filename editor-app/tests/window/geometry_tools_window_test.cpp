// The free transform and the crop tool on a real canvas through each renderer, driven by the X server's pointer
// and keys: a marquee, Ctrl+T, a corner dragged, Enter; then a crop frame dragged in and Enter. The document is
// then saved as a layered file and read back by ImageMagick. The screenshots are kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kit/i18n.h"
#include "psd/psd_save.h"
#include "selection/shape.h"
#include "features/transform/transform_session.h"

#include "app_window.h"

namespace {

namespace fs = std::filesystem;

// A grey field with a red square at (20, 20)-(120, 100) and a blue bar along the bottom.
Document squares(uint64_t w, uint64_t h) {
  RasterRgba16 r = from_fn<Rgba16>(w, h, Rgba16{}, [](uint64_t x, uint64_t y) {
    if (x >= 20 && x < 120 && y >= 20 && y < 100) return Rgba16{60000, 8000, 8000, 65535};
    if (y >= 130) return Rgba16{6000, 9000, 60000, 65535};
    return Rgba16{30000, 30000, 30000, 65535};
  });
  return Document::new_with_layer(std::move(r), "squares");
}

std::string run_text(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
  }
  return out;
}

class GeometryToolsWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(GeometryToolsWindow, TransformASelectionThenCrop) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h(GetParam(), AppWindow::canvas_options({.title = "geometry tools", .width = 400, .height = 300}));
  // Image (x, y) is at window (100 + x, 75 + y).
  ASSERT_NO_FATAL_FAILURE(h.open(squares(200, 150), "squares"));
  App* app = h.app.get();
  AppTestWindow& tw = h.tw();
  h.draw = [&] {
    // The keys of the frame go through the frame logic's shortcut step, as in the program.
    tw.frame = h.gw.take_input();
    app->logic(tw);
    draw_canvas_filling_window(*app, tw);
  };
  const auto drag = [&](int x0, int y0, int x1, int y1) {
    h.drag(x0, y0, x1, y1);
    h.frames(4);
  };
  h.frames(20);
  const Session& s = app->documents.active_tab->session;
  const std::optional<x11shot::Shot> before = h.gw.capture();
  ASSERT_TRUE(before);
  const auto labels = [&] {
    std::vector<std::string> out;
    for (const auto& e : s.history.undo) out.push_back(e.label);
    return out;
  };

  // The red square selected, Ctrl+T, its bottom right corner from (120, 100) to (170, 140), Enter.
  app->tools.set_tool(ToolId::Marquee);
  drag(20, 20, 120, 100);
  ASSERT_TRUE(s.selection);
  h.chord(XK_Control_L, XK_t);
  ASSERT_TRUE(app->documents.active_tab->find<TransformSession>()) << "Ctrl+T starts the transform";
  drag(120, 100, 170, 140);
  const TransformSession* ts = app->documents.active_tab->find<TransformSession>();
  ASSERT_TRUE(ts);
  EXPECT_NEAR(ts->params.scale_x, 1.5f, 0.02f);
  EXPECT_NEAR(ts->params.scale_y, 1.5f, 0.02f);
  // The box, its handles and the scaled red square show right of and below the old square, once the frames
  // that draw them reach the screen (on two loaded processors that can take longer than a few frames).
  const auto box_shown = [&] {
    const std::optional<x11shot::Shot> now = h.gw.capture();
    return now && changed_pixels(*before, *now, 100 + 125, 75 + 60, 100 + 165, 75 + 135) > 500;
  };
  EXPECT_TRUE(h.frames_until(box_shown)) << "the transform box never showed";
  ASSERT_TRUE(h.shot("transform_box"));
  h.key(XK_Return);
  EXPECT_FALSE(app->documents.active_tab->find<TransformSession>());
  EXPECT_EQ(labels(), (std::vector<std::string>{std::string(i18n::tr(app->lang(), "h.select")),
                                                std::string(i18n::tr(app->lang(), "h.transform"))}));
  const RasterRgba16& px = *s.document.layers[0].pixels();
  EXPECT_GT(px.pixel_at(160, 130).r, 55000) << "the square now reaches (170, 140)";
  EXPECT_EQ(px.pixel_at(60, 60).r, 60000) << "inside the old square";
  ASSERT_TRUE(s.selection);
  const ShapeBounds b = Shape::bounds(*s.selection);
  EXPECT_NEAR(b.max_x, 170.0f, 1.5f) << "the selection follows";
  h.shot("transform_applied");

  // Crop: the tool's key, the frame's bottom right corner from (200, 150) to (150, 120), Enter.
  h.key(XK_c);
  EXPECT_EQ(app->tools.tool(), ToolId::Crop);
  h.frames(3);
  drag(200, 150, 150, 120);
  h.shot("crop_frame");
  h.key(XK_Return);
  h.frames(6);
  EXPECT_EQ(s.document.width, 150u);
  EXPECT_EQ(s.document.height, 120u);
  EXPECT_EQ(labels().back(), i18n::tr(app->lang(), "h.crop"));
  h.shot("crop_applied");

  // Saved as a layered file, read back by ImageMagick: the cropped size and the moved square's colour.
  const TempDir dir;
  const fs::path file = dir.path() / "geometry.psd";
  ASSERT_TRUE(psd::save_document_psd(s.document, file, false, std::nullopt));
  EXPECT_EQ(run_text("identify -format '%w %h\\n' '" + file.string() + "[0]' 2>/dev/null"), "150 120\n");
  const std::string pixel =
      run_text("convert '" + file.string() + "[0]' -format '%[fx:int(255*p{140,110}.r)] %[fx:int(255*p{140,110}.b)]' info: 2>/dev/null");
  EXPECT_EQ(pixel, "233 31") << "red where the square was stretched to";
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, GeometryToolsWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
