// What the canvas reads through the frame's context: the view service, the window's state and the panels.
#include "host/app.h"
#include "host/app_store.h"
#include "host/feature.h"
#include "host/services/view/view_service.h"
#include "shell/window.h"

namespace feature {

bool Context::files_hovering() const { return app_.main_window.files_hovering; }
void Context::draw_panels(PanelAt at) {
  for (const PanelRow& row : registry_.panels())
    if (row.at == at) row.draw(*this);
}
double Context::last_input_at() const { return app_.main_window.last_input_at; }

double Context::full_screen_seconds() const {
  if (!app_.main_window.full_screen_started) app_.main_window.full_screen_started = window().time();
  return window().time() - *app_.main_window.full_screen_started;
}

void Context::view_step() const {
  if (!app_.main_window.full_screen_saved) app_.main_window.full_screen_started.reset();
  app_.view_service.view_step(window());
}

}  // namespace feature
