#pragma once
// The LUT tab of the grading panel: the node's table (its name and kind, import, remove, intensity) and the
// space the table expects. Everything edits the node's `LutRef` in the working grade.
#include <cstdint>
#include <string>

#include "adjust/grade.h"

struct Cube;

// The status line: "No LUT", "The LUT isn't available", or the table's title and its kind ("Teal  (3D · 33³)").
std::string grade_lut_status(uint8_t lang, const LutRef& lut, const Cube* entry);

// Draws the tab; the import button sets `import_requested`. `entry` is the registry's table for `lut.id`.
void grade_lut_tab(uint8_t lang, LutRef& lut, const Cube* entry, bool& import_requested);
