// The Bayer passes against the earlier pass-by-pass version (one full plane per step, kept here verbatim as
// the reference): the banded passes must give the same output bit for bit, on every pattern phase, on sizes
// around the band height and below the frames, with samples from 0 to past 1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "demosaic.h"
#include "demosaic_passes.h"

namespace {

using namespace demosaic;

// Sums each sample with its eight neighbours and leaves zeros in the one-pixel frame, where the
// window would leave the plane. Float addition is not associative, so the order of the nine terms
// is part of the reference result: regrouping them can change the last bits and fail the memcmp.
Plane old_box_sum_3x3(const Plane& a, size_t w, size_t h) {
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


// Activity along the columns and the rows, each summed over 3x3. Samples two apart share the
// centre's colour and the two samples one step away share theirs, so colours are never mixed. On a
// ramp rising 0.1 per row the second difference is 0 and the first is 0.2, giving v = 0.2 and hg =
// 0, or 1.8 and 0 after the sum.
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
  Plane vs = old_box_sum_3x3(v, w, h);
  // Drops the raw plane before the second sum allocates its own, which lowers peak memory.
  v = Plane();
  Plane hs = old_box_sum_3x3(hg, w, h);
  return {std::move(vs), std::move(hs)};
}

// The same measure along the diagonals: pg runs from upper left to lower right, qg from upper
// right to lower left. The reach is two rows and two columns, hence the frame of 2.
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
  Plane ps = old_box_sum_3x3(pg, w, h);
  pg = Plane();
  Plane qs = old_box_sum_3x3(qg, w, h);
  return {std::move(ps), std::move(qs)};
}

// Returns b's share of the total, so a direction with little activity a gets a weight near 1. With
// sums of 1.8 and 0 the weight is 0. Where both sums are 0, EPS keeps the division finite and the
// weight is 0, not the neutral 0.5 of the frame. The frame is 3 because the gradients need 2 and
// the box sum one more.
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

// Takes the mean of the four neighbours when it is further from 0.5, meaning more decided, than
// the pixel's own weight. An own weight of 0.6 with a mean of 0.2 becomes 0.2, since 0.3 beats
// 0.1; a tie keeps the own weight. Reads come from wvh and writes go to out, so no pixel sees an
// already refined neighbour.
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

// Weights of 4, 2 and 1 add up to 16, hence the factor 0.0625. At every phase the window holds
// half green, a quarter red and a quarter blue, so interior values are comparable between sites of
// different colour. The frame holds raw samples.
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

// Fills in green at red and blue sites and copies the sample at green ones. The gradients read up
// to four samples away, which sets the frame of 4; lp is read two away and so stays clear of its
// own raw frame.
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
      // Scales the green neighbour by the local brightness ratio. With a neighbour of 0.4, l = 0.6
      // and 0.4 in lp two rows up, the estimate is 0.4 * 1.2 / 1.0 = 0.48, ignoring EPS.
      const float ne = m[i - W] * (2.0f * l) / (lp[i - 2 * W] + l + EPS);
      const float se = m[i + W] * (2.0f * l) / (lp[i + 2 * W] + l + EPS);
      const float we = m[i - 1] * (2.0f * l) / (lp[i - 2] + l + EPS);
      const float ee = m[i + 1] * (2.0f * l) / (lp[i + 2] + l + EPS);
      // Each estimate is multiplied by the gradient of the opposite side, so the smoother side
      // counts more: e = 0.1 and wg = 0.3 give 0.75 of ee and 0.25 of we.
      const float hest = (ee * wg + we * e) / (e + wg);
      const float vest = (se * n + ne * s) / (n + s);
      // wr is the share of the vertical estimate. There is no upper clamp, so values past 1
      // survive. With 0.0f as the first argument, std::max also turns -0.0 into +0.0, which
      // matters to a bitwise comparison.
      g[i] = std::max(0.0f, hest * (1.0f - wr[i]) + vest * wr[i]);
    }
  });
  return g;
}

