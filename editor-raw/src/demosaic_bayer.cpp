// Bayer passes: green from colour ratios against a low-passed mosaic, red and blue from colour differences,
// each blended between two directions by inverse-gradient weights.
#include <algorithm>
#include <cmath>

#include "demosaic_passes.h"
#include "raster/pool.h"

namespace demosaic {

namespace {

std::pair<Plane, Plane> hv_gradients(const Plane& m, size_t w, size_t h) {
  Plane v(w * h), hg(w * h);
  auto zero = [&](size_t y, size_t x0, size_t x1) {
    std::fill(v.begin() + y * w + x0, v.begin() + y * w + x1, 0.0f);
    std::fill(hg.begin() + y * w + x0, hg.begin() + y * w + x1, 0.0f);
  };
  framed_rows(w, h, 2, zero, [&](size_t y, size_t x0, size_t x1) {
    for (size_t x = x0; x < x1; ++x) {
      const size_t i = y * w + x;
      v[i] = std::fabs(2.0f * m[i] - m[i - 2 * w] - m[i + 2 * w]) * 0.5f + std::fabs(m[i - w] - m[i + w]);
      hg[i] = std::fabs(2.0f * m[i] - m[i - 2] - m[i + 2]) * 0.5f + std::fabs(m[i - 1] - m[i + 1]);
    }
  });
  Plane vs = box_sum_3x3(v, w, h);
  v = Plane();
  Plane hs = box_sum_3x3(hg, w, h);
  return {std::move(vs), std::move(hs)};
}

std::pair<Plane, Plane> diagonal_gradients(const Plane& m, size_t w, size_t h) {
  Plane pg(w * h), qg(w * h);
  auto zero = [&](size_t y, size_t x0, size_t x1) {
    std::fill(pg.begin() + y * w + x0, pg.begin() + y * w + x1, 0.0f);
    std::fill(qg.begin() + y * w + x0, qg.begin() + y * w + x1, 0.0f);
  };
  framed_rows(w, h, 2, zero, [&](size_t y, size_t x0, size_t x1) {
    for (size_t x = x0; x < x1; ++x) {
      const size_t i = y * w + x;
      pg[i] = std::fabs(2.0f * m[i] - m[i - 2 * w - 2] - m[i + 2 * w + 2]) * 0.5f + std::fabs(m[i - w - 1] - m[i + w + 1]);
      qg[i] = std::fabs(2.0f * m[i] - m[i - 2 * w + 2] - m[i + 2 * w - 2]) * 0.5f + std::fabs(m[i - w + 1] - m[i + w - 1]);
    }
  });
  Plane ps = box_sum_3x3(pg, w, h);
  pg = Plane();
  Plane qs = box_sum_3x3(qg, w, h);
  return {std::move(ps), std::move(qs)};
}

Plane direction_weight(const Plane& a, const Plane& b, size_t w, size_t h) {
  Plane out(w * h);
  framed_rows(w, h, 3, [&](size_t y, size_t x0, size_t x1) { std::fill(out.begin() + y * w + x0, out.begin() + y * w + x1, 0.5f); }, [&](size_t y, size_t x0, size_t x1) {
    for (size_t x = x0; x < x1; ++x) {
      const size_t i = y * w + x;
      out[i] = b[i] / (a[i] + b[i] + EPS);
    }
  });
  return out;
}

Plane refine_weight(const Plane& wvh, size_t w, size_t h) {
  Plane out(w * h);
  framed_rows(w, h, 2, [&](size_t y, size_t x0, size_t x1) { std::copy(wvh.begin() + y * w + x0, wvh.begin() + y * w + x1, out.begin() + y * w + x0); }, [&](size_t y, size_t x0, size_t x1) {
    for (size_t x = x0; x < x1; ++x) {
      const size_t i = y * w + x;
      const float n = (wvh[i - w] + wvh[i + w] + wvh[i - 1] + wvh[i + 1]) * 0.25f;
      out[i] = std::fabs(n - 0.5f) > std::fabs(wvh[i] - 0.5f) ? n : wvh[i];
    }
  });
  return out;
}

Plane mosaic_lowpass(const Plane& m, size_t w, size_t h) {
  Plane lp(w * h);
  framed_rows(w, h, 1, [&](size_t y, size_t x0, size_t x1) { std::copy(m.begin() + y * w + x0, m.begin() + y * w + x1, lp.begin() + y * w + x0); }, [&](size_t y, size_t x0, size_t x1) {
    for (size_t x = x0; x < x1; ++x) {
      const size_t i = y * w + x;
      lp[i] = (4.0f * m[i] + 2.0f * (m[i - w] + m[i + w] + m[i - 1] + m[i + 1]) + m[i - w - 1] + m[i - w + 1] +
               m[i + w - 1] + m[i + w + 1]) *
              0.0625f;
    }
  });
  return lp;
}

Plane interpolate_green(const Plane& m, const Plane& lp, const Plane& wr, const CfaPattern& p, size_t w, size_t h) {
  Plane g(w * h);
  const size_t W = w;
  framed_rows(w, h, 4, [&](size_t y, size_t x0, size_t x1) { std::copy(m.begin() + y * w + x0, m.begin() + y * w + x1, g.begin() + y * w + x0); }, [&](size_t y, size_t x0, size_t x1) {
    for (size_t x = x0; x < x1; ++x) {
      const size_t i = y * W + x;
      if (p.at(x, y) == 1) {
        g[i] = m[i];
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
      const float l = lp[i];
      const float ne = m[i - W] * (2.0f * l) / (lp[i - 2 * W] + l + EPS);
      const float se = m[i + W] * (2.0f * l) / (lp[i + 2 * W] + l + EPS);
      const float we = m[i - 1] * (2.0f * l) / (lp[i - 2] + l + EPS);
      const float ee = m[i + 1] * (2.0f * l) / (lp[i + 2] + l + EPS);
      const float hest = (ee * wg + we * e) / (e + wg);
      const float vest = (se * n + ne * s) / (n + s);
      g[i] = std::max(0.0f, hest * (1.0f - wr[i]) + vest * wr[i]);
    }
  });
  return g;
}

Plane interpolate_opposite(const Plane& m, const Plane& g, const Plane& wpq, const CfaPattern& p, size_t w, size_t h) {
  Plane o(w * h);
  const size_t W = w;
  framed_rows(w, h, 5, [&](size_t y, size_t x0, size_t x1) { std::copy(m.begin() + y * w + x0, m.begin() + y * w + x1, o.begin() + y * w + x0); }, [&](size_t y, size_t x0, size_t x1) {
    for (size_t x = x0; x < x1; ++x) {
      const size_t i = y * W + x;
      if (p.at(x, y) == 1) {
        o[i] = m[i];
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
      o[i] = std::max(0.0f, g[i] - ((1.0f - wpq[i]) * qd + wpq[i] * pd));
    }
  });
  return o;
}

inline float axis_gradient(const float* m, ptrdiff_t i, ptrdiff_t a) {
  return EPS + std::fabs(m[i + a] - m[i - a]) + std::fabs(m[i] - m[i + 2 * a]) + std::fabs(m[i + a] - m[i + 3 * a]);
}

void finish_rgb(const Plane& m, const Plane& g, const Plane& o, const Plane& wr, const CfaPattern& p, size_t w,
                size_t h, BayerOut out) {
  auto put = [&](size_t i, const Rgb& v) {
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
  };
  const float* M = m.data();
  pool::parallel_for(h, [&](size_t y) {
    for (size_t x = 0; x < w; ++x) {
      const size_t i = y * w + x;
      if (x < 6 || y < 6 || x >= w - 6 || y >= h - 6) {
        put(i, border_rgb(m, p, w, h, x, y));
        continue;
      }
      const uint8_t c = p.at(x, y);
      if (c == 0) {
        put(i, {m[i], g[i], o[i]});
      } else if (c == 2) {
        put(i, {o[i], g[i], m[i]});
      } else {
        const ptrdiff_t ii = static_cast<ptrdiff_t>(i);
        const ptrdiff_t W = static_cast<ptrdiff_t>(w);
        const float ah = axis_gradient(M, ii, -1), bh = axis_gradient(M, ii, 1);
        const float av = axis_gradient(M, ii, -W), bv = axis_gradient(M, ii, W);
        const uint8_t right = p.at(x + 1, y), below = p.at(x, y + 1);
        Rgb v{0, g[i], 0};
        for (int ch = 0; ch <= 2; ch += 2) {
          auto diff = [&](ptrdiff_t s, float a, float b, uint8_t axis_colour) {
            const bool from_m = ch == axis_colour;
            const float xp = from_m ? m[ii + s] : o[ii + s];
            const float xn = from_m ? m[ii - s] : o[ii - s];
            return ((g[ii + s] - xp) * a + (g[ii - s] - xn) * b) / (a + b);
          };
          const float eh = diff(1, ah, bh, right);
          const float ev = diff(W, av, bv, below);
          v[ch] = std::max(0.0f, g[i] - ((1.0f - wr[i]) * eh + wr[i] * ev));
        }
        put(i, v);
      }
    }
  });
}

}  // namespace

uint16_t to_u16(float v) {
  if (!(v > 0.0f)) return 0;  // NaN and negatives
  const float r = std::round(v);
  return r >= 65535.0f ? 65535 : static_cast<uint16_t>(r);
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
  Plane wr;
  {
    auto [vs, hs] = hv_gradients(m, w, h);
    Plane wvh = direction_weight(vs, hs, w, h);
    vs = Plane();
    hs = Plane();
    wr = refine_weight(wvh, w, h);
  }
  Plane g;
  {
    Plane lp = mosaic_lowpass(m, w, h);
    g = interpolate_green(m, lp, wr, p, w, h);
  }
  Plane o;
  {
    Plane wpq;
    {
      auto [ps, qs] = diagonal_gradients(m, w, h);
      wpq = direction_weight(ps, qs, w, h);
    }
    o = interpolate_opposite(m, g, wpq, p, w, h);
  }
  finish_rgb(m, g, o, wr, p, w, h, out);
}

}  // namespace demosaic
