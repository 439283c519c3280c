/*
 * Removes a blemish under a brush stroke by finding a nearby piece of the image to heal it from.
 * The stroke is resampled into dabs, which are painted as weights over a padded rectangle; cells
 * above the weight limit form the area and the others the ring. Shifts in 24 directions are scored
 * by how well the ring matches the image at the shifted place, and the best one goes to
 * heal_from_offset with the same weights.
 */
#include "heal/spot_heal.h"

#include <algorithm>
#include <cmath>

#include "heal/heal.h"
#include "heal/sample_cells.h"

// Overlapping dabs combine by maximum, not by sum, so closely spaced dabs do not build up past the
// weight of the nearest one. Rows write separate parts of the array and can run in parallel.
std::vector<float> spot_heal_mask(PixelRect rect, std::span<const Point2> dabs, float r, float hardness,
                                  const RasterU16* selection) {
  const uint64_t w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
  std::vector<float> weights(w * h, 0.0f);
  const double rx0 = static_cast<double>(rect.x0), rx1 = static_cast<double>(rect.x1);
  pool::parallel_for(static_cast<size_t>(h), [&](size_t row) {
    const uint64_t y = rect.y0 + row;
    const float cy = static_cast<float>(y) + 0.5f;
    float* out = &weights[row * w];
    for (const Point2& d : dabs) {
      const float px = d[0], py = d[1];
      if (static_cast<float>(y) < std::floor(py - r) || static_cast<float>(y) > std::ceil(py + r)) continue;
      // The span is clamped to the rectangle before the conversion to unsigned, which a negative
      // or huge value would not survive. hi is inclusive, hence rx1 - 1.
      const double lo = std::max(rx0, static_cast<double>(std::floor(px - r)));
      const double hi = std::min(rx1 - 1, static_cast<double>(std::ceil(px + r)));
      if (hi < lo) continue;
      for (uint64_t x = static_cast<uint64_t>(lo); x <= static_cast<uint64_t>(hi); ++x) {
        const float ddx = static_cast<float>(x) + 0.5f - px, ddy = cy - py;
        const float dist = std::sqrt(ddx * ddx + ddy * ddy) / r;
        if (!(dist < 1.0f)) continue;
        float wgt = 1.0f;
        // Beyond the hard core the weight falls along a smoothstep: with hardness 0.5 and dist
        // 0.75, t is 0.5 and the weight 0.5.
        if (dist > hardness) {
          const float t = std::clamp((dist - hardness) / (1.0f - hardness), 0.0f, 1.0f);
          wgt = 1.0f - (3.0f - 2.0f * t) * t * t;
        }
        float& cell = out[x - rect.x0];
        cell = std::max(cell, wgt);
      }
    }
    // The selection scales the finished weights, so an unselected pixel ends at 0 and counts as
    // outside the area.
    if (selection)
      for (uint64_t i = 0; i < w; ++i)
        out[i] *= static_cast<float>(selection->pixel_at(rect.x0 + i, y)) / 65535.0f;
  });
  return weights;
}

namespace {

Cell3 rgb_at(const RasterRgba16& image, uint64_t x, uint64_t y) {
  const Rgba16& p = image.pixel_at(x, y);
  return {p.r / 65535.0f, p.g / 65535.0f, p.b / 65535.0f};
}

}  // namespace

