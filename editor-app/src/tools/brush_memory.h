#pragma once
// Each brush-type tool keeps its own brush: when the active tool changes from one such tool to another, the
// brush in use is stored under the tool left and the new tool's stored brush is loaded.
#include "host/feature.h"
#include "settings/settings.h"

// Called after anything that may have changed the active tool. Does nothing for a tool that keeps no brush or
// whose name is already `brush_tool`; returns whether the settings changed.
bool remember_tool_brush(Settings& settings, const feature::ToolRow& tool);
