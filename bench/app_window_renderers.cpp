// One frame of the main window drawn through each interface renderer (Vulkan, OpenGL 3) in a window of the X
// server (run under Xvfb: `xvfb-run -a build/bench/bench_app_window_renderers`): the frame logic, the drawing
// and the renderer's upload and present, against an empty interface frame through the same renderer. The
// views: the library at start, the settings window open, the command palette open.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "dialogs/recovery_prompt.h"
#include "dialogs/settings_dialog.h"
#include "host/app.h"
#include "host/feature.h"
#include "services/update_feature.h"
#include "shell/window.h"
#include "dialogs/palette_dialog.h"
#include "quiet_window.h"
#include "window/glfw_test_window.h"

namespace {

enum class View { Empty, Library, Settings, Palette };

void frame_through(benchmark::State& state, bool vulkan, View view) {
  if (!std::getenv("DISPLAY")) {
    state.SkipWithError("no X display (run under xvfb-run)");
    return;
  }
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kestrava-bench-renderers-" + std::to_string(::getpid()));
  ::setenv("APPDATA", (dir / "roaming").c_str(), 1);
  ::setenv("LOCALAPPDATA", (dir / "local").c_str(), 1);
  {
    GlfwTestWindow gw({vulkan, 1360, 860, "renderer benchmark"});
    if (!gw.ok()) {
      state.SkipWithError(gw.error().c_str());
      return;
    }
    UiRenderer& r = gw.renderer();
    QuietWindow window(&r, r.name());
    CreationContext cc{window, nullptr, nullptr, {"kestrava"}, [] {}};
    std::unique_ptr<App> app = create_app(cc);
    // Benchmarks never reach the maker's site: an update check that falls due starts no worker.
    feature::Context(*app).state<UpdateFeature>().worker = [](UpdateChannel::Sender) { return false; };
    app->dialogs.close_all_of<RecoveryPrompt>();
    if (!r.upload_fonts()) {
      state.SkipWithError("the fonts could not be uploaded");
      return;
    }
    gw.show();
    if (view == View::Settings) show_settings(app->dialogs, SettingsPage::Legal);  // the longest page, the legal texts
    if (view == View::Palette) app->dialogs.open(std::make_unique<PaletteDialog>());
    const float clear[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    auto frame = [&] {
      window.t += 1.0 / 60.0;
      const bool ok = gw.frame(
          [&] {
            if (view != View::Empty) {
              app->logic(window);
              app->ui(window);
            }
          },
          clear);
      glfwPollEvents();
      return ok;
    };
    // The first frames measure and lay out the self-sizing windows and fill the renderer's buffers.
    for (int i = 0; i < 10; ++i) frame();
    for (auto _ : state)
      if (!frame()) {
        state.SkipWithError("the renderer lost its window");
        break;
      }
    app.reset();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

BENCHMARK_CAPTURE(frame_through, vulkan_empty, true, View::Empty)->UseRealTime();
BENCHMARK_CAPTURE(frame_through, vulkan_library, true, View::Library)->UseRealTime();
BENCHMARK_CAPTURE(frame_through, vulkan_settings, true, View::Settings)->UseRealTime();
BENCHMARK_CAPTURE(frame_through, vulkan_palette, true, View::Palette)->UseRealTime();
BENCHMARK_CAPTURE(frame_through, opengl_empty, false, View::Empty)->UseRealTime();
BENCHMARK_CAPTURE(frame_through, opengl_library, false, View::Library)->UseRealTime();
BENCHMARK_CAPTURE(frame_through, opengl_settings, false, View::Settings)->UseRealTime();
BENCHMARK_CAPTURE(frame_through, opengl_palette, false, View::Palette)->UseRealTime();

}  // namespace
