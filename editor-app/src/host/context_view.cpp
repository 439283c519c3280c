// What the canvas reads through the frame's context: the view step and the panels.
#include "host/feature.h"
#include "host/services/view/view_service.h"
#include "host/services/window/main_window.h"
#include "shell/window.h"

namespace feature {

void Context::draw_panels(PanelAt at) {
  for (const PanelRow& row : registry_.panels())
    if (row.at == at) row.draw(*this);
}

void Context::view_step() const {
  if (!main_window_.full_screen_saved) main_window_.full_screen_started.reset();
  view_.view_step(window());
}

}  // namespace feature
