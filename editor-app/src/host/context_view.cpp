// What the canvas reads and sets of the App's view through the frame's context.
#include "host/app.h"
#include "host/app_store.h"
#include "host/feature.h"
#include "shell/window.h"

namespace feature {

ViewService& Context::view() const { return app_.view_service; }
void ViewService::zoom_view_at(float zoom, float x, float y) { app_.zoom_view_at(zoom, x, y); }
std::shared_ptr<CanvasState>& ViewService::canvas_state() { return app_.canvas_state; }
bool ViewService::in_progress(uint64_t document_id) const { return app_.view_in_progress(document_id); }
bool Context::files_hovering() const { return app_.files_hovering; }
bool Context::is_free() const { return app_.is_free(); }
const Registry& Context::registry() const { return app_.registry; }
void Context::draw_panels(PanelAt at) {
  for (const PanelRow& row : app_.registry.panels())
    if (row.at == at) row.draw(*this);
}
Registry& Context::feature_states() const { return app_.registry; }
double Context::last_input_at() const { return app_.last_input_at; }

double Context::full_screen_seconds() const {
  if (!app_.full_screen_started) app_.full_screen_started = window().time();
  return window().time() - *app_.full_screen_started;
}

void Context::view_step() const {
  if (!app_.full_screen_saved) app_.full_screen_started.reset();
  app_.view_step(window());
}

}  // namespace feature
