/*
 * Moves pixels by the offsets held in a mesh, either over a whole raster or for a live preview.
 * Both ways work backwards: an output pixel adds its offset to its own centre and samples the
 * source bilinearly there, so the warp leaves no holes. Samples come from a raster that the writes
 * leave alone, since a pixel read after its own move would be displaced twice. Tiles run in
 * parallel, one task to a tile, so no two tasks write the same tile.
 */
#include "liquify/warp.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "liquify/mesh_dab.h"
#include "raster/pool.h"
#include "transform/samplers.h"

namespace liquify {
namespace {

// A NaN fails the first comparison and comes out as lo, so even a broken offset gives a position
// between lo and hi.
float clamp_to(float v, float lo, float hi) { return v > lo ? (v < hi ? v : hi) : lo; }

Rgba16 quantized(const std::array<float, 4>& s) {
  return {quantize16(s[0]), quantize16(s[1]), quantize16(s[2]), quantize16(s[3])};
}

// Tile indices of the rectangle with the tile's pixel span clipped to it.
template <class F>
void for_tiles(const RasterRgba16& r, const PixelRect& rect, F&& f) {
  const std::vector<size_t> tiles = r.tiles_in_rect(rect);
  pool::parallel_for(tiles.size(), [&](size_t n) {
    const size_t ti = tiles[n];
    const uint64_t left = (ti % r.tiles_x) << TILE_SHIFT, top = (ti / r.tiles_x) << TILE_SHIFT;
    f(ti, PixelRect{std::max(rect.x0, left), std::max(rect.y0, top), std::min(rect.x1, left + TILE_SIDE),
                    std::min(rect.y1, top + TILE_SIDE)});
  });
}

}  // namespace

Result<RasterRgba16, LiquifyError> liquify_warp_plane(const LiquifyMesh& mesh, const RasterRgba16& input) {
  if (!mesh_valid(mesh)) return fail(LiquifyError::BadMesh);
  RasterRgba16 out = input;
  if (input.width == 0 || input.height == 0) return out;
  uint64_t c0 = UINT64_MAX, c1 = 0, r0 = UINT64_MAX, r1 = 0;
  for (uint64_t j = 0; j < mesh.rows; ++j)
    for (uint64_t i = 0; i < mesh.cols; ++i)
      if (!offset_zero(mesh.nodes[j * mesh.cols + i])) {
        c0 = std::min(c0, i), c1 = std::max(c1, i), r0 = std::min(r0, j), r1 = std::max(r1, j);
      }
  if (c0 == UINT64_MAX) return out;
  const float W = static_cast<float>(input.width), H = static_cast<float>(input.height);
  const float fx = static_cast<float>(mesh.cols) / W, fy = static_cast<float>(mesh.rows) / H;
  // A node sways pixels up to one node away on either side; the bounds add a margin for the
  // half-pixel shift. With 128 columns over 1024 pixels fx is 0.125; if only column 5 is
  // displaced, the span runs from 4 / 0.125 = 32 to 7 / 0.125 = 56, while the pixels it reaches
  // are 36 to 51.
  const PixelRect rect{
      sat_u64(std::floor((static_cast<double>(c0) - 1.0) / fx)),
      sat_u64(std::floor((static_cast<double>(r0) - 1.0) / fy)),
      std::min(sat_u64(std::ceil((static_cast<double>(c1) + 2.0) / fx)), input.width),
      std::min(sat_u64(std::ceil((static_cast<double>(r1) + 2.0) / fy)), input.height)};
  if (rect.empty()) return out;
  for_tiles(out, rect, [&](size_t ti, const PixelRect& t) {
    Rgba16* px = nullptr;  // made writable at the first pixel that moves, so still tiles stay shared
    for (uint64_t y = t.y0; y < t.y1; ++y) {
      const float v = std::max(fy * (static_cast<float>(y) + 0.5f) - 0.5f, 0.0f);
      for (uint64_t x = t.x0; x < t.x1; ++x) {
        const float u = std::max(fx * (static_cast<float>(x) + 0.5f) - 0.5f, 0.0f);
        const MeshOffset d = sample_mesh(mesh.nodes, mesh.cols, mesh.rows, u, v);
        if (offset_zero(d)) continue;
        // Offsets count in nodes, so dividing by fx turns them into pixels: 1 node at fx = 0.125
        // is 8 pixels. The clamp stops at the centres of the border pixels.
        const float sx = clamp_to(static_cast<float>(x) + 0.5f + d.dx / fx, 0.5f, W - 0.5f);
        const float sy = clamp_to(static_cast<float>(y) + 0.5f + d.dy / fy, 0.5f, H - 0.5f);
        if (!px) px = out.tiles[ti].make_mut();
        px[RasterRgba16::element_index(x, y)] = quantized(sample_rgba_bilinear(input, sx, sy));
      }
    }
  });
  return out;
}

Result<void, LiquifyError> liquify_warp_preview(const LiquifyMesh& mesh, const RasterRgba16& source,
                                                RasterRgba16& target, MeshRect rect) {
  if (!mesh_valid(mesh)) return fail(LiquifyError::BadMesh);
  if (!source.same_size(target)) return fail(LiquifyError::SizeMismatch);
  // Passed the target itself, the preview reads a copy of its tile handles, which the writes below leave alone.
  const RasterRgba16 own = &source == &target ? target : RasterRgba16();
  const RasterRgba16& src = &source == &target ? own : source;
  rect.x1 = std::min({rect.x1, target.width, mesh.cols});
  rect.y1 = std::min({rect.y1, target.height, mesh.rows});
  if (rect.empty()) return {};
  const float W = static_cast<float>(src.width), H = static_cast<float>(src.height);
  for_tiles(target, rect, [&](size_t ti, const PixelRect& t) {
    Rgba16* px = target.tiles[ti].make_mut();
    for (uint64_t y = t.y0; y < t.y1; ++y)
      for (uint64_t x = t.x0; x < t.x1; ++x) {
        const MeshOffset d = mesh.nodes[y * mesh.cols + x];
        Rgba16& p = px[RasterRgba16::element_index(x, y)];
        // A still pixel is written too, because the target may hold something else there, such as
        // an earlier warp.
        if (offset_zero(d)) {
          p = src.pixel_at(x, y);
          continue;
        }
        // One node stands for one pixel here, so the offset is already in pixels and needs no
        // division.
        const float sx = clamp_to(static_cast<float>(x) + 0.5f + d.dx, 0.5f, W - 0.5f);
        const float sy = clamp_to(static_cast<float>(y) + 0.5f + d.dy, 0.5f, H - 0.5f);
        p = quantized(sample_rgba_bilinear(src, sx, sy));
      }
  });
  return {};
}

}  // namespace liquify
