#pragma once
// The window tests' App in a real window of the test run's X server, drawn by either renderer and driven from
// outside as a user would (pointer, buttons, keys), with its screenshots kept among the run's artefacts. The App
// is the tests' own (make_test_app: no update check, no recovery prompt, English). What the tests differ by:
// - the clock: the window system's, the window's input handed to each frame as the program's window does
//   (the whole interface's tests), or one that moves 1/60 s a frame, for frame-stepped checks of the canvas and
//   of raw developments;
// - what a frame draws: the whole interface, or the canvas filling the window with one document at 100 %;
// - whether the App gets the renderer's device and the window's input; the window's size; the colour where a frame
//   draws nothing; how the screenshots are named.
// The program itself, started as a process of its own, is driven by program_window.h; both hand the window its
// input through the one user of the window tests (window_user.h).
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "develop/rawlayer.h"
#include "features/develop/panel/develop_edit.h"
#include "host/app.h"
#include "host/app_records.h"
#include "host/app_store.h"
#include "host/feature.h"
#include "shell/ui_renderer.h"

#include "../app_test_support.h"
#include "../quiet_window.h"
#include "../test_support.h"
#include "../tools/tool_ui_fixture.h"
#include "canvas_frame.h"
#include "canvas_test_photo.h"
#include "glfw_test_window.h"
#include "kept_shot.h"
#include "window_user.h"
#include "x11_shot.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

// The App's window: a clock of the window system with the keyboard held by a text field of the last frame, or a
// clock the frames move.
class AppTestWindow final : public QuietWindow {
 public:
  AppTestWindow(UiRenderer& r, bool system_clock, double start) : QuietWindow(&r, r.name()), system_(system_clock) {
    t = start;
  }
  double time() const override { return system_ ? glfwGetTime() : t; }
  bool text_focus() const override {
    return system_ && ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput;
  }

 private:
  bool system_;
};

// The raw layer in front shows the development its settings ask for.
inline bool raw_developed(const App& app) {
  if (!app.documents.active_tab) return false;
  const Document& d = app.documents.active_tab->session.document;
  const Layer* l = d.active_layer();
  if (!l || !l->raw || !l->pixels()) return false;
  return l->raw->developed_key == develop_key(*l->raw, d.mode, d.space, l->pixels()->width, l->pixels()->height);
}

class AppWindow {
 public:
  struct Options {
    const char* title = "interface";
    int width = 1360, height = 860;
    bool device = true;         // the App gets the renderer's graphics device
    bool system_clock = true;   // else a clock moved 1/60 s by each frame, from `clock_start`
    double clock_start = 100.0;
    bool canvas = false;        // a frame draws the canvas filling the window, not the whole interface
    int settle = 3;             // frames after a pointer move, a button or a key press
    std::array<float, 3> clear = {0.1f, 0.1f, 0.1f};  // where the frame draws nothing
    char shot_joint = '_';      // between a kept screenshot's name and the renderer; none: the name alone
    bool input = true;          // the window's input reaches the toolkit and the App; off, a frame drawn for its
                                // pixels sees no pointer, wherever the X server's pointer rests
  };
  // The canvas tools' and canvas windows' tests: one document at 100 % on a canvas filling the window.
  static Options canvas_options(Options o) {
    o.system_clock = false;
    o.clock_start = 0.0;
    o.canvas = true;
    o.settle = 2;
    o.clear = {0.2f, 0.2f, 0.2f};
    return o;
  }
  // The raw developments' tests: the whole program, frames stepped, screenshots named by the test.
  static Options raw_options(Options o) {
    o.system_clock = false;
    o.device = false;
    o.shot_joint = '\0';
    return o;
  }

  // `renderer` is the test's parameter, "vulkan" or "opengl".
  AppWindow(const char* renderer, const Options& o)
      : renderer_(renderer), options_(o), clear_{o.clear[0], o.clear[1], o.clear[2], 1.0f},
        gw({std::string(renderer) == "vulkan", o.width, o.height, o.title, /*callbacks=*/o.input,
            /*terminate=*/o.system_clock}) {}

  ~AppWindow() {
    if (app) app->view.canvas_state().reset();
    app.reset();
  }

  // Places the window at the screen's top left corner (window points are screen points), makes the App (`made`
  // sees it first, before its fonts are uploaded) and shows the window with the library hidden. Run it under
  // ASSERT_NO_FATAL_FAILURE.
  void open(const std::function<void(App&)>& made = {}) {
    ASSERT_TRUE(gw.ok()) << gw.error();
    glfwSetWindowPos(gw.glfw(), 0, 0);
    UiRenderer& r = gw.renderer();
    tw_.emplace(r, options_.system_clock, options_.clock_start);
    app = make_test_app(*tw_, {.gpu = options_.device ? r.device() : nullptr, .lang = Lang::En, .library = false});
    if (made) made(*app);
    ASSERT_TRUE(r.upload_fonts());
    gw.show();
    glfwGetWindowPos(gw.glfw(), &wx_, &wy_);
  }
  // The canvas tests' start: `doc` open at 100 % in the window's middle, no rulers; `configure` then sets what the
  // test needs, before the fonts are uploaded.
  void open(Document doc, const std::string& name, const std::function<void(App&)>& configure = {}) {
    const uint64_t w = doc.width, h = doc.height;
    open([&](App& a) {
      a.documents.add_document(Session(std::move(doc), name));
      (void)a.view.take_fit_request();
      a.view.set_zoom(1.0f);
      a.view.set_pixels_per_point(1.0f);
      a.settings.rulers = false;
      if (configure) configure(a);
    });
    origin_x = (options_.width - static_cast<int>(w)) / 2;
    origin_y = (options_.height - static_cast<int>(h)) / 2;
  }

