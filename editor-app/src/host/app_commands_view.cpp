// The commands that reach into the canvas's and the library's own state: the guides and the comparison of a
// tab, and the library's selection and copied development settings.
#include "host/app_commands_view.h"

#include "host/app.h"
#include "host/app_store.h"
#include "host/develop_copies.h"
#include "host/library_service.h"
#include "canvas/canvas_view.h"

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

bool library_job_running(const App& app) { return app.library_service.job_slot_busy(); }

size_t guide_count(const App& app) {
  const CanvasTab* t = canvas_tab(app);
  return t ? t->guides.guides.size() : 0;
}

void clear_guides(App& app) {
  if (CanvasTab* t = canvas_tab(app)) t->guides.guides.clear();
}

bool library_has_current(const App& app) { return app.library_service.has_current_photo(); }

bool library_paste_possible(const App& app) {
  if (!app.library_service.has_paste_target() || library_job_running(app)) return false;
  const feature::DevelopCopies* copies = app.registry.find_state<feature::DevelopCopies>();
  return copies && copies->develop_clipboard;
}

void library_select(App& app, bool all) { app.library_service.select_in_view(all); }

}  // namespace cmdview
