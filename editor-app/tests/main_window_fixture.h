#pragma once
// The App's main window drawn in an interface context without a window: no recovery prompt at start, English
// texts, and no canvas (the fake window has no renderer; the canvas and its GPU view are tested on their own).
#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>
#include <memory>
#include <optional>
#include <vector>

#include "app_test_support.h"
#include "panels/main_window.h"

class MainWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    app = env.make(w);
    app->dialogs.close_all_of<RecoveryPrompt>();
    app->settings.lang = Lang::En;
    for (auto slot : {feature::PanelSlot::ViewStage, feature::PanelSlot::Canvas, feature::PanelSlot::FullScreenCanvas})
      app->registry.remove_panels(slot);
  }
  // One frame of the interface with the given keys, the pointer there or nowhere, and no button held.
  void frame(std::vector<KeyEvent> keys = {}, std::optional<ImVec2> pointer = std::nullopt) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1360, 860);
    io.DeltaTime = 1.0f / 60.0f;
    io.MousePos = pointer.value_or(ImVec2(-FLT_MAX, -FLT_MAX));
    io.MouseDown[0] = false;
    w.frame.events = std::move(keys);
    w.now += 1.0 / 60.0;
    ImGui::NewFrame();
    app->ui(w);
    ImGui::Render();
  }

  AppEnv env;
  FakeWindow w;
  std::unique_ptr<App> app;
};
