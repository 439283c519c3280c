#pragma once
// Every change of a raw layer's development goes through here: written to the active raw layer and its twin in
// the reduced copy, with at most one undo step per pointer gesture. The development itself is started by the
// scheduler, which sees the changed development key on the next frame.
#include <cstdint>
#include <string_view>

#include "develop/develop.h"

struct Layer;
struct OpenDocument;
namespace feature {
class Context;
}

namespace rawui {

// The active layer of the active document when it is a raw layer whose pixels (not its mask) are edited.
Layer* active_raw_layer(const feature::Context& cx);

// Pushes the labelled step unless the gesture already has one, then writes the settings.
void apply_develop_edit(feature::Context& cx, const Develop& develop, std::string_view label);
// The same for a pick or a command: its own step always, and the gesture counts as stepped.
void apply_develop_step(feature::Context& cx, const Develop& develop, std::string_view label);

// Whether two developments have different mask lists (another length or any mask different).
bool masks_differ(const Develop& a, const Develop& b);

// The availability tests of the development commands, each false without an active raw layer.
bool raw_wb_available(const feature::Context& cx);
bool raw_process_available(const feature::Context& cx);
bool raw_bw_available(const feature::Context& cx);
bool raw_bw_panel_available(const feature::Context& cx);
// The same rules on the settings and shot themselves.
bool process_update_offered(const Develop& d);

}  // namespace rawui
