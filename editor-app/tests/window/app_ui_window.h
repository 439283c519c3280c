#pragma once
// The window tests of the program's whole interface: the App's frame logic and its panels, menus and dialogs drawn
// by either renderer into a real window at the screen's top left corner (window points are screen points), driven
// from outside by the test run's X server as a user would, with its screenshots kept.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "host/app.h"
#include "host/app_store.h"
#include "shell/ui_renderer.h"

#include "../quiet_window.h"
#include "../test_support.h"
#include "../tools/tool_ui_fixture.h"
#include "glfw_test_window.h"
#include "kept_shot.h"
#include "x11_shot.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// As the program's window: the window system's clock, and the keyboard held by a text field of the last frame.
class ProgramClockWindow final : public QuietWindow {
 public:
  explicit ProgramClockWindow(UiRenderer* r) : QuietWindow(r, "test") {}
  double time() const override { return glfwGetTime(); }
  bool text_focus() const override { return ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput; }
};

class AppUiWindow {
 public:
  struct Options {
    const char* title = "interface";
    int width = 1360, height = 860;
    bool device = true;  // the App gets the renderer's graphics device
    float clear = 0.1f;  // the grey where the frame draws nothing
    char shot_joint = '_';  // between a kept screenshot's name and the renderer
  };

  // `renderer` is the test's parameter, "vulkan" or "opengl".
  AppUiWindow(const char* renderer, const Options& o)
      : renderer_(renderer),
        options_(o),
        clear_{o.clear, o.clear, o.clear, 1.0f},
        gw({std::string(renderer) == "vulkan", o.width, o.height, o.title, /*callbacks=*/true, /*terminate=*/true}) {}

  ~AppUiWindow() {
    if (app) app->canvas_state.reset();
    app.reset();
  }

  // Places the window, makes the App (`made` sees it first, before its fonts are uploaded) and shows the window
  // with the library hidden and the interface in English. Run it under ASSERT_NO_FATAL_FAILURE.
  void open(const std::function<void(App&)>& made = {}) {
    ASSERT_TRUE(gw.ok()) << gw.error();
    glfwSetWindowPos(gw.glfw(), 0, 0);
    UiRenderer& r = gw.renderer();
    tw_.emplace(&r);
    CreationContext cc{*tw_, nullptr, options_.device ? r.device() : nullptr, {"kestrava"}, [] {}};
    app = std::make_unique<App>(cc);
    if (made) made(*app);
    ASSERT_TRUE(r.upload_fonts());
    gw.show();
    feature::Context(*app).library().show(false);
    app->settings.lang = Lang::En;
  }

  ProgramClockWindow& tw() { return *tw_; }
  // The run's own settings and log folders; other variables of the environment can be set there before open().
  const AppFolders& home() const { return home_; }
  AppFolders& home() { return home_; }

  // n frames of the program: the window's input to the frame logic, then the interface (or `draw`, when set).
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(gw.frame(
          [&] {
            // As the program's window hands it over: a gesture lasts while a button is held.
            tw_->frame = gw.take_input();
            if (draw) {
              draw();
            } else {
              app->logic(*tw_);
              app->ui(*tw_);
            }
          },
          clear_));
      glfwPollEvents();
    }
  }
  // Frames 10 ms apart until `done` holds, for at most `limit` (background work ends in its own time); whether it
  // held.
  bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
      frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return done();
  }

  // Where the last frame drew a text (spaces draw nothing, so they are left out of the comparison): the middle of
  // its line, at the text's middle or, with `left`, at its left end.
  std::optional<ImVec2> text_at(const std::string& text, bool left = false) const {
    const std::string want = unspaced(text);
    ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; dd && i < dd->CmdListsCount; ++i)
      for (const DrawnText& t : drawn_texts(dd->CmdLists[i]))
        if (unspaced(t.text) == want) return ImVec2(left ? t.x0 : (t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2);
    return std::nullopt;
  }

  // The pointer to a window point, then `after` frames.
  void move(ImVec2 at, int after = 3) {
    XTestFakeMotionEvent(display(), -1, int(at.x), int(at.y), CurrentTime);
    XSync(display(), False);
    frames(after);
  }
  // A button (the primary one unless told; 4 and 5 are the wheel's notches) pressed or released, then `after`
  // frames.
  void button(bool down, int after = 3, unsigned which = 1) {
    XTestFakeButtonEvent(display(), which, down ? True : False, CurrentTime);
    XSync(display(), False);
    frames(after);
  }
  // A click of the primary button there, press and release in frames of their own.
  void click(ImVec2 at) {
    move(at);
    button(true);
    button(false, 4);
  }
  // A key down and up in frames of their own (the toolkit sees a key only while it is down at a frame), with
  // Shift held when asked.
  void key(KeySym k, bool shift = false) {
    ::Display* d = display();
    XSetInputFocus(d, gw.x_window(), RevertToParent, CurrentTime);
    if (shift) XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
    XSync(d, False);
    frames(3);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), False, CurrentTime);
    if (shift) XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_Shift_L), False, CurrentTime);
    XSync(d, False);
    frames(3);
  }

  // The window's pixels, kept as <name>_<renderer>.png among the test run's artefacts (the options' joint in place
  // of the underscore).
  std::optional<x11shot::Shot> shot(const std::string& name) {
    return kept_shot(gw, name, renderer_, options_.shot_joint);
  }

  ::Display* display() const { return gw.x_display(); }

 private:
  static std::string unspaced(std::string t) {
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    return t;
  }

  AppFolders home_;
  std::string renderer_;
  Options options_;
  float clear_[4];

 public:
  GlfwTestWindow gw;
  std::unique_ptr<App> app;
  // What a frame draws in place of the whole interface, for a test of one part of it (the window's input is
  // handed to tw() first).
  std::function<void()> draw;

 private:
  std::optional<ProgramClockWindow> tw_;
};
