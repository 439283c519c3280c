#pragma once
// A window that does nothing by itself, for tests and benchmarks that drive the interface without a display: the
// caller moves its clock, fills its input and gives the renderer (none: asking for it ends the process).
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/window.h"

class QuietWindow : public WindowContext {
 public:
  explicit QuietWindow(UiRenderer* renderer = nullptr, const char* name = "quiet") : renderer_(renderer), name_(name) {}
  double t = 100.0;
  FrameInput frame;
  double time() const override { return t; }
  void request_repaint() override {}
  void request_repaint_after(double) override {}
  void close() override {}
  void minimize() override {}
  void toggle_maximize() override {}
  bool take_close_request() override { return false; }
  std::vector<std::string> take_dropped_files() override { return {}; }
  FrameInput& input() override { return frame; }
  bool text_focus() const override { return false; }
  void set_title(const std::string&) override {}
  bool minimized() const override { return false; }
  void restore() override {}
  void focus() override {}
  void request_attention() override {}
  void cancel_close() override {}
  bool full_screen() const override { return false; }
  void set_full_screen(bool) override {}
  float pixels_per_point() const override { return 1.0f; }
  const char* renderer_name() const override { return name_; }
  UiRenderer* renderer_if_any() override { return renderer_; }
  UiRenderer& renderer() override {
    if (!renderer_) std::abort();
    return *renderer_;
  }

 private:
  UiRenderer* renderer_;
  const char* name_;
};
