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


// ---- The view and the library.


}  // namespace feature
