// Escape pressed in the program's window through each renderer, with the white balance eyedropper or the film
// conversion's gray pick armed over a crop frame dragged in: the first press only disarms the eyedropper and the
// frame stays as dragged; the second resets the frame to the whole image. The screenshots are kept.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <tuple>

#include "features/crop/crop_tool.h"
#include "features/scan/scan_state.h"
#include "host/raw_picks.h"

#include "app_window.h"

namespace {

struct Eyedropper {
  const char* name;
  std::function<void(App&, const feature::PickTarget&)> arm;
  std::function<bool(App&)> armed;
};

void PrintTo(const Eyedropper& e, std::ostream* os) { *os << e.name; }

const Eyedropper WHITE_BALANCE{
    "white_balance", [](App& a, const feature::PickTarget& t) { a.registry.state<feature::RawPicks>().wb_pick = t; },
    [](App& a) { return a.registry.state<feature::RawPicks>().wb_pick.has_value(); }};
// Escape never reads the frame the pick holds.
const Eyedropper SCAN_GRAY{"scan_gray",
                           [](App& a, const feature::PickTarget& t) {
                             a.registry.state<feature::ScanPickState>().pick =
                                 feature::ScanPick{{}, t.document, t.layer, feature::ScanPickKind::Gray};
                           },
                           [](App& a) { return a.registry.state<feature::ScanPickState>().pick.has_value(); }};

class PickEscapeWindow : public ::testing::TestWithParam<std::tuple<const char*, Eyedropper>> {};

TEST_P(PickEscapeWindow, TheFirstEscapeDisarmsTheSecondResetsTheCrop) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const auto& [renderer, eyedropper] = GetParam();
  AppWindow h(renderer, AppWindow::canvas_options({.title = "pick escape", .width = 400, .height = 300}));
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
  eyedropper.arm(*app, feature::PickTarget{tab.id(), tab.session.document.layers[0].id});
  ASSERT_TRUE(eyedropper.armed(*app));

  h.key(XK_Escape);
  h.frames(3);
  EXPECT_FALSE(eyedropper.armed(*app)) << "the first Escape disarms";
  EXPECT_EQ(frame_width(), 150.0f) << "and leaves the frame as dragged";
  const std::string shot = std::string("pick_escape_") + eyedropper.name;
  h.shot(shot + "_frame_kept");
  h.key(XK_Escape);
  h.frames(3);
  EXPECT_EQ(frame_width(), 200.0f) << "the second Escape resets the frame";
  h.shot(shot + "_frame_reset");
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, PickEscapeWindow,
                         ::testing::Combine(::testing::Values("vulkan", "opengl"),
                                            ::testing::Values(WHITE_BALANCE, SCAN_GRAY)),
                         [](const auto& i) {
                           return std::string(std::get<0>(i.param)) + "_" + std::get<1>(i.param).name;
                         });

}  // namespace
