// The frame context's methods that the layers panel and the side column use.
#include "host/app.h"
#include "host/feature.h"

namespace feature {


bool& Context::scan_panel_open() const { return app_.scan_panel_open; }

}  // namespace feature
