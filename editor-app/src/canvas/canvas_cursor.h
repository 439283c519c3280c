#pragma once
// The pointer shapes the canvas asks for while the pointer hovers it. The toolkit has some of them; the
// hands, the zoom glasses and the cell cross are drawn by the canvas itself.
#include <cstdint>
#include <vector>

enum class CanvasCursor : uint8_t {
  Default,
  Crosshair,
  ResizeNS,  // up-down arrow
  ResizeEW,  // left-right arrow
  Move,      // four-way arrow
  OpenHand,
  ClosedHand,
  ZoomIn,
  ZoomOut,
  CellCross,
  NotAllowed,
  Hidden,
};

// A pointer shape drawn by the program: RGBA8 rows and the hot spot.
struct CursorArt {
  int width = 0, height = 0;
  int hot_x = 0, hot_y = 0;
  std::vector<uint8_t> rgba;
};
// The picture of a shape the toolkit lacks (the hands, the zoom glasses, the cell cross); null for the others.
const CursorArt* own_cursor_art(CanvasCursor cursor);
