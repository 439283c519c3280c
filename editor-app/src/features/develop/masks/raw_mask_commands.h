#pragma once
// The development-mask commands (linear, radial and brush masks, the red overlay) and the mask brush's share of
// the bracket keys.
#include "kit/commands.h"

namespace feature {
class Context;
class Registry;
}

// A usable raw layer whose source has been read: the mask commands can run.
bool raw_masks_available(const feature::Context& cx);
// The bracket-key commands while the mask brush is on: size and feather of the mask brush; false (nothing
// changed) otherwise, and the painting tools' brush takes the command.
bool raw_mask_brush_adjust(feature::Context& cx, Command c);

void install_raw_mask_commands(feature::Registry& registry);
