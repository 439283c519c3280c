#pragma once
// What the before/after comparison takes from the App's raw development: the decoded photos the development
// jobs hold, their decode jobs, and the development of a layer at a scale.
#include "canvas/canvas_view.h"

struct App;

CompareServices program_compare_services(App& app);

// The comparison's development of one layer: the photo brought to the asked scale and developed there; a
// stopped job fails with the cancelled kind.
Result<DevelopedLayer> develop_for_compare(const CompareDevelopRequest& request);
