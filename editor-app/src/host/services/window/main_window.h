#pragma once
// The main window service: the short messages shown above the window's bottom edge, with those told where no
// frame ran, waiting for the next one. The App owns it in its store; features tell a message through
// `Context::toast`.
#include <string>
#include <utility>
#include <vector>

#include "kit/toasts.h"

class App;
class WindowContext;

class MainWindow {
 public:
  explicit MainWindow(App& app) : app_(app) {}
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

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
  App& app_;
};
