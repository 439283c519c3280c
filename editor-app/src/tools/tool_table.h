#pragma once
// The tools of the tool column, one row each: the command that selects it, its stored name, how the brush keys
// and the sizing gesture treat it, whether it keeps a brush of its own, its pointer rings and the cycle of its
// repeated command.
#include "host/feature.h"

void install_tools(feature::Registry& registry);
