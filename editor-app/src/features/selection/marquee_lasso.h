#pragma once
// The Marquee and the freehand Lasso: one drag each (tools/selection_drag.h), committed as a selection when the
// button goes up, and the pending shape or outline drawn while it lasts.
#include "host/feature.h"

void install_marquee_lasso(feature::Registry& registry);
