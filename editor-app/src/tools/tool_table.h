#pragma once
// The tools of the tool column, one row each: the command that selects it, its stored name, how the brush keys
// and the sizing gesture treat it, whether it keeps a brush of its own, its pointer rings, its name and tooltip,
// and its button (the tools sharing a button are a family, which the repeated command cycles through).
#include <span>

#include "host/feature.h"

// Every tool's row, in the order of the tool ids.
std::span<const feature::ToolRow> tool_rows();

void install_tools(feature::Registry& registry);
