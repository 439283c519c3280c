// The frame's poll of the background tasks, and the App as the operation's and the clipboard's host.
#include "host/app_internal.h"
#include "host/services/files/file_tasks.h"
#include "host/services/files/files.h"
#include "shell/job_thread.h"
#include "shell/window.h"

Session* AppOpHost::find_session(uint64_t id) {
  OpenDocument* d = app_.documents.find_document(id);
  return d ? &d->session : nullptr;
}

void AppOpHost::show_toast(std::string text, bool error) {
  if (window_) app_.main_window.push_toast(*window_, std::move(text), error);
  else app_.main_window.pending_toasts.emplace_back(std::move(text), error);
}

void AppOpHost::request_repaint_after(double seconds) {
  if (window_) window_->request_repaint_after(seconds);
}

void AppOpHost::reset_after_resize(uint64_t id) {
  if (OpenDocument* d = app_.documents.find_document(id)) {
    d->drop_view_composites();
    d->view_dirty[0] = d->view_dirty[1] = true;
  }
}

void App::poll_job_results(WindowContext& window) {
  feature::Context cx(*this, window);
  tasks.poll(cx);
  // An open whose outcome was made before it started (the photo opened with the program) applies at once.
  if (files.start_next_open(window)) tasks.poll(file_tasks::OPENING, cx);
}
