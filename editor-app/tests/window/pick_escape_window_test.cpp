// Escape pressed in the program's window through each renderer, with the white balance eyedropper armed over a
// crop frame dragged in: the first press only disarms the eyedropper and the frame stays as dragged; the
// second resets the frame to the whole image. The screenshots are kept.
#include <gtest/gtest.h>

#include "features/crop/crop_tool.h"
#include "host/raw_picks.h"

#include "app_window.h"

namespace {

class PickEscapeWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(PickEscapeWindow, TheFirstEscapeDisarmsTheSecondResetsTheCrop) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h(GetParam(), AppWindow::canvas_options({.title = "pick escape", .width = 400, .height = 300}));
  ASSERT_NO_FATAL_FAILURE(h.open(Document::new_with_layer(
                                     RasterRgba16::filled_rgba16(200, 150, Rgba16{30000, 30000, 30000, 65535}), "grey"),
                                 "grey"));
  App* app = h.app.get();
  AppTestWindow& tw = h.tw();
  h.draw = [&] {
    // The keys of the frame go through the frame logic, as in the program.
    tw.frame = h.gw.take_input();
    app->logic(tw);
    draw_canvas_filling_window(*app, tw);
  };
  h.frames(20);
  feature::RawPicks& picks = app->registry.state<feature::RawPicks>();
  const auto frame_width = [&] {
    const CropState* s = crop_tool::state(feature::Context(*app));
    return s ? s->frame.width : 0.0f;
  };

  h.key(XK_c);
  ASSERT_EQ(app->tools.tool(), ToolId::Crop);
  h.frames(3);
  h.drag(200, 150, 150, 120);
  h.frames(4);
  ASSERT_EQ(frame_width(), 150.0f);
  const OpenDocument& tab = *app->documents.active_tab;
  picks.wb_pick = feature::PickTarget{tab.id(), tab.session.document.layers[0].id};

  h.key(XK_Escape);
  h.frames(3);
  EXPECT_FALSE(picks.wb_pick) << "the first Escape disarms";
  EXPECT_EQ(frame_width(), 150.0f) << "and leaves the frame as dragged";
  h.shot("pick_escape_frame_kept");
  h.key(XK_Escape);
  h.frames(3);
  EXPECT_EQ(frame_width(), 200.0f) << "the second Escape resets the frame";
  h.shot("pick_escape_frame_reset");
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, PickEscapeWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
