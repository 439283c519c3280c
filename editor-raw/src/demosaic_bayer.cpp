// Bayer passes: green from colour ratios against a low-passed mosaic, red and blue from colour differences,
// each blended between two directions by inverse-gradient weights.
#include <algorithm>
#include <cmath>
#include <memory>

#include "demosaic_passes.h"
#include "raster/pool.h"

namespace demosaic {

namespace {

// Output rows per band. Every step before the output is worked out band by band into the band's own rows (with
// the few rows around it that the next step reads), so only the mosaic, the refined weights and green are
// whole planes: the steps' other planes never reach memory.
constexpr size_t BAND = 32;

// Rows [lo, hi) of one step's plane, held for a band: row(y) is image row y.
struct Rows {
  float* base = nullptr;
  size_t lo = 0, hi = 0, w = 0;
  float* row(size_t y) const { return base + (y - lo) * w; }
};

// The band's rows of several steps in one block, uninitialised (every row is written before it is read).
struct BandBlock {
  std::unique_ptr<float[]> data;
  size_t used = 0;
  explicit BandBlock(size_t floats) : data(new float[floats]) {}
  Rows take(size_t lo, size_t hi, size_t w) {
    Rows r{data.get() + used, lo, hi, w};
    used += (hi - lo) * w;
    return r;
  }
};

size_t below(size_t y, size_t n) { return y >= n ? y - n : 0; }

// Row y of a step framed by `frame`: the rows and columns closer than that to an edge get fill(x0, x1), the rest
// compute(x0, x1).
template <class Fill, class Compute>
void framed_row(size_t w, size_t h, size_t frame, size_t y, Fill&& fill, Compute&& compute) {
  if (y < frame || y + frame >= h || w <= 2 * frame) {
    fill(size_t{0}, w);
    return;
  }
  fill(size_t{0}, frame);
  compute(frame, w - frame);
  fill(w - frame, w);
}

void zero_row(float* r, size_t x0, size_t x1) { std::fill(r + x0, r + x1, 0.0f); }

void hv_gradient_row(const float* m, size_t w, size_t h, size_t y, float* v, float* hg) {
  framed_row(w, h, 2, y, [&](size_t x0, size_t x1) { zero_row(v, x0, x1), zero_row(hg, x0, x1); }, [&](size_t x0, size_t x1) {
    for (size_t x = x0; x < x1; ++x) {
      const size_t i = y * w + x;
      v[x] = std::fabs(2.0f * m[i] - m[i - 2 * w] - m[i + 2 * w]) * 0.5f + std::fabs(m[i - w] - m[i + w]);
      hg[x] = std::fabs(2.0f * m[i] - m[i - 2] - m[i + 2]) * 0.5f + std::fabs(m[i - 1] - m[i + 1]);
    }
  });
}

void diagonal_gradient_row(const float* m, size_t w, size_t h, size_t y, float* pg, float* qg) {
  framed_row(w, h, 2, y, [&](size_t x0, size_t x1) { zero_row(pg, x0, x1), zero_row(qg, x0, x1); }, [&](size_t x0, size_t x1) {
    for (size_t x = x0; x < x1; ++x) {
      const size_t i = y * w + x;
      pg[x] = std::fabs(2.0f * m[i] - m[i - 2 * w - 2] - m[i + 2 * w + 2]) * 0.5f + std::fabs(m[i - w - 1] - m[i + w + 1]);
      qg[x] = std::fabs(2.0f * m[i] - m[i - 2 * w + 2] - m[i + 2 * w - 2]) * 0.5f + std::fabs(m[i - w + 1] - m[i + w - 1]);
    }
  });
}

// box_sum_3x3's row y.
void box_row(const Rows& a, size_t w, size_t h, size_t y, float* out) {
  framed_row(w, h, 1, y, [&](size_t x0, size_t x1) { zero_row(out, x0, x1); }, [&](size_t x0, size_t x1) {
    const float* r0 = a.row(y - 1);
    const float* r1 = a.row(y);
    const float* r2 = a.row(y + 1);
    for (size_t x = x0; x < x1; ++x)
      out[x] = r0[x - 1] + r0[x] + r0[x + 1] + r1[x - 1] + r1[x] + r1[x + 1] + r2[x - 1] + r2[x] + r2[x + 1];
  });
}

// The weight of the second direction: b / (a + b).
void direction_weight_row(const float* a, const float* b, size_t w, size_t h, size_t y, float* out) {
  framed_row(w, h, 3, y, [&](size_t x0, size_t x1) { std::fill(out + x0, out + x1, 0.5f); }, [&](size_t x0, size_t x1) {
    for (size_t x = x0; x < x1; ++x) out[x] = b[x] / (a[x] + b[x] + EPS);
  });
}

void refine_weight_row(const Rows& wvh, size_t w, size_t h, size_t y, float* out) {
  const float* c = wvh.row(y);
  framed_row(w, h, 2, y, [&](size_t x0, size_t x1) { std::copy(c + x0, c + x1, out + x0); }, [&](size_t x0, size_t x1) {
    const float* up = wvh.row(y - 1);
    const float* down = wvh.row(y + 1);
    for (size_t x = x0; x < x1; ++x) {
      const float n = (up[x] + down[x] + c[x - 1] + c[x + 1]) * 0.25f;
      out[x] = std::fabs(n - 0.5f) > std::fabs(c[x] - 0.5f) ? n : c[x];
    }
  });
}

void lowpass_row(const float* m, size_t w, size_t h, size_t y, float* lp) {
  framed_row(w, h, 1, y, [&](size_t x0, size_t x1) { std::copy(m + y * w + x0, m + y * w + x1, lp + x0); }, [&](size_t x0, size_t x1) {
    for (size_t x = x0; x < x1; ++x) {
      const size_t i = y * w + x;
      lp[x] = (4.0f * m[i] + 2.0f * (m[i - w] + m[i + w] + m[i - 1] + m[i + 1]) + m[i - w - 1] + m[i - w + 1] +
               m[i + w - 1] + m[i + w + 1]) *
              0.0625f;
    }
  });
}

void green_row(const float* m, const Rows& lp, const float* wr, const CfaPattern& p, size_t w, size_t h, size_t y,
               float* g) {
  const size_t W = w;
  framed_row(w, h, 4, y, [&](size_t x0, size_t x1) { std::copy(m + y * w + x0, m + y * w + x1, g + x0); }, [&](size_t x0, size_t x1) {
    const float* l0 = lp.row(y);
    const float* lu = lp.row(y - 2);
    const float* ld = lp.row(y + 2);
    for (size_t x = x0; x < x1; ++x) {
      const size_t i = y * W + x;
      if (p.at(x, y) == 1) {
        g[x] = m[i];
        continue;
      }
      const float n = EPS + std::fabs(m[i] - m[i - 2 * W]) + std::fabs(m[i - W] - m[i + W]) +
                      std::fabs(m[i - W] - m[i - 3 * W]) + std::fabs(m[i - 2 * W] - m[i - 4 * W]);
      const float s = EPS + std::fabs(m[i] - m[i + 2 * W]) + std::fabs(m[i + W] - m[i - W]) +
                      std::fabs(m[i + W] - m[i + 3 * W]) + std::fabs(m[i + 2 * W] - m[i + 4 * W]);
      const float wg = EPS + std::fabs(m[i] - m[i - 2]) + std::fabs(m[i - 1] - m[i + 1]) + std::fabs(m[i - 1] - m[i - 3]) +
                       std::fabs(m[i - 2] - m[i - 4]);
      const float e = EPS + std::fabs(m[i] - m[i + 2]) + std::fabs(m[i + 1] - m[i - 1]) + std::fabs(m[i + 1] - m[i + 3]) +
                      std::fabs(m[i + 2] - m[i + 4]);
      const float l = l0[x];
      const float ne = m[i - W] * (2.0f * l) / (lu[x] + l + EPS);
      const float se = m[i + W] * (2.0f * l) / (ld[x] + l + EPS);
      const float we = m[i - 1] * (2.0f * l) / (l0[x - 2] + l + EPS);
      const float ee = m[i + 1] * (2.0f * l) / (l0[x + 2] + l + EPS);
      const float hest = (ee * wg + we * e) / (e + wg);
      const float vest = (se * n + ne * s) / (n + s);
      g[x] = std::max(0.0f, hest * (1.0f - wr[x]) + vest * wr[x]);
    }
  });
}

void opposite_row(const float* m, const float* g, const float* wpq, const CfaPattern& p, size_t w, size_t h, size_t y,
                  float* o) {
  const size_t W = w;
  framed_row(w, h, 5, y, [&](size_t x0, size_t x1) { std::copy(m + y * w + x0, m + y * w + x1, o + x0); }, [&](size_t x0, size_t x1) {
    for (size_t x = x0; x < x1; ++x) {
      const size_t i = y * W + x;
      if (p.at(x, y) == 1) {
        o[x] = m[i];
        continue;
      }
      const size_t nw = i - W - 1, se = i + W + 1, ne = i - W + 1, sw = i + W - 1;
      const float gnw = EPS + std::fabs(m[nw] - m[se]) + std::fabs(m[i] - m[i - 2 * W - 2]) + std::fabs(m[nw] - m[i - 3 * W - 3]);
      const float gse = EPS + std::fabs(m[se] - m[nw]) + std::fabs(m[i] - m[i + 2 * W + 2]) + std::fabs(m[se] - m[i + 3 * W + 3]);
      const float gne = EPS + std::fabs(m[ne] - m[sw]) + std::fabs(m[i] - m[i - 2 * W + 2]) + std::fabs(m[ne] - m[i - 3 * W + 3]);
      const float gsw = EPS + std::fabs(m[sw] - m[ne]) + std::fabs(m[i] - m[i + 2 * W - 2]) + std::fabs(m[sw] - m[i + 3 * W - 3]);
      auto d = [&](size_t q) { return g[q] - m[q]; };
      const float pd = (d(se) * gnw + d(nw) * gse) / (gnw + gse);
      const float qd = (d(sw) * gne + d(ne) * gsw) / (gne + gsw);
      o[x] = std::max(0.0f, g[i] - ((1.0f - wpq[x]) * qd + wpq[x] * pd));
    }
  });
}

inline float axis_gradient(const float* m, ptrdiff_t i, ptrdiff_t a) {
  return EPS + std::fabs(m[i + a] - m[i - a]) + std::fabs(m[i] - m[i + 2 * a]) + std::fabs(m[i + a] - m[i + 3 * a]);
}

void put_rgb(const BayerOut& out, size_t i, const Rgb& v) {
  if (out.rgb) {
    out.rgb[i] = v;
  } else if (out.rgb16) {
    out.rgb16[i][0] = to_u16(v[0] * 65535.0f);
    out.rgb16[i][1] = to_u16(v[1] * 65535.0f);
    out.rgb16[i][2] = to_u16(v[2] * 65535.0f);
  } else {
    out.image[i][0] = to_u16(v[0] * 65535.0f);
    out.image[i][1] = to_u16(v[1] * 65535.0f);
    out.image[i][2] = to_u16(v[2] * 65535.0f);
    out.image[i][3] = 0;
  }
}

// Output row y; `o` holds the opposite colour's rows y - 1 to y + 1 (those that exist).
void finish_row(const Plane& m, const Plane& g, const Rows& o, const Plane& wr, const CfaPattern& p, size_t w,
                size_t h, size_t y, const BayerOut& out) {
  const float* M = m.data();
  for (size_t x = 0; x < w; ++x) {
    const size_t i = y * w + x;
    if (x < 6 || y < 6 || x >= w - 6 || y >= h - 6) {
      put_rgb(out, i, border_rgb(m, p, w, h, x, y));
      continue;
    }
    const float* O = o.row(y) + x;
    const uint8_t c = p.at(x, y);
    if (c == 0) {
      put_rgb(out, i, {m[i], g[i], O[0]});
    } else if (c == 2) {
      put_rgb(out, i, {O[0], g[i], m[i]});
    } else {
      const ptrdiff_t ii = static_cast<ptrdiff_t>(i);
      const ptrdiff_t W = static_cast<ptrdiff_t>(w);
      const float ah = axis_gradient(M, ii, -1), bh = axis_gradient(M, ii, 1);
      const float av = axis_gradient(M, ii, -W), bv = axis_gradient(M, ii, W);
      const uint8_t right = p.at(x + 1, y), below_c = p.at(x, y + 1);
      Rgb v{0, g[i], 0};
      for (int ch = 0; ch <= 2; ch += 2) {
        auto diff = [&](ptrdiff_t s, float a, float b, uint8_t axis_colour) {
          const bool from_m = ch == axis_colour;
          const float xp = from_m ? m[ii + s] : O[s];
          const float xn = from_m ? m[ii - s] : O[-s];
          return ((g[ii + s] - xp) * a + (g[ii - s] - xn) * b) / (a + b);
        };
        const float eh = diff(1, ah, bh, right);
        const float ev = diff(W, av, bv, below_c);
        v[ch] = std::max(0.0f, g[i] - ((1.0f - wr[i]) * eh + wr[i] * ev));
      }
      put_rgb(out, i, v);
    }
  }
}

// Refined horizontal/vertical weights and green for the rows [y0, y1), into the whole planes wr and g.
void weights_and_green(const Plane& mp, const CfaPattern& p, size_t w, size_t h, size_t y0, size_t y1, Plane& wr,
                       Plane& g) {
  const float* m = mp.data();
  const size_t a = below(y0, 1), b = std::min(h, y1 + 1);   // rows of the unrefined weights and their box sums
  const size_t ga = below(a, 1), gb = std::min(h, b + 1);   // rows of the gradients
  const size_t la = below(y0, 2), lb = std::min(h, y1 + 2);  // rows of the low-passed mosaic
  BandBlock block(((gb - ga) * 2 + (b - a) * 3 + (lb - la)) * w);
  Rows v = block.take(ga, gb, w), hg = block.take(ga, gb, w);
  Rows vs = block.take(a, b, w), hs = block.take(a, b, w), wvh = block.take(a, b, w);
  Rows lp = block.take(la, lb, w);
  for (size_t y = ga; y < gb; ++y) hv_gradient_row(m, w, h, y, v.row(y), hg.row(y));
  for (size_t y = a; y < b; ++y) {
    box_row(v, w, h, y, vs.row(y));
    box_row(hg, w, h, y, hs.row(y));
    direction_weight_row(vs.row(y), hs.row(y), w, h, y, wvh.row(y));
  }
  for (size_t y = la; y < lb; ++y) lowpass_row(m, w, h, y, lp.row(y));
  for (size_t y = y0; y < y1; ++y) {
    refine_weight_row(wvh, w, h, y, wr.data() + y * w);
    green_row(m, lp, wr.data() + y * w, p, w, h, y, g.data() + y * w);
  }
}

// The opposite colour and the output for the rows [y0, y1).
void opposite_and_finish(const Plane& mp, const Plane& g, const Plane& wr, const CfaPattern& p, size_t w, size_t h,
                         size_t y0, size_t y1, const BayerOut& out) {
  const float* m = mp.data();
  const size_t a = below(y0, 1), b = std::min(h, y1 + 1);  // rows of the opposite colour, its weights and sums
  const size_t ga = below(a, 1), gb = std::min(h, b + 1);  // rows of the diagonal gradients
  BandBlock block(((gb - ga) * 2 + (b - a) * 4) * w);
  Rows pg = block.take(ga, gb, w), qg = block.take(ga, gb, w);
  Rows ps = block.take(a, b, w), qs = block.take(a, b, w), wpq = block.take(a, b, w), o = block.take(a, b, w);
  for (size_t y = ga; y < gb; ++y) diagonal_gradient_row(m, w, h, y, pg.row(y), qg.row(y));
  for (size_t y = a; y < b; ++y) {
    box_row(pg, w, h, y, ps.row(y));
    box_row(qg, w, h, y, qs.row(y));
    direction_weight_row(ps.row(y), qs.row(y), w, h, y, wpq.row(y));
    opposite_row(m, g.data(), wpq.row(y), p, w, h, y, o.row(y));
  }
  for (size_t y = y0; y < y1; ++y) finish_row(mp, g, o, wr, p, w, h, y, out);
}

}  // namespace

uint16_t to_u16(float v) {
  // std::round's result without its library call (which kept the output loops scalar): below 65534.5 the
  // fraction v - trunc(v) is exact, so comparing it with one half rounds halves away from zero the same way.
  if (!(v >= 0.5f)) return 0;  // NaN, negatives and what rounds to 0
  if (v >= 65534.5f) return 65535;
  const int t = static_cast<int>(v);
  return static_cast<uint16_t>(t + (v - static_cast<float>(t) >= 0.5f ? 1 : 0));
}

Plane box_sum_3x3(const Plane& a, size_t w, size_t h) {
  Plane out(w * h);
  framed_rows(w, h, 1, [&](size_t y, size_t x0, size_t x1) { std::fill(out.begin() + y * w + x0, out.begin() + y * w + x1, 0.0f); }, [&](size_t y, size_t x0, size_t x1) {
    const float* r0 = a.data() + (y - 1) * w;
    const float* r1 = a.data() + y * w;
    const float* r2 = a.data() + (y + 1) * w;
    for (size_t x = x0; x < x1; ++x)
      out[y * w + x] = r0[x - 1] + r0[x] + r0[x + 1] + r1[x - 1] + r1[x] + r1[x + 1] + r2[x - 1] + r2[x] + r2[x + 1];
  });
  return out;
}

Rgb border_rgb(const Plane& m, const CfaPattern& p, size_t w, size_t h, size_t x, size_t y) {
  float sum[3] = {0, 0, 0};
  int count[3] = {0, 0, 0};
  auto add = [&](size_t r) {
    const size_t y0 = y >= r ? y - r : 0, y1 = std::min(y + r, h - 1);
    const size_t x0 = x >= r ? x - r : 0, x1 = std::min(x + r, w - 1);
    for (size_t yy = y0; yy <= y1; ++yy)
      for (size_t xx = x0; xx <= x1; ++xx) {
        const uint8_t c = p.at(xx, yy);
        sum[c] += m[yy * w + xx];
        ++count[c];
      }
  };
  add(1);
  if (count[0] == 0 || count[1] == 0 || count[2] == 0) add(2);
  Rgb out;
  const uint8_t own = p.at(x, y);
  for (int c = 0; c < 3; ++c) out[c] = c == own ? m[y * w + x] : count[c] ? sum[c] / float(count[c]) : 0.0f;
  return out;
}

void demosaic_bayer(const Plane& m, size_t w, size_t h, const CfaPattern& p, BayerOut out) {
  const size_t bands = (h + BAND - 1) / BAND;
  Plane wr(w * h), g(w * h);
  // Green reads the weights of its own rows only; the opposite colour reads green a row either side, so it
  // waits for every band's green.
  pool::parallel_for(bands, [&](size_t k) { weights_and_green(m, p, w, h, k * BAND, std::min(h, k * BAND + BAND), wr, g); });
  pool::parallel_for(bands, [&](size_t k) { opposite_and_finish(m, g, wr, p, w, h, k * BAND, std::min(h, k * BAND + BAND), out); });
}

}  // namespace demosaic
