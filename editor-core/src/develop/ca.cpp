#include "develop/ca.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <tbb/enumerable_thread_specific.h>

#include "base/huge_pages.h"
#include "develop/ca_order.h"
#include "raster/pool.h"

namespace ca {
namespace {

float scale_k(int k) { return 1.0f + static_cast<float>(k - 40) * 0.0001f; }

}  // namespace

std::vector<std::array<float, 3>> reduce(std::span<const std::array<float, 3>> px, uint64_t w, uint64_t h, uint64_t u,
                                         const std::array<float, 3>& white) {
  const uint64_t ow = w / u, oh = h / u;
  std::vector<std::array<float, 3>> out(ow * oh);
  const float uu = static_cast<float>(u * u);
  pool::parallel_for(oh, [&](size_t Y) {
    for (uint64_t X = 0; X < ow; ++X) {
      std::array<float, 3> sum{0, 0, 0}, mx{0, 0, 0};
      for (uint64_t yy = Y * u; yy < Y * u + u; ++yy)
        for (uint64_t xx = X * u; xx < X * u + u; ++xx) {
          const auto& p = px[yy * w + xx];
          for (int c = 0; c < 3; ++c) {
            sum[c] += p[c];
            if (p[c] > mx[c]) mx[c] = p[c];
          }
        }
      for (int c = 0; c < 3; ++c) out[Y * ow + X][c] = mx[c] >= 0.95f * white[c] ? mx[c] : sum[c] / uu;
    }
  });
  return out;
}

namespace {

// Rows per band of the plane passes: a band and the few rows around it stay in cache while all its steps run.
constexpr uint64_t BAND = 64;
constexpr uint64_t RADIUS = 3;  // of the detail planes' box mean

// A plane written in full by its pass, so it starts uninitialised.
using Plane = std::vector<float, huge_pages::Allocator<float>>;
Plane plane(uint64_t n) { return Plane(n); }

// The detail plane of one channel into D, band by band: L = ln(max(v, 0) + 0.001) (NaN counting as 0) minus its
// box mean over 7 x 7 clipped to the image, with the box mean's arithmetic (double running sums along the row,
// the row means rounded to float, then double running sums down the columns).
//
// A plane's rows may lie in two blocks (rows from `split` on in the second) with `stride` floats a pixel: the
// measurement keeps red and blue interleaved, so that one cache line read serves both, in two blocks of the
// photo's plane size, which the huge-page keeper has from the demosaic, rather than one fresh block twice that.
template <class F>
struct PlaneRows {
  F* first;
  F* second;
  uint64_t split, w, stride;
  F* row(uint64_t y) const { return y < split ? first + y * w * stride : second + (y - split) * w * stride; }
};

// max(v, 0) with NaN as 0, by a compare the compiler keeps inline (fmax is a library call here).
float plain_log(float v) { return std::log((v > 0.0f ? v : 0.0f) + 0.001f); }

// The detail planes' logarithms (of max(v, 0) + 0.001, NaN counting as 0), by table when the pixels are whole
// multiples of `step` up to 65535 steps (a 16-bit raw source): a value is looked up only when it is exactly its
// entry's multiple, so every other value (a rebuilt highlight, say) takes the plain logarithm.
class LogTable {
 public:
  explicit LogTable(float step) {
    if (!(step > 0.0f) || !std::isfinite(step)) return;
    step_ = step;
    inv_ = 1.0f / step;
    logs_.resize(65536);
    for (uint32_t k = 0; k < 65536; ++k) logs_[k] = plain_log(static_cast<float>(k) * step);
  }
  bool empty() const { return logs_.empty(); }
  float operator()(float v) const {
    const float q = v * inv_;
    if (q >= 0.0f && q < 65535.5f) {  // NaN fails
      const uint32_t k = static_cast<uint32_t>(q + 0.5f);
      if (static_cast<float>(k) * step_ == v) return logs_[k];  // -0 meets entry 0, whose logarithm is the same
    }
    return plain_log(v);
  }
  // The logarithms of one channel of a row of pixels, as operator() gives them.
  void row(const std::array<float, 3>* in, int ch, uint64_t w, float* L) const {
    uint64_t x = 0;
#if defined(__SSE2__)
    // Four values a step by the scalar test's operations (the loop above stays scalar for its branch); the
    // table is read only where all four lanes are exact multiples, the rest take the scalar path lane by lane.
    const __m128 inv = _mm_set1_ps(inv_), step = _mm_set1_ps(step_), zero = _mm_setzero_ps();
    const __m128 top = _mm_set1_ps(65535.5f), half = _mm_set1_ps(0.5f);
    for (; x + 4 <= w; x += 4) {
      const __m128 v = _mm_setr_ps(in[x][ch], in[x + 1][ch], in[x + 2][ch], in[x + 3][ch]);
      const __m128 q = _mm_mul_ps(v, inv);
      const __m128 inside = _mm_and_ps(_mm_cmpge_ps(q, zero), _mm_cmplt_ps(q, top));  // NaN fails both
      const __m128i k = _mm_cvttps_epi32(_mm_add_ps(q, half));
      const __m128 exact = _mm_and_ps(inside, _mm_cmpeq_ps(_mm_mul_ps(_mm_cvtepi32_ps(k), step), v));
      alignas(16) int32_t ks[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(ks), k);
      const int mask = _mm_movemask_ps(exact);
      if (mask == 15) {
        for (int j = 0; j < 4; ++j) L[x + j] = logs_[static_cast<uint32_t>(ks[j])];
      } else {
        for (int j = 0; j < 4; ++j)
          L[x + j] = (mask >> j) & 1 ? logs_[static_cast<uint32_t>(ks[j])] : plain_log(in[x + j][ch]);
      }
    }
#endif
    for (; x < w; ++x) L[x] = (*this)(in[x][ch]);
  }

