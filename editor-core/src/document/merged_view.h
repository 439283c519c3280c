#pragma once
// The composite of all layers as 16-bit pixels, made lazily in blocks of 1024 x 1024 from a clone of the
// document taken when a stroke or an operation starts; later edits of the live document do not reach it.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "document/composite.h"

struct MergedView {
  Document document;
  RasterRgba16 merged;
  std::vector<uint8_t> done;
  std::optional<RasterRgba16> k_plane;  // CMYK documents: the composite's K lane
  uint64_t blocks_across = 1;

  static constexpr uint64_t BLOCK = 1024;

  explicit MergedView(const Document& source);

  // Composites every block the rectangle touches that is not done yet, in one pass over their bounding box.
  // A failure leaves the view as it was, so the same request tries again.
  gpu::Status ensure_rect(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1, const DocumentCompositor& composite);
  // Pending blocks of [bx0, bx1) x [by0, by1), top row first, left to right.
  std::vector<std::pair<uint64_t, uint64_t>> pending_blocks(uint64_t bx0, uint64_t bx1, uint64_t by0,
                                                            uint64_t by1) const;
};
