#pragma once
// A window of the test run's X server for the window tests: undecorated, drawn by one of the interface's
// renderers (Vulkan, or OpenGL 3.2 core), with its interface context and the toolkit's platform glue. With input
// on, the window system's events go through the program's own input queue, as in the program's window: each frame
// takes its share, the toolkit reads the queued state and the program's input of the frame comes with it.
// Everything is taken down in the order it needs: renderer, glue, context, window.
#ifndef GLFW_INCLUDE_NONE
#define GLFW_INCLUDE_NONE
#endif
#include <GLFW/glfw3.h>
#include <backends/imgui_impl_glfw.h>
#include <imgui.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kit/frame_input.h"
#include "shell/gl_renderer.h"
#include "shell/input_queue.h"
#include "shell/ui_renderer.h"
#include "shell/vk_renderer.h"
#include "x11_shot.h"

extern "C" ::Display* glfwGetX11Display(void);
extern "C" ::Window glfwGetX11Window(GLFWwindow* window);

struct GlfwWindowOptions {
  bool vulkan = true;
  int width = 400, height = 300;
  const char* title = "window test";
  bool callbacks = false;   // the window's input reaches the toolkit and the program's input, through the queue
  bool terminate = false;   // end the window system library when done
};

class GlfwTestWindow {
 public:
  explicit GlfwTestWindow(const GlfwWindowOptions& o) : terminate_(o.terminate) {
    if (!glfwInit()) {
      error_ = "the window system library did not start";
      return;
    }
    glfwDefaultWindowHints();
    if (o.vulkan) {
      glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    } else {
      glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
      glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 2);
      glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
      glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    }
    glfwWindowHint(GLFW_DECORATED, GLFW_FALSE);
    window_ = glfwCreateWindow(o.width, o.height, o.title, nullptr, nullptr);
    if (!window_) {
      error_ = "no window";
      return;
    }
    context_ = ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    if (o.vulkan) ImGui_ImplGlfw_InitForVulkan(window_, false);
    else ImGui_ImplGlfw_InitForOpenGL(window_, false);
    if (o.callbacks) {
      queued_ = true;
      glfwSetWindowUserPointer(window_, this);
      glfwSetCursorPosCallback(window_, [](GLFWwindow* w, double x, double y) { self(w).queue(InputEvent::motion(x, y)); });
      glfwSetMouseButtonCallback(window_, [](GLFWwindow* w, int b, int action, int mods) {
        self(w).queue(InputEvent::button(b, action, mods));
      });
      glfwSetScrollCallback(window_, [](GLFWwindow* w, double dx, double dy) { self(w).queue(InputEvent::scroll(dx, dy)); });
      glfwSetKeyCallback(window_, [](GLFWwindow* w, int key, int, int action, int mods) {
        self(w).queue(InputEvent::key(key, action, mods));
      });
      glfwSetCharCallback(window_, [](GLFWwindow* w, unsigned c) { self(w).queue(InputEvent::text(c)); });
      glfwSetWindowFocusCallback(window_, [](GLFWwindow* w, int f) { self(w).queue(InputEvent::focus(f != 0)); });
      glfwSetCursorEnterCallback(window_, [](GLFWwindow* w, int in) { self(w).queue(InputEvent::enter(in != 0)); });
      glfwSetWindowPosCallback(window_, [](GLFWwindow* w, int x, int y) { self(w).queue_.set_window_origin(x, y); });
      int wx = 0, wy = 0;
      glfwGetWindowPos(window_, &wx, &wy);
      queue_.set_window_origin(wx, wy);
      double px = 0, py = 0;
      glfwGetCursorPos(window_, &px, &py);
      queue_.set_start(px, py, glfwGetWindowAttrib(window_, GLFW_HOVERED) != 0,
                       glfwGetWindowAttrib(window_, GLFW_FOCUSED) != 0);
    }
    auto made = o.vulkan ? create_vulkan_renderer(window_) : create_gl_renderer(window_);
    if (auto* e = std::get_if<std::string>(&made)) {
      error_ = *e;
      return;
    }
    renderer_ = std::move(std::get<std::unique_ptr<UiRenderer>>(made));
  }

  ~GlfwTestWindow() {
    renderer_.reset();
    if (context_) {
      ImGui_ImplGlfw_Shutdown();
      ImGui::DestroyContext(context_);
    }
    if (window_) glfwDestroyWindow(window_);
    if (terminate_) glfwTerminate();
  }
  GlfwTestWindow(const GlfwTestWindow&) = delete;
  GlfwTestWindow& operator=(const GlfwTestWindow&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  GLFWwindow* glfw() const { return window_; }
  UiRenderer& renderer() { return *renderer_; }
  void show() { glfwShowWindow(window_); }

  // One frame of the interface: content() between the toolkit's start of the frame and its render, then drawn
  // with the clear colour and presented. False when the renderer could not draw.
  bool frame(const std::function<void()>& content, const float clear[4]) {
    renderer_->new_frame();
    std::vector<InputEvent> events;
    if (queued_) {
      queue_.set_text_focus(ImGui::GetIO().WantTextInput);
      events = queue_.take_frame();
      FrameInput f = frame_input_of(events, queue_.state());
      pending_.events.insert(pending_.events.end(), f.events.begin(), f.events.end());
      pending_.any_event = pending_.any_event || f.any_event;
      pending_.held = f.held;
      pending_.pointer_held = f.pointer_held;
    }
    ImGui_ImplGlfw_NewFrame();
    if (queued_) {
      int wx = 0, wy = 0;
      glfwGetWindowPos(window_, &wx, &wy);
      feed_toolkit(events, queue_.state(), ImGui::GetIO(), wx, wy);
      ImGui::GetIO().DeltaTime = clock_.step(glfwGetTime(), events);
    }
    ImGui::NewFrame();
    content();
    ImGui::Render();
    return renderer_->render(ImGui::GetDrawData(), clear);
  }

  // The program's input of the frames since the last call (the key events of each, the modifiers and buttons held
  // after the last), as the program's window hands one frame's to it.
  FrameInput take_input() {
    FrameInput held;
    held.held = pending_.held;
    held.pointer_held = pending_.pointer_held;
    return std::exchange(pending_, held);
  }
  // Input still waiting for frames of its own.
  bool input_queued() const { return queued_ && !queue_.empty(); }

  ::Display* x_display() const { return glfwGetX11Display(); }
  ::Window x_window() const { return glfwGetX11Window(window_); }
  // The window's pixels; none while it is not viewable.
  std::optional<x11shot::Shot> capture() const { return x11shot::capture_x11(x_display(), x_window()); }

 private:
  bool terminate_ = false;
  std::string error_;
  GLFWwindow* window_ = nullptr;
  ImGuiContext* context_ = nullptr;
  std::unique_ptr<UiRenderer> renderer_;
  static GlfwTestWindow& self(GLFWwindow* w) { return *static_cast<GlfwTestWindow*>(glfwGetWindowUserPointer(w)); }
  void queue(InputEvent e) {
    e.time = glfwGetTime();
    queue_.push(e);
  }
  bool queued_ = false;
  InputQueue queue_;
  ToolkitClock clock_;
  FrameInput pending_;
};
