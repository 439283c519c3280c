// The filter dialog in the program's window through each renderer: Gaussian blur opened on a photo, its radius
// dragged with the pointer of the test run's X server, Enter pressed, and the document saved: the file holds the
// layer the headless computation gives for the settings the drag left. Apply Image and Remove Color Fringes are
// shown too. The screenshots are kept.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>

#include "features/filter/filter_session.h"
#include "psd/psd_reader.h"
#include "psd/psd_save.h"

#include "../app_test_support.h"
#include "app_window.h"
#include "canvas_test_photo.h"
#include "host/services/commands/commands_service.h"

namespace {

namespace fs = std::filesystem;
using namespace filterui;

class FilterDialogWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(FilterDialogWindow, GaussianDraggedAppliedWithEnterAndSaved) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h(GetParam(), {.title = "filter dialog test"});
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  app->documents.add_document(Session(generated_photo(640, 420), "photo"));
  app->documents.add_document(Session(generated_photo(640, 420), "second"));
  Session& s = app->documents.active_tab->session;
  const RasterRgba16 before = *s.document.layers.front().pixels();
  auto dialog = [&] { return app->documents.active_tab->find<FilterSession>(); };
  // Frames until the full-size preview and the 100 % view show the current settings.
  auto settle = [&] {
    // Up to a minute: two loaded processors take long over a full-size preview.
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         dialog() && std::chrono::steady_clock::now() < end;) {
      h.frames(1);
      const FilterSession& f = *dialog();
      const bool full = f.full.shown && *f.full.shown == f.op && !f.full.running();
      const bool loupe = f.loupe_shown && f.loupe_shown->op == std::optional<FilterOp>(f.op) && f.loupe_uploaded;
      if (full && loupe && !f.loupe_request.in_flight()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    h.frames(3);
  };
  h.frames(10);

  // Apply Image and Remove Color Fringes, shown and cancelled.
  app->commands.execute(h.tw(), Command::ApplyImage);
  ASSERT_TRUE(dialog());
  std::get<ApplyImageSettings>(dialog()->op.v).blend = 27;
  settle();
  h.shot("filter_apply_image");
  h.key(XK_Escape);
  EXPECT_FALSE(dialog());
  app->commands.execute(h.tw(), Command::FilterDefringe);
  ASSERT_TRUE(dialog());
  settle();
  h.shot("filter_defringe");
  h.key(XK_Escape);
  EXPECT_FALSE(dialog());
  EXPECT_EQ(s.document.layers.front().pixels()->to_vec(), before.to_vec());

  // Gaussian: the radius dragged to the right along its track.
  app->commands.execute(h.tw(), Command::FilterGaussian);
  ASSERT_TRUE(dialog());
  settle();
  const std::optional<ImVec2> label = h.text_at("Radius", /*left=*/true);
  ASSERT_TRUE(label);
  // The track runs 20 points under the label's middle; radius 4 sits at ln(40) / ln(2500) of its 460 points.
  const float track_y = label->y + 20.0f;
  const float knob_x = label->x + 460.0f * std::log(40.0f) / std::log(2500.0f);
  h.move(ImVec2(knob_x, track_y), 2);
  h.button(true, 2);
  for (int i = 1; i <= 6; ++i) h.move(ImVec2(knob_x + 15.0f * i, track_y), 2);
  h.button(false, 2);
  const float radius = dialog()->op.filter()->p[0];
  EXPECT_GT(radius, 4.0f);
  settle();
  h.shot("filter_gaussian");
  h.key(XK_Return);
  h.frames(4);
  EXPECT_FALSE(dialog());
  ASSERT_FALSE(s.history.undo.empty());
  EXPECT_EQ(s.history.undo.back().label, "Gaussian Blur");
  h.shot("filter_gaussian_applied");

  // Saved and read back: the headless computation of the same settings.
  const fs::path file = h.home() / "filtered.psd";
  ASSERT_TRUE(psd::save_document_psd(s.document, file, true, std::nullopt));
  auto read = psd::read_psd(file, "layer");
  ASSERT_TRUE(read);
  FilterParams p = filter_defaults(0);
  p.p[0] = radius;
  const auto want = compute_filter_preview(FilterOp{p}, LayerRaster{LayerRaster::Pixels{before, std::nullopt}},
                                           nullptr, nullptr, 1.0f, ALL_CHANNELS);
  ASSERT_TRUE(want);
  ASSERT_EQ(read->document.layers.size(), 1u);
  EXPECT_EQ(read->document.layers.front().pixels()->to_vec(),
            std::get<LayerRaster::Pixels>(want->v).pixels.to_vec());
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, FilterDialogWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
