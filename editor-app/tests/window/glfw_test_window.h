#pragma once
// A window of the test run's X server for the window tests: undecorated, drawn by one of the interface's
// renderers (Vulkan, or OpenGL 3.2 core), with its interface context and the toolkit's platform glue. The key
// events of the window system are also collected as the program's own input, when the glue's callbacks are on.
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

#include "kit/frame_input.h"
#include "shell/gl_renderer.h"
#include "shell/ui_renderer.h"
#include "shell/vk_renderer.h"
#include "x11_shot.h"

extern "C" ::Display* glfwGetX11Display(void);
extern "C" ::Window glfwGetX11Window(GLFWwindow* window);

struct GlfwWindowOptions {
  bool vulkan = true;
  int width = 400, height = 300;
  const char* title = "window test";
  bool callbacks = false;   // the glue's input callbacks (keys and text reach the toolkit), with key collection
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
    if (o.vulkan) ImGui_ImplGlfw_InitForVulkan(window_, o.callbacks);
    else ImGui_ImplGlfw_InitForOpenGL(window_, o.callbacks);
    if (o.callbacks) {
      // After the glue's own: the key goes to the toolkit and, translated, to the program's input.
      glfwSetWindowUserPointer(window_, this);
      glfwSetKeyCallback(window_, [](GLFWwindow* w, int key, int scancode, int action, int mods) {
        ImGui_ImplGlfw_KeyCallback(w, key, scancode, action, mods);
        auto* self = static_cast<GlfwTestWindow*>(glfwGetWindowUserPointer(w));
        if (auto e = key_event_from_glfw(key, mods, action)) {
          self->pending_.events.push_back(*e);
          self->pending_.any_event = true;
        }
      });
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
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    content();
    ImGui::Render();
    return renderer_->render(ImGui::GetDrawData(), clear);
  }

  // The key events collected since the last call, as the program's window hands them to one frame.
  FrameInput take_input() { return std::exchange(pending_, FrameInput{}); }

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
  FrameInput pending_;
};
