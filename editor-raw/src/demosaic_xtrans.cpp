// X-Trans passes: a local-luminance guide, green along four directions weighted by gradient and colour
// consistency, then red and blue as guided colour ratios over a 7 x 7 window. Every table comes from the
// pattern, so nothing here is tied to one layout.
#include <algorithm>
#include <cmath>
#include <functional>

#include "demosaic_passes.h"
#include "raster/pool.h"

namespace demosaic {

namespace {

// demosaic_xtrans default-constructs this, so the initialisers below are the tuning in use.
struct XtransParams {
  // Half-width of the red and blue window. A value up to 6 stays on estimated greens: xtrans_rgb
  // starts 12 pixels from the edge, and combine_green leaves plain mosaic samples in the outer 6.
  int radius = 3;
  float gradient_power = 2.0f;
  float colour_floor = 0.2f;
  float deviation_power = 1.0f;
  float deviation_floor = 0.01f;
  bool smooth_gradients = true;
  bool ratio_green = true;
  bool ratio_colour = true;
};

// Steps as {dx, dy}: right, down, down-right, up-right. The last gives a negative plane offset, 1
// - w, hence the signed ptrdiff_t arithmetic in the passes.
constexpr int DIRS[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};

using Steps = std::array<std::array<int64_t, 8>, 36>;
// Both tables are indexed by pattern cell, (y % 6) * 6 + x % 6, then by 2 * d for forward along
// DIRS[d] or 2 * d + 1 for backward. A 0 means no such sample within three steps.
struct NearestSteps {
  Steps green{}, same{};
};
struct Neighbour {
  int64_t dx, dy;
  float dist;
};
struct ColourNeighbours {
  std::array<std::vector<Neighbour>, 36> red, blue;
};

// Steps left of or above the cell are negative and % keeps the sign: -1 % 6 is -1, which the
// addition turns into 5.
int mod6(int64_t v) { return static_cast<int>(((v % 6) + 6) % 6); }

NearestSteps nearest_steps(const CfaPattern& p) {
  NearestSteps t;
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c) {
      const int k = r * 6 + c;
      const uint8_t own = p.bytes[k];
      for (int hd = 0; hd < 8; ++hd) {
        const int sign = (hd & 1) ? -1 : 1;
        const int sx = DIRS[hd / 2][0] * sign, sy = DIRS[hd / 2][1] * sign;
        // Going no farther than three steps keeps the reads inside the 4-pixel frame of the passes
        // that use these tables.
        for (int n = 1; n <= 3; ++n) {
          const uint8_t col = p.bytes[mod6(r + n * sy) * 6 + mod6(c + n * sx)];
          if (col == 1 && t.green[k][hd] == 0) t.green[k][hd] = n;
          if (col == own && t.same[k][hd] == 0) t.same[k][hd] = n;
        }
      }
    }
  return t;
}

ColourNeighbours colour_neighbours(const CfaPattern& p, int radius) {
  ColourNeighbours out;
  for (int r = 0; r < 6; ++r)
    for (int c = 0; c < 6; ++c)
      for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
          // Without this skip the centre's distance of 0 would become a divisor in xtrans_rgb's
          // weights.
          if (dx == 0 && dy == 0) continue;
          const uint8_t col = p.bytes[mod6(r + dy) * 6 + mod6(c + dx)];
          const Neighbour n{dx, dy, std::sqrt(static_cast<float>(dx * dx + dy * dy))};
          if (col == 0) out.red[r * 6 + c].push_back(n);
          if (col == 2) out.blue[r * 6 + c].push_back(n);
        }
  return out;
}

// Averages each colour over 3 x 3 pixels, or over 5 x 5 when a colour is missing there, and mixes
// the means 1:2:1. Means of 0.2, 0.4 and 0.6 give (0.2 + 0.8 + 0.6) / 4 = 0.4.
Plane guide_luminance(const Plane& m, const CfaPattern& p, size_t w, size_t h) {
  Plane l(w * h);
  pool::parallel_for(h, [&](size_t y) {
    for (size_t x = 0; x < w; ++x) {
      float sum[3];
      int count[3];
      auto gather = [&](size_t r) {
        sum[0] = sum[1] = sum[2] = 0;
        count[0] = count[1] = count[2] = 0;
        const size_t y0 = y >= r ? y - r : 0, y1 = std::min(y + r, h - 1);
        const size_t x0 = x >= r ? x - r : 0, x1 = std::min(x + r, w - 1);
        for (size_t yy = y0; yy <= y1; ++yy)
          for (size_t xx = x0; xx <= x1; ++xx) {
            const uint8_t c = p.at(xx, yy);
            sum[c] += m[yy * w + xx];
            ++count[c];
          }
        return count[0] > 0 && count[1] > 0 && count[2] > 0;
      };
      float v = 0;
      // The second gather resets the sums, so the two windows do not mix, and success guarantees
      // that no count is 0 as a divisor. If both fail, the guide stays 0.
      if (gather(1) || gather(2))
        v = (sum[0] / float(count[0]) + 2.0f * (sum[1] / float(count[1])) + sum[2] / float(count[2])) * 0.25f;
      l[y * w + x] = v;
    }
  });
  return l;
}

