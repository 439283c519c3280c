#pragma once
// The strip that stands in for the tool options while the liquify tool is chosen or a liquify is open: the
// modes, size and pressure, and the Apply, Cancel and Restore all buttons at its right end.
#include "host/feature.h"

void liquify_options_panel(feature::Context& cx, bool edit_open);
void liquify_action_bar(feature::Context& cx, bool edit_open);
