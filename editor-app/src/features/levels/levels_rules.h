#pragma once
// The rules of the levels editor that hold without drawing: which triangle a press takes, where a drag puts it,
// what a double-click puts back, what the clip view is, and the clamps every write of a level goes through.
#include <cstdint>

#include "adjust/curves.h"

namespace levelsui {

// Which view of clipping the editor asks the canvas for.
enum class LevelsClipView : uint8_t { Whites = 0, Blacks = 1, None = 2 };

// The input slider's triangles and the output slider's.
enum class InputTriangle : uint8_t { Black = 0, Midtones = 1, White = 2 };
enum class OutputTriangle : uint8_t { Black = 0, White = 1 };

// Places along a strip: x(v) = left + v × span.
struct StripScale {
  float left = 0, span = 1;
  float x(float v) const { return left + v * span; }
  // The value under a pointer x, within 0..1.
  float value(float px) const;
};

// A level differs from neutral (0, 1, 1, 0, 1) by 1e-5 or more in some field.
bool level_changed(const Level& l);
// Where the midtones triangle stands: black + (white − black) × 2^(−gamma).
float midtones_value(const Level& l);

// The triangle a press at px takes (ties go to black over midtones, to black or midtones over white).
InputTriangle input_triangle(const StripScale& s, const Level& l, float px);
OutputTriangle output_triangle(const StripScale& s, const Level& l, float px);

// A drag frame of the triangle to value t (0..1) on the working copy of the level.
void drag_input(Level& l, InputTriangle which, float t);
void drag_output(Level& l, OutputTriangle which, float t);
// A double-click puts the triangle back.
void reset_input(Level& l, InputTriangle which);
void reset_output(Level& l, OutputTriangle which);

// The view the editor asks for while a triangle of the input slider is dragged (none when no drag).
LevelsClipView clip_view(const InputTriangle* dragged, bool alt);

// The level as written: black within 0..253/255, white at least 2/255 above black, gamma 0.1..9.99, outputs
// within 0..1 (an inverted output stays); non-finite black or out_black become 0, the others 1.
Level clamped_level(const Level& copy);

}  // namespace levelsui
