#include "filters/filters.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/numeric.h"
#include "raster/pool.h"

#include "filters/filter_kernels_impl.h"
#include "platform/thread_owned.h"

using namespace filter_impl;

// ---------------------------------------------------------------------------------------------------------
// Transposition and motion blur
// ---------------------------------------------------------------------------------------------------------

std::vector<float> transpose_plane(std::span<const float> plane, size_t width, size_t height) {
  std::vector<float> out(width * height);
  constexpr size_t STRIP = 64;
  const size_t strips = (width + STRIP - 1) / STRIP;
  const float* in = plane.data();
  pool::parallel_for(strips, [&](size_t s) {
    const size_t x0 = s * STRIP;
    const size_t x1 = std::min(width, x0 + STRIP);
    // Blocks of 64 input rows keep both sides of the copy in cache.
    for (size_t yb = 0; yb < height; yb += STRIP) {
      const size_t yb1 = std::min(height, yb + STRIP);
      for (size_t y = yb; y < yb1; ++y) {
        const float* row = in + y * width;
        for (size_t x = x0; x < x1; ++x) out[x * height + y] = row[x];
      }
    }
  });
  return out;
}

namespace {

// Mean of the row, seen as a step function extended by its end samples, over [a, b]; prefix[j] is the
// sum of the first j samples.
inline double window_sum(const float* v, const double* prefix, size_t n, double a, double b) {
  auto sample = [&](int64_t j) -> double {
    if (j < 0) return v[0];
    if (j >= static_cast<int64_t>(n)) return v[n - 1];
    return v[j];
  };
  // Sum of whole samples [i, j) for any integers i <= j.
  auto whole = [&](int64_t i, int64_t j) -> double {
    double total = 0.0;
    int64_t nn = static_cast<int64_t>(n);
    if (i < 0) {
      int64_t e = std::min<int64_t>(j, 0);
      total += static_cast<double>(e - i) * v[0];
      i = e;
    }
    if (i < j && i < nn) {
      int64_t e = std::min(j, nn);
      total += prefix[e] - prefix[i];
      i = e;
    }
    if (i < j) total += static_cast<double>(j - i) * v[n - 1];
    return total;
  };
  double fa = std::floor(a), fb = std::floor(b);
  // Saturated so that absurdly long movements stay defined; the window then reaches far past both ends.
  int64_t ia = sat_i32(fa), ib = sat_i32(fb);
  if (ia == ib) return (b - a) * sample(ia);
  double total = (fa + 1.0 - a) * sample(ia);
  total += whole(ia + 1, ib);
  total += (b - fb) * sample(ib);
  return total;
}

}  // namespace

