// A frame of a lift-wheel drag in the grading panel over a 6000 x 4000 photo of 20 layers (the frame logic,
// the panel's write-back of the node's grade with the reduced copy brought up to date, and the main window
// without its GPU view), against an idle frame of the same App with the panel open: the ratio is what dragging
// a wheel costs per frame.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cfloat>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "alternating.h"
#include "grade_bench_document.h"
#include "headless_ui.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/feature.h"
#include "app_test_support.h"
#include "quiet_window.h"
#include "features/update/update_feature.h"
#include "shell/window.h"

namespace {

// The lift wheel's centre: the first vertex of the disc's neutral grey in the last frame.
std::optional<ImVec2> lift_centre() {
  ImDrawData* dd = ImGui::GetDrawData();
  for (int i = 0; dd && i < dd->CmdListsCount; ++i)
    for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer)
      if (v.col == IM_COL32(107, 107, 107, 255)) return v.pos;
  return std::nullopt;
}

void wheel_drag_against_idle(benchmark::State& state) {
  const auto home = std::filesystem::temp_directory_path() / "kestrava-bench-grade-wheel";
  setenv("APPDATA", (home / "roaming").c_str(), 1);
  setenv("LOCALAPPDATA", (home / "local").c_str(), 1);
  HeadlessUi ui(ImVec2(1920, 1080));
  QuietWindow w;
  const std::unique_ptr<App> made = make_test_app(w, {.recovery_prompt = true, .library = false});
  App& app = *made;
  for (auto place : {feature::PanelPlace::BeforeLayout, feature::PanelPlace::EditingMain, feature::PanelPlace::FullScreen})
    app.registry.remove_panels(place);
  app.documents.add_document(Session(grade_bench_document(), "photo"));
  app.commands.execute(w, Command::Grade);
  ImGuiIO& io = ImGui::GetIO();
  auto frame = [&](std::optional<ImVec2> at, bool down) {
    io.MousePos = at.value_or(ImVec2(-FLT_MAX, -FLT_MAX));
    io.MouseDown[0] = down;
    w.frame.pointer_held = down;
    ImGui::NewFrame();
    app.logic(w);
    app.ui(w);
    ImGui::Render();
    w.t += 0.016;
  };
  for (int i = 0; i < 3; ++i) frame(std::nullopt, false);
  const std::optional<ImVec2> c = lift_centre();
  if (!c) {
    state.SkipWithError("no lift wheel drawn");
    return;
  }
  // The press makes the node on the first move; the button then stays down through both kinds of frame.
  frame(*c, false);
  frame(*c, true);
  float dx = 1;
  frame(ImVec2(c->x + dx, c->y), true);
  bench_alternating::compare(
      state,
      [&] {
        dx = dx > 30 ? 1 : dx + 1;
        frame(ImVec2(c->x + dx, c->y), true);
      },
      [&] {
        frame(ImVec2(c->x + dx, c->y), true);
        return true;
      },
      [] { return "idle frame failed"; }, 9);
  // The drag reached the node: one new layer holding the tint, one undo step.
  const Layer* node = app.documents.active_tab->session.document.active_layer();
  if (!node || !node->is_adjust() || !(node->adjustments()->grade.lift.x > 0) ||
      app.documents.active_tab->session.history.undo.size() != 1)
    state.SkipWithError("the drag did not reach the grading node");
  state.counters["lift_x"] = node && node->adjustments() ? node->adjustments()->grade.lift.x : 0.0;
  std::filesystem::remove_all(home);
}
BENCHMARK(wheel_drag_against_idle)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
