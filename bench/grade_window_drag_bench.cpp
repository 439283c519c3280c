// A frame of a window handle drag on a 6000 x 4000 photo (the frame logic, the drag, which renders the reduced
// copy's mask, and the main window without its GPU view), against an idle frame of the same App: the ratio is
// what dragging costs per frame.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdlib>
#include <filesystem>

#include "alternating.h"
#include "headless_ui.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/feature.h"
#include "features/grade/windows/grade_windows.h"
#include "app_test_support.h"
#include "quiet_window.h"
#include "features/update/update_feature.h"
#include "shell/window.h"

namespace {

void window_handle_drag_against_idle(benchmark::State& state) {
  const auto home = std::filesystem::temp_directory_path() / "kestrava-bench-windows";
  setenv("APPDATA", (home / "roaming").c_str(), 1);
  setenv("LOCALAPPDATA", (home / "local").c_str(), 1);
  HeadlessUi ui(ImVec2(1360, 860));
  QuietWindow w;
  const std::unique_ptr<App> made = make_test_app(w, {.recovery_prompt = true, .library = false});
  App& app = *made;
  // No renderer here: the main window is drawn without its GPU view (the side column and bars stay).
  for (auto place : {feature::PanelPlace::BeforeLayout, feature::PanelPlace::EditingMain, feature::PanelPlace::FullScreen})
    app.registry.remove_panels(place);
  app.documents.add_document(Session(
      Document::new_with_layer(RasterRgba16::filled_rgba16(6000, 4000, Rgba16{20000, 30000, 40000, 65535}), "photo"),
      "photo"));
  app.commands.execute(w, Command::WindowCircle);  // centre (3000, 2000), width handle at (4800, 2000)
  app.documents.active_tab->view_dirty[0] = app.documents.active_tab->view_dirty[1] = false;
  // Screen = image at zoom 0.1: the width handle at (480, 200).
  CanvasInput in;
  in.origin = {0, 0};
  in.zoom = 0.1f;
  in.hovered = true;
  auto frame = [&](const CanvasInput& input) {
    ImGui::NewFrame();
    app.logic(w);
    feature::Context cx(app, w);
    std::optional<CanvasCursor> cursor;
    feature::claim_at(cx, "grade-windows", input, ToolId::Marquee, cursor);
    app.ui(w);
    ImGui::Render();
    w.t += 0.016;
  };
  // The button stays down through both kinds of frame: the idle frame neither ends the drag nor renders the
  // full mask.
  w.frame.pointer_held = true;
  CanvasInput press = in;
  press.held = press.drag_started = press.dragged = true;
  press.press_origin = press.pointer = Vec2f{480, 200};
  frame(press);
  float x = 480;
  CanvasInput drag = press;
  drag.drag_started = false;
  CanvasInput idle = in;
  idle.hover = Vec2f{20, 20};
  bench_alternating::compare(
      state,
      [&] {
        x = x > 560 ? 480 : x + 4;
        drag.pointer = Vec2f{x, 200};
        frame(drag);
      },
      [&] {
        ImGui::NewFrame();
        app.logic(w);
        app.ui(w);
        ImGui::Render();
        w.t += 0.016;
        return true;
      },
      [] { return "idle frame failed"; }, 9);
  std::filesystem::remove_all(home);
}
BENCHMARK(window_handle_drag_against_idle)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
