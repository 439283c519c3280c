// The frame's polls of background work (the tasks, the operation slot).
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

BackgroundOp& operation_slot(App& app) {
  if (!app.operation) {
    app.operation = std::make_shared<BackgroundOp>();
    // Each operation started in the slot is a task of the list, whose Stop is the panel's.
    app.operation->on_start = [&app, weak = std::weak_ptr<BackgroundOp>(app.operation)](BackgroundOp&) {
      std::shared_ptr<BackgroundOp> slot = weak.lock();
      if (!slot) return;
      app.tasks.finish(bgop::TASK);
      app.tasks.start(bgop::task(slot, [&app, slot] {
        AppOpHost host(app, nullptr);
        slot->stop(host);
        drop_empty_operation(app);
        // The document is back as it was before the operation: the view shows it again.
        if (app.documents.active_tab)
          app.documents.active_tab->view_dirty[0] = app.documents.active_tab->view_dirty[1] = true;
      }));
    };
  }
  return *app.operation;
}

void drop_empty_operation(App& app) {
  if (app.operation && !app.operation->filled()) app.operation.reset();
}

bool spawn_thread(App& app, const std::string& name, std::function<void()> body) {
  if (app.thread_spawner) return app.thread_spawner(name, std::move(body));
  return spawn_named_job_thread(name, std::move(body));
}

void run_image_op(App& app, WindowContext& window, ImageOpSpec spec) {
  AppOpHost host(app, &window);
  Session* s = app.documents.active_tab ? &app.documents.active_tab->session : nullptr;
  run_image_operation(host, operation_slot(app), s, std::move(spec), app.thread_spawner);
  drop_empty_operation(app);
  if (app.documents.active_tab)
    app.documents.active_tab->view_dirty[0] = app.documents.active_tab->view_dirty[1] = true;
}

void App::poll_operation(WindowContext& window) {
  if (!operation) return;
  AppOpHost host(*this, &window);
  // The slot is kept alive through the poll: a result callback may start the next operation in it.
  std::shared_ptr<BackgroundOp> slot = operation;
  slot->poll(host, window.time());
  drop_empty_operation(*this);
  // What the callback queued is shown now.
  main_window.show_pending_toasts(window);
}

void App::poll_job_results(WindowContext& window) {
  feature::Context cx(*this, window);
  tasks.poll(cx);
  // An open whose outcome was made before it started (the photo opened with the program) applies at once.
  if (files.start_next_open(window)) tasks.poll(file_tasks::OPENING, cx);
}
