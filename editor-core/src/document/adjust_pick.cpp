/*
 * Works out which adjusted colours a click on the canvas picks for an adjustment layer. The
 * layer's settings are prepared first, then the click is clipped to a small region, the layers
 * below are composited there, and the disc is read from that composite.
 */
#include "document/adjust_pick.h"

#include <cmath>

#include "adjust/pick.h"
#include "base/numeric.h"

namespace adjust {

bool document_shows_scan(const Document& document) {
  for (const Layer& l : document.layers) {
    if (l.scan && l.scan_shown) return true;
    // A layer that isn't an adjustment layer yields a null pointer here and is passed over.
    if (const Adjustments* a = l.adjustments(); a && a->scan) return true;
  }
  return false;
}

std::optional<Prepared> prepare_pick_adjustment(const Document& document, size_t layer_index) {
  if (layer_index >= document.layers.size()) return std::nullopt;
  const Adjustments* a = document.layers[layer_index].adjustments();
  if (!a) return std::nullopt;
  return prepare_pick_adjustment(*a, document.width, document.height, document.space, document.mode,
                                 document_shows_scan(document));
}

std::optional<std::vector<std::array<float, 3>>> apply_adjustments_to_composite(const Document& document,
                                                                               size_t layer_index, float x, float y,
                                                                               uint32_t radius,
                                                                               const RegionCompositor& composite) {
  std::optional<Prepared> p = prepare_pick_adjustment(document, layer_index);
  if (!p) return std::nullopt;
  // Floor rather than truncation: x = -0.5 becomes -1 and counts as outside, where a cast would
  // give column 0.
  const int64_t cx = sat_i32(std::floor(static_cast<double>(x)));
  const int64_t cy = sat_i32(std::floor(static_cast<double>(y)));
  const int64_t w = static_cast<int64_t>(document.width), h = static_cast<int64_t>(document.height);
  // An empty list means the click missed the document; nullopt is kept for a wrong layer or a
  // failed composite.
  if (cx < 0 || cy < 0 || cx >= w || cy >= h) return std::vector<std::array<float, 3>>{};
  const int64_t r = radius;
  // Ends are exclusive, hence the + 1. A click in column 2 with radius 5 in a document 100 wide
  // asks for columns 0 to 8.
  PixelRect region{static_cast<uint64_t>(std::max<int64_t>(cx - r, 0)),
                   static_cast<uint64_t>(std::max<int64_t>(cy - r, 0)),
                   static_cast<uint64_t>(std::min<int64_t>(cx + r + 1, w)),
                   static_cast<uint64_t>(std::min<int64_t>(cy + r + 1, h))};
  std::optional<RasterRgbaF32> below = composite(document, layer_index, region);
  // The raster must have the document's full size even though a region was asked for, because the
  // disc is read at document coordinates.
  if (!below || below->width != document.width || below->height != document.height) return std::nullopt;
  return pick_disc(*below, document.space, document.mode, *p, x, y, radius);
}

}  // namespace adjust
