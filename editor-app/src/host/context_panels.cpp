// What the side column's sections read of the view and mark on the App through the frame's context.
#include <algorithm>

#include "canvas/canvas_view.h"
#include "gpu/histogram.h"
#include "gpu/reduce.h"
#include "gpu/submit.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/develop_copies.h"
#include "host/feature.h"
#include "color/mode_display.h"
#include "composite/gpu_composite.h"
#include "composite/develop_now.h"
#include "composite/develop_start.h"
#include "document/develop_jobs.h"
#include "host/services/develop/develop_service.h"
#include "shell/repaint.h"

namespace feature {

void Context::document_view_changed() const {
  if (!app_.documents.active_tab) return;
  app_.documents.active_tab->session.view_changed = true;
  app_.documents.active_tab->view_dirty[0] = app_.documents.active_tab->view_dirty[1] = true;
}

}  // namespace feature
