#pragma once
// The tools that belong to no feature: Hand and Zoom, which look around. Every other tool is a row of the
// feature that owns it (feature::ToolRow); the tool column, its families and the tool commands are made from
// the rows.
#include "host/feature.h"

// Registers the Hand and Zoom rows.
void install_tools(feature::Registry& registry);
