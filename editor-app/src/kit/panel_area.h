#pragma once
// What a panel's drawing needs of the panel window the main window opened for it.
#include <imgui.h>
#include <imgui_internal.h>

// The inside of the panel window being drawn, in screen coordinates.
ImRect panel_area();

// A feature that draws in a window of its own over the panel being drawn keeps that window just above the panel:
// the panels are drawn again every frame and would otherwise cover it.
void keep_over_panel(const char* name);