namespace {

// A plane seen as rows of samples: sample (row, col) at base[row * rs + col * cs]. The plane itself (cs = 1)
// or its transpose (rs = 1), without moving it.
struct Lines {
  float* base;
  size_t width, height;  // samples per row, rows
  size_t rs, cs;
  float& at(size_t row, size_t col) const { return base[row * rs + col * cs]; }
};

// Row position pos clamped to [0, last], split into the two rows it lies between and the fraction.
struct Lerp {
  size_t i0, i1;
  float f;
};
inline Lerp lerp_at(float pos, float last, size_t rows) {
  pos = std::min(last, std::max(0.0f, pos));
  const float fp = std::floor(pos);
  const size_t i0 = static_cast<size_t>(fp);
  return {i0, std::min(i0 + 1, rows - 1), pos - fp};
}

// Motion blur along the rows of `p` at slope k (rows per column): the plane is sheared so that the movement
// runs along rows (hb sheared rows), each sheared row is averaged over the movement's length, and the result
// is sheared back.
//
// Sheared row R reads input column x near row R - off + x k, and output row y reads sheared rows near
// y + off - x k at column x: at every column the input is consumed and the output produced at the same pace.
// So the sheared rows are made in bands, each band's finished outputs are written over input no later band
// reads, and only a band of sheared rows (plus a few from the band before) is held.
// `in(row, col)` reads the input and `out(row, col, v)` writes the result; they may be the same plane, since
// no input sample is overwritten before the last sheared row that reads it.
template <class In, class Out>
void motion_blur_lines(size_t width, size_t height, float angle, float distance, const In& input, const Out& out) {
  float e = angle;
  if (e > 90.0f) e -= 180.0f;
  const float rad = e * 0.017453292f;
  const float c = std::cos(rad);
  const float s = std::sin(rad);
  const float k = -s / c;
  const float off = std::max(0.0f, static_cast<float>(width - 1) * k);
  const size_t extra = static_cast<size_t>(std::max<int32_t>(0, sat_i32(std::ceil(static_cast<float>(width - 1) * std::fabs(k)))));
  const size_t hb = height + extra + 1;
  const float hmax = static_cast<float>(height - 1);
  const float hbmax = static_cast<float>(hb - 1);
  const float Lf = std::max(distance * c, 0.5f);
  const double half = static_cast<double>(Lf) / 2.0;

  constexpr size_t BAND = 64;
  constexpr size_t KEEP = 4;  // sheared rows of the band before that pending outputs may still read
  constexpr size_t BLOCK = 16;  // sheared rows made together, so that a transposed plane is read by cache lines
  const size_t ring_rows = BAND + KEEP;
  std::vector<float> ring(ring_rows * width);
  auto sheared = [&](size_t R) { return ring.data() + (R % ring_rows) * width; };
  // Window i spans [i + 0.5 - half, i + 0.5 + half]. While half is small enough for those ends to be exact, their
  // fractions are the same for every i: the window starts `lead` samples before i and ends `trail` after, with
  // the same partial weights at both ends. Windows that cross a row end, or lie within one sample, take the
  // general path.
  size_t inner0 = width, inner1 = 0;
  size_t lead = 0, trail = 0;
  double first_weight = 0.0, last_weight = 0.0;
  if (half < 1048576.0) {
    const double a = 0.5 - half, b = 0.5 + half;
    const double fa = std::floor(a), fb = std::floor(b);
    if (fa != fb) {
      lead = static_cast<size_t>(-fa);
      trail = static_cast<size_t>(fb);
      first_weight = fa + 1.0 - a;
      last_weight = b - fb;
      inner0 = std::min(lead, width);
      inner1 = width > trail ? width - trail : 0;
    }
  }
  std::vector<size_t> done(width, 0);  // output rows written so far, per column
  std::vector<size_t> guard(width);    // first input row a later band still reads, per column

  for (size_t R0 = 0; R0 < hb; R0 += BAND) {
    const size_t R1 = std::min(hb, R0 + BAND);
    pool::parallel_for((R1 - R0 + BLOCK - 1) / BLOCK, [&](size_t b) {
      const size_t ra = R0 + b * BLOCK, rb = std::min(R1, ra + BLOCK);
      thread_local std::vector<float>* rows_slot = nullptr;
      thread_local std::vector<double>* prefix_slot = nullptr;
      std::vector<float>& rows = platform::thread_owned(rows_slot);
      std::vector<double>& prefix = platform::thread_owned(prefix_slot);
      rows.resize(BLOCK * width);
      prefix.resize(width + 1);
      for (size_t x = 0; x < width; ++x)
        for (size_t R = ra; R < rb; ++R) {
          const Lerp l = lerp_at(static_cast<float>(R) - off + static_cast<float>(x) * k, hmax, height);
          const float v0 = input(l.i0, x), v1 = input(l.i1, x);
          rows[(R - ra) * width + x] = v0 + (v1 - v0) * l.f;
        }
      for (size_t R = ra; R < rb; ++R) {
        const float* v = rows.data() + (R - ra) * width;
        float* o = sheared(R);
        prefix[0] = 0.0;
        for (size_t j = 0; j < width; ++j) prefix[j + 1] = prefix[j] + v[j];
        auto general = [&](size_t i) {
          double centre = static_cast<double>(i) + 0.5;
          o[i] = static_cast<float>(window_sum(v, prefix.data(), width, centre - half, centre + half) /
                                    static_cast<double>(Lf));
        };
        for (size_t i = 0; i < inner0; ++i) general(i);
        // Windows inside the row: the same sums as window_sum makes, without its edge cases.
        for (size_t i = inner0; i < inner1; ++i) {
          double total = first_weight * v[i - lead];
          total += 0.0 + (prefix[i + trail] - prefix[i - lead + 1]);
          total += last_weight * v[i + trail];
          o[i] = static_cast<float>(total / static_cast<double>(Lf));
        }
        for (size_t i = std::max(inner0, inner1); i < width; ++i) general(i);
      }
    });
    const bool final_band = R1 == hb;
    if (!final_band)
      for (size_t x = 0; x < width; ++x)
        guard[x] = lerp_at(static_cast<float>(R1) - off + static_cast<float>(x) * k, hmax, height).i0;
    // Columns in strips of a cache line, each column down as far as its sheared rows and its guard allow.
    constexpr size_t STRIP = 16;
    pool::parallel_for((width + STRIP - 1) / STRIP, [&](size_t st) {
      for (size_t x = st * STRIP; x < std::min(width, st * STRIP + STRIP); ++x) {
        size_t y = done[x];
        for (; y < height; ++y) {
          if (!final_band && y + 1 != height && y >= guard[x]) break;
          const Lerp l = lerp_at(static_cast<float>(y) + off - static_cast<float>(x) * k, hbmax, hb);
          if (l.i1 >= R1) break;
          const float v0 = sheared(l.i0)[x], v1 = sheared(l.i1)[x];
          out(y, x, v0 + (v1 - v0) * l.f);
        }
        done[x] = y;
      }
    });
  }
}

// In place on a plane: the last input row is read by every sheared row past the bottom and is kept aside.
void motion_blur_in_place(const Lines& p, float angle, float distance) {
  std::vector<float> last(p.width);
  for (size_t x = 0; x < p.width; ++x) last[x] = p.at(p.height - 1, x);
  motion_blur_lines(
      p.width, p.height, angle, distance,
      [&](size_t row, size_t x) { return row + 1 == p.height ? last[x] : p.at(row, x); },
      [&](size_t row, size_t x, float v) { p.at(row, x) = v; });
}

// Angle folded into (-90, 90]; false when there is no movement to make.
bool fold_motion(size_t w, size_t h, float angle, float distance, float& e) {
  if (w == 0 || h == 0 || !(distance >= 1.0f)) return false;
  // A direction or length that is not a number describes no movement.
  if (!std::isfinite(angle) || !std::isfinite(distance)) return false;
  e = std::fmod(angle, 180.0f);
  if (e > 90.0f)
    e -= 180.0f;
  else if (e <= -90.0f)
    e += 180.0f;
  return true;
}

}  // namespace

