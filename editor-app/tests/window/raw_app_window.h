#pragma once
// The whole program drawn in a window of the test run's X server, for the window checks of raw photos: the App on
// the asked renderer with its own settings folders, no update check, the recovery prompt closed and the interface
// in English; its frames, a wait for the App's state, a development edit and kept screenshots.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "develop/rawlayer.h"
#include "dialogs/recovery_prompt.h"
#include "features/raw/develop_edit.h"
#include "features/update/update_feature.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/feature.h"
#include "shell/ui_renderer.h"

#include "../quiet_window.h"
#include "../test_support.h"
#include "glfw_test_window.h"
#include "x11_shot.h"

// The raw layer in front shows the development its settings ask for.
inline bool raw_developed(const App& app) {
  if (!app.active_tab) return false;
  const Document& d = app.active_tab->session.document;
  const Layer* l = d.active_layer();
  if (!l || !l->raw || !l->pixels()) return false;
  return l->raw->developed_key == develop_key(*l->raw, d.mode, d.space, l->pixels()->width, l->pixels()->height);
}

class RawAppWindow {
 public:
  RawAppWindow(bool vulkan, const char* title, int width = 1360, int height = 900)
      : gw(GlfwWindowOptions{vulkan, width, height, title, /*callbacks=*/true}) {}
  ~RawAppWindow() { app.reset(); }

  // Makes the App and shows the window. Run it under ASSERT_NO_FATAL_FAILURE.
  void open() {
    ASSERT_TRUE(gw.ok()) << gw.error();
    UiRenderer& r = gw.renderer();
    window.emplace(&r, r.name());
    cc.emplace(CreationContext{*window, nullptr, nullptr, {"kestrava"}, [] {}});
    app = create_app(*cc);
    feature::Context(*app).state<UpdateFeature>().worker = [](UpdateChannel::Sender) { return false; };
    app->dialogs.close_all_of<RecoveryPrompt>();
    app->settings.lang = Lang::En;
    ASSERT_TRUE(r.upload_fonts());
    gw.show();
  }

  // n frames of the program, each followed by `after_frame` when it is set.
  void frames(int n) {
    static constexpr float CLEAR[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    for (int i = 0; i < n; ++i) {
      glfwPollEvents();
      ASSERT_TRUE(gw.frame(
          [&] {
            app->logic(*window);
            app->ui(*window);
          },
          CLEAR));
      if (after_frame) after_frame();
      window->t += 1.0 / 60.0;
    }
  }
  // Frames until `done` holds, for at most `seconds`; whether it held. The limits callers give are far above what
  // a development takes on two busy processors: the test waits for the state, never the limit.
  bool until(const std::function<bool()>& done, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done() && std::chrono::steady_clock::now() < end) {
      frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }
  // The raw layer in front's development changed as the panel's controls change it, one undo step.
  void edit(const std::function<void(Develop&)>& change) {
    feature::Context cx(*app, *window);
    Develop dev = app->active_tab->session.document.active_layer()->raw->develop;
    change(dev);
    rawui::apply_develop_edit(cx, dev, "h.raw");
  }
  // The window's pixels, kept as <name>.png among the test run's artefacts.
  std::optional<x11shot::Shot> shot(const std::string& name) {
    std::optional<x11shot::Shot> s = gw.capture();
    EXPECT_TRUE(s);
    if (s) EXPECT_TRUE(x11shot::save_png(*s, std::filesystem::path(KESTRAVA_ARTEFACT_DIR) / (name + ".png")));
    return s;
  }

  const AppFolders folders;
  GlfwTestWindow gw;
  std::optional<QuietWindow> window;
  std::optional<CreationContext> cc;
  std::unique_ptr<App> app;
  std::function<void()> after_frame;
};
