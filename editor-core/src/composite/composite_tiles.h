#pragma once
// The part schedule of a view composite: square parts of side T over the document, base parts (layers below the
// split) and top parts (the rest, over the base), reordered so that the parts on screen come first and every
// base part a top part reads is done before it.
#include <cstdint>
#include <vector>

#include "raster/raster.h"

namespace gpu {

struct ViewPart {
  enum Kind : uint8_t { Base = 0, Top = 1 };
  uint8_t kind = Base;
  uint64_t index = 0;  // row-major over the part grid
  friend bool operator==(const ViewPart&, const ViewPart&) = default;
};

// A top part not composited yet, with its byte of the small-change map.
struct QueuedRect {
  uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint8_t small_change = 0;
  friend bool operator==(const QueuedRect&, const QueuedRect&) = default;
};

struct CompositeTiles {
  std::vector<ViewPart> queue;  // entries before `position` are done
  std::vector<uint8_t> small_change;
  std::vector<ViewPart> deferred;
  uint64_t split = 0;
  uint64_t position = 0;
  uint64_t part_size = 256;
  uint64_t parts_across = 0;
  uint64_t alignment = 256;
  uint64_t base_margin = 0;
  uint64_t top_margin = 0;
  uint64_t visible_end = 0;
  uint64_t near_end = 0;
  uint64_t width = 0, height = 0;  // of the document the schedule covers

  // The rectangle of part p, clipped to the document (ends exclusive).
  PixelRect part_rect(uint64_t p) const;
  // Moves the parts meeting `visible` to the front (nearest its centre first, each preceded by the base parts
  // its read area meets), then those meeting `near`, then the other base parts, then the other top parts.
  void requeue_near(PixelRect visible, PixelRect near);
  // Top parts still to run: pending ones in queue order, then the deferred ones.
  std::vector<QueuedRect> queued_rects() const;
  // Parts of `list` meeting r and not meeting `excluded` (all zero excludes nothing), nearest `centre` first.
  std::vector<uint64_t> tiles_near(const std::vector<uint64_t>& list, PixelRect r, PixelRect excluded, double cx,
                                   double cy) const;
  // Appends the base parts of `bases` that top part p reads (taking them out of `bases`), then (top, p).
  void push_with_covers(std::vector<ViewPart>& out, std::vector<uint64_t>& bases, uint64_t p) const;
};

// Strict overlap: rectangles that only touch do not meet.
inline bool rects_meet(PixelRect a, PixelRect b) { return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1; }

}  // namespace gpu
