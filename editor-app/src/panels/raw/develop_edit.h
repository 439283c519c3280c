#pragma once
// Every change of a raw layer's development goes through here: written to the active raw layer and its twin in
// the reduced copy, with at most one undo step per pointer gesture. The development itself is started by the
// scheduler, which sees the changed development key on the next frame.
#include <cstdint>
#include <string_view>

#include "develop/develop.h"
#include "host/raw_availability.h"

struct Layer;
struct OpenDocument;
namespace feature {
class Context;
}

namespace rawui {

using feature::active_raw_layer;
using feature::process_update_offered;

// Pushes the labelled step unless the gesture already has one, then writes the settings.
void apply_develop_edit(feature::Context& cx, const Develop& develop, std::string_view label);
// The same for a pick or a command: its own step always, and the gesture counts as stepped.
void apply_develop_step(feature::Context& cx, const Develop& develop, std::string_view label);

// Whether two developments have different mask lists (another length or any mask different).
bool masks_differ(const Develop& a, const Develop& b);

// The white-balance eyedropper's availability: an active raw layer that is not a film scan.
bool raw_wb_available(const feature::Context& cx);

}  // namespace rawui
