#pragma once
// The interface toolkit without a window, for tests and benchmarks that draw frames of their own.
#include <imgui.h>

// Readies the current context for frames: the display's size, a frame's time, no settings file (nothing is
// written at the end), and the font atlas built, which a frame needs.
inline void ready_headless_frames(ImVec2 display) {
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = display;
  io.DeltaTime = 1.0f / 60.0f;
  io.IniFilename = nullptr;
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
}

// A new context that keeps no interface memory file: the library would write one into the folder a test runs in.
// The current context stays as it was.
inline ImGuiContext* create_test_context() {
  ImGuiContext* before = ImGui::GetCurrentContext();
  ImGuiContext* ctx = ImGui::CreateContext();
  ImGui::SetCurrentContext(ctx);
  ImGui::GetIO().IniFilename = nullptr;
  ImGui::SetCurrentContext(before ? before : ctx);
  return ctx;
}

// A context of its own, ready for frames, for as long as it lives; the context current before comes back after.
class HeadlessUi {
 public:
  explicit HeadlessUi(ImVec2 display) : before_(ImGui::GetCurrentContext()), ctx_(create_test_context()) {
    ready_headless_frames(display);
  }
  ~HeadlessUi() {
    ImGui::DestroyContext(ctx_);
    ImGui::SetCurrentContext(before_);
  }
  HeadlessUi(const HeadlessUi&) = delete;
  HeadlessUi& operator=(const HeadlessUi&) = delete;
  ImGuiIO& io() { return ImGui::GetIO(); }

 private:
  ImGuiContext* before_;
  ImGuiContext* ctx_;
};
