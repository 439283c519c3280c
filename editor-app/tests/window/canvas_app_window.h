#pragma once
// The window tests of the canvas tools and the windows over the canvas: a real window of either renderer, an App
// with one document shown at 100 % and centred on a canvas that fills the window, driven from outside by the test
// run's X server as a user would (pointer, buttons, keys), with its screenshots kept.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "host/app.h"
#include "host/app_store.h"
#include "host/app_records.h"
#include "shell/ui_renderer.h"

#include "../test_support.h"
#include "canvas_frame.h"
#include "canvas_test_photo.h"
#include "glfw_test_window.h"
#include "kept_shot.h"
#include "x11_shot.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

class CanvasAppWindow {
 public:
  struct Options {
    const char* title = "canvas";
    int width = 400, height = 300;
    bool program_app = false;  // the program's App (create_app) rather than a bare one
  };

  // `renderer` is the test's parameter, "vulkan" or "opengl".
  CanvasAppWindow(const char* renderer, const Options& o)
      : renderer_(renderer), options_(o), gw(window_options(renderer, o)) {}

  ~CanvasAppWindow() {
    if (app) app->canvas_state.reset();
    app.reset();
  }

  // Shows the window and opens `doc` in the App; `configure` then sets what the test needs, before the fonts are
  // uploaded again (the App's start builds them anew). Run it under ASSERT_NO_FATAL_FAILURE.
  void open(Document doc, const std::string& name, const std::function<void(App&)>& configure = {}) {
    ASSERT_TRUE(gw.ok()) << gw.error();
    UiRenderer& r = gw.renderer();
    ASSERT_TRUE(r.upload_fonts());
    gw.show();
    tw_.emplace(r);
    CreationContext cc{*tw_, nullptr, r.device(), {"kestrava"}, [] {}};
    app = options_.program_app ? create_app(cc) : std::make_unique<App>(cc);
    feature::Context(*app).library().show(false);
    const uint64_t w = doc.width, h = doc.height;
    app->add_document(Session(std::move(doc), name));
    app->fit_requested = false;
    app->view_zoom = 1.0f;
    app->pixels_per_point = 1.0f;
    app->settings.rulers = false;
    if (configure) configure(*app);
    ASSERT_TRUE(r.upload_fonts());
    glfwGetWindowPos(gw.glfw(), &wx_, &wy_);
    origin_x = (options_.width - static_cast<int>(w)) / 2;
    origin_y = (options_.height - static_cast<int>(h)) / 2;
  }

  CanvasTestWindow& tw() { return *tw_; }

  // n frames: `before_frame` ahead of each (input handed to the frame logic), then `draw` inside it, or the canvas
  // filling the window when no draw is set.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      glfwPollEvents();
      if (before_frame) before_frame();
      ASSERT_TRUE(gw.frame(
          [&] {
            if (draw) draw();
            else draw_canvas_filling_window(*app, *tw_);
          },
          CLEAR));
      tw_->t += 1.0 / 60.0;
    }
  }

  // The pointer to a point of the image (whole pixels, as the X server moves it), then two frames.
  void move(float x, float y) {
    move_window(origin_x + static_cast<int>(x), origin_y + static_cast<int>(y));
  }
  // The pointer to a point of the window, then two frames.
  void move_window(int x, int y) {
    XTestFakeMotionEvent(display(), -1, wx_ + x, wy_ + y, CurrentTime);
    XSync(display(), False);
    frames(2);
  }
  // The primary button pressed or released, then two frames.
  void button(bool down) {
    XTestFakeButtonEvent(display(), 1, down ? True : False, CurrentTime);
    XSync(display(), False);
    frames(2);
  }
  // From one image point to another with the button held, in eight steps.
  void drag(float x0, float y0, float x1, float y1) {
    move(x0, y0);
    button(true);
    for (int i = 1; i <= 8; ++i) move(x0 + (x1 - x0) * i / 8.0f, y0 + (y1 - y0) * i / 8.0f);
    button(false);
  }
  // A key pressed and released, with Control held when asked.
  void key(KeySym k, bool ctrl = false) {
    ::Display* d = display();
    const KeyCode control = XKeysymToKeycode(d, XK_Control_L);
    if (ctrl) XTestFakeKeyEvent(d, control, True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), True, CurrentTime);
    XSync(d, False);
    frames(2);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, k), False, CurrentTime);
    if (ctrl) XTestFakeKeyEvent(d, control, False, CurrentTime);
    XSync(d, False);
    frames(3);
  }
  // Frames 5 ms apart until `done` holds, for at most `limit`: background work on two loaded processors can take
  // tens of seconds. Whether it held.
  bool frames_until(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
      frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }

  // The window's pixels, kept as <name>_<renderer>.png among the test run's artefacts.
  std::optional<x11shot::Shot> shot(const std::string& name) { return kept_shot(gw, name, renderer_); }

  ::Display* display() const { return gw.x_display(); }

 private:
  static GlfwWindowOptions window_options(const char* renderer, const Options& o) {
    GlfwWindowOptions w;
    w.vulkan = std::string(renderer) == "vulkan";
    w.width = o.width;
    w.height = o.height;
    w.title = o.title;
    w.callbacks = true;
    return w;
  }

  static constexpr float CLEAR[4] = {0.2f, 0.2f, 0.2f, 1.0f};
  const AppFolders home_;
  std::string renderer_;
  Options options_;
  int wx_ = 0, wy_ = 0;

 public:
  GlfwTestWindow gw;
  std::function<void()> before_frame, draw;
  std::unique_ptr<App> app;
  // Where image (0, 0) shows in the window.
  int origin_x = 0, origin_y = 0;

 private:
  std::optional<CanvasTestWindow> tw_;
};
