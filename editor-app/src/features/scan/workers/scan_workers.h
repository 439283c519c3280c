#pragma once
// The film-scan workers' place in the frame: their polls, hint first.
#include "host/feature.h"

namespace scanui {

void install_scan_workers(feature::Registry& registry);

}  // namespace scanui
