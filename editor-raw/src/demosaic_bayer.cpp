// Bayer passes: green from colour ratios against a low-passed mosaic, red and blue from colour differences,
// each blended between two directions by inverse-gradient weights.
#include <algorithm>
#include <cstddef>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "demosaic_passes.h"
#include "raster/pool.h"

namespace demosaic {

namespace {

// Output rows per band. Every step before the output is worked out band by band into the band's own rows (with
// the few rows around it that the next step reads), so only the mosaic is a whole plane: the steps' planes never
// reach memory. Green and its refined weights are worked out for two rows either side of the band too, which the
// opposite colour and the output read.
constexpr size_t BAND = 32;

// Rows [lo, hi) of one step's plane, held for a band: row(y) is image row y.
struct Rows {
  float* base = nullptr;
  size_t lo = 0, hi = 0, w = 0;
  float* row(size_t y) const { return base + (y - lo) * w; }
};

// The band's rows of several steps in one block, uninitialised (every row is written before it is read).
// One block serves every band a thread takes in turn (its rows are fresh pages only the first time).
struct BandBlock {
  std::unique_ptr<float[]> data;
  size_t used = 0, size = 0;
  explicit BandBlock(size_t floats) : data(new float[floats]), size(floats) {}
  Rows take(size_t lo, size_t hi, size_t w) {
    Rows r{data.get() + used, lo, hi, w};
    used += (hi - lo) * w;
    if (used > size) std::abort();  // band_floats is short: a fault in this file, never in the photo
    return r;
  }
};

size_t below(size_t y, size_t n) { return y >= n ? y - n : 0; }

// The heaviest row loops are built a second time for processors with 256-bit vectors and picked as the program
// loads: the same operations in the same order (no fused multiply-adds), so the same bits, twice the sites a step.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
#define WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define WIDE_VECTORS
#endif

// Each site's colour along the six rows of the pattern's period, so that the row loops read a byte where
// CfaPattern::at would take two remainders a pixel (which kept them scalar).
struct Sites {
  std::vector<uint8_t> colours;
  size_t w = 0;
  Sites(const CfaPattern& p, size_t width) : colours(6 * width), w(width) {
    for (size_t r = 0; r < 6; ++r)
      for (size_t x = 0; x < w; ++x) colours[r * w + x] = p.at(x, r);
  }
  const uint8_t* row(size_t y) const { return colours.data() + (y % 6) * w; }
};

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

WIDE_VECTORS void hv_gradient_span(const float* __restrict m, ptrdiff_t W, size_t x0, size_t x1, float* __restrict v,
                                   float* __restrict hg) {
  for (size_t x = x0; x < x1; ++x) {
    const float* c = m + x;
    v[x] = std::fabs(2.0f * c[0] - c[-2 * W] - c[2 * W]) * 0.5f + std::fabs(c[-W] - c[W]);
    hg[x] = std::fabs(2.0f * c[0] - c[-2] - c[2]) * 0.5f + std::fabs(c[-1] - c[1]);
  }
}

void hv_gradient_row(const float* m, size_t w, size_t h, size_t y, float* v, float* hg) {
  framed_row(w, h, 2, y, [&](size_t x0, size_t x1) { zero_row(v, x0, x1), zero_row(hg, x0, x1); }, [&](size_t x0, size_t x1) {
    hv_gradient_span(m + y * w, w, x0, x1, v, hg);
  });
}

WIDE_VECTORS void diagonal_gradient_span(const float* __restrict m, ptrdiff_t W, size_t x0, size_t x1, float* __restrict pg,
                            float* __restrict qg) {
  for (size_t x = x0; x < x1; ++x) {
    const float* c = m + x;
    pg[x] = std::fabs(2.0f * c[0] - c[-2 * W - 2] - c[2 * W + 2]) * 0.5f + std::fabs(c[-W - 1] - c[W + 1]);
    qg[x] = std::fabs(2.0f * c[0] - c[-2 * W + 2] - c[2 * W - 2]) * 0.5f + std::fabs(c[-W + 1] - c[W - 1]);
  }
}

void diagonal_gradient_row(const float* m, size_t w, size_t h, size_t y, float* pg, float* qg) {
  framed_row(w, h, 2, y, [&](size_t x0, size_t x1) { zero_row(pg, x0, x1), zero_row(qg, x0, x1); }, [&](size_t x0, size_t x1) {
    diagonal_gradient_span(m + y * w, w, x0, x1, pg, qg);
  });
}

WIDE_VECTORS void box_span(const float* __restrict r0, const float* __restrict r1, const float* __restrict r2,
                           size_t x0, size_t x1, float* __restrict out) {
  for (size_t x = x0; x < x1; ++x)
    out[x] = r0[x - 1] + r0[x] + r0[x + 1] + r1[x - 1] + r1[x] + r1[x + 1] + r2[x - 1] + r2[x] + r2[x + 1];
}

// box_sum_3x3's row y.
void box_row(const Rows& a, size_t w, size_t h, size_t y, float* out) {
  framed_row(w, h, 1, y, [&](size_t x0, size_t x1) { zero_row(out, x0, x1); }, [&](size_t x0, size_t x1) {
    box_span(a.row(y - 1), a.row(y), a.row(y + 1), x0, x1, out);
  });
}

WIDE_VECTORS void direction_weight_span(const float* __restrict a, const float* __restrict b, size_t x0, size_t x1,
                                        float* __restrict out) {
  for (size_t x = x0; x < x1; ++x) out[x] = b[x] / (a[x] + b[x] + EPS);
}

// The weight of the second direction: b / (a + b).
void direction_weight_row(const float* a, const float* b, size_t w, size_t h, size_t y, float* out) {
  framed_row(w, h, 3, y, [&](size_t x0, size_t x1) { std::fill(out + x0, out + x1, 0.5f); }, [&](size_t x0, size_t x1) {
    direction_weight_span(a, b, x0, x1, out);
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

WIDE_VECTORS void lowpass_span(const float* __restrict m, ptrdiff_t W, size_t x0, size_t x1, float* __restrict lp) {
  for (size_t x = x0; x < x1; ++x) {
    const float* c = m + x;
    lp[x] = (4.0f * c[0] + 2.0f * (c[-W] + c[W] + c[-1] + c[1]) + c[-W - 1] + c[-W + 1] + c[W - 1] + c[W + 1]) *
            0.0625f;
  }
}

void lowpass_row(const float* m, size_t w, size_t h, size_t y, float* lp) {
  framed_row(w, h, 1, y, [&](size_t x0, size_t x1) { std::copy(m + y * w + x0, m + y * w + x1, lp + x0); }, [&](size_t x0, size_t x1) {
    lowpass_span(m + y * w, w, x0, x1, lp);
  });
}

// The estimates are worked out at every site of the row and kept only off the green ones: a select instead of a
// branch, so the loop runs a vector of sites at a time (each site's arithmetic is the same as one by one).
WIDE_VECTORS void green_span(const float* __restrict m, const float* __restrict l0, const float* __restrict lu,
                const float* __restrict ld, const float* __restrict wr, const uint8_t* __restrict sites, ptrdiff_t W,
                size_t x0, size_t x1, float* __restrict g) {
  for (size_t x = x0; x < x1; ++x) {
    const float* c = m + x;
    const float n = EPS + std::fabs(c[0] - c[-2 * W]) + std::fabs(c[-W] - c[W]) + std::fabs(c[-W] - c[-3 * W]) +
                    std::fabs(c[-2 * W] - c[-4 * W]);
    const float s = EPS + std::fabs(c[0] - c[2 * W]) + std::fabs(c[W] - c[-W]) + std::fabs(c[W] - c[3 * W]) +
                    std::fabs(c[2 * W] - c[4 * W]);
    const float wg = EPS + std::fabs(c[0] - c[-2]) + std::fabs(c[-1] - c[1]) + std::fabs(c[-1] - c[-3]) +
                     std::fabs(c[-2] - c[-4]);
    const float e = EPS + std::fabs(c[0] - c[2]) + std::fabs(c[1] - c[-1]) + std::fabs(c[1] - c[3]) +
                    std::fabs(c[2] - c[4]);
    const float l = l0[x];
    const float ne = c[-W] * (2.0f * l) / (lu[x] + l + EPS);
    const float se = c[W] * (2.0f * l) / (ld[x] + l + EPS);
    const float we = c[-1] * (2.0f * l) / (l0[x - 2] + l + EPS);
    const float ee = c[1] * (2.0f * l) / (l0[x + 2] + l + EPS);
    const float hest = (ee * wg + we * e) / (e + wg);
    const float vest = (se * n + ne * s) / (n + s);
    const float est = std::max(0.0f, hest * (1.0f - wr[x]) + vest * wr[x]);
    g[x] = sites[x] == 1 ? c[0] : est;
  }
}

void green_row(const float* m, const Rows& lp, const float* wr, const Sites& sites, size_t w, size_t h, size_t y,
               float* g) {
  framed_row(w, h, 4, y, [&](size_t x0, size_t x1) { std::copy(m + y * w + x0, m + y * w + x1, g + x0); }, [&](size_t x0, size_t x1) {
    green_span(m + y * w, lp.row(y), lp.row(y - 2), lp.row(y + 2), wr, sites.row(y), w, x0, x1, g);
  });
}

// As green: worked out at every site, kept off the green ones.
WIDE_VECTORS void opposite_span(const float* __restrict m, const float* __restrict gc, const float* __restrict wpq,
                   const uint8_t* __restrict sites, ptrdiff_t W, size_t x0, size_t x1, float* __restrict o) {
  for (size_t x = x0; x < x1; ++x) {
    const float* c = m + x;
    const float* gp = gc + x;
    const float mnw = c[-W - 1], mse = c[W + 1], mne = c[-W + 1], msw = c[W - 1];
    const float gnw = EPS + std::fabs(mnw - mse) + std::fabs(c[0] - c[-2 * W - 2]) + std::fabs(mnw - c[-3 * W - 3]);
    const float gse = EPS + std::fabs(mse - mnw) + std::fabs(c[0] - c[2 * W + 2]) + std::fabs(mse - c[3 * W + 3]);
    const float gne = EPS + std::fabs(mne - msw) + std::fabs(c[0] - c[-2 * W + 2]) + std::fabs(mne - c[-3 * W + 3]);
    const float gsw = EPS + std::fabs(msw - mne) + std::fabs(c[0] - c[2 * W - 2]) + std::fabs(msw - c[3 * W - 3]);
    const float dse = gp[W + 1] - mse, dnw = gp[-W - 1] - mnw, dsw = gp[W - 1] - msw, dne = gp[-W + 1] - mne;
    const float pd = (dse * gnw + dnw * gse) / (gnw + gse);
    const float qd = (dsw * gne + dne * gsw) / (gne + gsw);
    const float est = std::max(0.0f, gp[0] - ((1.0f - wpq[x]) * qd + wpq[x] * pd));
    o[x] = sites[x] == 1 ? c[0] : est;
  }
}

// `g` is green's row y, its neighbours w floats before and after.
void opposite_row(const float* m, const float* g, const float* wpq, const Sites& sites, size_t w, size_t h, size_t y,
                  float* o) {
  framed_row(w, h, 5, y, [&](size_t x0, size_t x1) { std::copy(m + y * w + x0, m + y * w + x1, o + x0); }, [&](size_t x0, size_t x1) {
    opposite_span(m + y * w, g, wpq, sites.row(y), w, x0, x1, o);
  });
}

// to_u16 without branches, so that the output loops convert a vector of samples at a time: a NaN or anything
// below one half goes to 0 and anything from 65535 up to 65535 before the same rounding.
inline uint16_t u16_of(float v) {
  float c = v >= 0.5f ? v : 0.0f;
  c = c < 65535.0f ? c : 65535.0f;
  const int t = static_cast<int>(c);
  return static_cast<uint16_t>(t + (c - static_cast<float>(t) >= 0.5f ? 1 : 0));
}

WIDE_VECTORS void u16_span(const float* __restrict v, size_t n, uint16_t* __restrict q) {
  for (size_t k = 0; k < n; ++k) q[k] = u16_of(v[k] * 65535.0f);
}

// Red and blue of the row's sites [x0, x1) inside the frame, into r and b: at a red or blue site its own sample
// and the opposite colour, at a green one the colour differences along both axes blended by the refined weight.
// Both are worked out at every site and one kept, so the loop runs a vector at a time. `ou`, `oc` and `od` are
// the opposite colour's rows y - 1, y and y + 1, `down` the colours of row y + 1.
WIDE_VECTORS void finish_span(const float* __restrict m, const float* __restrict g, const float* __restrict ou,
                 const float* __restrict oc, const float* __restrict od, const float* __restrict wr,
                 const uint8_t* __restrict sites, const uint8_t* __restrict down, size_t w, size_t x0, size_t x1,
                 float* __restrict r, float* __restrict b) {
  const ptrdiff_t W = static_cast<ptrdiff_t>(w);
  for (size_t x = x0; x < x1; ++x) {
    const float* c = m + x;
    const float ah = EPS + std::fabs(c[-1] - c[1]) + std::fabs(c[0] - c[-2]) + std::fabs(c[-1] - c[-3]);
    const float bh = EPS + std::fabs(c[1] - c[-1]) + std::fabs(c[0] - c[2]) + std::fabs(c[1] - c[3]);
    const float av = EPS + std::fabs(c[-W] - c[W]) + std::fabs(c[0] - c[-2 * W]) + std::fabs(c[-W] - c[-3 * W]);
    const float bv = EPS + std::fabs(c[W] - c[-W]) + std::fabs(c[0] - c[2 * W]) + std::fabs(c[W] - c[3 * W]);
    const uint8_t s = sites[x], right = sites[x + 1], below_c = down[x];
    const float* gp = g + x;
    const float gi = gp[0], wv = wr[x];
    const float me = c[1], mw = c[-1], ms = c[W], mn = c[-W], mc = c[0];
    const float oe = oc[x + 1], ow = oc[x - 1], os = od[x], on = ou[x], occ = oc[x];
    const float ge = gp[1], gw = gp[-1], gs = gp[W], gn = gp[-W];
    const bool rh = right == 0, rv = below_c == 0, bh2 = right == 2, bv2 = below_c == 2;
    const float reh = ((ge - (rh ? me : oe)) * ah + (gw - (rh ? mw : ow)) * bh) / (ah + bh);
    const float rev = ((gs - (rv ? ms : os)) * av + (gn - (rv ? mn : on)) * bv) / (av + bv);
    const float beh = ((ge - (bh2 ? me : oe)) * ah + (gw - (bh2 ? mw : ow)) * bh) / (ah + bh);
    const float bev = ((gs - (bv2 ? ms : os)) * av + (gn - (bv2 ? mn : on)) * bv) / (av + bv);
    const float vr = std::max(0.0f, gi - ((1.0f - wv) * reh + wv * rev));
    const float vb = std::max(0.0f, gi - ((1.0f - wv) * beh + wv * bev));
    r[x] = s == 0 ? mc : s == 2 ? occ : vr;
    b[x] = s == 0 ? occ : s == 2 ? mc : vb;
  }
}

// Output row y; `o` holds the opposite colour's rows y - 1 to y + 1 (those that exist). `rgb` is scratch for
// three rows of w floats (red, green and blue), `q16` for three rows of w samples.
void finish_row(const Plane& m, const float* g, const Rows& o, const float* wr, const CfaPattern& p,
                const Sites& sites, size_t w, size_t h, size_t y, const BayerOut& out, float* __restrict rgb,
                uint16_t* __restrict q16) {
  float* r = rgb;
  float* gr = rgb + w;
  float* b = rgb + 2 * w;
  const size_t i0 = y * w;
  const bool inner = y >= 6 && y < h - 6 && w > 12;
  if (inner) {
    finish_span(m.data() + i0, g, o.row(y - 1), o.row(y), o.row(y + 1), wr, sites.row(y), sites.row(y + 1), w, 6,
                w - 6, r, b);
    std::copy(g + 6, g + w - 6, gr + 6);
  }
  // The frame's sites from their neighbourhood's means.
  for (size_t x = 0; x < w; ++x) {
    if (inner && x == 6) x = w - 6;
    const Rgb v = border_rgb(m, p, w, h, x, y);
    r[x] = v[0];
    gr[x] = v[1];
    b[x] = v[2];
  }
  if (out.rgb) {
    Rgb* dst = out.rgb + i0;
    for (size_t x = 0; x < w; ++x) dst[x] = {r[x], gr[x], b[x]};
    return;
  }
  // Converted a plane at a time, which runs a vector of samples at once, then interleaved.
  u16_span(rgb, 3 * w, q16);
  const uint16_t* qr = q16;
  const uint16_t* qg = q16 + w;
  const uint16_t* qb = q16 + 2 * w;
  if (out.rgb16) {
    uint16_t(*dst)[3] = out.rgb16 + i0;
    for (size_t x = 0; x < w; ++x) {
      dst[x][0] = qr[x];
      dst[x][1] = qg[x];
      dst[x][2] = qb[x];
    }
  } else {
    uint16_t(*dst)[4] = out.image + i0;
    for (size_t x = 0; x < w; ++x) {
      dst[x][0] = qr[x];
      dst[x][1] = qg[x];
      dst[x][2] = qb[x];
      dst[x][3] = 0;
    }
  }
}

// Refined horizontal/vertical weights and green for the rows [y0, y1), into the band's rows wr and g.
void weights_and_green(const Plane& mp, const Sites& sites, size_t w, size_t h, size_t y0, size_t y1, const Rows& wr,
                       const Rows& g, BandBlock& block) {
  const float* m = mp.data();
  const size_t a = below(y0, 1), b = std::min(h, y1 + 1);   // rows of the unrefined weights and their box sums
  const size_t ga = below(a, 1), gb = std::min(h, b + 1);   // rows of the gradients
  const size_t la = below(y0, 2), lb = std::min(h, y1 + 2);  // rows of the low-passed mosaic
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
    refine_weight_row(wvh, w, h, y, wr.row(y));
    green_row(m, lp, wr.row(y), sites, w, h, y, g.row(y));
  }
}

// The opposite colour and the output for the rows [y0, y1).
void opposite_and_finish(const Plane& mp, const Rows& g, const Rows& wr, const CfaPattern& p, const Sites& sites,
                         size_t w, size_t h, size_t y0, size_t y1, const BayerOut& out, BandBlock& block,
                         float* rgb, uint16_t* q16) {
  const float* m = mp.data();
  const size_t a = below(y0, 1), b = std::min(h, y1 + 1);  // rows of the opposite colour, its weights and sums
  const size_t ga = below(a, 1), gb = std::min(h, b + 1);  // rows of the diagonal gradients
  Rows pg = block.take(ga, gb, w), qg = block.take(ga, gb, w);
  Rows ps = block.take(a, b, w), qs = block.take(a, b, w), wpq = block.take(a, b, w), o = block.take(a, b, w);
  for (size_t y = ga; y < gb; ++y) diagonal_gradient_row(m, w, h, y, pg.row(y), qg.row(y));
  for (size_t y = a; y < b; ++y) {
    box_row(pg, w, h, y, ps.row(y));
    box_row(qg, w, h, y, qs.row(y));
    direction_weight_row(ps.row(y), qs.row(y), w, h, y, wpq.row(y));
    opposite_row(m, g.row(y), wpq.row(y), sites, w, h, y, o.row(y));
  }
  for (size_t y = y0; y < y1; ++y) finish_row(mp, g.row(y), o, wr.row(y), p, sites, w, h, y, out, rgb, q16);
}

// The floats a band's block holds: green and its weights for the band's rows and two either side, three output
// rows, then the larger of the two steps' own rows (green's, then the opposite colour's in the same place).
size_t band_floats(size_t w) {
  const size_t green_rows = BAND + 4;
  const size_t for_green = (green_rows + 4) * 2 + (green_rows + 2) * 3 + (green_rows + 4);
  const size_t for_opposite = (BAND + 4) * 2 + (BAND + 2) * 4;
  return (2 * green_rows + 3 + std::max(for_green, for_opposite)) * w;
}

void demosaic_band(const Plane& m, const CfaPattern& p, const Sites& sites, size_t w, size_t h, size_t y0, size_t y1,
                   const BayerOut& out, BandBlock& block, uint16_t* q16) {
  block.used = 0;
  const size_t ga = below(y0, 2), gb = std::min(h, y1 + 2);
  const Rows wr = block.take(ga, gb, w), g = block.take(ga, gb, w);
  float* rgb = block.take(0, 3, w).base;
  const size_t steps = block.used;
  weights_and_green(m, sites, w, h, ga, gb, wr, g, block);
  block.used = steps;
  opposite_and_finish(m, g, wr, p, sites, w, h, y0, y1, out, block, rgb, q16);
}

}  // namespace

// std::round's result without its library call: below 65536 the fraction v - trunc(v) is exact, so comparing it
// with one half rounds halves away from zero the same way.
uint16_t to_u16(float v) { return u16_of(v); }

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
  const Sites sites(p, w);
  pool::parallel_for_chunks(bands, 1, [&](size_t k0, size_t k1) {
    BandBlock block(band_floats(w));
    std::unique_ptr<uint16_t[]> q16(new uint16_t[3 * w]);
    for (size_t k = k0; k < k1; ++k)
      demosaic_band(m, p, sites, w, h, k * BAND, std::min(h, k * BAND + BAND), out, block, q16.get());
  });
}

}  // namespace demosaic
