#pragma once
// Frames of the program drawn through one interface renderer (Vulkan or OpenGL 3) in a window of the X server:
// the settings folders, the window, the App with its fonts and no update check, ten warm-up frames, then one
// frame per benchmark iteration. A view is what `prepare` sets once and `draw` draws each frame; without a draw,
// the frame is the renderer's empty frame that views are compared against.
#include <benchmark/benchmark.h>
#include <imgui.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "dialogs/recovery_prompt.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/feature.h"
#include "app_test_support.h"
#include "quiet_window.h"
#include "features/update/update_feature.h"
#include "shell/window.h"
#include "window/glfw_test_window.h"

// Runs `body` with the App in a window of the X server through one renderer; `frame(draw)` moves the clock a
// sixtieth of a second and draws one frame, false when the renderer lost its window. An error text when no
// window could be made, else empty.
using DrawFrame = std::function<bool(const std::function<void()>& draw)>;
inline std::string with_app_window(bool vulkan, const char* title,
                                   const std::function<void(App&, QuietWindow&, const DrawFrame&)>& body,
                                   int width = 1360, int height = 860) {
  if (!std::getenv("DISPLAY")) return "no X display (run under xvfb-run)";
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kestrava-bench-renderer-" + std::to_string(::getpid()));
  ::setenv("APPDATA", (dir / "roaming").c_str(), 1);
  ::setenv("LOCALAPPDATA", (dir / "local").c_str(), 1);
  std::string error;
  {
    GlfwTestWindow gw({vulkan, width, height, title});
    if (!gw.ok()) return gw.error();
    UiRenderer& r = gw.renderer();
    QuietWindow window(&r, r.name());
    std::unique_ptr<App> app = make_test_app(window);
    if (!r.upload_fonts()) {
      error = "the fonts could not be uploaded";
    } else {
      gw.show();
      const float clear[4] = {0.1f, 0.1f, 0.1f, 1.0f};
      const DrawFrame frame = [&](const std::function<void()>& draw) {
        window.t += 1.0 / 60.0;
        const bool ok = gw.frame(draw, clear);
        glfwPollEvents();
        return ok;
      };
      body(*app, window, frame);
    }
    app.reset();
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return error;
}

inline void renderer_frames(benchmark::State& state, bool vulkan, const char* title,
                            const std::function<void(App&)>& prepare,
                            const std::function<void(App&, QuietWindow&)>& draw) {
  const std::string error = with_app_window(vulkan, title, [&](App& app, QuietWindow& window, const DrawFrame& frame) {
    if (prepare) prepare(app);
    auto one = [&] {
      return frame([&] {
        if (draw) draw(app, window);
      });
    };
    // The first frames measure and lay out the self-sizing windows and fill the renderer's buffers.
    for (int i = 0; i < 10; ++i) one();
    for (auto _ : state)
      if (!one()) {
        state.SkipWithError("the renderer lost its window");
        break;
      }
  });
  if (!error.empty()) state.SkipWithError(error.c_str());
}
