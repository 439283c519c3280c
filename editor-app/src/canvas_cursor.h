#pragma once
// The pointer shapes the canvas asks for while the pointer hovers it. The toolkit has some of them; the
// hands, the zoom glasses and the cell cross are drawn by the canvas itself.
#include <cstdint>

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
