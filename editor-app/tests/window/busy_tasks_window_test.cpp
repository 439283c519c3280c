// The raw development's jobs in the status line's busy tasks, through each renderer, with the whole program
// drawn in a window of the test run's X server: after a white balance change the full-size development of the
// photo shows its row, named by the photo and with no Stop, while it runs, and the row goes once the photo shows
// the new settings. The screenshot of the row is kept.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "composite/develop_slot.h"
#include "host/library_seam.h"
#include "host/services/develop/develop_tasks.h"
#include "host/window_services.h"
#include "kit/i18n.h"
#include "shell/job_thread.h"

#include "app_window.h"
#include "raw_scene.h"

namespace {

namespace fs = std::filesystem;

class BusyTasksWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(BusyTasksWindow, AFullSizeDevelopmentShowsItsRowUntilItLands) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  const std::string renderer = GetParam();
  fs::path home;
  // Larger than the reduced copy's side: its full-size development takes a while on the test run's processors.
  const fs::path dng = raw_home_with_dng("busy-develop-" + renderer, "scene.dng", 3600, 2400, home);
  ASSERT_FALSE(dng.empty()) << "the DNG tool failed";
  AppWindow h(renderer.c_str(), AppWindow::raw_options({.title = "busy develop", .height = 900}));
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  h.frames(5);
  feature::Context(*app).library().show(false);
  app->files.open_path(dng);
  ASSERT_TRUE(h.until([&] { return raw_developed(*app) && !app->tasks.running(develop_tasks::DEVELOP); }, 240))
      << "the photo did not open developed";

  // From now on the App's jobs start once a frame has seen them, on threads of their own, except a full-size
  // development, which waits until its row has been seen: on a fast device it could land before its row is due.
  std::vector<std::function<void()>> held;
  bool hold_full_size = true;
  app->background.spawner = [&held](const std::string&, std::function<void()> body) {
    held.push_back(std::move(body));
    return true;
  };
  h.after_frame = [&] {
    if (hold_full_size && app->development.slots->develop && app->development.slots->develop->full_size) return;
    for (auto& body : std::exchange(held, {})) (void)spawn_named_job_thread("raw", std::move(body));
  };
  h.edit([](Develop& d) { d.temperature = 4200.0f; });
  const std::string label = i18n::tr_args(i18n::ENGLISH, "busy.developing", {"scene.dng"});
  // The row as the bottom bar drew it in the last frame: its text, and no Stop glyph beside it.
  const auto row_drawn = [&] {
    for (const BusyTask& r : busy_tasks(*app))
      if (r.id == develop_tasks::DEVELOP && app->development.slots->develop && app->development.slots->develop->full_size)
        return h.text_at(label).has_value();
    return false;
  };
  ASSERT_TRUE(h.until(row_drawn, 180)) << "the full-size development showed no row";
  h.shot("busy-develop-row-" + renderer);
  hold_full_size = false;
  for (const BusyTask& r : busy_tasks(*app))
    if (r.id == develop_tasks::DEVELOP) EXPECT_FALSE(r.stoppable) << "a development has no Stop";

  ASSERT_TRUE(h.until([&] { return raw_developed(*app) && !app->tasks.running(develop_tasks::DEVELOP); }, 240))
      << "the development did not land";
  h.frames(2);
  EXPECT_FALSE(h.text_at(label)) << "the row is gone with its development";
  h.after_frame = {};
  app->background.spawner = {};
}

INSTANTIATE_TEST_SUITE_P(Renderers, BusyTasksWindow, ::testing::Values("gl", "vulkan"));

}  // namespace
