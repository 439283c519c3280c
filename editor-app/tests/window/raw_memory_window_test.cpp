// The program's resident memory with one raw photo open, drawn through Vulkan in a window of the test run's X
// server: measured once the open's development has landed and the program has been quiet, then after slider
// changes and masks, each developed, and after a batch export of the photo, each followed by a quiet moment.
// Neither the edits nor the export may leave more behind than a fraction of the photo's 16-bit pixels: an
// older development kept by the view, or the export's working memory, is several times that. The photo still
// shows on the canvas at the end. The screenshot is kept beside the test binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "canvas/canvas_view.h"
#include "catalog/jobs.h"
#include "develop/rawlayer.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/services/develop/develop_service.h"
#include "host/feature.h"
#include "host/memory_pressure.h"
#include "host/open_document.h"
#include "host/raw_output.h"

#include "../test_support.h"
#include "app_window.h"
#include "raw_scene.h"
#include "x11_shot.h"

namespace {

namespace fs = std::filesystem;
constexpr uint64_t W = 4000, H = 2666;
constexpr uint64_t PHOTO_BYTES = W * H * 8;  // the developed photo in 16 bits
constexpr uint64_t QUIET_BUDGET = uint64_t{1} << 30;  // what the program may keep resident once quiet

// The photo in front shows the development its settings ask for, in the document and its reduced copy.
bool developed(const App& app) {
  if (!app.documents.active_tab) return false;
  for (const Document* d :
       {&app.documents.active_tab->session.document, &app.documents.active_tab->session.reduced.document}) {
    const Layer* l = d->active_layer();
    if (!l || !l->raw || !l->pixels()) return false;
    if (l->raw->developed_key != develop_key(*l->raw, d->mode, d->space, l->pixels()->width, l->pixels()->height))
      return false;
  }
  return !app.development.due(*app.documents.active_tab);
}

TEST(RawMemoryWindow, OnePhotoKeepsItsMemoryThroughEditsMasksAndAnExport) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  fs::path home;
  const fs::path dng = raw_home_with_dng("raw-memory-home", "photo.dng", W, H, home);
  ASSERT_FALSE(dng.empty()) << "the DNG tool failed";
  AppWindow h("vulkan", AppWindow::raw_options({.title = "raw memory", .height = 900}));
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  // The limits below are far above what the work takes on two busy processors: the test waits for the state.
  // The program's own quiet step (three seconds of its clock with nothing under way), then the process's size.
  auto quiet_resident = [&](const char* what) -> uint64_t {
    EXPECT_TRUE(h.until([&] { return developed(*app); }, 300)) << what << ": the development did not land";
    h.frames(5);
    // Quiet, and still quiet four seconds later: work that ended meanwhile and grew the process (a composite, a
    // thumbnail, a recovery copy) starts the quiet time again, and its step has run too.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    bool settled = false;
    while (!settled && std::chrono::steady_clock::now() < end) {
      if (!h.until([&] { return app->memory.trim_stage >= 1; }, 120)) break;
      h.frames(240);
      settled = app->memory.trim_stage >= 1;
    }
    EXPECT_TRUE(settled) << what << ": the program never got quiet";
    const std::optional<uint64_t> rss = read_resident_bytes();
    EXPECT_TRUE(rss);
    std::printf("resident %s: %llu MB\n", what, static_cast<unsigned long long>(rss.value_or(0) >> 20));
    return rss.value_or(0);
  };

