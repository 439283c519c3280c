// The commands that reach into the canvas's own state: the guides and the comparison of a tab.
#include "host/app_commands_view.h"

#include "host/app.h"
#include "host/app_store.h"
#include "canvas/canvas_view.h"

namespace cmdview {

namespace {

const CanvasTab* canvas_tab(const App& app) {
  if (!app.canvas_state || !app.documents.active_tab) return nullptr;
  auto it = app.canvas_state->tabs.find(app.documents.active_tab->id());
  return it == app.canvas_state->tabs.end() ? nullptr : it->second.get();
}

CanvasTab* canvas_tab(App& app) {
  if (!app.documents.active_tab) return nullptr;
  if (!app.canvas_state) app.canvas_state = std::make_shared<CanvasState>();
  return &app.canvas_state->tab(app.documents.active_tab->id());
}

}  // namespace

size_t guide_count(const App& app) {
  const CanvasTab* t = canvas_tab(app);
  return t ? t->guides.guides.size() : 0;
}

void clear_guides(App& app) {
  if (CanvasTab* t = canvas_tab(app)) t->guides.guides.clear();
}

}  // namespace cmdview
