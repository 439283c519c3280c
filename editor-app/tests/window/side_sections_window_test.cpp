// The side column's own sections through each interface renderer in a window of the test run's X server,
// beside the canvas: the histogram with its corners lit by a photo holding pure black and white, an
// adjustment layer's box with its curves, and the channels of a CMYK document with their thumbnails. The
// screenshots are kept beside the test binary.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "canvas/canvas.h"
#include "canvas/canvas_view.h"
#include "document/image_edit.h"
#include "host/app.h"
#include "host/app_store.h"
#include "features/levels/adjustments_panel.h"
#include "panels/channels_panel.h"
#include "panels/histogram_section.h"
#include "shell/ui_renderer.h"
#include "shell/window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "../app_test_support.h"
#include "../test_support.h"
#include "app_window.h"
#include "x11_shot.h"

using x11shot::Shot;

namespace {

namespace fs = std::filesystem;

constexpr int W = 900, H = 760;
constexpr float SIDE_X = 560;

// A ramp from black to white over the left half, pure red, green and blue bands on the right.
Document photo(uint64_t w, uint64_t h) {
  RasterRgba16 r = RasterRgba16::filled_rgba16(w, h, Rgba16{0, 0, 0, 65535});
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      Rgba16& p = r.pixel_mut(x, y);
      if (x < w / 2) {
        const uint16_t v = static_cast<uint16_t>(std::min<uint64_t>(65535, x * 65535 / (w / 2 - 1)));
        p = Rgba16{v, v, v, 65535};
      } else {
        const uint64_t band = y * 3 / h;
        p = Rgba16{uint16_t(band == 0 ? 65535 : 9000), uint16_t(band == 1 ? 65535 : 12000),
                   uint16_t(band == 2 ? 65535 : 15000), 65535};
      }
    }
  return Document::new_with_layer(std::move(r), "photo");
}

// The canvas at the left, the side sections at the right in the column's order.
void frame(App& app, WindowContext& w, bool channels, bool to_end = false) {
  app.view.view_step(w);
  feature::Context cx(app, w);
  sample_view_histogram(cx);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings;
  ImGui::SetNextWindowPos({SIDE_X, 0});
  ImGui::SetNextWindowSize({float(W) - SIDE_X, float(H)});
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(14, 10));
  ImGui::Begin("side", nullptr, flags);
  histogram_section(cx);
  ImGui::Dummy({0, 6});
  if (channels) {
    ImGui::BeginChild("channels", ImVec2(0, float(H) - 92 - 80), false);
    channels_list(cx);
    ImGui::EndChild();
    channel_actions_row(cx);
  } else {
    ImGui::BeginChild("scroll", ImVec2(0, 0), false);
    adjustment_column(cx);
    if (to_end) ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
  }
  ImGui::End();
  ImGui::PopStyleVar();
  // The canvas last, as the main window draws it after the side panels.
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize({SIDE_X, float(H)});
  ImGui::Begin("canvas", nullptr, flags | ImGuiWindowFlags_NoBackground);
  draw_canvas_panel(cx, ImRect(0, 0, SIDE_X, float(H)));
  ImGui::End();
}

bool near(const uint8_t* p, int r, int g, int b, int tol = 6) {
  return std::abs(p[0] - r) <= tol && std::abs(p[1] - g) <= tol && std::abs(p[2] - b) <= tol;
}

class SideSections : public ::testing::TestWithParam<const char*> {};

TEST_P(SideSections, HistogramCurvesAndCmykChannelsReachTheScreen) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  // Frames of the side sections alone, with no pointer: they are drawn for their pixels.
  AppWindow h(GetParam(), {.title = "side sections", .width = W, .height = H, .system_clock = false,
                           .clock_start = 0.0, .clear = {0.15f, 0.15f, 0.15f}, .input = false});
  bool channels = false, to_end = false;
  h.draw = [&] { frame(*h.app, h.tw(), channels, to_end); };
  ASSERT_NO_FATAL_FAILURE(h.open([](App& a) { a.view.set_pixels_per_point(1.0f); }));
  App* app = h.app.get();
  auto shoot = [&](bool in_channels, const std::string& name, bool scrolled_to_end = false) {
    channels = in_channels;
    to_end = scrolled_to_end;
    h.frames(8);
    Shot shot = h.gw.capture().value_or(Shot{});
    EXPECT_TRUE(x11shot::save_png(shot, fs::path(KESTRAVA_ARTEFACT_DIR) / ("side-" + name + "-" + GetParam() + ".png")));
    return shot;
  };

  // An RGB photo with an adjustment layer: an S curve on the composite and a lifted red curve.
  app->documents.add_document(Session(photo(320, 240), "photo"));
  Document& d = app->documents.active_tab->session.document;
  d.add_adjustment_layer("Curves");
  Adjustments& a = *d.active_layer()->adjustments();
  a.curves.curves[0] = Curve::set_points({{0, 0}, {0.25f, 0.18f}, {0.75f, 0.85f}, {1, 1}});
  a.curves.curves[1] = Curve::set_points({{0, 0.1f}, {1, 1}});
  app->documents.active_tab->session.sync_reduced();
  Shot s = shoot(false, "histogram-curves");
  ASSERT_EQ(s.width, W);
  shoot(false, "curves", true);
  // The histogram's corners: the ramp reaches pure white in every channel, and pure black in green and blue
  // only, since the red curve lifts red's black.
  const int left = int(SIDE_X) + 14, right = W - 14, top = 10;
  EXPECT_TRUE(near(s.at(left + 7, top + 7), 60, 235, 235)) << int(s.at(left + 7, top + 7)[0]);
  EXPECT_TRUE(near(s.at(right - 7, top + 7), 235, 235, 235)) << int(s.at(right - 7, top + 7)[0]);

  // A CMYK copy of the photo with an alpha channel: five colour rows and the alpha row, thumbnails drawn.
  Document cmyk = photo(320, 240);
  edits::convert_document_mode(cmyk, Mode::Cmyk);
  cmyk.channels.push_back(Channel{"Alpha 1", RasterU16::new_constant_plane(320, 240, 40000)});
  app->documents.add_document(Session(std::move(cmyk), "cmyk"));
  app->documents.active_tab->channel_view = {ChannelView::Kind::Colour, 1};
  s = shoot(true, "cmyk-channels");
  ASSERT_EQ(s.width, W);
  // The chosen row (Magenta, the third) is filled (60, 60, 60) and framed in the accent round its box.
  const int row_top = top + 92 + 6 + 2 * 44;
  EXPECT_TRUE(near(s.at(W - 40, row_top + 22), 60, 60, 60, 3)) << int(s.at(W - 40, row_top + 22)[0]);
  // The composite's thumbnail is not the empty box: some of its pixels differ from (36, 36, 36).
  bool drawn = false;
  for (int y = top + 92 + 6 + 8; y < top + 92 + 6 + 38 && !drawn; ++y)
    for (int x = left + 12; x < left + 44 && !drawn; ++x) drawn = !near(s.at(x, y), 36, 36, 36, 2);
  EXPECT_TRUE(drawn);
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, SideSections, ::testing::Values("vulkan", "opengl"));

}  // namespace
