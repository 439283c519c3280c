// The frame's polls of background work (file jobs, the operation slot), the routing of opens, the sample
// photo and the brush memory of the tools.
#include "app_internal.h"
#include "brush_memory.h"
#include "i18n.h"
#include "job_thread.h"
#include "open_queue.h"
#include "raster/sample_image.h"

namespace fs = std::filesystem;

// The document is looked up by identity on each call, so a result that comes in for an identity no
// tab has gets null here instead of a stale pointer.
Session* AppOpHost::find_session(uint64_t id) {
  OpenDocument* d = app_.tab_by_identity(id);
  return d ? &d->session : nullptr;
}

// Without a window the text waits in pending_toasts, which poll_operation empties after it has
// polled the slot.
void AppOpHost::show_toast(std::string text, bool error) {
  if (window_) app_.push_toast(*window_, std::move(text), error);
  else app_.pending_toasts.emplace_back(std::move(text), error);
}

void AppOpHost::request_repaint_after(double seconds) {
  if (window_) window_->request_repaint_after(seconds);
}

// An identity without an open document is ignored. Both view flags are set because the dropped
// composites have to be made again at the new size.
void AppOpHost::reset_after_resize(uint64_t id) {
  if (OpenDocument* d = app_.tab_by_identity(id)) {
    d->drop_view_composites();
    d->view_dirty[0] = d->view_dirty[1] = true;
  }
}

// Makes the slot on first use. drop_empty_operation is its counterpart: a null app.operation means
// that there is nothing to poll.
BackgroundOp& operation_slot(App& app) {
  if (!app.operation) app.operation = std::make_shared<BackgroundOp>();
  return *app.operation;
}

void drop_empty_operation(App& app) {
  if (app.operation && !app.operation->filled()) app.operation.reset();
}

// A thread_spawner set on the App takes the place of the usual job thread; the caller gets the
// result of whichever ran.
bool spawn_thread(App& app, const std::string& name, std::function<void()> body) {
  if (app.thread_spawner) return app.thread_spawner(name, std::move(body));
  return spawn_named_job_thread(name, std::move(body));
}

// Runs with a null session when no document is active. The slot is dropped again if the operation
// left it unfilled, and the active document's views are marked for a new composite whether or not
// the operation changed anything.
void run_image_op(App& app, WindowContext& window, ImageOpSpec spec) {
  AppOpHost host(app, &window);
  Session* s = app.active_tab ? &app.active_tab->session : nullptr;
  run_image_operation(host, operation_slot(app), s, std::move(spec), app.thread_spawner);
  drop_empty_operation(app);
  if (app.active_tab) app.active_tab->view_dirty[0] = app.active_tab->view_dirty[1] = true;
}

void App::poll_operation(WindowContext& window) {
  if (!operation) return;
  AppOpHost host(*this, &window);
  // The slot is kept alive through the poll: a result callback may start the next operation in it.
  std::shared_ptr<BackgroundOp> slot = operation;
  slot->poll(host, window.time());
  drop_empty_operation(*this);
  // What the callback queued is shown now.
  for (auto& [text, error] : std::exchange(pending_toasts, {})) push_toast(window, std::move(text), error);
}

void App::poll_job_results(WindowContext& window) {
  poll_write_slot(*this, window);
  poll_merge_slot(*this, window);
}

// While the App is busy the path is parked in pending_opens. Otherwise a tab that already saves to
// this path is activated, and a path no tab has goes to the open queue. The paths are compared as
// they are written.
void App::open_path(fs::path path) {
  if (is_busy()) {
    pending_opens.push_back(std::move(path));
    return;
  }
  for (size_t i = 0; i < tabs.size(); ++i) {
    // The active document is held in active_tab, so that is read for the active index and the tabs
    // entry for the others.
    const OpenDocument* d = i == active_tab_index && active_tab ? &*active_tab : tabs[i] ? &*tabs[i] : nullptr;
    if (d && d->session.save.path && *d->session.save.path == path) {
      activate_tab(i);
      return;
    }
  }
  open_queue.push_back({std::move(path), OpenKind::Open, 0});
}

void App::open_sample_photo() {
  // The picture is moved into the document, as a copy would hold its pixels twice.
  RasterRgbaF32 picture = sample_image(3600, 2400, 0.62f);
  Document doc = Document::from_float_raster(std::move(picture), std::string(i18n::tr(lang(), "layer.background")));
  add_document_tab(std::move(doc), std::string(i18n::tr(lang(), "sample.name")), std::nullopt);
}

void App::remember_tool_brush() { ::remember_tool_brush(settings, tool, cmdrules::tool_name(tool)); }
