/*
 * Composites a cloned document on demand and remembers block by block what is finished.
 * ensure_rect asks pending_blocks what is missing, composites the box around it, takes over the
 * resulting tiles and then sets the done flags. Until that has succeeded for a rectangle, merged
 * holds only its initial fill there, so readers must call ensure_rect first.
 */
#include "document/merged_view.h"

#include <algorithm>

namespace {
// Rounds up: 1024 gives 1 and 1025 gives 2. An empty side still counts as one block, which keeps
// blocks_across from being zero where pending_blocks divides by it.
uint64_t blocks_for(uint64_t side) {
  const uint64_t n = (side + MergedView::BLOCK - 1) / MergedView::BLOCK;
  return n == 0 ? 1 : n;
}
}  // namespace

MergedView::MergedView(const Document& source)
    : document(source.clone()),
      merged(RasterRgba16::filled_rgba16(source.width, source.height, Rgba16{})),
      blocks_across(blocks_for(source.width)) {
  done.assign(static_cast<size_t>(blocks_across * blocks_for(source.height)), 0);
  if (source.mode == Mode::Cmyk) k_plane = RasterRgba16::filled_rgba16(source.width, source.height, Rgba16{});
}

std::vector<std::pair<uint64_t, uint64_t>> MergedView::pending_blocks(uint64_t bx0, uint64_t bx1, uint64_t by0,
                                                                      uint64_t by1) const {
  std::vector<std::pair<uint64_t, uint64_t>> out;
  const uint64_t down = done.size() / blocks_across;
  // Limits beyond the last row or column are cut, so callers may pass a range that is too large.
  for (uint64_t by = by0; by < std::min(by1, down); ++by)
    for (uint64_t bx = bx0; bx < std::min(bx1, blocks_across); ++bx)
      if (!done[static_cast<size_t>(by * blocks_across + bx)]) out.emplace_back(bx, by);
  return out;
}

gpu::Status MergedView::ensure_rect(uint64_t x0, uint64_t y0, uint64_t x1, uint64_t y1,
                                    const DocumentCompositor& composite) {
  const uint64_t W = document.width, H = document.height;
  x1 = std::min(W, x1);
  y1 = std::min(H, y1);
  if (x0 >= x1 || y0 >= y1) return gpu::Status{};
  const std::vector<std::pair<uint64_t, uint64_t>> pending =
      pending_blocks(x0 / BLOCK, (x1 + BLOCK - 1) / BLOCK, y0 / BLOCK, (y1 + BLOCK - 1) / BLOCK);
  if (pending.empty()) return gpu::Status{};
  // The box may take in finished blocks as well: pending (0, 0) and (2, 1) give 3 x 2 blocks, and
  // all six are composited again in the one pass.
  uint64_t bx0 = UINT64_MAX, bx1 = 0, by0 = UINT64_MAX, by1 = 0;
  for (auto [bx, by] : pending) {
    bx0 = std::min(bx0, bx), bx1 = std::max(bx1, bx + 1);
    by0 = std::min(by0, by), by1 = std::max(by1, by + 1);
  }
  const PixelRect region{bx0 * BLOCK, by0 * BLOCK, std::min(W, bx1 * BLOCK), std::min(H, by1 * BLOCK)};
  gpu::Result<DocumentComposite> made = composite(document, 0, document.layers.size(), region);
  // Nothing has been written yet at this point, which is what lets a failed request be repeated.
  if (!made) return fail(made.error());

  const RasterRgba16 colour = to_rgba16(made->image);
  std::optional<RasterRgba16> k;
  if (made->k) k = to_rgba16(*made->k);
  // Tiles are taken over by slot number, which only matches between rasters of equal size; hence
  // the size checks below.
  const std::vector<size_t> slots = merged.tiles_in_rect(region);
  if (colour.same_size(merged))
    for (size_t t : slots) merged.share_tile_from(colour, t);
  if (k && k_plane && k->same_size(*k_plane))
    for (size_t t : slots) k_plane->share_tile_from(*k, t);
  for (uint64_t by = by0; by < by1; ++by)
    for (uint64_t bx = bx0; bx < bx1; ++bx) done[static_cast<size_t>(by * blocks_across + bx)] = 1;
  return gpu::Status{};
}