 private:
  float step_ = 0.0f, inv_ = 0.0f;
  std::vector<float> logs_;
};

// A channel's detail plane and where it goes.
struct DetailOut {
  int ch;
  PlaneRows<float> D;
};

// The means of rows over 7 pixels clipped to the row, N rows at once: each row's running sum in double, the
// means rounded to float. Every row's sum takes its values in the same order as it would alone.
template <size_t N>
void row_means(const std::pair<const float*, float*>* rows, size_t w) {
  double sum[N] = {};
  for (size_t k = 0; k < std::min<size_t>(w, RADIUS + 1); ++k)
    for (size_t r = 0; r < N; ++r) sum[r] += rows[r].first[k];
  for (size_t j = 0; j < w; ++j) {
    const size_t hi = std::min<size_t>(w, j + RADIUS + 1), lo = j >= RADIUS ? j - RADIUS : 0;
    const double count = static_cast<double>(hi - lo);
    for (size_t r = 0; r < N; ++r) rows[r].second[j] = static_cast<float>(sum[r] / count);
    if (j + RADIUS + 1 < w)
      for (size_t r = 0; r < N; ++r) sum[r] += rows[r].first[j + RADIUS + 1];
    if (j >= RADIUS)
      for (size_t r = 0; r < N; ++r) sum[r] -= rows[r].first[j - RADIUS];
  }
}

#if defined(__SSE2__)
// Four rows as two pairs of lanes, each lane the scalar form's operations on its row: half the divisions.
template <>
void row_means<4>(const std::pair<const float*, float*>* rows, size_t w) {
  const float *a = rows[0].first, *b = rows[1].first, *c = rows[2].first, *d = rows[3].first;
  const auto pair = [](const float* p, const float* q, size_t k) {
    return _mm_cvtps_pd(_mm_unpacklo_ps(_mm_load_ss(p + k), _mm_load_ss(q + k)));
  };
  __m128d ab = _mm_setzero_pd(), cd = _mm_setzero_pd();
  for (size_t k = 0; k < std::min<size_t>(w, RADIUS + 1); ++k) {
    ab = _mm_add_pd(ab, pair(a, b, k));
    cd = _mm_add_pd(cd, pair(c, d, k));
  }
  for (size_t j = 0; j < w; ++j) {
    const size_t hi = std::min<size_t>(w, j + RADIUS + 1), lo = j >= RADIUS ? j - RADIUS : 0;
    const __m128d count = _mm_set1_pd(static_cast<double>(hi - lo));
    const __m128 m_ab = _mm_cvtpd_ps(_mm_div_pd(ab, count)), m_cd = _mm_cvtpd_ps(_mm_div_pd(cd, count));
    rows[0].second[j] = _mm_cvtss_f32(m_ab);
    rows[1].second[j] = _mm_cvtss_f32(_mm_shuffle_ps(m_ab, m_ab, 1));
    rows[2].second[j] = _mm_cvtss_f32(m_cd);
    rows[3].second[j] = _mm_cvtss_f32(_mm_shuffle_ps(m_cd, m_cd, 1));
    if (j + RADIUS + 1 < w) {
      ab = _mm_add_pd(ab, pair(a, b, j + RADIUS + 1));
      cd = _mm_add_pd(cd, pair(c, d, j + RADIUS + 1));
    }
    if (j >= RADIUS) {
      ab = _mm_sub_pd(ab, pair(a, b, j - RADIUS));
      cd = _mm_sub_pd(cd, pair(c, d, j - RADIUS));
    }
  }
}
#endif

// A row of the column pass inside the image: the plane's row from the column sums, then the sums moved down a
// row (the row below the window in, the row above it out), every pixel's operations in the order of three
// separate passes, in one.
template <uint64_t STRIDE>
void column_step(const float* __restrict L, double* __restrict acc, const float* __restrict in,
                 const float* __restrict gone, float* __restrict out, uint64_t w, double count) {
  for (uint64_t x = 0; x < w; ++x) {
    const double a = acc[x];
    out[x * STRIDE] = L[x] - static_cast<float>(a / count);
    acc[x] = (a + static_cast<double>(in[x])) - static_cast<double>(gone[x]);
  }
}

// The working rows of a band of detail_into, per channel: a ring of the rows' logarithms and of their row means
// (the column window's 2 * RADIUS + 2 rows plus a group made ahead), and the column sums.
constexpr uint64_t RING = 16;
struct DetailScratch {
  std::unique_ptr<float[]> Ls, rows;
  std::unique_ptr<double[]> acc;
};

// The planes of several channels in one pass: each row of pixels is read once for all of them.
void detail_into(std::span<const std::array<float, 3>> px, uint64_t w, uint64_t h, std::span<const DetailOut> outs,
                 const LogTable& logs) {
  const size_t nout = outs.size();
  // One small ring of rows a thread serves all its bands: a band's own rows (all 71 of every channel, 10 MB on a
  // 24 MP photo) came fresh from the kernel, which clears every page it hands out.
  tbb::enumerable_thread_specific<DetailScratch> scratch([&] {
    // Every row is written before it is read: no zero-fill.
    return DetailScratch{std::unique_ptr<float[]>(new float[nout * RING * w]),
                         std::unique_ptr<float[]>(new float[nout * RING * w]),
                         std::unique_ptr<double[]>(new double[nout * w])};
  });
  pool::parallel_for((h + BAND - 1) / BAND, [&](size_t band) {
    const uint64_t y0 = band * BAND, y1 = std::min(h, y0 + BAND);
    // The last row also adds the row below the window of the next band's first row.
    const uint64_t r0 = y0 >= RADIUS ? y0 - RADIUS : 0, r1 = std::min(h, y1 + RADIUS + 1);
    DetailScratch& s = scratch.local();
    auto L_of = [&](size_t o, uint64_t y) { return s.Ls.get() + (o * RING + y % RING) * w; };
    auto row = [&](size_t o, uint64_t y) { return s.rows.get() + (o * RING + y % RING) * w; };
    // A few rows of every channel at a time: their logarithms, then their means along the rows, several rows'
    // running sums side by side (each alone is a chain of dependent additions).
    constexpr uint64_t ROWS = 4;
    static_assert(RING >= 2 * RADIUS + 2 + ROWS, "a group made ahead never overwrites a row still in the window");
    std::vector<std::pair<const float*, float*>> pending(ROWS * nout);
    uint64_t made = r0;
    const auto make_until = [&](uint64_t end) {
      for (; made < std::min(end, r1); made = std::min(r1, made + ROWS)) {
        size_t n = 0;
        for (uint64_t y = made; y < std::min(r1, made + ROWS); ++y) {
          const std::array<float, 3>* in = px.data() + y * w;
          for (size_t o = 0; o < nout; ++o) {
            const int ch = outs[o].ch;
            float* L = L_of(o, y);
            if (logs.empty())
              for (uint64_t x = 0; x < w; ++x) L[x] = plain_log(in[x][ch]);
            else
              logs.row(in, ch, w, L);
            pending[n++] = {L, row(o, y)};
          }
        }
        size_t k = 0;
        for (; k + 4 <= n; k += 4) row_means<4>(pending.data() + k, w);
        for (; k < n; ++k) row_means<1>(pending.data() + k, w);
      }
    };
    make_until(y0 + RADIUS + 1);
    for (size_t o = 0; o < nout; ++o) {
      double* acc = s.acc.get() + o * w;
      std::fill(acc, acc + w, 0.0);
      for (uint64_t k = r0; k < std::min(h, y0 + RADIUS + 1); ++k) {
        const float* r = row(o, k);
        for (uint64_t x = 0; x < w; ++x) acc[x] += r[x];
      }
    }
    for (uint64_t y = y0; y < y1; ++y) {
      make_until(y + RADIUS + 2);
      const uint64_t hi = std::min(h, y + RADIUS + 1), lo = y >= RADIUS ? y - RADIUS : 0;
      const double count = static_cast<double>(hi - lo);
      for (size_t o = 0; o < nout; ++o) {
        const PlaneRows<float>& D = outs[o].D;
        const uint64_t stride = D.stride;
        double* acc = s.acc.get() + o * w;
        const float* L = L_of(o, y);
        float* out = D.row(y);
        if (y + RADIUS + 1 < h && y >= RADIUS && stride <= 2) {
          if (stride == 1)
            column_step<1>(L, acc, row(o, y + RADIUS + 1), row(o, y - RADIUS), out, w, count);
          else
            column_step<2>(L, acc, row(o, y + RADIUS + 1), row(o, y - RADIUS), out, w, count);
          continue;
        }
        if (stride == 1)
          for (uint64_t x = 0; x < w; ++x) out[x] = L[x] - static_cast<float>(acc[x] / count);
        else
          for (uint64_t x = 0; x < w; ++x) out[x * stride] = L[x] - static_cast<float>(acc[x] / count);
        if (y + RADIUS + 1 < h) {
          const float* in = row(o, y + RADIUS + 1);
          for (uint64_t x = 0; x < w; ++x) acc[x] += in[x];
        }
        if (y >= RADIUS) {
          const float* gone = row(o, y - RADIUS);
          for (uint64_t x = 0; x < w; ++x) acc[x] -= gone[x];
        }
      }
    }
  });
}

// Two detail planes read at the same points: the second's pixel `second` floats after the first's.
struct PlanePair {
  PlaneRows<const float> rows;
  uint64_t second;
};
PlanePair same_plane(const std::vector<float>& p, uint64_t w, uint64_t h) { return {{p.data(), p.data(), h, w, 1}, 0}; }

// The scaled point of a sample read bilinearly from both planes, in single precision; the point and its
// weights are the same for both.
inline void scaled_values(const PlanePair& P, uint64_t w, uint64_t h, float cx, float cy, float x, float y, float s,
                          float& v0, float& v1) {
  float qx = cx + (x - cx) * s, qy = cy + (y - cy) * s;
  // fmin(fmax(q, 0), hi) written as compares, so that the 81 reads per sample make no library calls.
  const float hx = static_cast<float>(w - 1) - 0.001f, hy = static_cast<float>(h - 1) - 0.001f;
  qx = qx > 0.0f ? qx : 0.0f;
  qy = qy > 0.0f ? qy : 0.0f;
  qx = qx < hx ? qx : hx;
  qy = qy < hy ? qy : hy;
  const uint64_t x0 = static_cast<uint64_t>(qx), y0 = static_cast<uint64_t>(qy);
  const float fx = qx - static_cast<float>(x0), fy = qy - static_cast<float>(y0);
  const uint64_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
  const float *t = P.rows.row(y0), *b = P.rows.row(y1);
  const uint64_t a0 = x0 * P.rows.stride, a1 = x1 * P.rows.stride;
  auto at = [&](uint64_t c) {
    const float top = t[a0 + c] + (t[a1 + c] - t[a0 + c]) * fx;
    const float bot = b[a0 + c] + (b[a1 + c] - b[a0 + c]) * fx;
    return top + (bot - top) * fy;
  };
  v0 = at(0);
  v1 = at(P.second);
}

#if defined(__SSE2__)
// The 81 scaled points of one sample read from interleaved planes (stride 2, the second plane's value next to
// the first's), four scales a step: each lane does scaled_values' operations in its order, and a row's two
// neighbouring pixels of both planes come in one load. Four scales whose points reach the last column go
// through scaled_values. `out0` and `out1` take scale k's values at k * `stride`.
void scaled_values_interleaved(const PlanePair& P, uint64_t w, uint64_t h, float cx, float cy, float x, float y,
                               const float* scales, float* out0, float* out1, size_t stride) {
  const float hxs = static_cast<float>(w - 1) - 0.001f, hys = static_cast<float>(h - 1) - 0.001f;
  const __m128 vcx = _mm_set1_ps(cx), vcy = _mm_set1_ps(cy), dx = _mm_set1_ps(x - cx), dy = _mm_set1_ps(y - cy);
  const __m128 zero = _mm_setzero_ps(), hx = _mm_set1_ps(hxs), hy = _mm_set1_ps(hys);
  const auto clamp = [zero](__m128 q, __m128 hi) {
    q = _mm_and_ps(_mm_cmpgt_ps(q, zero), q);  // q > 0 ? q : 0 (NaN to 0)
    const __m128 below = _mm_cmplt_ps(q, hi);
    return _mm_or_ps(_mm_and_ps(below, q), _mm_andnot_ps(below, hi));
  };
  int k = 0;
  for (; k + 4 <= 81; k += 4) {
    const __m128 sc = _mm_loadu_ps(scales + k);
    const __m128 qx = clamp(_mm_add_ps(vcx, _mm_mul_ps(dx, sc)), hx);
    const __m128 qy = clamp(_mm_add_ps(vcy, _mm_mul_ps(dy, sc)), hy);
    const __m128i ix = _mm_cvttps_epi32(qx), iy = _mm_cvttps_epi32(qy);
    const __m128 fx = _mm_sub_ps(qx, _mm_cvtepi32_ps(ix)), fy = _mm_sub_ps(qy, _mm_cvtepi32_ps(iy));
    alignas(16) int32_t xs[4], ys[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(xs), ix);
    _mm_store_si128(reinterpret_cast<__m128i*>(ys), iy);
    if (static_cast<uint64_t>(std::max(std::max(xs[0], xs[1]), std::max(xs[2], xs[3]))) + 1 >= w) {
      for (int l = 0; l < 4; ++l) {
        const size_t at = static_cast<size_t>(k + l) * stride;
        scaled_values(P, w, h, cx, cy, x, y, scales[k + l], out0[at], out1[at]);
      }
      continue;
    }
    __m128 top[4], bottom[4];
    for (int l = 0; l < 4; ++l) {
      const uint64_t y0 = static_cast<uint64_t>(ys[l]), y1 = std::min(y0 + 1, h - 1);
      const uint64_t a0 = 2 * static_cast<uint64_t>(xs[l]);
      top[l] = _mm_loadu_ps(P.rows.row(y0) + a0);
      bottom[l] = _mm_loadu_ps(P.rows.row(y1) + a0);
    }
    for (int l = 0; l < 4; l += 2) {
      // Lanes: (scale l, first), (scale l, second), (scale l + 1, first), (scale l + 1, second).
      const __m128 t0 = _mm_movelh_ps(top[l], top[l + 1]), t1 = _mm_movehl_ps(top[l + 1], top[l]);
      const __m128 b0 = _mm_movelh_ps(bottom[l], bottom[l + 1]), b1 = _mm_movehl_ps(bottom[l + 1], bottom[l]);
      const __m128 f = l == 0 ? _mm_unpacklo_ps(fx, fx) : _mm_unpackhi_ps(fx, fx);
      const __m128 g = l == 0 ? _mm_unpacklo_ps(fy, fy) : _mm_unpackhi_ps(fy, fy);
      const __m128 t = _mm_add_ps(t0, _mm_mul_ps(_mm_sub_ps(t1, t0), f));
      const __m128 b = _mm_add_ps(b0, _mm_mul_ps(_mm_sub_ps(b1, b0), f));
      alignas(16) float v[4];
      _mm_store_ps(v, _mm_add_ps(t, _mm_mul_ps(_mm_sub_ps(b, t), g)));
      const size_t at = static_cast<size_t>(k + l) * stride;
      out0[at] = v[0];
      out1[at] = v[1];
      out0[at + stride] = v[2];
      out1[at + stride] = v[3];
    }
  }
  for (; k < 81; ++k) {
    const size_t at = static_cast<size_t>(k) * stride;
    scaled_values(P, w, h, cx, cy, x, y, scales[k], out0[at], out1[at]);
  }
}
#endif

// Sums of one set of samples for the 81 scales of one channel; g alone does not depend on the scale.
struct Sums {
  double sg = 0, sgg = 0;
  std::array<double, 81> sv{}, sgv{}, svv{};
  size_t n = 0;
};

std::array<double, 81> correlations(const Sums& s) {
  std::array<double, 81> rho{};
  const double n = static_cast<double>(s.n);
  for (int k = 0; k < 81; ++k) {
    const double cov = s.sgv[k] / n - (s.sg / n) * (s.sv[k] / n);
    const double vg = s.sgg / n - (s.sg / n) * (s.sg / n), vv = s.svv[k] / n - (s.sv[k] / n) * (s.sv[k] / n);
    rho[k] = vg * vv > 0 ? cov / std::sqrt(vg * vv) : 0.0;
  }
  return rho;
}

ScaleFit best_scale(const std::array<double, 81>& rho) {
  size_t b = 0;
  for (size_t k = 1; k < 81; ++k)
    if (!(rho[k] < rho[b])) b = k;  // the last maximum on ties
  const double gain = rho[b] - rho[40];
  ScaleFit r;
  if (b == 0 || b == 80 || gain < 0.0005) {
    if (rho[40] > 0.2) {
      r.found = true;
      r.scale = 1.0f;
      r.gain = 0.0;
    }
    return r;
  }
  const double kappa = rho[b - 1] - 2 * rho[b] + rho[b + 1];
  double delta = 0;
  if (std::fabs(kappa) > 1e-12) delta = std::clamp((rho[b - 1] - rho[b + 1]) * 0.5 / kappa, -0.5, 0.5);
  r.found = true;
  r.scale = scale_k(static_cast<int>(b)) + static_cast<float>(delta) * 0.0001f;
  r.gain = gain;
  return r;
}

// The sums of the whole sample list and of each of its consecutive parts (cut before the given starts), for the
// red and blue planes at once. Every sum adds its samples in their order, so the whole list's sums are those of
// one pass over it. The 81 values of a block of samples are gathered first, sample by sample in parallel, and
// then summed scale by scale in parallel.
struct ChannelSums {
  Sums all;
  std::vector<Sums> parts;
};
// `image_rank`, when given, holds each sample's place in image order (row by row) among all of them, which
// saves sorting the blocks.
std::array<ChannelSums, 2> sums_for(std::span<const CaSample> s, std::span<const size_t> part_starts,
                                    const PlanePair& planes, uint64_t w, uint64_t h,
                                    std::span<const uint32_t> image_rank = {}) {
  const float cx = static_cast<float>(w - 1) * 0.5f, cy = static_cast<float>(h - 1) * 0.5f;
  std::array<ChannelSums, 2> out;
  const size_t parts = part_starts.size();
  std::vector<size_t> part_of(s.size(), 0);
  for (size_t p = 0; p < parts; ++p) {
    const size_t end = p + 1 < parts ? part_starts[p + 1] : s.size();
    for (size_t i = part_starts[p]; i < end; ++i) part_of[i] = p;
  }
  {
    // g's sums are the same for both planes.
    ChannelSums& c = out[0];
    c.parts.resize(parts);
    for (size_t i = 0; i < s.size(); ++i) {
      c.all.sg += s[i].g;
      c.all.sgg += s[i].g * s[i].g;
      ++c.all.n;
      if (parts) {
        Sums& p = c.parts[part_of[i]];
        p.sg += s[i].g;
        p.sgg += s[i].g * s[i].g;
        ++p.n;
      }
    }
    out[1] = c;
  }
  // Blocks of many samples: a block is gathered in image order, so the more samples it has, the more of them
  // read the rows their neighbours just read (the list is in order of radius, a block of it a thin ring).
  constexpr size_t BLOCK = 65536, GATHER = 256;
  // At least a plane of the photo's size, though the values fill less: the huge-page keeper usually holds a
  // block of that size (the green plane's, freed by now), and untouched pages of a fresh one cost nothing.
  // Each scale's run starts a cache line further along than a whole number of pages: runs a power of two apart
  // would all fall in the same few cache sets, and a sample's 162 values would evict one another.
  const size_t stride = (std::min(BLOCK, s.size()) + 15) / 16 * 16 + 16;
  Plane vals = plane(std::max<uint64_t>(w * h, 2 * 81 * stride));
  float scales[81];
  for (int k = 0; k < 81; ++k) scales[k] = scale_k(k);
  [[maybe_unused]] const bool interleaved = planes.rows.stride == 2 && planes.second == 1;
  // Each block gathered in image order: samples next to one another in the image read the same rows of the
  // planes. The values are stored in that order too, each scale's in one run, and the sums read them back in
  // sample order through `place` (where each sample was gathered); a stripe of one scale's values stays in cache
  // while it is summed. The orders of all blocks are sorted at once, block by block in parallel; the order of
  // equal points does not matter.
  std::vector<uint32_t> orders(s.size()), places(s.size());
  const size_t blocks = (s.size() + BLOCK - 1) / BLOCK;
  if (image_rank.size() == s.size()) {
    // The samples by image rank, then each block takes its own in that order: one pass instead of a sort.
    std::vector<uint32_t> by_rank(s.size());
    pool::parallel_for_chunks(s.size(), 16384, [&](size_t b, size_t e) {
      for (size_t i = b; i < e; ++i) by_rank[image_rank[i]] = static_cast<uint32_t>(i);
    });
    pool::parallel_for(blocks, [&](size_t block) {
      const size_t b0 = block * BLOCK, len = std::min(BLOCK, s.size() - b0);
      uint32_t *order = orders.data() + b0, *place = places.data() + b0;
      size_t j = 0;
      for (const uint32_t i : by_rank)
        if (i - b0 < len) {  // unsigned: also false below b0
          order[j] = static_cast<uint32_t>(i - b0);
          place[i - b0] = static_cast<uint32_t>(j);
          ++j;
        }
    });
  } else {
    pool::parallel_for(blocks, [&](size_t block) {
      const size_t b0 = block * BLOCK, len = std::min(BLOCK, s.size() - b0);
      uint32_t *order = orders.data() + b0, *place = places.data() + b0;
      for (size_t i = 0; i < len; ++i) order[i] = static_cast<uint32_t>(i);
      std::sort(order, order + len, [&](uint32_t a, uint32_t b) {
        const CaSample &p = s[b0 + a], &q = s[b0 + b];
        return p.y < q.y || (p.y == q.y && p.x < q.x);
      });
      for (size_t j = 0; j < len; ++j) place[order[j]] = static_cast<uint32_t>(j);
    });
  }
  for (size_t b0 = 0; b0 < s.size(); b0 += BLOCK) {
    const size_t len = std::min(BLOCK, s.size() - b0);
    const uint32_t *order = orders.data() + b0, *place = places.data() + b0;
    pool::parallel_for((len + GATHER - 1) / GATHER, [&](size_t chunk) {
      for (size_t j = chunk * GATHER; j < std::min(len, (chunk + 1) * GATHER); ++j) {
        const CaSample& p = s[b0 + order[j]];
#if defined(__SSE2__)
        if (interleaved) {
          scaled_values_interleaved(planes, w, h, cx, cy, p.x, p.y, scales, vals.data() + j,
                                    vals.data() + 81 * stride + j, stride);
          continue;
        }
#endif
        for (int k = 0; k < 81; ++k)
          scaled_values(planes, w, h, cx, cy, p.x, p.y, scales[k], vals[static_cast<size_t>(k) * stride + j],
                        vals[(81 + static_cast<size_t>(k)) * stride + j]);
      }
    });
    // Three scales a task: each sample's place and g are read once for all three, and their eighteen sums are
    // independent chains of additions (one scale's six alone wait on one another's latency). Every sum still
    // adds its samples in their order.
    constexpr size_t SCALES = 3;  // 81 is a multiple: a task's scales are of one channel
    pool::parallel_for(2 * 81 / SCALES, [&](size_t task) {
      const size_t ck0 = task * SCALES, c = ck0 / 81, k0 = ck0 % 81;
      const float* v[SCALES];
      for (size_t m = 0; m < SCALES; ++m) v[m] = vals.data() + (ck0 + m) * stride;
      // Runs of samples of one part, each summed in locals and stored back, so that no two tasks keep writing
      // the same cache lines.
      Sums& all = out[c].all;
      double sv[SCALES], sgv[SCALES], svv[SCALES];
      for (size_t m = 0; m < SCALES; ++m) sv[m] = all.sv[k0 + m], sgv[m] = all.sgv[k0 + m], svv[m] = all.svv[k0 + m];
      // A batch of values is read through `place` first, then summed: the scattered loads do not wait on one
      // another there, and the chains of additions then read only what is in the nearest cache.
      constexpr size_t BATCH = 512;
      float xs[SCALES][BATCH];
      for (size_t i0 = 0; i0 < len; i0 += BATCH) {
        const size_t i1 = std::min(len, i0 + BATCH);
        for (size_t i = i0; i < i1; ++i) {
          const uint32_t at = place[i];
          for (size_t m = 0; m < SCALES; ++m) xs[m][i - i0] = v[m][at];
        }
        for (size_t i = i0; i < i1;) {
          size_t end = i1;
          Sums* p = nullptr;
          if (parts) {
            const size_t part = part_of[b0 + i];
            p = &out[c].parts[part];
            if (part + 1 < parts) end = std::min(i1, part_starts[part + 1] - b0);
          }
          double pv[SCALES], pgv[SCALES], pvv[SCALES];
          for (size_t m = 0; m < SCALES; ++m) {
            pv[m] = p ? p->sv[k0 + m] : 0;
            pgv[m] = p ? p->sgv[k0 + m] : 0;
            pvv[m] = p ? p->svv[k0 + m] : 0;
          }
          for (; i < end; ++i) {
            const double g = s[b0 + i].g;
            for (size_t m = 0; m < SCALES; ++m) {
              const double x = xs[m][i - i0];
              sv[m] += x;
              sgv[m] += g * x;
              svv[m] += x * x;
              pv[m] += x;
              pgv[m] += g * x;
              pvv[m] += x * x;
            }
          }
          if (p)
            for (size_t m = 0; m < SCALES; ++m) {
              p->sv[k0 + m] = pv[m];
              p->sgv[k0 + m] = pgv[m];
              p->svv[k0 + m] = pvv[m];
            }
        }
      }
      for (size_t m = 0; m < SCALES; ++m) {
        all.sv[k0 + m] = sv[m];
        all.sgv[k0 + m] = sgv[m];
        all.svv[k0 + m] = svv[m];
      }
    });
  }
  return out;
}

std::array<float, 3> fit_channel(const ChannelSums& sums, std::span<const std::span<const CaSample>> rings) {
  const ScaleFit overall = best_scale(correlations(sums.all));
  if (!overall.found) return {1, 0, 0};
  std::array<float, 3> result{overall.scale, 0, 0};
  if (rings.empty()) return result;
  std::vector<std::array<double, 3>> pts;
  for (size_t r = 0; r < rings.size(); ++r) {
    const ScaleFit f = best_scale(correlations(sums.parts[r]));
    if (!f.found) continue;
    double xm = 0;
    for (const auto& s : rings[r]) xm += s.r2;
    xm /= static_cast<double>(rings[r].size());
    pts.push_back({xm, f.scale, (std::max(f.gain, 0.0) + 0.0001) * static_cast<double>(rings[r].size())});
  }
  if (pts.size() < 2) return result;
  auto c = solve_poly(pts, pts.size() >= 4 ? 2 : 1);
  if (!c) return result;
  const float c0 = static_cast<float>((*c)[0]), c1 = static_cast<float>((*c)[1]), c2 = static_cast<float>((*c)[2]);
  double ymin = pts[0][1], ymax = pts[0][1];
  for (const auto& p : pts) {
    ymin = std::min(ymin, p[1]);
    ymax = std::max(ymax, p[1]);
  }
  const double xa = pts.front()[0], xb = pts.back()[0];
  for (int l = 0; l <= 20; ++l) {
    const float r2 = static_cast<float>(l) / 20.0f;
    const float v = c0 + c1 * r2 + c2 * r2 * r2;
    if (!(v >= 0.994f && v <= 1.006f)) return result;
    if (r2 >= xa && r2 <= xb && !(v >= ymin - 0.0004 && v <= ymax + 0.0004)) return result;
  }
  return {c0, c1, c2};
}

// Ring starts of rings that lie one after another in the sample list (the measurement's own rings).
std::optional<std::vector<size_t>> ring_starts(std::span<const CaSample> all, std::span<const std::span<const CaSample>> rings) {
  std::vector<size_t> starts;
  size_t next = 0;
  for (auto r : rings) {
    if (r.data() != all.data() + next) return std::nullopt;
    starts.push_back(next);
    next += r.size();
  }
  if (next != all.size()) return std::nullopt;
  return starts;
}

}  // namespace

std::vector<float> detail(std::span<const std::array<float, 3>> px, uint64_t w, uint64_t h, int ch, float step) {
  std::vector<float> D(w * h);
  if (w == 0 || h == 0 || px.size() < w * h) return D;
  const DetailOut out{ch, {D.data(), D.data(), h, w, 1}};
  detail_into(px, w, h, std::span<const DetailOut>(&out, 1), LogTable(step));
  return D;
}

ScaleFit scale_at(std::span<const CaSample> s, int ch, const std::array<std::vector<float>, 3>& planes, uint64_t w, uint64_t h) {
  const auto sums = sums_for(s, {}, same_plane(planes[ch], w, h), w, h);
  return best_scale(correlations(sums[0].all));
}

std::optional<std::array<double, 3>> solve_poly(const std::vector<std::array<double, 3>>& pts, int degree) {
  const int n = degree + 1;
  double A[3][4] = {};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j)
      for (const auto& p : pts) A[i][j] += p[2] * std::pow(p[0], i + j);
    for (const auto& p : pts) A[i][n] += p[2] * p[1] * std::pow(p[0], i);
  }
  bool used[3] = {false, false, false};
  for (int col = 0; col < n; ++col) {
    int piv = -1;
    for (int r = 0; r < n; ++r) {
      if (used[r]) continue;
      if (piv < 0 || !(std::fabs(A[r][col]) < std::fabs(A[piv][col]))) piv = r;  // the later row on ties
    }
    if (piv < 0 || std::fabs(A[piv][col]) < 1e-18) return std::nullopt;
    used[piv] = true;
    // The pivot row becomes row `col`: swap so that the diagonal holds the pivots.
    if (piv != col)
      for (int k = 0; k <= n; ++k) std::swap(A[piv][k], A[col][k]);
    std::swap(used[piv], used[col]);
    for (int r = 0; r < n; ++r) {
      if (r == col) continue;
      const double f = A[r][col] / A[col][col];
      for (int k = 0; k <= n; ++k) A[r][k] -= f * A[col][k];
    }
  }
  std::array<double, 3> c{0, 0, 0};
  for (int i = 0; i < n; ++i) c[i] = A[i][n] / A[i][i];
  return c;
}

