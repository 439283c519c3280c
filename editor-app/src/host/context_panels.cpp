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

}  // namespace feature