  app->files.open_path(dng);
  const uint64_t opened = quiet_resident("after the open");
  ASSERT_GT(opened, 0u);
  // Below the program's quiet budget the development's caches of the current settings (the masks' maps among
  // them) may stay, by design: the edits are measured against the open or that budget, whichever is more. An
  // older development kept by the view or the export's working memory is still well past either.
  const uint64_t baseline = std::max<uint64_t>(opened, QUIET_BUDGET);
  // Quiet, the canvas keeps one view of the photo: its full-resolution view without the reduced view (and the
  // reduced copy's layer images) parked beside it, a fifth of the open's memory for a 24 MP photo; or, where
  // the device is slow, the reduced view alone.
  ASSERT_TRUE(app->view.canvas_state() && app->view.canvas_state()->tabs.size() == 1u);
  const CanvasTab& view = *app->view.canvas_state()->tabs.begin()->second;
  EXPECT_TRUE(view.canvas_composite || view.reduced_view) << "no view of the photo";
  if (view.canvas_composite) {
    EXPECT_FALSE(view.parked_reduced_view) << "the reduced view stays parked beside the full-resolution view";
    EXPECT_FALSE(view.reduced_cache.state) << "the reduced copy's images stay on the device";
  }

  feature::Context cx(*app, h.tw());
  auto edit = [&](const std::function<void(Develop&)>& change) {
    h.edit(change);
    ASSERT_TRUE(h.until([&] { return developed(*app); }, 300)) << "an edit did not develop";
  };
  for (int i = 1; i <= 6; ++i)
    ASSERT_NO_FATAL_FAILURE(edit([i](Develop& d) {
      d.exposure = 0.15f * static_cast<float>(i);
      d.contrast = 0.05f * static_cast<float>(i);
    }));
  for (int i = 0; i < 2; ++i)
    ASSERT_NO_FATAL_FAILURE(edit([i](Develop& d) {
      std::vector<rawmask::Mask> masks = d.masks.list ? *d.masks.list : std::vector<rawmask::Mask>{};
      rawmask::Mask m;
      m.parts.resize(1);
      m.parts[0].shape.tag = 1;
      m.parts[0].shape.radial = {{0.35f + 0.3f * static_cast<float>(i), 0.5f}, {0.2f, 0.15f}, 0.0f, 0.5f};
      m.local.values[2] = 0.5f;
      masks.push_back(m);
      d.masks.list = std::make_shared<const std::vector<rawmask::Mask>>(std::move(masks));
    }));
  const uint64_t edited = quiet_resident("after the edits");
  EXPECT_LE(edited, baseline + PHOTO_BYTES / 2)
      << "the edits left " << (edited - opened) / 1048576 << " MB more than the open";

  // The batch export of the open photo, as the library's dialog starts it; it ends without any input.
  const fs::path out = home / "export";
  fs::create_directories(out);
  library::ExportRequest request;
  request.folder = out;
  library::ExportItem item;
  item.target.path = dng;
  item.open_copy = app->documents.active_tab->session.document;
  request.items.push_back(std::move(item));
  std::optional<library::LibraryJob> job;
  library::spawn_library_job(job, "export", [request = std::move(request), develop = raw_output_step(cx.develop().held_decodes())](
                                                library::JobProgress& progress) {
    return library::export_job(request, progress, develop);
  });
  std::optional<library::JobResult> result;
  ASSERT_TRUE(h.until(
      [&] {
        if (!result) result = library::poll_library_job(job);
        return result.has_value();
      },
      300))
      << "the export did not end";
  EXPECT_FALSE(result->is_error) << result->key;
  EXPECT_FALSE(fs::is_empty(out)) << "the export wrote nothing";
  // The quiet step that followed the last edit ran long before: the export's end brings another.
  h.frames(5);
  const uint64_t exported = quiet_resident("after the export");
  EXPECT_LE(exported, baseline + PHOTO_BYTES / 2)
      << "the export left " << (exported - opened) / 1048576 << " MB more than the open";

  std::optional<x11shot::Shot> shot = h.gw.capture();
  ASSERT_TRUE(shot);
  x11shot::save_png(*shot, fs::path(KESTRAVA_ARTEFACT_DIR) / "raw-memory-after-export.png");
  EXPECT_TRUE(shows_developed_scene(*shot)) << "the canvas no longer shows the photo";
}

}  // namespace
