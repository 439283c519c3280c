// The haze view and the development copy dialog drawn by each interface renderer in a window of the test run's
// X server over a real App: the veil's premultiplied blue lies over the hazy part of the photo as the blend
// works it out, the clear part untouched; the copy dialog shows its groups and Copy keeps the settings. The
// screenshots are kept beside the binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "develop/analysis_slot.h"
#include "develop_gpu/develop_fixtures.h"
#include "features/develop/panel/raw_layer_commands.h"
#include "features/develop/copy/develop_copy_dialog.h"
#include "features/develop/presets/preset_save_dialog.h"
#include "kit/widgets.h"
#include "document/develop_jobs.h"
#include "features/develop/shared/develop_copies.h"
#include "host/services/commands/commands_service.h"
#include "features/develop/shared/raw_view_state.h"
#include "support/raw_job_fakes.h"
#include "../app_test_support.h"

#include "app_window.h"
#include "canvas_test_photo.h"

namespace {

class RawCommandsWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(RawCommandsWindow, HazeVeilAndCopyDialog) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h(GetParam(), {.title = "raw commands test", .device = false});
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  std::vector<std::function<void()>> held;
  app->background.spawner = [&](const std::string&, std::function<void()> body) {
    held.push_back(std::move(body));
    return true;
  };
  // The job "haze" finds haze over the upper half of the developed frame.
  auto steps = std::make_shared<AnalysisSteps>(*app->development.jobs->analysis_steps);
  steps->haze = [](const HazeJobInput& in) {
    auto v = std::make_shared<HazeView>();
    v->width = v->height = 16;
    v->key = in.key;
    v->plane.assign(256, 0.0f);
    for (size_t i = 0; i < 128; ++i) v->plane[i] = 1.0f;
    return std::shared_ptr<const HazeView>(v);
  };
  app->development.jobs->analysis_steps = steps;
  Document doc = generated_photo(600, 400);
  doc.layers[0].raw = RawLayer{};
  doc.layers[0].raw->source = held_source();
  doc.layers[0].raw->width = 600;
  doc.layers[0].raw->height = 400;
  doc.layers[0].raw->develop.exposure = 0.4f;
  app->documents.add_document(Session(std::move(doc), "hazy"));
  RawLayer& raw = *app->documents.active_tab->session.document.layers[0].raw;
  devtest::Photo grey = devtest::photo(8, 8, [](uint64_t, uint64_t) { return Rgb{0.2f, 0.2f, 0.2f}; });
  app->development.jobs->adopt_decode(raw, std::shared_ptr<const DecodedRaw>(std::move(grey.raw)));

  h.frames(20);
  const std::optional<x11shot::Shot> before = h.shot("raw-commands-photo");
  ASSERT_TRUE(before);