void motion_blur_rows(std::span<float> plane, size_t width, size_t height, float angle, float distance) {
  if (width == 0 || height == 0 || plane.size() < width * height) return;
  motion_blur_in_place(Lines{plane.data(), width, height, width, 1}, angle, distance);
}

namespace filter_impl {

void motion_dispatch(std::span<float> plane, size_t w, size_t h, float angle, float distance) {
  float e = 0.0f;
  if (!fold_motion(w, h, angle, distance, e)) return;
  if (std::fabs(e) <= 45.0f) {
    motion_blur_rows(plane, w, h, e, distance);
    return;
  }
  // Closer to vertical: the same blur on the columns, read in place as the rows of the transposed plane.
  motion_blur_in_place(Lines{plane.data(), h, w, 1, w}, 90.0f - e, distance);
}

void motion_channel(const ChannelIO& io, float angle, float distance) {
  const size_t w = io.width, h = io.height;
  float e = 0.0f;
  if (!fold_motion(w, h, angle, distance, e)) {
    // No movement: the channel as it is (divided by the alpha for a translucent layer).
    for_rows(h, w, [&](size_t y) {
      for (size_t x = 0; x < w; ++x) io.out(y, x, io.in(y, x));
    });
    return;
  }
  if (std::fabs(e) <= 45.0f)
    motion_blur_lines(
        w, h, e, distance, [&](size_t y, size_t x) { return io.in(y, x); },
        [&](size_t y, size_t x, float v) { io.out(y, x, v); });
  else
    motion_blur_lines(
        h, w, 90.0f - e, distance, [&](size_t x, size_t y) { return io.in(y, x); },
        [&](size_t x, size_t y, float v) { io.out(y, x, v); });
}

}  // namespace filter_impl