// Every refusal returns before the target is written. On success the result holds the rectangle
// and the chosen offset, which is empty when no shift qualified.
std::optional<SpotHealResult> spot_heal(RasterRgba16& target, const RasterRgba16& image,
                                        std::span<const Point2> stroke, float size, float hardness,
                                        bool composite_over, const RasterU16* selection) {
  if (stroke.empty() || image.width < 3 || image.height < 3) return std::nullopt;
  if (!std::isfinite(size) || !std::isfinite(hardness)) return std::nullopt;
  for (const Point2& p : stroke)
    if (!std::isfinite(p[0]) || !std::isfinite(p[1])) return std::nullopt;
  if (selection && !selection->same_size(image)) return std::nullopt;
  // Size is a diameter. A size of 40 gives r = 20, dabs 5 apart and a pad of 12 around them for
  // the ring.
  const float r = std::max(size * 0.5f, 1.0f);
  const float spacing = std::max(r * 0.25f, 0.5f);
  const float pad = std::max(r * 0.6f, 3.0f);
  const std::vector<Point2> dabs = resample_polyline(stroke, spacing);
  float bx0 = dabs[0][0] - r, by0 = dabs[0][1] - r, bx1 = dabs[0][0] + r, by1 = dabs[0][1] + r;
  for (const Point2& d : dabs) {
    bx0 = std::min(bx0, d[0] - r);
    by0 = std::min(by0, d[1] - r);
    bx1 = std::max(bx1, d[0] + r);
    by1 = std::max(by1, d[1] + r);
  }
  const double iw = static_cast<double>(image.width), ih = static_cast<double>(image.height);
  // Clamped as doubles first: a far point must not overflow the integer conversion.
  const double fx0 = std::clamp(static_cast<double>(std::floor(bx0 - pad)), 0.0, iw);
  const double fy0 = std::clamp(static_cast<double>(std::floor(by0 - pad)), 0.0, ih);
  const double fx1 = std::clamp(static_cast<double>(std::ceil(bx1 + pad)), 0.0, iw);
  const double fy1 = std::clamp(static_cast<double>(std::ceil(by1 + pad)), 0.0, ih);
  if (fx1 <= fx0 || fy1 <= fy0) return std::nullopt;
  const PixelRect rect{static_cast<uint64_t>(fx0), static_cast<uint64_t>(fy0), static_cast<uint64_t>(fx1),
                       static_cast<uint64_t>(fy1)};
  const uint64_t w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
  hardness = std::clamp(hardness, 0.0f, 0.99f);
  const std::vector<float> weights = spot_heal_mask(rect, dabs, r, hardness, selection);
  std::vector<uint8_t> inside(w * h);
  uint64_t n_in = 0;
  for (uint64_t k = 0; k < w * h; ++k) {
    inside[k] = weights[k] > 0.001f ? 1 : 0;
    n_in += inside[k];
  }
  // Without inside cells there is nothing to heal; without outside cells there is no ring to score
  // and no border to fix the membrane.
  if (n_in == 0 || n_in == w * h) return std::nullopt;
  // Sampling bounds the cost of each candidate shift: the ring stays under 3000 cells and the area
  // under 8000.
  const std::vector<CellXY> ring = sample_cells(inside, w, 0, w * h - n_in, 1500);
  const std::vector<CellXY> area = sample_cells(inside, w, 1, n_in, 4000);

  // For a single dab with r = 20 and pad = 12 the distances run from 54.6 to 114.4, so the loop
  // tries 54.6, 73.7 and 99.5.
  const float d_min = 1.05f * (2.0f * r + pad);
  const float d_max = std::max(2.2f * (std::max(bx1 - bx0, by1 - by0) + pad), d_min);
  const int64_t W = static_cast<int64_t>(image.width), H = static_cast<int64_t>(image.height);
  const int64_t X0 = static_cast<int64_t>(rect.x0), Y0 = static_cast<int64_t>(rect.y0);
  const int64_t RW = static_cast<int64_t>(w), RH = static_cast<int64_t>(h);
  // A long stroke follows what it removes (a wire, a crack, a hair). A source shifted along the stroke, less
  // than a brush width off its path, holds the same flaw running on past the stroke's ends, and its ring
  // matches best for exactly that reason: healing from it would draw the flaw back in.
  double mx = 0, my = 0;
  for (const Point2& p : dabs) {
    mx += p[0];
    my += p[1];
  }
  mx /= static_cast<double>(dabs.size());
  my /= static_cast<double>(dabs.size());
  double sxx = 0, syy = 0, sxy = 0;
  for (const Point2& p : dabs) {
    const double ex = p[0] - mx, ey = p[1] - my;
    sxx += ex * ex;
    syy += ey * ey;
    sxy += ex * ey;
  }
  sxx /= static_cast<double>(dabs.size());
  syy /= static_cast<double>(dabs.size());
  sxy /= static_cast<double>(dabs.size());
  // These are the eigenvalues of the dabs' 2 x 2 covariance matrix: half the trace plus or minus
  // gap. The smaller is held at 0 against rounding.
  const double half_tr = 0.5 * (sxx + syy), gap = std::sqrt(0.25 * (sxx - syy) * (sxx - syy) + sxy * sxy);
  const double along_var = half_tr + gap, across_var = std::max(half_tr - gap, 0.0);
  const double axis = 0.5 * std::atan2(2.0 * sxy, sxx - syy);
  const double ax = std::cos(axis), ay = std::sin(axis);
  // Elongated means a spread of at least r along the axis and over three times the spread across
  // it (9 in variance). A single dab has no spread and never qualifies.
  const bool elongated = along_var >= static_cast<double>(r) * r && across_var * 9.0 < along_var;
  const auto runs_along = [&](int64_t dx, int64_t dy) {
    if (!elongated) return false;
    // The cross product with the unit axis gives the shift's sideways distance. For a horizontal
    // stroke that is |dy|, so shifts with |dy| under 2r are refused.
    const double off = std::fabs(static_cast<double>(dx) * ay - static_cast<double>(dy) * ax);
    return off < 2.0 * static_cast<double>(r);
  };
  std::optional<SourceOffset> best;
  float best_score = 0.0f;
  for (int k = 0; k < 24; ++k) {
    const float angle = (static_cast<float>(k) / 24.0f) * 6.2831855f;
    const float c = std::cos(angle), s = std::sin(angle);
    int n = 0;
    for (float d = d_min; d <= d_max;) {
      const int64_t dx = static_cast<int64_t>(std::round(c * d)), dy = static_cast<int64_t>(std::round(s * d));
      d *= 1.35f;
      uint64_t outside = 0;
      bool overlap = false;
      for (const CellXY& a : area) {
        // Area cells are relative to the rectangle: adding X0 and Y0 tests them against the image,
        // while the plain sum tests them against the inside map.
        const int64_t ax = static_cast<int64_t>(a.first), ay = static_cast<int64_t>(a.second);
        const int64_t sx = X0 + ax + dx, sy = Y0 + ay + dy;
        if (sx < 0 || sy < 0 || sx >= W || sy >= H) ++outside;
        const int64_t rx = ax + dx, ry = ay + dy;
        if (rx >= 0 && ry >= 0 && rx < RW && ry < RH && inside[static_cast<uint64_t>(ry * RW + rx)]) overlap = true;
      }
      // Up to a tenth of the sampled area may fall off the image, where the heal clamps to the
      // edge. An overlap would copy the blemish onto itself.
      if (10 * outside > area.size() || overlap || runs_along(dx, dy)) continue;
      double sum = 0.0;
      uint64_t m = 0;
      for (const CellXY& a : ring) {
        const int64_t tx = X0 + static_cast<int64_t>(a.first), ty = Y0 + static_cast<int64_t>(a.second);
        const int64_t sx = tx + dx, sy = ty + dy;
        if (sx < 0 || sy < 0 || sx >= W || sy >= H) continue;
        const Cell3 p = rgb_at(image, static_cast<uint64_t>(tx), static_cast<uint64_t>(ty));
        const Cell3 q = rgb_at(image, static_cast<uint64_t>(sx), static_cast<uint64_t>(sy));
        for (int ch = 0; ch < 3; ++ch) sum += static_cast<double>((p[ch] - q[ch]) * (p[ch] - q[ch]));
        ++m;
      }
      ++n;
      // A shift needs at least a third of the ring on the image, or its mean would rest on too few
      // cells.
      if (3 * m >= ring.size() && m > 0) {
        // The mean squared difference grows by 4% per scored distance, 1.04 for the first and 1.12
        // for the third, so a nearer source wins a close match.
        const float score = (1.0f + 0.04f * static_cast<float>(n)) * static_cast<float>(sum / static_cast<double>(m));
        if (!best || score < best_score) {
          best = SourceOffset{dx, dy};
          best_score = score;
        }
      }
      // Refused shifts do not count towards the three distances scored in a direction.
      if (n >= 3) break;
    }
  }
  // With best empty the source reads as 0, so the membrane spreads the surrounding colours
  // themselves and the area becomes a smooth fill.
  if (!heal_from_offset(target, image, rect, weights, best, composite_over)) return std::nullopt;
  return SpotHealResult{rect, best};
}
