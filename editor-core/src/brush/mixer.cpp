/*
 * Runs one dab of a brush that carries a square grid of paint, the stroke's pickup cells.
 * mixer_dab checks its input, fills the grid on the stroke's first dab, then calls pickup, deposit
 * and, for a side above 2, smooth, in that order. pickup writes the next grid into scratch_a while
 * deposit still paints from the old one; a swap then makes the new grid current. Colours are mixed
 * weighted by alpha, so a transparent cell or pixel adds no colour of its own.
 */
#include "brush/mixer.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "brush/dab_walk.h"

namespace brush {
namespace {

int64_t clamp_index(float v, uint64_t size) {
  const float f = std::floor(v);
  if (!(f > 0.0f)) return 0;
  const double hi = static_cast<double>(size - 1);
  return static_cast<int64_t>(std::min(static_cast<double>(f), hi));
}

RgbaF32 unit(const Rgba16& p) { return {unit16(p.r), unit16(p.g), unit16(p.b), unit16(p.a)}; }

// The pixel of one axis that maps to cell i, or -1 when none does: float rounding may put it one off the
// first guess, so the neighbours are tried too.
int64_t pixel_for_cell(uint64_t i, float half, float centre) {
  const float fi = static_cast<float>(i);
  // With half 4, centre 10.2 and cell 0 the guess is ceil(5.7) = 6, and the test below gives
  // floor(0.3) = 0, so pixel 6 is taken.
  const float guess = std::ceil(fi - half + centre - 0.5f);
  for (float x : {guess, guess - 1.0f, guess + 1.0f}) {
    if (!(x >= 0.0f) || x > 9.0e15f) continue;
    if (std::floor(x + 0.5f - centre + half) == fi) return static_cast<int64_t>(x);
  }
  return -1;
}

void pickup(BrushStroke& s, const RasterRgba16& source, const Brush& brush, DabPoint c, const PixelRect& rect,
            const RasterU16* selection) {
  const size_t side = static_cast<size_t>(s.side);
  pool::parallel_for(side, [&](size_t j) {
    // Cells that no pixel reaches must keep their paint, and scratch_a may hold values from an
    // earlier dab, so the row is copied first. Each task writes just its own row.
    std::copy_n(s.pickup.begin() + j * side, side, s.scratch_a.begin() + j * side);
    const int64_t y = pixel_for_cell(j, s.half, c.y);
    if (y < 0 || uint64_t(y) < rect.y0 || uint64_t(y) >= rect.y1) return;
    for (size_t i = 0; i < side; ++i) {
      const int64_t x = pixel_for_cell(i, s.half, c.x);
      if (x < 0 || uint64_t(x) < rect.x0 || uint64_t(x) >= rect.x1) continue;
      float f = dab_weight(brush, c, uint64_t(x), uint64_t(y));
      if (selection) f *= static_cast<float>(selection_at(*selection, uint64_t(x), uint64_t(y))) / 65535.0f;
      if (!(f > 0.0f)) continue;
      const RgbaF32 src = unit(source.pixel_at(uint64_t(x), uint64_t(y)));
      RgbaF32& cell = s.scratch_a[j * side + i];
      const float t = std::min(std::max(std::min(f, 1.0f) * s.wet, 0.0f), 1.0f);
      const float a2 = cell.a + (src.a - cell.a) * t;
      if (a2 <= 0.000001f) {
        cell = {};
        continue;
      }
      RgbaF32 out;
      // With t 0.5, an opaque white source and an empty cell, a2 is 0.5 and each channel is 0.5 /
      // 0.5 = 1: the cell turns white at half alpha, not grey.
      for (int ch = 0; ch < 3; ++ch) out[ch] = (src[ch] * src.a * t + cell[ch] * cell.a * (1.0f - t)) / a2;
      out.a = a2;
      cell = out;
    }
  });
}

void deposit(const BrushStroke& s, RasterRgba16& layer, const RgbaF32& reservoir, float share, const Brush& brush,
             DabPoint c, const RasterU16* selection) {
  const float sh = std::min(std::max(share, 0.0f), 1.0f);
  const uint64_t side = s.side;
  dab_walk(layer, brush, c, selection, [&](Rgba16& p, float w, uint64_t x, uint64_t y) {
    // This is the mapping that pixel_for_cell inverts; the clamp sends pixels beyond the grid to
    // its border cells.
    const uint64_t i = clamp_index(static_cast<float>(x) + 0.5f - c.x + s.half, side);
    const uint64_t j = clamp_index(static_cast<float>(y) + 0.5f - c.y + s.half, side);
    const RgbaF32& cell = s.pickup[j * side + i];
    const float mix_a = cell.a + (reservoir.a - cell.a) * sh;
    RgbaF32 m;
    if (mix_a > 0.000001f) {
      for (int ch = 0; ch < 3; ++ch)
        m[ch] = (sh * reservoir.a * reservoir[ch] + (1.0f - sh) * cell.a * cell[ch]) / mix_a;
      m.a = mix_a;
    }
    const float u = w * m.a;
    // Besides skipping pixels that get no paint, this keeps a2 above 0 for the division below.
    if (!(u > 0.0f)) return;
    const float a = unit16(p.a);
    const float a2 = u + a * (1.0f - u);
    for (int ch = 0; ch < 3; ++ch) p[ch] = quantize16((m[ch] * u + unit16(p[ch]) * a * (1.0f - u)) / a2);
    p.a = quantize16(a2);
  });
}

// Blurs over 3 x 3 cells in two passes, along rows into scratch_b and then along columns into
// scratch_a, and blends the result half and half with the old cell. pickup stays unchanged until
// the caller swaps.
void smooth(BrushStroke& s) {
  const size_t side = static_cast<size_t>(s.side);
  const std::vector<RgbaF32>& in = s.pickup;
  pool::parallel_for(side, [&](size_t j) {
    for (size_t i = 0; i < side; ++i) {
      RgbaF32 sum;
      // At an edge the cell stands in for its missing neighbour, so there are nine samples
      // everywhere; a corner cell counts four times.
      for (size_t k : {i == 0 ? i : i - 1, i, i + 1 == side ? i : i + 1}) {
        const RgbaF32& c = in[j * side + k];
        sum.r += c.r * c.a;
        sum.g += c.g * c.a;
        sum.b += c.b * c.a;
        sum.a += c.a;
      }
      s.scratch_b[j * side + i] = sum;
    }
  });
  // This pass reads the rows above and below its own, so it needs scratch_b complete.
  pool::parallel_for(side, [&](size_t j) {
    for (size_t i = 0; i < side; ++i) {
      RgbaF32 sum;
      for (size_t k : {j == 0 ? j : j - 1, j, j + 1 == side ? j : j + 1}) {
        const RgbaF32& b = s.scratch_b[k * side + i];
        for (int ch = 0; ch < 4; ++ch) sum[ch] += b[ch];
      }
      const float mean_a = sum.a / 9.0f;
      RgbaF32 mean;
      if (sum.a > 0.000001f) mean = {sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, mean_a};
      const RgbaF32& c = in[j * side + i];
      const float d = c.a + (mean_a - c.a) * 0.5f;
      RgbaF32 out;
      if (d > 0.000001f) {
        for (int ch = 0; ch < 3; ++ch) out[ch] = (0.5f * mean_a * mean[ch] + 0.5f * c.a * c[ch]) / d;
        out.a = d;
      }
      s.scratch_a[j * side + i] = out;
    }
  });
}

}  // namespace

Result<void, BrushError> mixer_dab(BrushStroke& stroke, RasterRgba16& layer, const RasterRgba16& source,
                                   const Brush& brush, DabPoint centre, const RasterU16* selection) {
  if (!brush_finite(brush) || !point_finite(centre)) return fail(BrushError::NotFinite);
  if (!source.same_size(layer)) return fail(BrushError::SizeMismatch);
  const size_t cells = static_cast<size_t>(stroke.side * stroke.side);
  if (stroke.side < 2 || stroke.side > 1u << 16 || stroke.pickup.size() != cells ||
      stroke.half != static_cast<float>(stroke.side / 2))
    return fail(BrushError::BadStroke);
  // Leaves before started is set, and keeps a size of 0 away from clamp_index.
  if (layer.width == 0 || layer.height == 0) return {};
  stroke.scratch_a.resize(cells);
  stroke.scratch_b.resize(cells);

  const uint64_t side = stroke.side;
  if (!stroke.started) {
    stroke.started = true;
    for (uint64_t r = 0; r < side; ++r)
      for (uint64_t c = 0; c < side; ++c) {
        RgbaF32& cell = stroke.pickup[r * side + c];
        if (stroke.loaded) {
          cell = {stroke.loaded->r, stroke.loaded->g, stroke.loaded->b, 1.0f};
        } else {
          const uint64_t x = clamp_index(centre.x - stroke.half + static_cast<float>(c), layer.width);
          const uint64_t y = clamp_index(centre.y - stroke.half + static_cast<float>(r), layer.height);
          cell = unit(source.pixel_at(x, y));
        }
      }
  }
  // Without a loaded colour the share stays 0 and deposit lays down carried paint alone.
  float share = 0.0f;
  RgbaF32 reservoir;
  if (stroke.loaded) {
    share = stroke.amount * (1.0f - stroke.mix);
    reservoir = {stroke.loaded->r, stroke.loaded->g, stroke.loaded->b, 1.0f};
  }
  const PixelRect rect = dab_rect(brush.size, centre, layer.width, layer.height);
  // pickup comes before deposit because the source may be the layer itself: in the other order the
  // brush would pick up the paint it has just laid.
  pickup(stroke, source, brush, centre, rect, selection);
  deposit(stroke, layer, reservoir, share, brush, centre, selection);
  std::swap(stroke.pickup, stroke.scratch_a);
  if (side > 2) {
    smooth(stroke);
    std::swap(stroke.pickup, stroke.scratch_a);
  }
  // With load 0 the reservoir loses 8% per dab, so 1 becomes 0.92 and then 0.8464; with load 1 it
  // does not shrink.
  stroke.amount = stroke.amount * (1.0f - 0.08f * (1.0f - stroke.load));
  return {};
}

}  // namespace brush
