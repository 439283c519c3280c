#pragma once
// Writes new development settings into the active raw layer and its twin in the reduced copy, and marks the
// panels and the view changed. No undo step: the callers push theirs (the raw panel's edit path, the masks'
// gestures on the photo). Shared by those features, so it sits here rather than in either.
#include "host/feature.h"

struct Develop;

namespace feature {

void write_raw_develop(Context& cx, const Develop& develop);

}  // namespace feature
