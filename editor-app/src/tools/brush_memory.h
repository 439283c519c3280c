#pragma once
// Each brush-type tool keeps its own brush: when the active tool changes from one such tool to another, the
// brush in use is stored under the tool left and the new tool's stored brush is loaded.
#include <cstdint>
#include <string_view>

#include "settings/settings.h"

// Quick selection (5), Magic wand (6), Brush (9), Mixer brush (10), Eraser (11), Dodge (12), Burn (13),
// Heal (14), Remove (16) and Clone (19).
bool is_brush_tool(uint8_t tool);

// Called after anything that may have changed the active tool; `tool_name` is the tool's printed name. Does
// nothing for a tool that is not brush-type or whose name is already `brush_tool`; returns whether the settings
// changed.
bool remember_tool_brush(Settings& settings, uint8_t tool, std::string_view tool_name);
