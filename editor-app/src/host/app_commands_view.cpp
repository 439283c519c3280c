// The commands that reach into the canvas's and the library's own state: the guides and the comparison of a
// tab, and the library's selection and copied development settings.
#include "host/app_commands_view.h"

#include "host/app.h"
#include "host/app_store.h"
#include "host/develop_copies.h"
#include "canvas/canvas_view.h"
#include "features/library/library_browser.h"

namespace cmdview {

namespace {

const CanvasTab* canvas_tab(const App& app) {
  if (!app.canvas_state || !app.active_tab) return nullptr;
  auto it = app.canvas_state->tabs.find(app.active_tab->id());
  return it == app.canvas_state->tabs.end() ? nullptr : it->second.get();
}

CanvasTab* canvas_tab(App& app) {
  if (!app.active_tab) return nullptr;
  if (!app.canvas_state) app.canvas_state = std::make_shared<CanvasState>();
  return &app.canvas_state->tab(app.active_tab->id());
}

}  // namespace

bool library_job_running(const App& app) { return app.library_export_job && app.library_export_job->job; }

size_t guide_count(const App& app) {
  const CanvasTab* t = canvas_tab(app);
  return t ? t->guides.guides.size() : 0;
}

void clear_guides(App& app) {
  if (CanvasTab* t = canvas_tab(app)) t->guides.guides.clear();
}

bool library_has_current(const App& app) {
  return app.library_state && app.library_state->view.current_record() != nullptr;
}

bool library_paste_possible(const App& app) {
  if (!app.library_state || library_job_running(app)) return false;
  const LibraryBrowser& b = *app.library_state;
  const feature::DevelopCopies* copies = app.registry.find_state<feature::DevelopCopies>();
  return copies && copies->develop_clipboard && (!b.view.selected.empty() || b.view.current_record() != nullptr);
}

void library_select(App& app, bool all) {
  if (!app.library_state) return;
  if (all) app.library_state->view.select_ids();
  else app.library_state->view.clear_selection();
}

}  // namespace cmdview