// Finds blue at red sites and red at blue ones; green sites keep their sample. The diagonal
// neighbours carry the wanted colour in m, and their green comes from g, so g must be complete
// first. The frame is 5 because g is interpolated from 4 inwards and is read one pixel away.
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
      // Works on green minus colour, which tends to vary less than the colour itself.
      auto d = [&](size_t q) { return g[q] - m[q]; };
      const float pd = (d(se) * gnw + d(nw) * gse) / (gnw + gse);
      const float qd = (d(sw) * gne + d(ne) * gsw) / (gne + gsw);
      // wpq is the share of the upper-left to lower-right diagonal. With g = 0.5 and both
      // differences 0.1, the result is 0.4.
      o[i] = std::max(0.0f, g[i] - ((1.0f - wpq[i]) * qd + wpq[i] * pd));
    }
  });
  return o;
}

// The sign of a picks the side: -1 looks left, 1 right, -W up and W down, so the index has to be
// signed. It reads three steps out on that side.
inline float axis_gradient(const float* m, ptrdiff_t i, ptrdiff_t a) {
  return EPS + std::fabs(m[i + a] - m[i - a]) + std::fabs(m[i] - m[i + 2 * a]) + std::fabs(m[i + a] - m[i + 3 * a]);
}

// Builds the pixels from the finished planes. The first non-null pointer among rgb and rgb16 takes
// the output; otherwise image is written unchecked, so one of the three must be set. Rows run in
// parallel, which works because each pixel writes its own index and the planes are only read.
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
      // Six is the frame of 5 in o plus the one-pixel reach below. For w under 6, w - 6 wraps to a
      // huge value, but x < 6 already holds for the whole row. Any image up to 12 wide or high is
      // therefore all border.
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
            // A green site has one colour beside it and the other above and below. If right is 0,
            // red comes from m horizontally, and vertically from o, which holds red at the blue
            // sites.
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


// The order follows the data: wr feeds green, green feeds o, and finish_rgb needs all three. The
// inner scopes free each step's helper planes before the next begins.
void old_demosaic_bayer(const Plane& m, size_t w, size_t h, const CfaPattern& p, BayerOut out) {
  Plane wr;
  {
    auto [vs, hs] = hv_gradients(m, w, h);
    // Vertical activity goes in first, so the result is the weight of the vertical estimate;
    // swapping the arguments would swap the directions.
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

CfaPattern bayer_phase(int phase) {
  // Each row is a 2x2 tile in reading order, with 0 red, 1 green and 2 blue. Phase 1 reads green,
  // red, then blue, green. The loops repeat it over the 6x6 table; phase must be 0 to 3.
  static const uint8_t tiles[4][4] = {{0, 1, 1, 2}, {1, 0, 2, 1}, {1, 2, 0, 1}, {2, 1, 1, 0}};
  CfaPattern p;
  p.period = 2;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) p.bytes[y * 6 + x] = tiles[phase][(y % 2) * 2 + (x % 2)];
  return p;
}

// Noise with flat patches, hard steps, zeros, exact ones and values past one (clipped highlights after scaling).
Plane awkward_mosaic(size_t w, size_t h, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  Plane m(w * h);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      float v = u(rng);
      const unsigned k = rng() % 16;
      if (k == 0) v = 0.0f;
      if (k == 1) v = 1.0f;
      if (k == 2) v = 1.0f + 3.0f * v;
      if (k == 3) v = 1e-6f;
      if ((x / 7 + y / 5) % 3 == 0) v = 0.25f;  // flat patches: ties in every gradient
      // Comes after the flat patches and so overrides them, drawing columns that alternate between
      // 0.9 and 0.05 in the right half.
      if (x > w / 2 && y % 11 < 3) v = x % 2 ? 0.9f : 0.05f;
      m[y * w + x] = v;
    }
  return m;
}

