#pragma once
// The App's main window drawn in an interface context without a window: no recovery prompt at start, English
// texts, and no canvas (the fake window has no renderer; the canvas and its GPU view are tested on their own).
#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app_test_support.h"
#include "panels/main_window.h"
#include "tools/tool_ui_fixture.h"

class MainWindowFixture : public ::testing::Test, public TestHost {
 protected:
  // English, and the library as the program starts, until a test hides it.
  MainWindowFixture() : TestHost({.lang = Lang::En}) {}
  void SetUp() override {
    for (auto place : {feature::PanelPlace::BeforeLayout, feature::PanelPlace::EditingMain, feature::PanelPlace::FullScreen})
      app->registry.remove_panels(place);
  }
  // A fresh App for the next case of a table, set up as the first one was.
  void restart() {
    TestHost::restart();
    SetUp();
  }
  // One frame of the interface with the given keys, the pointer there or nowhere, and no button held.
  void frame(std::vector<KeyEvent> keys = {}, std::optional<ImVec2> pointer = std::nullopt, bool down = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1360, 860);
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = pointer.value_or(ImVec2(-FLT_MAX, -FLT_MAX));
    io.MouseDown[0] = down;
    w.frame.events = std::move(keys);
    w.now += 1.0 / 60.0;
    ImGui::NewFrame();
    app->ui(w);
    ImGui::Render();
  }
  // The centre of the nth text of the last frame that reads `s`, in drawing order.
  std::optional<ImVec2> text_at(const std::string& s, int nth = 0) const {
    ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; dd && i < dd->CmdListsCount; ++i)
      for (const DrawnText& t : drawn_texts(dd->CmdLists[i]))
        if (t.text == s && nth-- == 0) return ImVec2((t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2);
    return std::nullopt;
  }

  // Worker threads of the App wait in `held` until run_held runs them (then the frame's operation poll).
  void hold_threads() {
    app->background.spawner = [this](const std::string&, std::function<void()> body) {
      held.push_back(std::move(body));
      return true;
    };
  }
  void run_held() {
    for (auto& body : std::exchange(held, {})) body();
    app->background.poll_operation(w);
  }

  std::vector<std::function<void()>> held;
};
