#pragma once
// The pictures of the pointer shapes the toolkit lacks: the hands, the zoom glasses, the cell cross, the turn
// arrow, the diagonal resize arrows and the four-way move arrow are drawn by the canvas itself.
#include <cstdint>
#include <vector>

#include "host/canvas_input.h"

// A pointer shape drawn by the program: RGBA8 rows and the hot spot.
struct CursorArt {
  int width = 0, height = 0;
  int hot_x = 0, hot_y = 0;
  std::vector<uint8_t> rgba;
};
// The picture of a shape the toolkit lacks; null for the others.
const CursorArt* own_cursor_art(CanvasCursor cursor);
