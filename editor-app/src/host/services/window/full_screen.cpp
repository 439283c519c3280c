// Full screen: its start from the active tab's view, and how long it has lasted.
#include "host/app.h"
#include "host/app_store.h"
#include "host/services/window/main_window.h"
#include "shell/window.h"

void MainWindow::enter_full_screen() {
  if (!app_.documents.active_tab || full_screen_saved) return;
  app_.commands.commit_pending_edits();
  WindowContext& w = frame_window();
  const feature::ViewService& v = app_.view;
  full_screen_saved = FullScreenSaved{v.zoom(), {v.pan().x, v.pan().y}, w.full_screen()};
  last_input_at_ = w.time();
  if (!w.full_screen()) w.set_full_screen(true);
}

double MainWindow::full_screen_seconds() {
  WindowContext& w = frame_window();
  if (!full_screen_started) full_screen_started = w.time();
  return w.time() - *full_screen_started;
}