std::array<float, 3> fit(std::span<const CaSample> all, std::span<const std::span<const CaSample>> rings, int ch,
                         const std::array<std::vector<float>, 3>& planes, uint64_t w, uint64_t h) {
  if (auto starts = ring_starts(all, rings)) {
    const auto sums = sums_for(all, *starts, same_plane(planes[ch], w, h), w, h);
    return fit_channel(sums[0], rings);
  }
  // Rings that are not consecutive parts of the list: each summed on its own.
  ChannelSums sums;
  sums.all = sums_for(all, {}, same_plane(planes[ch], w, h), w, h)[0].all;
  for (auto r : rings) sums.parts.push_back(sums_for(r, {}, same_plane(planes[ch], w, h), w, h)[0].all);
  return fit_channel(sums, rings);
}

std::vector<CaSample> edge_samples(std::span<const std::array<float, 3>> px, std::span<const float> green, uint64_t W,
                                   uint64_t H, const std::array<float, 3>& white) {
  const std::vector<CaSample> none;
  if (W < 3 || H < 3 || px.size() < W * H || green.size() < W * H) return none;
  const uint64_t n = W * H;
  const float cx = static_cast<float>(W - 1) * 0.5f, cy = static_cast<float>(H - 1) * 0.5f;
  const float R = std::sqrt(static_cast<float>(W * W + H * H)) * 0.5f;
  const float rmin = static_cast<float>(std::min(W, H)) * 0.15f;
  const float* Dg = green.data();
  // Radial edge strength of a row of pixels; 0 in the margins and the centre disc. It is worked out where it is
  // needed, never kept as a plane: a fresh plane's page faults cost more than working its rows out again.
  const auto edge_row = [&](uint64_t y, uint64_t x0, uint64_t x1, float* row) {
    std::fill(row, row + (x1 - x0), 0.0f);
    if (y < 8 || y + 8 >= H || W <= 16) return;
    const uint64_t a = std::max<uint64_t>(x0, 8), b = std::min<uint64_t>(x1, W - 8);
    const float dy = static_cast<float>(y) - cy, dy2 = dy * dy;
    const float* g = Dg + y * W;
    uint64_t x = a;
#if defined(__SSE2__)
    // Four pixels at a time, by the plain loop's operations in its order (square roots and divisions are exact):
    // the compiler leaves that loop scalar for the square root's error reporting.
    const __m128 vcx = _mm_set1_ps(cx), vdy = _mm_set1_ps(dy), vdy2 = _mm_set1_ps(dy2), half = _mm_set1_ps(0.5f);
    const __m128 vrmin = _mm_set1_ps(rmin), magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    for (; x + 4 <= b; x += 4) {
      const int32_t xi = static_cast<int32_t>(x);
      const __m128 dx = _mm_sub_ps(_mm_cvtepi32_ps(_mm_setr_epi32(xi, xi + 1, xi + 2, xi + 3)), vcx);
      const __m128 r = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(dx, dx), vdy2));
      const __m128 gx = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(g + x + 1), _mm_loadu_ps(g + x - 1)), half);
      const __m128 gy = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(g + x + W), _mm_loadu_ps(g + x - W)), half);
      const __m128 v = _mm_div_ps(_mm_and_ps(_mm_add_ps(_mm_mul_ps(gx, dx), _mm_mul_ps(gy, vdy)), magnitude), r);
      _mm_storeu_ps(row + (x - x0), _mm_andnot_ps(_mm_cmplt_ps(r, vrmin), v));
    }
