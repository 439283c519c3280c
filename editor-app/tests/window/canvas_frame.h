#pragma once
// The canvas filling the whole window, for the tests and benchmarks that draw it through a real renderer: the
// view's step of the frame, then the panel over the window's area.
#include <imgui.h>
#include <imgui_internal.h>

#include "host/app.h"
#include "host/app_store.h"
#include "canvas/canvas.h"

inline void draw_canvas_filling_window(App& app, WindowContext& window) {
  app.view.view_step(window);
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos({0, 0});
  ImGui::SetNextWindowSize(size);
  ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
  feature::Context cx(app, window);
  draw_canvas_panel(cx, ImRect(0, 0, size.x, size.y));
  ImGui::End();
}
