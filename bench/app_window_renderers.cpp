// One frame of the main window drawn through each interface renderer (Vulkan, OpenGL 3) in a window of the X
// server (run under Xvfb: `xvfb-run -a build/bench/bench_app_window_renderers`): the frame logic, the drawing
// and the renderer's upload and present, against an empty interface frame through the same renderer. The
// views: the library at start, the settings window open, the command palette open.
#include <memory>

#include "dialogs/palette_dialog.h"
#include "dialogs/settings_dialog.h"
#include "renderer_frames.h"

namespace {

enum class View { Empty, Library, Settings, Palette };

void frame_through(benchmark::State& state, bool vulkan, View view) {
  auto prepare = [view](App& app) {
    if (view == View::Settings) show_settings(app.dialogs, SettingsPage::Legal);  // the longest page, the legal texts
    if (view == View::Palette) app.dialogs.open(std::make_unique<PaletteDialog>());
  };
  std::function<void(App&, QuietWindow&)> draw;
  if (view != View::Empty)
    draw = [](App& app, QuietWindow& window) {
      app.logic(window);
      app.ui(window);
    };
  renderer_frames(state, vulkan, "renderer benchmark", prepare, draw);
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