#endif
    for (; x < b; ++x) {
      const float dx = static_cast<float>(x) - cx;
      const float r = std::sqrt(dx * dx + dy2);
      if (r < rmin) continue;
      const float gx = (g[x + 1] - g[x - 1]) * 0.5f, gy = (g[x + W] - g[x - W]) * 0.5f;
      row[x - x0] = std::fabs(gx * dx + gy * dy) / r;
    }
  };
  // The threshold from every 7th pixel: chunks of whole multiples of 7, joined in order.
  constexpr size_t KEEP_CHUNK = 7 * 65536;
  auto kept_parts = pool::map_collect((n + KEEP_CHUNK - 1) / KEEP_CHUNK, [&](size_t c) {
    std::vector<float> part;
    for (uint64_t i = c * KEEP_CHUNK; i < std::min<uint64_t>(n, (c + 1) * KEEP_CHUNK); i += 7) {
      float e;
      edge_row(i / W, i % W, i % W + 1, &e);
      if (e > 0.0f) part.push_back(e);
    }
    return part;
  });
  std::vector<size_t> kept_at(kept_parts.size() + 1, 0);
  for (size_t c = 0; c < kept_parts.size(); ++c) kept_at[c + 1] = kept_at[c] + kept_parts[c].size();
  if (kept_at.back() < 100) return none;
  std::vector<float> kept(kept_at.back());
  pool::parallel_for(kept_parts.size(), [&](size_t c) {
    std::copy(kept_parts[c].begin(), kept_parts[c].end(), kept.begin() + static_cast<ptrdiff_t>(kept_at[c]));
  });
  kept_parts.clear();
  const size_t rank = 47 * kept.size() / 50;
  float t = value_at_rank(kept, rank);
  if (!(t > 0.01f)) t = 0.01f;
  kept = {};
  // Candidates band by band: strong edges dilated along the rows, then the columns (a 5 x 5 square), near which
  // a positive strength and no channel near clipping make a candidate.
  const float clip[3] = {0.95f * white[0], 0.95f * white[1], 0.95f * white[2]};
  auto cand_parts = pool::map_collect((H + BAND - 1) / BAND, [&, W_ = W](size_t band) {
    const uint64_t y0 = band * BAND, y1 = std::min(H, y0 + BAND);
    const uint64_t r0 = y0 >= 2 ? y0 - 2 : 0, r1 = std::min(H, y1 + 2);
    // The width and the masks' storage in locals: a byte store may alias anything held by reference, so with
    // them read through references the byte loops reload them every pixel and stay scalar.
    const uint64_t W = W_;
    std::vector<uint8_t> rowmask_store((r1 - r0) * W), strong_store(W);
    uint8_t *const rowmask = rowmask_store.data(), *const strong = strong_store.data();
    const std::unique_ptr<float[]> e(new float[(r1 - r0) * W]);  // every row written before it is read
    for (uint64_t y = r0; y < r1; ++y) {
      float* er = e.get() + (y - r0) * W;
      edge_row(y, 0, W, er);
      uint8_t* m = rowmask + (y - r0) * W;
      // The strong pixels, then the OR of five neighbours: plain loops the compiler vectorises.
      for (uint64_t x = 0; x < W; ++x) strong[x] = er[x] >= t;
      for (uint64_t x = 0; x < std::min<uint64_t>(W, 2); ++x) {
        uint8_t any = 0;
        for (uint64_t xx = 0; xx <= std::min(x + 2, W - 1); ++xx) any |= strong[xx];
        m[x] = any;
      }
      for (uint64_t x = 2; x + 2 < W; ++x)
        m[x] = strong[x - 2] | strong[x - 1] | strong[x] | strong[x + 1] | strong[x + 2];
      for (uint64_t x = std::max<uint64_t>(W >= 2 ? W - 2 : 0, 2); x < W; ++x) {
        uint8_t any = 0;
        for (uint64_t xx = x - 2; xx < W; ++xx) any |= strong[xx];
        m[x] = any;
      }
    }
    std::vector<uint64_t> part;
    std::vector<uint8_t> near_store(W);
    uint8_t* const near = near_store.data();
    for (uint64_t y = y0; y < y1; ++y) {
      const uint64_t a = y >= 2 ? y - 2 : 0, b = std::min(y + 2, H - 1);
      std::fill(near, near + W, uint8_t{0});
      for (uint64_t yy = a; yy <= b; ++yy) {
        const uint8_t* m = rowmask + (yy - r0) * W;
        for (uint64_t x = 0; x < W; ++x) near[x] |= m[x];
      }
      const float* er = e.get() + (y - r0) * W;
      for (uint64_t x = 0; x < W; ++x) {
        const uint64_t i = y * W + x;
        if (!(er[x] > 0.0f)) continue;
        if (near[x] && px[i][0] < clip[0] && px[i][1] < clip[1] && px[i][2] < clip[2]) part.push_back(i);
      }
    }
    return part;
  });
  // Every step-th candidate in band order: each band knows from the candidates before it which of its own are
  // taken and where they go, so the bands fill the list in parallel.
  std::vector<size_t> cand_at(cand_parts.size() + 1, 0);
  for (size_t b = 0; b < cand_parts.size(); ++b) cand_at[b + 1] = cand_at[b] + cand_parts[b].size();
  const size_t candidates = cand_at.back();
  if (candidates < 500) return none;
  const size_t step = (candidates + 239999) / 240000;
  const auto taken_before = [step](size_t k) { return (k + step - 1) / step; };  // multiples of step below k
  std::vector<CaSample> samples(taken_before(candidates));
  const float R2 = R * R;
  pool::parallel_for(cand_parts.size(), [&](size_t b) {
    size_t k = cand_at[b], out = taken_before(k);
    for (uint64_t i : cand_parts[b]) {
      if (k++ % step != 0) continue;
      const float x = static_cast<float>(i % W), y = static_cast<float>(i / W);
      const float r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / R2;
      samples[out++] = {static_cast<double>(Dg[i]), x, y, r2};
    }
  });
  return samples;
}

