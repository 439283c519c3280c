#pragma once
// The main window service: what the window keeps between frames (the last input's time, the keyboard focus, files
// dragged over it, full screen, the title it was given, its own drags and modal frame) and the short messages shown
// above its bottom edge, with those told where no frame ran waiting for the next one; and the code that draws the
// window's frame (its panels, menus, tab strip, status line, the open dialogs and the messages), sets the title,
// brings the window to the front and tells a failed save of the settings once. The App owns it in its store;
// features reach it through `Context::main_window()`, as feature::WindowService.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/services/window/window_service.h"
#include "kit/toasts.h"

class App;
class WindowContext;
struct FileError;
struct WindowShell;

// The view's zoom and pan saved on entering full screen.
struct FullScreenSaved {
  float zoom = 1.0f;
  float pan[2] = {0, 0};
  bool window_was_full_screen = false;
};

class MainWindow final : public feature::WindowService {
 public:
  explicit MainWindow(App& app) : app_(app) {}
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // The frame's window, for what tells a message or goes full screen; null where no frame runs, where nothing that
  // needs it may be called.
  MainWindow& in_frame(WindowContext* window) {
    window_ = window;
    return *this;
  }

  // ---- The frame.
  // Draws the window: the panels in their places, the open dialogs, the messages and the resize handles.
  void draw(WindowContext& window);
  // The window's own memory between frames (resize and move drags, the grading panel's height, the modal frame).
  WindowShell& shell();

  // ---- What the window keeps between frames.
  // The frame's input: the time of the last frame with some, the keyboard focus, files dragged over the window.
  void set_last_input_at(double t) { last_input_at_ = t; }
  void set_text_focus(bool focus) { text_focus_ = focus; }
  void set_files_hovering(bool hovering) { files_hovering_ = hovering; }
  // The view as it was on entering full screen; none outside it.
  std::optional<FullScreenSaved> full_screen_saved;
  // When full screen began, for the hint's fade.
  std::optional<double> full_screen_started;
  // The document name and application name last sent as the window title.
  std::optional<std::pair<std::optional<std::string>, std::string>> title_sent;

  // Sets the title to the active document's name and the program's, when either changed since it was last set.
  void update_title(WindowContext& window);
  // Restores, focuses and flags the window, for what waits for the user.
  void bring_to_front(WindowContext& window);

  // ---- The settings file.
  // A save of it failed: logged and told once, until a save succeeds again.
  void save_failed(WindowContext& window, const std::string& path, const FileError& error);
  void save_succeeded() { save_failure_reported_ = false; }
  // The paths its saves left out, each logged once.
  std::vector<std::string> logged_skipped_paths;

  // ---- What the features ask (feature::WindowService).
  void toast(std::string text, bool error) override { push_toast(frame_window(), std::move(text), error); }
  bool text_focus() const override { return text_focus_; }
  bool files_hovering() const override { return files_hovering_; }
  double last_input_at() const override { return last_input_at_; }
  void enter_full_screen() override;
  double full_screen_seconds() override;
  ModalFrame& modal_frame() override;

  // ---- Messages.
  // The messages shown now, oldest first.
  std::vector<Toast> toasts;
  // Messages told without the frame's window (results of background work), shown by the next frame's logic.
  std::vector<std::pair<std::string, bool>> pending_toasts;
  void push_toast(WindowContext& window, std::string text, bool error);
  // Shows the messages told without the window.
  void show_pending_toasts(WindowContext& window);
  // Draws the messages of this frame above the bottom edge (the ones expired go first).
  void draw_toasts(WindowContext& window);

 private:
  WindowContext& frame_window() const { return *window_; }
  App& app_;
  WindowContext* window_ = nullptr;
  std::shared_ptr<WindowShell> shell_;
  double last_input_at_ = 0.0;
  bool text_focus_ = false;
  bool files_hovering_ = false;
  bool save_failure_reported_ = false;
};
