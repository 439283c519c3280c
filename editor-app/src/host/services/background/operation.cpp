// The background work service's operation slot, its poll and the named threads; whether the user is free.
#include "host/services/background/background.h"

#include <utility>

#include "host/app_internal.h"
#include "host/library_seam.h"
#include "shell/job_thread.h"
#include "shell/window.h"

BackgroundOp& Background::operation_slot() {
  if (!operation) {
    operation = std::make_shared<BackgroundOp>();
    // Each operation started in the slot is a task of the list, whose Stop is the panel's.
    operation->on_start = [this, weak = std::weak_ptr<BackgroundOp>(operation)](BackgroundOp&) {
      std::shared_ptr<BackgroundOp> slot = weak.lock();
      if (!slot) return;
      app_.tasks.finish(bgop::TASK);
      app_.tasks.start(bgop::task(slot, [this, slot] {
        AppOpHost host(app_, nullptr);
        slot->stop(host);
        drop_empty_operation();
        // The document is back as it was before the operation: the view shows it again.
        if (app_.documents.active_tab)
          app_.documents.active_tab->view_dirty[0] = app_.documents.active_tab->view_dirty[1] = true;
      }));
    };
  }
  return *operation;
}

void Background::drop_empty_operation() {
  if (operation && !operation->filled()) operation.reset();
}

bool Background::spawn_thread(const std::string& name, std::function<void()> body) {
  if (spawner) return spawner(name, std::move(body));
  return spawn_named_job_thread(name, std::move(body));
}

void Background::poll_operation(WindowContext& window) {
  if (!operation) return;
  AppOpHost host(app_, &window);
  // The slot is kept alive through the poll: a result callback may start the next operation in it.
  std::shared_ptr<BackgroundOp> slot = operation;
  slot->poll(host, window.time());
  drop_empty_operation();
  // What the callback queued is shown now.
  app_.main_window.show_pending_toasts(window);
}

bool Background::is_free() const {
  return !operation && !dialogs_.holds_user() && !feature::Library::export_dialog_open(registry_);
}

bool Background::operation_running() const { return operation != nullptr; }

bool Background::start_operation(std::string label, std::function<std::function<void(OpHost&)>()> work,
                                 std::function<void(OpHost&)> on_failure) {
  if (operation && operation->filled()) return false;
  operation_slot().start(std::move(label), std::move(work), std::move(on_failure), spawner);
  return true;
}
