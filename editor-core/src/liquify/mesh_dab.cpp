/*
 * Applies one brush dab to a mesh whose nodes each hold the offset to the place they take their
 * content from. liquify_dab copies the nodes around the dab, works out the new ones in parallel
 * from that copy through sample_mesh, and writes them back at the end. Input is checked before
 * anything is written, so a refused call leaves the mesh as it was.
 */
#include "liquify/mesh_dab.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "raster/pool.h"

namespace liquify {
namespace {

// NaN fails the first comparison and gives 0.
float clamp_to(float v, float hi) { return v > 0.0f ? (v < hi ? v : hi) : 0.0f; }

}  // namespace

MeshOffset sample_mesh(std::span<const MeshOffset> nodes, uint64_t cols, uint64_t rows, float u, float v) {
  u = clamp_to(u, static_cast<float>(cols - 1));
  v = clamp_to(v, static_cast<float>(rows - 1));
  // The min keeps the index valid even when a large cols - 1 rounds up as a float. At u = 2.25 the
  // columns are 2 and 3 with fu 0.25; on the last column i1 equals i0, so nothing past the edge is
  // read.
  const uint64_t i0 = std::min(static_cast<uint64_t>(std::floor(u)), cols - 1);
  const uint64_t j0 = std::min(static_cast<uint64_t>(std::floor(v)), rows - 1);
  const uint64_t i1 = std::min(i0 + 1, cols - 1), j1 = std::min(j0 + 1, rows - 1);
  const float fu = u - static_cast<float>(i0), fv = v - static_cast<float>(j0);
  auto n = [&](uint64_t i, uint64_t j) -> const MeshOffset& { return nodes[j * cols + i]; };
  const MeshOffset &a = n(i0, j0), &b = n(i1, j0), &c = n(i0, j1), &d = n(i1, j1);
  const float top_x = a.dx + fu * (b.dx - a.dx), top_y = a.dy + fu * (b.dy - a.dy);
  const float bot_x = c.dx + fu * (d.dx - c.dx), bot_y = c.dy + fu * (d.dy - c.dy);
  return {top_x + fv * (bot_x - top_x), top_y + fv * (bot_y - top_y)};
}

Result<std::optional<MeshRect>, LiquifyError> liquify_dab(LiquifyMesh& mesh, LiquifyMode mode, float cx, float cy,
                                                          float move_x, float move_y, float radius,
                                                          float strength) {
  if (!mesh_valid(mesh)) return fail(LiquifyError::BadMesh);
  for (float v : {cx, cy, move_x, move_y, radius, strength})
    if (!std::isfinite(v)) return fail(LiquifyError::NotFinite);
  if (static_cast<uint8_t>(mode) > 5) mode = LiquifyMode::Reconstruct;
  strength = std::min(std::max(strength, 0.0f), 1.0f);
  // A radius of at least 1 also keeps the division by r2 away from zero.
  const float r = std::max(radius, 1.0f);
  MeshRect rect;
  rect.x0 = sat_u64(static_cast<double>(std::floor(cx - r)));
  rect.y0 = sat_u64(static_cast<double>(std::floor(cy - r)));
  // The end is exclusive, hence the + 1: cx 10 with r 3 covers nodes 7 to 13, so x0 is 7 and x1 is
  // 14. The rectangle bounds the circle, so its corner nodes are written back unchanged.
  rect.x1 = std::min(sat_u64(static_cast<double>(std::ceil(cx + r)) + 1.0), mesh.cols);
  rect.y1 = std::min(sat_u64(static_cast<double>(std::ceil(cy + r)) + 1.0), mesh.rows);
  if (rect.empty()) return std::optional<MeshRect>{};

  // A read copy of the dab rectangle grown by the margin, so every read sees the mesh from before the dab.
  const uint64_t margin = sat_u64(std::ceil(std::max(std::fabs(move_x), std::fabs(move_y)) + 2.0));
  const uint64_t rx0 = rect.x0 > margin ? rect.x0 - margin : 0, ry0 = rect.y0 > margin ? rect.y0 - margin : 0;
  // Comparing the room left with the margin first avoids an overflow in rect.x1 + margin.
  const uint64_t rx1 = std::min(mesh.cols - rect.x1 > margin ? rect.x1 + margin : mesh.cols, mesh.cols);
  const uint64_t ry1 = std::min(mesh.rows - rect.y1 > margin ? rect.y1 + margin : mesh.rows, mesh.rows);
  const uint64_t rw = rx1 - rx0, rh = ry1 - ry0;
  std::vector<MeshOffset> old(static_cast<size_t>(rw * rh));
  for (uint64_t y = 0; y < rh; ++y)
    std::copy_n(mesh.nodes.begin() + static_cast<ptrdiff_t>((ry0 + y) * mesh.cols + rx0), rw,
                old.begin() + static_cast<ptrdiff_t>(y * rw));
  // Reads outside the copy clamp into it; the margin covers every position a dab can pull back to.
  auto old_at = [&](float u, float v) {
    const MeshOffset s = sample_mesh(old, rw, rh, u - static_cast<float>(rx0), v - static_cast<float>(ry0));
    return s;
  };
  const uint64_t w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
  std::vector<MeshOffset> fresh(static_cast<size_t>(w * h));
  const float r2 = r * r;
  pool::parallel_for(static_cast<size_t>(h), [&](size_t row) {
    const uint64_t y = rect.y0 + row;
    for (uint64_t x = rect.x0; x < rect.x1; ++x) {
      const MeshOffset cur = old[(y - ry0) * rw + (x - rx0)];
      MeshOffset& out = fresh[row * w + (x - rect.x0)];
      out = cur;
      const float fx = static_cast<float>(x), fy = static_cast<float>(y);
      const float dx = fx - cx, dy = fy - cy;
      const float t = (dx * dx + dy * dy) / r2;
      // Nodes on or outside the circle keep the value just copied; the negated test also skips a
      // NaN.
      if (!(t < 1.0f)) continue;
      // The weight falls smoothly from the strength at the centre to 0 at the rim. Halfway out t
      // is 0.25, so at full strength the weight is 0.5625.
      const float wt = (1.0f - t) * (1.0f - t) * strength;
      float qx = fx, qy = fy;
      switch (mode) {
        case LiquifyMode::Push:
          // The node reads from behind the movement, which makes the content appear to move
          // forward: a weight of 0.5625 and a move of 8 read 4.5 nodes back.
          qx = fx - wt * move_x;
          qy = fy - wt * move_y;
          break;
        case LiquifyMode::Bloat:
          // Reading nearer to the centre enlarges the content; Pucker reads further out and
          // shrinks it.
          qx = cx + dx * (1.0f - 0.06f * wt);
          qy = cy + dy * (1.0f - 0.06f * wt);
          break;
        case LiquifyMode::Pucker:
          qx = cx + dx * (1.0f + 0.06f * wt);
          qy = cy + dy * (1.0f + 0.06f * wt);
          break;
        case LiquifyMode::TwirlCw:
        case LiquifyMode::TwirlCcw: {
          const float a = mode == LiquifyMode::TwirlCw ? -0.06f * wt : 0.06f * wt;
          const float ca = std::cos(a), sa = std::sin(a);
          qx = cx + (dx * ca - dy * sa);
          qy = cy + (dx * sa + dy * ca);
          break;
        }
        case LiquifyMode::Reconstruct:
          // Shrinks the node's own offset towards zero without reading its neighbours: at the
          // centre, at full strength, 1.0 becomes 0.88.
          out = {cur.dx * (1.0f - 0.12f * wt), cur.dy * (1.0f - 0.12f * wt)};
          continue;
      }
      const MeshOffset s = old_at(qx, qy);
      // Chains the dab onto the earlier warp: the node now leads to q and from there along the old
      // offset at q, so x plus the new offset equals q plus the old one.
      out = {s.dx + (qx - fx), s.dy + (qy - fy)};
    }
  });
  for (uint64_t y = 0; y < h; ++y)
    std::copy_n(fresh.begin() + static_cast<ptrdiff_t>(y * w), w,
                mesh.nodes.begin() + static_cast<ptrdiff_t>((rect.y0 + y) * mesh.cols + rect.x0));
  return std::optional<MeshRect>{rect};
}

}  // namespace liquify
