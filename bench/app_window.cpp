// CPU time of one frame of the main window (the frame logic and the drawing of the interface, up to the draw
// lists the renderer receives), against an empty frame of the interface toolkit: the library view, the settings
// window open, the command palette open. The renderers only upload the same draw lists, so the CPU side is
// measured without a window.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>

#include "dialogs/recovery_prompt.h"
#include "dialogs/settings_dialog.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/feature.h"
#include "features/update/update_feature.h"
#include "shell/window.h"
#include "app_test_support.h"
#include "headless_ui.h"
#include "quiet_window.h"
#include "dialogs/palette_dialog.h"

namespace {

// An interface context and an App in a temporary settings folder.
struct Harness {
  HeadlessUi ui{ImVec2(1360, 860)};
  std::filesystem::path dir;
  QuietWindow window;
  std::unique_ptr<App> app;
  Harness() {
    dir = std::filesystem::temp_directory_path() / ("kestrava-bench-window-" + std::to_string(::getpid()));
    ::setenv("APPDATA", (dir / "roaming").c_str(), 1);
    ::setenv("LOCALAPPDATA", (dir / "local").c_str(), 1);
    app = make_test_app(window);
  }
  ~Harness() {
    app.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void frame() {
    window.t += 1.0 / 60.0;
    ImGui::NewFrame();
    app->logic(window);
    app->ui(window);
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
};

void empty_interface_frame(benchmark::State& state) {
  Harness h;
  for (auto _ : state) {
    ImGui::NewFrame();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
}
BENCHMARK(empty_interface_frame);

void library_frame(benchmark::State& state) {
  Harness h;
  for (auto _ : state) h.frame();
}
BENCHMARK(library_frame);

void settings_open_frame(benchmark::State& state) {
  Harness h;
  show_settings(h.app->dialogs, SettingsPage::Legal);  // the longest page, the legal texts
  for (auto _ : state) h.frame();
}
BENCHMARK(settings_open_frame);

void palette_open_frame(benchmark::State& state) {
  Harness h;
  h.app->dialogs.open(std::make_unique<PaletteDialog>());
  for (auto _ : state) h.frame();
}
BENCHMARK(palette_open_frame);

}  // namespace