Plane direction_gradient(const Plane& l, const Plane& m, const CfaPattern& p, const Steps& same, int d, size_t w,
                         size_t h) {
  Plane out(w * h);
  const ptrdiff_t o = DIRS[d][0] + DIRS[d][1] * static_cast<ptrdiff_t>(w);
  framed_rows(w, h, 4, [&](size_t y, size_t x0, size_t x1) { std::fill(out.begin() + y * w + x0, out.begin() + y * w + x1, 0.0f); }, [&](size_t y, size_t x0, size_t x1) {
    for (size_t x = x0; x < x1; ++x) {
      const ptrdiff_t i = static_cast<ptrdiff_t>(y * w + x);
      float g = std::fabs(l[i + 2 * o] - l[i - 2 * o]) * 0.5f + std::fabs(l[i + o] - l[i - o]);
      const int k = static_cast<int>((y % 6) * 6 + (x % 6));
      const int64_t f = same[k][2 * d], b = same[k][2 * d + 1];
      // The pixel is compared only with samples of its own colour, so a change of filter is not
      // taken for an edge.
      if (f > 0 && b > 0) g += (std::fabs(m[i] - m[i + f * o]) + std::fabs(m[i] - m[i - b * o])) * 0.5f;
      // Diagonal steps are sqrt(2) times longer, so the difference is scaled back to the same
      // length.
      if (d >= 2) g *= 0.70710677f;
      out[i] = g;
    }
  });
  (void)p;
  return out;
}

// NaN stands for "no estimate": near the edge, at a green pixel, or where either side has no green
// within reach. Later passes test for it with isnan.
Plane green_along_direction(const Plane& l, const Plane& m, const CfaPattern& p, const Steps& green, int d,
                            const XtransParams& prm, size_t w, size_t h) {
  Plane out(w * h);
  const ptrdiff_t o = DIRS[d][0] + DIRS[d][1] * static_cast<ptrdiff_t>(w);
  framed_rows(w, h, 4, [&](size_t y, size_t x0, size_t x1) { std::fill(out.begin() + y * w + x0, out.begin() + y * w + x1, NAN); }, [&](size_t y, size_t x0, size_t x1) {
    for (size_t x = x0; x < x1; ++x) {
      const ptrdiff_t i = static_cast<ptrdiff_t>(y * w + x);
      out[i] = NAN;
      if (p.at(x, y) == 1) continue;
      const int k = static_cast<int>((y % 6) * 6 + (x % 6));
      const int64_t f = green[k][2 * d], b = green[k][2 * d + 1];
      if (f == 0 || b == 0) continue;
      const ptrdiff_t pp = i + f * o, q = i - b * o;
      float vp = m[pp], vq = m[q];
      if (prm.ratio_green) {
        // Each green is scaled by how the guide changes from there to here; EPS keeps the ratio
        // finite where the guide is 0.
        vp = m[pp] * (l[i] + EPS) / (l[pp] + EPS);
        vq = (l[i] + EPS) * m[q] / (l[q] + EPS);
      }
      // The distances are crossed so that the nearer sample counts more: with green 1 step ahead
      // and 2 behind, this is (vq + 2 * vp) / 3.
      out[i] = (vq * float(f) + vp * float(b)) / float(f + b);
    }
  });
  return out;
}

// A direction gains weight from a small gradient and from a colour difference that agrees with its
// neighbours'. With a gradient power of 2, halving the gradient makes the first factor about four
// times as large.
Plane direction_confidence(const Plane& m, const Plane& l, const Plane& e, const Plane& g, const CfaPattern& p,
                           const XtransParams& prm, size_t w, size_t h) {
  Plane out(w * h);
  // The frame is 6 because the 5 x 5 window below reaches 2 pixels farther out, and estimates
  // exist only from 4 pixels in.
  framed_rows(w, h, 6, [&](size_t y, size_t x0, size_t x1) { std::fill(out.begin() + y * w + x0, out.begin() + y * w + x1, 0.0f); }, [&](size_t y, size_t x0, size_t x1) {
    for (size_t x = x0; x < x1; ++x) {
      const uint8_t own = p.at(x, y);
      const size_t i = y * w + x;
      out[i] = 0.0f;
      if (own == 1 || std::isnan(e[i])) continue;
      float c = 1.0f / static_cast<float>(std::pow(static_cast<double>(g[i] + EPS), static_cast<double>(prm.gradient_power)));
      if (prm.deviation_power > 0) {
        const float here = m[i] - e[i];
        float sum = 0;
        int count = 0;
        for (size_t yy = y - 2; yy <= y + 2; ++yy)
          for (size_t xx = x - 2; xx <= x + 2; ++xx) {
            const size_t q = yy * w + xx;
            if (q == i || p.at(xx, yy) != own || std::isnan(e[q])) continue;
            sum += std::fabs((m[q] - e[q]) - here);
            ++count;
          }
        const float dev = count ? sum / float(count) + EPS : EPS;
        c = c / static_cast<float>(std::pow(static_cast<double>(dev + prm.deviation_floor * l[i]),
                                            static_cast<double>(prm.deviation_power)));
      }
      out[i] = c;
    }
  });
  return out;
}

