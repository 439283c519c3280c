// The frame logic of an idle frame with ten open documents, against an empty frame of the interface toolkit.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>

#include "host/app.h"
#include "host/app_store.h"
#include "host/feature.h"
#include "features/update/update_feature.h"
#include "shell/window.h"
#include "app_test_support.h"
#include "headless_ui.h"
#include "quiet_window.h"

namespace {

void empty_interface_frame(benchmark::State& state) {
  HeadlessUi ui(ImVec2(1360, 860));
  for (auto _ : state) {
    ImGui::NewFrame();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
}
BENCHMARK(empty_interface_frame);

void idle_logic_ten_documents(benchmark::State& state) {
  const auto home = std::filesystem::temp_directory_path() / "kestrava-bench-app";
  setenv("APPDATA", (home / "roaming").c_str(), 1);
  setenv("LOCALAPPDATA", (home / "local").c_str(), 1);
  HeadlessUi ui(ImVec2(1360, 860));
  QuietWindow w;
  // The benchmark's clock passes the first update check's time: the App starts no worker on the network.
  const std::unique_ptr<App> made = make_test_app(w, {.recovery_prompt = true, .library = false});
  App& app = *made;
  for (int i = 0; i < 10; ++i) {
    Session s(Document::new_with_layer(RasterRgba16::filled_rgba16(2000, 1500, Rgba16{100, 200, 300, 65535}),
                                       "doc " + std::to_string(i)),
              "doc " + std::to_string(i));
    app.documents.add_document(std::move(s));
  }
  app.documents.active_tab->view_dirty[0] = false;
  for (auto _ : state) {
    ImGui::NewFrame();
    app.logic(w);
    ImGui::Render();
    w.t += 0.016;
  }
  std::filesystem::remove_all(home);
}
BENCHMARK(idle_logic_ten_documents);

}  // namespace
