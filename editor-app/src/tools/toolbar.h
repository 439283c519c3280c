#pragma once
// The tool buttons of the tool column: one click runs a tool's command; a family's pop-up opens from a held
// button, its corner triangle or a secondary click.
#include "host/feature.h"

namespace toolbar {

// Draws the seventeen buttons for a column of that height; every choice runs a command through the executor.
void toolbar(feature::Context& cx, float height);

}  // namespace toolbar