  // The veil: asked for, the job runs, then it is painted over the photo.
  feature::Context(*app).state<feature::RawViewState>().haze_view = true;
  h.frames(3);
  ASSERT_FALSE(held.empty()) << "the job haze was started";
  for (auto& body : std::exchange(held, {})) body();
  h.frames(10);
  const std::optional<x11shot::Shot> veiled = h.shot("raw-commands-haze-veil");
  ASSERT_TRUE(veiled);
  ASSERT_EQ(veiled->width, before->width);
  // Each changed screen pixel is the photo beneath under the veil's blue at some opacity t (premultiplied:
  // blue x t + photo x (1 - t)), at most 190/255; where the haze is full, t is exactly that.
  const double blue[3] = {70, 150, 255}, full = 190.0 / 255.0;
  int full_veil = 0, partial = 0, unmatched = 0;
  int top = before->height, bottom = 0;
  for (int y = 0; y < before->height; ++y)
    for (int x = 0; x < before->width; ++x) {
      const x11shot::Rgb a = before->color(x, y), b = veiled->color(x, y);
      const double ca[3] = {double(a.r), double(a.g), double(a.b)}, cb[3] = {double(b.r), double(b.g), double(b.b)};
      double diff = 0;
      for (int c = 0; c < 3; ++c) diff = std::max(diff, std::abs(ca[c] - cb[c]));
      if (diff <= 2) continue;
      // The opacity that fits the three channels best, then every channel checked against it.
      double num = 0, den = 0;
      for (int c = 0; c < 3; ++c) {
        num += (cb[c] - ca[c]) * (blue[c] - ca[c]);
        den += (blue[c] - ca[c]) * (blue[c] - ca[c]);
      }
      const double t = den > 0 ? num / den : 0;
      bool fits = t > 0 && t <= full + 0.02;
      for (int c = 0; c < 3; ++c) fits = fits && std::abs(cb[c] - (blue[c] * t + ca[c] * (1 - t))) <= 3.0;
      if (!fits) {
        ++unmatched;
      } else if (std::abs(t - full) < 0.02) {
        ++full_veil;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      } else {
        ++partial;
      }
    }
  EXPECT_GT(full_veil, 100000) << "the veil covers the upper half of the photo at 190/255";
  EXPECT_LT(unmatched, (full_veil + partial) / 100) << "changed pixels that are not the veil's blend";
  // Only the upper half: the fully veiled rows span about half the photo's height on screen.
  EXPECT_GT(bottom - top, 200);
  EXPECT_LT(bottom - top, before->height / 2);

  // The copy dialog over the veiled photo.
  app->commands.execute(h.tw(), Command::DevelopCopy);
  h.frames(6);
  ASSERT_TRUE(app->dialogs.find<DevelopCopyDialog>());
  h.shot("raw-commands-copy-dialog");
  std::optional<ImVec2> copy;
  ImDrawData* dd = ImGui::GetDrawData();
  for (int i = 0; dd && i < dd->CmdListsCount; ++i)
    for (const DrawnText& t : drawn_texts(dd->CmdLists[i]))
      if (t.text == "Copy") copy = ImVec2((t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2);
  ASSERT_TRUE(copy);
  h.click(*copy);
  EXPECT_FALSE(app->dialogs.find<DevelopCopyDialog>());
  const auto& copied = feature::Context(*app).state<feature::DevelopCopies>().develop_clipboard;
  ASSERT_TRUE(copied);
  EXPECT_FLOAT_EQ(apply_develop_preset(*copied, Develop{}).exposure, 0.4f);
  h.shot("raw-commands-copied");
  // The photo exists only inside the document: converting asks first, and Enter answers Cancel.
  app->commands.execute(h.tw(), Command::RawImageLayer);
  h.frames(6);
  ASSERT_TRUE(app->dialogs.find<RawConvertQuestion>());
  EXPECT_TRUE(h.text_at("Convert anyway"));
  h.shot("raw-commands-missing-question");
  h.key(XK_Return);
  EXPECT_FALSE(app->dialogs.find<RawConvertQuestion>());
  EXPECT_TRUE(app->documents.active_tab->session.document.layers[0].raw) << "Enter leaves the layer a raw layer";

  // The save dialog of a development preset.
  app->commands.execute(h.tw(), Command::PresetSaveDevelop);
  h.frames(6);
  ASSERT_TRUE(app->dialogs.find<PresetSaveDialog>());
  h.shot("raw-commands-preset-save");
  h.key(XK_Escape);
  EXPECT_FALSE(app->dialogs.find<PresetSaveDialog>());

  // An adjustment layer's panel has the editing presets menu in its title row.
  app->commands.execute(h.tw(), Command::LayerNewAdjustment);
  h.frames(6);
  const std::optional<ImVec2> menu = h.text_at(widgets::utf8(0xE47C));
  ASSERT_TRUE(menu) << "the presets button";
  h.click(*menu);
  EXPECT_TRUE(h.text_at("Editing presets"));
  EXPECT_TRUE(h.text_at("Save current settings\u2026"));
  h.shot("raw-commands-edit-presets-menu");
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, RawCommandsWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