Plane combine_green(const Plane& m, const Plane& l, const std::array<Plane, 4>& e, const std::array<Plane, 4>& c,
                    const CfaPattern& p, size_t w, size_t h) {
  Plane g(w * h);
  framed_rows(w, h, 6, [&](size_t y, size_t x0, size_t x1) { std::copy(m.begin() + y * w + x0, m.begin() + y * w + x1, g.begin() + y * w + x0); }, [&](size_t y, size_t x0, size_t x1) {
    for (size_t x = x0; x < x1; ++x) {
      const size_t i = y * w + x;
      if (p.at(x, y) == 1) {
        g[i] = m[i];
        continue;
      }
      float sum = 0, total = 0;
      for (int d = 0; d < 4; ++d)
        if (!std::isnan(e[d][i])) {
          sum += e[d][i] * c[d][i];
          total += c[d][i];
        }
      g[i] = total > 0 ? std::max(sum / total, 0.0f) : l[i];
    }
  });
  return g;
}

std::vector<Rgb> xtrans_rgb(const Plane& m, const Plane& g, const Plane& l, const ColourNeighbours& nb,
                            const CfaPattern& p, const XtransParams& prm, size_t w, size_t h) {
  std::vector<Rgb> out(w * h);
  const ptrdiff_t W = static_cast<ptrdiff_t>(w);
  pool::parallel_for(h, [&](size_t y) {
    for (size_t x = 0; x < w; ++x) {
      const size_t i = y * w + x;
      // For w below 12, w - 12 wraps to a huge value, but x < 12 already catches every such
      // column; the same holds for the height.
      if (x < 12 || y < 12 || x >= w - 12 || y >= h - 12) {
        out[i] = border_rgb(m, p, w, h, x, y);
        continue;
      }
      const float u = g[i], ell = l[i];
      const int k = static_cast<int>((y % 6) * 6 + (x % 6));
      auto from_list = [&](const std::vector<Neighbour>& list) {
        float sum = 0, total = 0;
        for (const Neighbour& n : list) {
          const ptrdiff_t q = static_cast<ptrdiff_t>(i) + n.dx + n.dy * W;
          const float v = prm.ratio_colour ? m[q] / (g[q] + EPS) : m[q] - g[q];
          const float wt =
              1.0f / (n.dist * (prm.colour_floor * ell + EPS + std::fabs(g[q] - u) + 0.25f * std::fabs(l[q] - ell)));
          sum += v * wt;
          total += wt;
        }
        if (list.empty() || total == 0) return u;
        // A mean red-to-green ratio of 0.5 at a green of 0.4 gives a red of 0.2.
        return prm.ratio_colour ? std::max(0.0f, sum * u / total) : std::max(0.0f, sum / total + u);
      };
      const uint8_t own = p.at(x, y);
      out[i] = {own == 0 ? m[i] : from_list(nb.red[k]), u, own == 2 ? m[i] : from_list(nb.blue[k])};
    }
  });
  return out;
}

}  // namespace

std::vector<Rgb> demosaic_xtrans(const Plane& m, size_t w, size_t h, const CfaPattern& p) {
  const XtransParams prm;
  Plane l = guide_luminance(m, p, w, h);
  const NearestSteps steps = nearest_steps(p);
  std::array<Plane, 4> e, c;
  for (int d = 0; d < 4; ++d) {
    Plane gd = direction_gradient(l, m, p, steps.same, d, w, h);
    if (prm.smooth_gradients) gd = box_sum_3x3(gd, w, h);
    e[d] = green_along_direction(l, m, p, steps.green, d, prm, w, h);
    c[d] = direction_confidence(m, l, e[d], gd, p, prm, w, h);
  }
  Plane g = combine_green(m, l, e, c, p, w, h);
  // Nothing below reads the direction planes, so they are dropped before the output image is
  // allocated.
  for (int d = 0; d < 4; ++d) {
    e[d] = Plane();
    c[d] = Plane();
  }
  const ColourNeighbours nb = colour_neighbours(p, prm.radius);
  return xtrans_rgb(m, g, l, nb, p, prm, w, h);
}

}  // namespace demosaic
