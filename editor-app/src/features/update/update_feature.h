#pragma once
// The update check as a feature: its state between frames, the frame's poll and "cmd.updates.check".
#include <functional>

#include "host/feature.h"
#include "features/update/update_check.h"

// Kept by the registry (feature::Context::state).
struct UpdateFeature {
  UpdateCheck check;
  // Starts the thread "updates" with the sender; the program's own worker on the maker's manifest when empty.
  std::function<bool(UpdateChannel::Sender)> worker;
};

namespace updates {

// "cmd.updates.check": a check already in flight only becomes a manual one (one check, one toast).
void check_now(feature::Context& cx);
// The frame's step: takes an outcome and starts the automatic checks when the settings allow them.
void poll(feature::Context& cx);

}  // namespace updates

void install_update_check(feature::Registry& registry);