TEST(DemosaicBayerBanded, SameAsThePassByPassVersionBitForBit) {
  // The sizes 7x9, 4x4, 13x6 and 3x40 are entirely border, while 16x16 leaves a 4x4 interior.
  const std::pair<size_t, size_t> sizes[] = {{16, 16}, {17, 23}, {40, 31}, {33, 64}, {65, 65}, {97, 70},
                                             {128, 129}, {50, 200}, {7, 9}, {4, 4}, {13, 6}, {3, 40}, {301, 37}};
  unsigned seed = 1;
  for (auto [w, h] : sizes)
    for (int phase = 0; phase < 4; ++phase) {
      const CfaPattern p = bayer_phase(phase);
      const Plane m = awkward_mosaic(w, h, seed++);
      std::vector<Rgb> want(w * h), got(w * h);
      old_demosaic_bayer(m, w, h, p, {want.data(), nullptr});
      demosaic_bayer(m, w, h, p, {got.data(), nullptr});
      // Compares bytes rather than values, so 0.0 and -0.0 count as different.
      ASSERT_EQ(0, std::memcmp(want.data(), got.data(), want.size() * sizeof(Rgb))) << w << "x" << h << " phase " << phase;
      std::vector<std::array<uint16_t, 3>> want16(w * h), got16(w * h);
      // The two buffers start with different contents, so a channel left unwritten by either
      // version, such as the zeroed fourth one, shows up as a mismatch.
      std::vector<std::array<uint16_t, 4>> want4(w * h, {1, 2, 3, 4}), got4(w * h, {5, 6, 7, 8});
      old_demosaic_bayer(m, w, h, p, {nullptr, nullptr, reinterpret_cast<uint16_t(*)[3]>(want16.data())});
      demosaic_bayer(m, w, h, p, {nullptr, nullptr, reinterpret_cast<uint16_t(*)[3]>(got16.data())});
      ASSERT_EQ(0, std::memcmp(want16.data(), got16.data(), want16.size() * 6)) << w << "x" << h;
      old_demosaic_bayer(m, w, h, p, {nullptr, reinterpret_cast<uint16_t(*)[4]>(want4.data())});
      demosaic_bayer(m, w, h, p, {nullptr, reinterpret_cast<uint16_t(*)[4]>(got4.data())});
      ASSERT_EQ(0, std::memcmp(want4.data(), got4.data(), want4.size() * 8)) << w << "x" << h;
    }
}

// Values around every half step, the ends of the range and the odd cases, against std::round's rounding.
std::vector<float> rounding_cases() {
  std::vector<float> v = {0.0f, -0.0f, -0.5f, -1.0f, 0.25f, 0.5f, 1e-30f, 65535.0f, 65535.4f, 65536.0f, 1e9f, 3e38f,
                          std::nanf(""), -std::nanf(""), INFINITY, -INFINITY, 8388607.5f, 8388608.0f};
  for (int k = -2; k <= 65537; ++k)
    for (float base : {float(k), float(k) + 0.5f}) {
      float up = base, down = base;
      // Adds the base and its first two float neighbours on each side. Just below 0.5 the right
      // answer is 0, but adding 0.5 in float and truncating would give 1.
      for (int u = 0; u < 3; ++u) {
        v.push_back(up);
        v.push_back(down);
        up = std::nextafter(up, INFINITY);
        down = std::nextafter(down, -INFINITY);
      }
    }
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-10.0f, 70000.0f);
  for (int i = 0; i < 200000; ++i) v.push_back(u(rng));
  return v;
}

TEST(DemosaicBayerBanded, SixteenBitRoundingAsStdRound) {
  for (float v : rounding_cases()) {
    uint16_t want = 0;
    // NaN fails this test and expects 0, as do negatives and zero.
    if (v > 0.0f) {
      const float r = std::round(v);
      // Saturates before the cast, because converting an out-of-range float to uint16_t is
      // undefined. 65534.5 rounds away from zero to 65535, and infinity also ends there.
      want = r >= 65535.0f ? 65535 : static_cast<uint16_t>(r);
    }
    ASSERT_EQ(want, demosaic::to_u16(v)) << v;
  }
}

}  // namespace