CaFit measure(std::span<const std::array<float, 3>> px, uint64_t W, uint64_t H, const std::array<float, 3>& white,
              float step) {
  CaFit identity;
  if (W < 3 || H < 3 || px.size() < W * H) return identity;
  const uint64_t n = W * H;
  // Green on its own; red and blue interleaved, as the sums read them side by side.
  const uint64_t split = H / 2;
  Plane green = plane(n), rb_top = plane(n), rb_bottom = plane(2 * W * (H - split));
  const DetailOut outs[3] = {{0, {rb_top.data(), rb_bottom.data(), split, W, 2}},
                             {1, {green.data(), green.data(), H, W, 1}},
                             {2, {rb_top.data() + 1, rb_bottom.data() + 1, split, W, 2}}};
  detail_into(px, W, H, outs, LogTable(step));
  std::vector<CaSample> samples = edge_samples(px, green, W, H, white);
  green = Plane();
  if (samples.empty()) return identity;
  // The order by radius, as a stable sort of the samples by the IEEE total order of r2 gives it; the samples
  // come in image order, so each one's index there is its image rank.
  const std::vector<uint32_t> rank = radius_order(samples);
  {
    std::vector<CaSample> sorted(samples.size());
    pool::parallel_for_chunks(samples.size(), 16384, [&](size_t b, size_t e) {
      for (size_t i = b; i < e; ++i) sorted[i] = samples[rank[i]];
    });
    samples.swap(sorted);
  }
  std::vector<std::span<const CaSample>> rings;
  std::vector<size_t> starts;
  const size_t ns = samples.size();
  if (ns >= 15000) {
    const size_t q = ns / 6;
    for (size_t r = 0; r < 6; ++r) {
      const size_t b = r * q, len = r == 5 ? ns - 5 * q : q;
      rings.push_back(std::span<const CaSample>(samples.data() + b, len));
      starts.push_back(b);
    }
  }
  // Red and blue against green over all samples and ring by ring, in one pass.
  const auto sums = sums_for(samples, starts, {{rb_top.data(), rb_bottom.data(), split, W, 2}, 1}, W, H, rank);
  CaFit f;
  f.red = fit_channel(sums[0], rings);
  f.blue = fit_channel(sums[1], rings);
  return f;
}

}  // namespace ca
