#pragma once
// The tools of the tool column, one row each: the command that selects it, its stored name, how the brush keys
// and the sizing gesture treat it, whether it keeps a brush of its own, its pointer rings, its name and tooltip,
// and its button (the tools sharing a button are a family, which the repeated command cycles through).
#include <functional>
#include <span>

#include "host/feature.h"

// Every tool's row, in the order of the tool ids.
std::span<const feature::ToolRow> tool_rows();

// A tool's group in the options bar, which the feature owning the tool draws.
struct ToolOptions {
  ToolId tool;
  std::function<void(feature::Context&)> group;
};

// Registers the rows; a tool named in `groups` gets that group in the options bar.
void install_tools(feature::Registry& registry, std::span<const ToolOptions> groups = {});
