// The frame context's methods that the command rows use: each reads or changes one part of the App, so that
// the rows themselves never see it.
#include <algorithm>
#include <utility>

#include "commands/app_commands.h"
#include "composite/develop_start.h"
#include "composite/gpu_composite.h"
#include "develop/raw_budget.h"
#include "develop/raw_job.h"
#include "document/develop_jobs.h"
#include "host/services/develop/develop_service.h"
#include "host/services/view/view_service.h"
#include "kit/file_browser.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/app_internal.h"
#include "host/feature.h"
#include "kit/i18n.h"
#include "services/clipboard_feature.h"
#include "services/image_ops.h"
#include "shell/window.h"

namespace feature {

// ---- Reads.

bool Context::text_focus() const { return app_.main_window.text_focus; }

// ---- The executor's own steps.


// ---- The view and the library.

void Context::enter_full_screen() const {
  if (!app_.documents.active_tab || app_.main_window.full_screen_saved) return;
  app_.commands.commit_pending_edits();
  WindowContext& w = window();
  const ViewService& v = app_.view_service;
  app_.main_window.full_screen_saved = FullScreenSaved{v.zoom(), {v.pan().x, v.pan().y}, w.full_screen()};
  app_.main_window.last_input_at = w.time();
  if (!w.full_screen()) w.set_full_screen(true);
}

}  // namespace feature