  AppTestWindow& tw() { return *tw_; }
  // The run's own settings and log folders; other variables of the environment can be set there before open().
  const AppFolders& home() const { return home_; }
  AppFolders& home() { return home_; }

  // n frames: `before_frame` ahead of each, then `draw` inside it when set (else the whole interface, or the
  // canvas), then `after_frame`. With the window system's clock the window's input goes to the frame logic as the
  // program's window hands it over (a gesture lasts while a button is held) and the window's events are read
  // after the frame; with the stepped clock they are read before it.
  void frames(int n) {
    for (int i = 0; i < n; ++i) {
      if (!options_.system_clock) glfwPollEvents();
      if (before_frame) before_frame();
      ASSERT_TRUE(gw.frame(
          [&] {
            if (options_.system_clock) tw_->frame = gw.take_input();
            if (draw) {
              draw();
            } else if (options_.canvas) {
              draw_canvas_filling_window(*app, *tw_);
            } else {
              app->logic(*tw_);
              app->ui(*tw_);
            }
          },
          clear_));
      if (options_.system_clock) glfwPollEvents();
      if (after_frame) after_frame();
      if (!options_.system_clock) tw_->t += 1.0 / 60.0;
    }
  }
  // Frames a few ms apart until `done` holds, for at most `limit`: background work on two loaded processors can
  // take tens of seconds, and the test waits for the state, never the limit. Whether it held.
  bool frames_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
      frames(1);
      std::this_thread::sleep_for(std::chrono::milliseconds(options_.system_clock ? 10 : 5));
    }
    return done();
  }
  bool until(const std::function<bool()>& done, int seconds) {
    return frames_until(done, std::chrono::seconds(seconds));
  }

  // The raw layer in front's development changed as the panel's controls change it, one undo step.
  void edit(const std::function<void(Develop&)>& change) {
    feature::Context cx(*app, *tw_);
    Develop dev = app->documents.active_tab->session.document.active_layer()->raw->develop;
    change(dev);
    rawui::apply_develop_edit(cx, dev, "h.raw");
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

  // The pointer to a window point, then `after` frames (the options' settle when none is given).
  void move(ImVec2 at, int after = -1) {
    user().pointer(wx_ + int(at.x), wy_ + int(at.y));
    frames(after < 0 ? options_.settle : after);
  }
  void move_window(int x, int y) { move(ImVec2(float(x), float(y))); }
  // The pointer to a point of the canvas's image (whole pixels, as the X server moves it).
  void move_image(float x, float y) {
    move_window(origin_x + static_cast<int>(x), origin_y + static_cast<int>(y));
  }
  // A button (the primary one unless told; 4 and 5 are the wheel's notches) pressed or released, then `after`
  // frames.
  void button(bool down, int after = -1, unsigned which = 1) {
    user().button(down, which);
    frames(after < 0 ? options_.settle : after);
  }
  // A click of the primary button there, press and release in frames of their own.
  void click(ImVec2 at) {
    move(at);
    button(true);
    button(false, 4);
  }
  // From one image point to another with the button held, in eight steps.
  void drag(float x0, float y0, float x1, float y1) {
    move_image(x0, y0);
    button(true);
    for (int i = 1; i <= 8; ++i) move_image(x0 + (x1 - x0) * i / 8.0f, y0 + (y1 - y0) * i / 8.0f);
    button(false);
  }
  // A key down and up in frames of their own (the toolkit sees a key only while it is down at a frame), with
  // Shift held when asked.
  void key(KeySym k, bool shift = false) { chord(shift ? XK_Shift_L : NoSymbol, k); }
  // A key down and up with a modifier held (none: NoSymbol).
  void chord(KeySym modifier, KeySym k) {
    if (options_.system_clock) user().focus(gw.x_window());
    const auto held = [&] { frames(options_.settle); };
    const auto after = [&] { frames(3); };
    if (modifier != NoSymbol) user().chord({modifier}, k, held, after);
    else user().chord({}, k, held, after);
  }

  // The window's pixels, kept as <name><joint><renderer>.png among the test run's artefacts (<name>.png with no
  // joint).
  std::optional<x11shot::Shot> shot(const std::string& name) {
    if (options_.shot_joint) return kept_shot(gw, name, renderer_, options_.shot_joint);
    std::optional<x11shot::Shot> s = gw.capture();
    EXPECT_TRUE(s) << name;
    if (s) {
      EXPECT_TRUE(x11shot::save_png(*s, std::filesystem::path(KESTRAVA_ARTEFACT_DIR) / (name + ".png")));
    }
    return s;
  }

  ::Display* display() const { return gw.x_display(); }
  // The user's input to the window (each event needs frames after it before the App sees it).
  WindowUser user() const { return WindowUser(display()); }

 private:
  static std::string unspaced(std::string t) {
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    return t;
  }

  AppFolders home_;
  std::string renderer_;
  Options options_;
  float clear_[4];
  int wx_ = 0, wy_ = 0;

 public:
  GlfwTestWindow gw;
  std::unique_ptr<App> app;
  // Ahead of each frame (the stepped clock's tests hand the window's input over here), what a frame draws in
  // place of the whole interface or the canvas, and what runs after each frame.
  std::function<void()> before_frame, draw, after_frame;
  // Where image (0, 0) shows in the window (the canvas tests' start).
  int origin_x = 0, origin_y = 0;

 private:
  std::optional<AppTestWindow> tw_;
};
