/*
 * Solves the membrane from coarse to fine. Each level averages its fixed cells into a grid of half
 * the size and recurses until a side is under 25 cells, where up to 400 sweeps settle it. On the
 * way back the coarse result becomes the starting value of the finer free cells, so a few sweeps
 * there suffice to smooth the detail instead of carrying border values across the whole area.
 */
#include "heal/membrane.h"

#include <bit>
#include <cmath>
#include <vector>

namespace {

struct FreeCell {
  // solve_membrane refuses grids of more than UINT32_MAX cells, so the index fits in 32 bits.
  uint32_t index;
  uint8_t neighbours;  // 1 left, 2 right, 4 up, 8 down
};

void solve_level(std::span<Cell3> values, std::span<const uint8_t> flags, uint64_t w, uint64_t h, size_t depth,
                 MembraneSweeps& sweeps_out) {
  if (sweeps_out.size() <= depth) sweeps_out.resize(depth + 1, 0);
  if (w < 25 || h < 25) {
    sweeps_out[depth] = relax_membrane(values, flags, w, h, 400);
    return;
  }
  // Halves round up so that an odd last column or row keeps a parent: w = 25 gives cw = 13, and
  // coarse column 12 covers column 24 alone.
  const uint64_t cw = w - w / 2, ch = h - h / 2;
  std::vector<Cell3> cvals(cw * ch, Cell3{0, 0, 0});
  std::vector<uint8_t> cflags(cw * ch, 0);
  for (uint64_t cy = 0; cy < ch; ++cy)
    for (uint64_t cx = 0; cx < cw; ++cx) {
      int fixed = 0;
      Cell3 sum{0, 0, 0};
      for (uint64_t j = 0; j < 2; ++j)
        for (uint64_t i = 0; i < 2; ++i) {
          const uint64_t x = 2 * cx + i, y = 2 * cy + j;
          if (x >= w || y >= h) continue;
          const uint64_t k = y * w + x;
          if (flags[k] == 0) continue;
          ++fixed;
          for (int c = 0; c < 3; ++c) sum[c] += values[k][c];
        }
      const uint64_t ck = cy * cw + cx;
      // A coarse cell with any fixed child is fixed at their mean: were it free, a boundary ring a few cells
      // thick (a patch's 2-pixel margin) would vanish two levels down and the coarse start would be blind.
      cflags[ck] = fixed > 0 ? 1 : 0;
      if (fixed > 0)
        for (int c = 0; c < 3; ++c) cvals[ck][c] = sum[c] / static_cast<float>(fixed);
    }
  solve_level(cvals, cflags, cw, ch, depth + 1, sweeps_out);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const uint64_t k = y * w + x;
      // Fixed cells are skipped because they are the boundary condition and must keep their exact
      // values, not the coarse mean.
      if (flags[k] == 0) values[k] = cvals[(y / 2) * cw + x / 2];
    }
  // Above 262144 cells (512 x 512) a sweep is costly, so the coarse start is trusted more and 12
  // sweeps are the limit.
  sweeps_out[depth] = relax_membrane(values, flags, w, h, w * h <= 262144 ? 60 : 12);
}

}  // namespace

uint32_t relax_membrane(std::span<Cell3> values, std::span<const uint8_t> flags, uint64_t w, uint64_t h,
                        uint32_t max_sweeps) {
  std::vector<FreeCell> cells;
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const uint64_t k = y * w + x;
      if (flags[k] != 0) continue;
      uint8_t n = 0;
      if (x > 0) n |= 1;
      if (x + 1 < w) n |= 2;
      if (y > 0) n |= 4;
      if (y + 1 < h) n |= 8;
      cells.push_back({static_cast<uint32_t>(k), n});
    }
  if (cells.empty()) return 0;
  constexpr float OMEGA = 1.7f, LIMIT = 1e-4f;
  Cell3* v = values.data();
  const uint64_t stride = w;
  uint32_t sweeps = 0;
  for (;;) {
    ++sweeps;
    float largest = 0.0f;
    for (const FreeCell& fc : cells) {
      // A lone cell with no neighbour has no mean; it keeps its value.
      if (fc.neighbours == 0) continue;
      const float count = static_cast<float>(std::popcount(static_cast<unsigned>(fc.neighbours)));
      Cell3& cell = v[fc.index];
      for (int c = 0; c < 3; ++c) {
        float sum = 0.0f;
        if (fc.neighbours & 1) sum += v[fc.index - 1][c];
        if (fc.neighbours & 2) sum += v[fc.index + 1][c];
        if (fc.neighbours & 4) sum += v[fc.index - stride][c];
        if (fc.neighbours & 8) sum += v[fc.index + stride][c];
        // The step overshoots the neighbours' mean to converge faster: with a mean of 0.5 and a
        // cell at 0.1, delta is 0.68 and the cell moves to 0.78. Writing in place lets later cells
        // of the same sweep use the new value.
        const float delta = OMEGA * (sum / count - cell[c]);
        cell[c] += delta;
        const float a = std::fabs(delta);
        if (a > largest) largest = a;
      }
    }
    if (largest < LIMIT || sweeps >= max_sweeps) return sweeps;
  }
}

Result<MembraneSweeps, Refusal> solve_membrane(std::span<Cell3> values, std::span<const uint8_t> flags, uint64_t w, uint64_t h) {
  // Tested by division because w * h itself could wrap and pass the length checks below.
  if (w != 0 && h > UINT64_MAX / w) return fail(Refusal{"membrane grid too large"});
  const uint64_t n = w * h;
  if (values.size() < n || flags.size() < n) return fail(Refusal{"membrane arrays shorter than the grid"});
  if (n > UINT32_MAX) return fail(Refusal{"membrane grid too large"});
  MembraneSweeps sweeps;
  if (n == 0) return sweeps;
  solve_level(values, flags, w, h, 0, sweeps);
  return sweeps;
}
