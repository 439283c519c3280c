/*
 * Runs blur, median, minimum and maximum filters over one row-major float plane at a time, and
 * does the per-sample arithmetic around them. Filter::apply_to_plane chooses the routine by the
 * filter's type and leaves the result in the same plane. For high pass and unsharp it merely
 * blurs; combine_filtered_plane must follow, with the original samples, to finish them. Work is
 * split over the pool into rows, blocks or strips whose outputs do not overlap, and scratch planes
 * are used where neighbours still need the unfiltered input.
 */
#include "filters.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <memory>

#include "job.h"
#include "numeric.h"
#include "pool.h"

namespace {

// Repeats the edge sample for positions outside the row or column. n must be at least 1, since n -
// 1 wraps for 0. The sign is tested first because a negative value cast to size_t would look huge.
inline size_t clampi(ptrdiff_t v, size_t n) {
  if (v < 0) return 0;
  if (static_cast<size_t>(v) >= n) return n - 1;
  return static_cast<size_t>(v);
}

// NaN becomes 0: std::max keeps its first argument when the comparison fails.
inline float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }

// Comparisons that ignore NaN: with one operand NaN the result is the other.
inline float max_ignoring_nan(float a, float b) {
  // A NaN in b fails this test and the next one, so a is returned; a NaN in a is caught by a != a.
  if (b > a) return b;
  if (a != a) return b;
  return a;
}
inline float min_ignoring_nan(float a, float b) {
  if (b < a) return b;
  if (a != a) return b;
  return a;
}

// A plane-sized scratch buffer; every sample is written before it is read.
std::unique_ptr<float[]> scratch_plane(size_t n) { return std::unique_ptr<float[]>(new float[n]); }

// Rows handed to one task of a row-parallel loop: enough work to amortise scheduling.
size_t row_grain(size_t width) { return std::max<size_t>(1, 16384 / std::max<size_t>(width, 1)); }

template <class F>
void for_rows(size_t height, size_t width, F&& f) {
  // f runs concurrently for different rows, so it must write to its own row alone. A width of 4000
  // gives 16384 / 4000 = 4 rows per task.
  pool::parallel_for_chunks(height, row_grain(width), [&](size_t y0, size_t y1) {
    for (size_t y = y0; y < y1; ++y) f(y);
  });
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Gaussian blur
// ---------------------------------------------------------------------------------------------------------

std::vector<float> gaussian_kernel(float sigma) {
  // The kernel reaches three sigma to either side: sigma 1 gives R = 3 and 7 taps. Its length is
  // always odd, so it has a middle tap.
  float three = 3.0f * sigma;
  int32_t Ri = sat_i32(std::ceil(three));
  size_t R = Ri < 0 ? 0 : static_cast<size_t>(Ri);
  float t = (sigma + sigma) * sigma;
  std::vector<float> k(2 * R + 1);
  for (size_t j = 0; j < k.size(); ++j) {
    ptrdiff_t i = static_cast<ptrdiff_t>(j) - static_cast<ptrdiff_t>(R);
    float num = -static_cast<float>(i * i);
    k[j] = std::exp(num / t);
  }
  // Dividing by the sum makes the weights add up to 1, so flat areas keep their brightness.
  float sum = 0.0f;
  for (float w : k) sum += w;
  for (float& w : k) w /= sum;
  return k;
}

// Chooses three box widths whose repeated averaging approximates the Gaussian. For sigma 10, v is
// 1200 and ideal about 20.02, so wl = 20, g = 20 and w = 19. Then num = -120 and den = -80, whose
// ratio 1.5 rounds to m = 2. The radii are 9, 9 and 10, that is widths 19, 19 and 21.
std::array<size_t, 3> gaussian_box_radii(float sigma) {
  float v = sigma * 12.0f * sigma;
  float ideal = std::sqrt(v / 3.0f + 1.0f);
  int64_t wl = sat_i32(std::floor(ideal));
  // g is wl rounded up to an even number, so w is the largest odd width not above wl: 20 gives 19,
  // and 21 gives 21. A box needs an odd width to have a centre sample.
  int64_t g = wl + (wl % 2);
  int64_t w = g - 1;
  float wf = static_cast<float>(w);
  float num = v - 3.0f * wf * wf - 12.0f * wf - 9.0f;
  float den = -4.0f * wf - 4.0f;
  // m is how many of the three passes take the narrower box; the others are two samples wider,
  // which brings the combined variance close to that of the Gaussian.
  int64_t m = sat_i32(std::round(num / den));
  std::array<size_t, 3> r{};
  for (int64_t i = 0; i < 3; ++i) {
    int64_t ri = i < m ? g / 2 - 1 : g / 2;
    r[static_cast<size_t>(i)] = static_cast<size_t>(std::max<int64_t>(ri, 0));
  }
  return r;
}

// Weights each row with the kernel after padding it with copies of its end samples, so the inner
// loops need no bounds checks. The row is copied before its output is written. The kernel needs at
// least one tap and an odd length.
void kernel_pass_rows(const float* src, float* dst, size_t width, size_t height, std::span<const float> kernel) {
  const size_t taps = kernel.size();
  const size_t R = taps / 2;
  const float* k = kernel.data();
  pool::parallel_for_chunks(height, row_grain(width), [&](size_t y0, size_t y1) {
    std::vector<float> pad(width + 2 * R);
    for (size_t y = y0; y < y1; ++y) {
      const float* in = src + y * width;
      for (size_t i = 0; i < R; ++i) pad[i] = in[0];
      std::memcpy(pad.data() + R, in, width * sizeof(float));
      for (size_t i = 0; i < R; ++i) pad[R + width + i] = in[width - 1];
      float* out = dst + y * width;
      const float* p = pad.data();
      const float k0 = k[0];
      // The first tap assigns instead of adding, so dst may hold uninitialised memory.
      for (size_t x = 0; x < width; ++x) out[x] = k0 * p[x];
      for (size_t j = 1; j < taps; ++j) {
        const float kj = k[j];
        // Tap j reads pad[x + j], and pad[x + R] is in[x], so the middle tap falls on the sample
        // itself.
        const float* pj = p + j;
        for (size_t x = 0; x < width; ++x) out[x] += kj * pj[x];
      }
    }
  });
}

void kernel_pass_columns(const float* src, float* dst, size_t width, size_t height,
                         std::span<const float> kernel) {
  const size_t taps = kernel.size();
  const ptrdiff_t R = static_cast<ptrdiff_t>(taps / 2);
  const float* k = kernel.data();
  // Adds whole source rows into the output row, tap by tap, so memory is walked along rows instead
  // of down columns. src and dst must be different planes, because other tasks still read the
  // source rows.
  for_rows(height, width, [&](size_t y) {
    float* out = dst + y * width;
    const float* r0 = src + clampi(static_cast<ptrdiff_t>(y) - R, height) * width;
    const float k0 = k[0];
    for (size_t x = 0; x < width; ++x) out[x] = k0 * r0[x];
    for (size_t j = 1; j < taps; ++j) {
      const float* rj = src + clampi(static_cast<ptrdiff_t>(y + j) - R, height) * width;
      const float kj = k[j];
      for (size_t x = 0; x < width; ++x) out[x] += kj * rj[x];
    }
  });
}

namespace {

constexpr size_t LANES = 16;

// Running-sum box mean along x over LANES interleaved rows: in and out hold [x][lane].
void box_lanes(const float* in, float* out, size_t width, size_t r) {
  const float inv = 1.0f / static_cast<float>(2 * r + 1);
  float sum[LANES] = {};
  const ptrdiff_t rr = static_cast<ptrdiff_t>(r);
  // The starting sum is the window around x = 0, with the first sample repeated on the left. For
  // the row 3 6 9 with r = 1 it is 3 + 3 + 6 = 12, a mean of 4. Adding 9 and dropping 3 gives 18
  // and 6, then 24 and 8.
  for (ptrdiff_t k = -rr; k <= rr; ++k) {
    const float* s = in + clampi(k, width) * LANES;
    for (size_t l = 0; l < LANES; ++l) sum[l] += s[l];
  }
  for (size_t x = 0; x < width; ++x) {
    float* o = out + x * LANES;
    for (size_t l = 0; l < LANES; ++l) o[l] = sum[l] * inv;
    const float* add = in + clampi(static_cast<ptrdiff_t>(x) + rr + 1, width) * LANES;
    const float* sub = in + clampi(static_cast<ptrdiff_t>(x) - rr, width) * LANES;
    for (size_t l = 0; l < LANES; ++l) {
      // Adding and subtracting stay two steps, since combining them into one difference would
      // round differently.
      sum[l] += add[l];
      sum[l] -= sub[l];
    }
  }
}

}  // namespace

void box_pass_rows(float* plane, size_t width, size_t height, const std::array<size_t, 3>& radii) {
  if (width == 0 || height == 0) return;
  // A height of 20 makes two blocks: 16 rows, then 4 rows with 12 idle lanes.
  const size_t blocks = (height + LANES - 1) / LANES;
  // Several rows run side by side in the lanes of one buffer; each lane is exactly the serial running sum
  // of its own row.
  pool::parallel_for(blocks, [&](size_t b) {
    const size_t y0 = b * LANES;
    const size_t nb = std::min(LANES, height - y0);
    std::unique_ptr<float[]> a(new float[width * LANES]);
    std::unique_ptr<float[]> c(new float[width * LANES]);
    for (size_t x0 = 0; x0 < width; x0 += 64) {
      size_t x1 = std::min(width, x0 + 64);
      for (size_t l = 0; l < LANES; ++l) {
        if (l < nb) {
          const float* row = plane + (y0 + l) * width;
          for (size_t x = x0; x < x1; ++x) a[x * LANES + l] = row[x];
        } else {
          // Idle lanes are zeroed because box_lanes reads all lanes of the buffer.
          for (size_t x = x0; x < x1; ++x) a[x * LANES + l] = 0.0f;
        }
      }
    }
    float* in = a.get();
    float* out = c.get();
    for (size_t r : radii) {
      box_lanes(in, out, width, r);
      std::swap(in, out);
    }
    // Each pass ends with a swap, so in, not out, holds the newest result. Only the nb real lanes
    // are copied back.
    for (size_t x0 = 0; x0 < width; x0 += 64) {
      size_t x1 = std::min(width, x0 + 64);
      for (size_t l = 0; l < nb; ++l) {
        float* row = plane + (y0 + l) * width;
        for (size_t x = x0; x < x1; ++x) row[x] = in[x * LANES + l];
      }
    }
  });
}

// Averages down the columns with a running sum per column. src and dst must not overlap: a block
// reads up to r + 1 rows beyond its own, which other tasks own in dst.
void box_pass_columns(const float* src, float* dst, size_t width, size_t height, size_t r) {
  if (width == 0 || height == 0) return;
  // Each block sums a full window of 2r + 1 rows before it can slide, so a block is at least that
  // tall to keep this start-up cost in proportion: r = 100 gives blocks of 201 rows. The layout
  // depends on the sizes alone, so rounding does not vary with the number of threads.
  const size_t block = std::max<size_t>(128, 2 * r + 1);
  const size_t blocks = (height + block - 1) / block;
  constexpr size_t XCHUNK = 2048;
  const size_t xchunks = (width + XCHUNK - 1) / XCHUNK;
  const float inv = 1.0f / static_cast<float>(2 * r + 1);
  const ptrdiff_t rr = static_cast<ptrdiff_t>(r);
  pool::parallel_for(blocks * xchunks, [&](size_t task) {
    // Tasks run through the column chunks first, then the row blocks. With a width of 5000 there
    // are 3 chunks, so task 4 is block 1 starting at column 2048.
    const size_t bi = task / xchunks;
    const size_t x0 = (task % xchunks) * XCHUNK;
    const size_t nx = std::min(width, x0 + XCHUNK) - x0;
    const size_t y0 = bi * block;
    const size_t y1 = std::min(height, y0 + block);
    float sum[XCHUNK];
    std::fill_n(sum, nx, 0.0f);
    for (ptrdiff_t k = static_cast<ptrdiff_t>(y0) - rr; k <= static_cast<ptrdiff_t>(y0) + rr; ++k) {
      const float* s = src + clampi(k, height) * width + x0;
      for (size_t x = 0; x < nx; ++x) sum[x] += s[x];
    }
    for (size_t y = y0; y < y1; ++y) {
      float* o = dst + y * width + x0;
      for (size_t x = 0; x < nx; ++x) o[x] = sum[x] * inv;
      const float* add = src + clampi(static_cast<ptrdiff_t>(y) + rr + 1, height) * width + x0;
      const float* sub = src + clampi(static_cast<ptrdiff_t>(y) - rr, height) * width + x0;
      for (size_t x = 0; x < nx; ++x) {
        sum[x] += add[x];
        sum[x] -= sub[x];
      }
    }
  });
}

void gaussian_blur_plane(std::span<float> plane, size_t width, size_t height, float sigma) {
  // The negated test also rejects a NaN sigma. Here, as with a plane that is too short, the
  // samples stay as they were.
  if (width == 0 || height == 0 || !(sigma >= 0.2f)) return;
  const size_t n = width * height;
  if (plane.size() < n) return;
  float* p = plane.data();
  auto s = scratch_plane(n);
  // Up to sigma 3 the kernel has at most 19 taps and is applied directly. Above that, the running
  // sums cost the same per sample whatever the radius.
  if (sigma <= 3.0f) {
    std::vector<float> k = gaussian_kernel(sigma);
    kernel_pass_rows(p, s.get(), width, height, k);
    kernel_pass_columns(s.get(), p, width, height, k);
    return;
  }
  std::array<size_t, 3> r = gaussian_box_radii(sigma);
  box_pass_rows(p, width, height, r);
  // The column passes cannot work in place, so they alternate between plane and scratch. The third
  // ends in the scratch buffer, hence the final copy.
  box_pass_columns(p, s.get(), width, height, r[0]);
  box_pass_columns(s.get(), p, width, height, r[1]);
  box_pass_columns(p, s.get(), width, height, r[2]);
  pool::parallel_for_chunks(n, 1 << 16, [&](size_t a, size_t b) { std::copy(s.get() + a, s.get() + b, p + a); });
}

void plane_subtract_clamp(std::span<float> samples, float c) {
  pool::parallel_for_chunks(samples.size(), 1 << 15, [&](size_t a, size_t b) {
    for (size_t i = a; i < b; ++i) samples[i] = clamp01(samples[i] - c);
  });
}

void plane_reverse_subtract_clamp(std::span<float> samples, float c) {
  pool::parallel_for_chunks(samples.size(), 1 << 15, [&](size_t a, size_t b) {
    // Equals 1 - (sample - c) before clamping: with c = 0.2, a sample of 0.5 becomes 0.7.
    for (size_t i = a; i < b; ++i) samples[i] = clamp01(1.0f + c - samples[i]);
  });
}

// ---------------------------------------------------------------------------------------------------------
// Transposition, motion blur, median, minimum and maximum
// ---------------------------------------------------------------------------------------------------------

std::vector<float> transpose_plane(std::span<const float> plane, size_t width, size_t height) {
  // The result is height samples wide and width rows tall. A second call with the two sizes
  // swapped restores the original layout.
  std::vector<float> out(width * height);
  constexpr size_t STRIP = 64;
  const size_t strips = (width + STRIP - 1) / STRIP;
  const float* in = plane.data();
  pool::parallel_for(strips, [&](size_t s) {
    // Each task writes the 64 output rows made from its own input columns, so tasks never share an
    // output row.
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
    // Splits the range into the part left of the row, the part inside it and the part to its
    // right. i moves forward after each part so that nothing is counted twice.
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
  // The result is the weighted sum, not yet divided by the window's length; the caller does that.
  // For samples 2 4 6 over [0.5, 2.5] it is 0.5 * 2 + 4 + 0.5 * 6 = 8, a mean of 4.
  double fa = std::floor(a), fb = std::floor(b);
  int64_t ia = static_cast<int64_t>(fa), ib = static_cast<int64_t>(fb);
  // A window inside one sample needs its own case, because whole() expects i <= j and would be
  // given ia + 1 > ib.
  if (ia == ib) return (b - a) * sample(ia);
  double total = (fa + 1.0 - a) * sample(ia);
  total += whole(ia + 1, ib);
  total += (b - fb) * sample(ib);
  return total;
}

}  // namespace

void motion_blur_rows(std::span<float> plane, size_t width, size_t height, float angle, float distance) {
  if (width == 0 || height == 0) return;
  // Shears the picture so that lines at the given angle become rows, averages along those rows,
  // and shears back. motion_dispatch keeps the direction within 45 degrees of horizontal, so the
  // cosine is well away from 0 and the shear moves at most about one row per column.
  float e = angle;
  if (e > 90.0f) e -= 180.0f;
  const float rad = e * 0.017453292f;
  const float c = std::cos(rad);
  const float s = std::sin(rad);
  const float k = -s / c;
  // off shifts the sheared picture so that its first row is not negative, and extra is the added
  // height. For width 101 and k = 0.5, off is 50 and the buffer has height + 51 rows.
  const float off = std::max(0.0f, static_cast<float>(width - 1) * k);
  const size_t extra = static_cast<size_t>(std::max<int32_t>(0, sat_i32(std::ceil(static_cast<float>(width - 1) * std::fabs(k)))));
  const size_t hb = height + extra + 1;
  std::vector<float> buf(hb * width);
  const float* in = plane.data();
  const float hmax = static_cast<float>(height - 1);

  for_rows(hb, width, [&](size_t R) {
    float* o = buf.data() + R * width;
    for (size_t x = 0; x < width; ++x) {
      // One buffer row R follows the slanted line y = R - off + x * k, interpolating between the
      // two nearest rows. Positions above or below the picture take its edge row.
      float y = static_cast<float>(R) - off + static_cast<float>(x) * k;
      y = std::min(hmax, std::max(0.0f, y));
      float fy = std::floor(y);
      size_t i0 = static_cast<size_t>(fy);
      size_t i1 = std::min(i0 + 1, height - 1);
      float f = y - fy;
      float v0 = in[i0 * width + x];
      float v1 = in[i1 * width + x];
      o[x] = v0 + (v1 - v0) * f;
    }
  });

  // The length is measured in columns: a distance of 20 at 45 degrees spans about 14.14 of them.
  // The lower limit keeps the later division away from 0.
  const float Lf = std::max(distance * c, 0.5f);
  const double half = static_cast<double>(Lf) / 2.0;
  pool::parallel_for_chunks(hb, row_grain(width), [&](size_t r0, size_t r1) {
    // Prefix sums make the cost per sample independent of the blur length. They are doubles
    // because differences of long float sums would lose precision.
    std::vector<double> prefix(width + 1);
    std::vector<float> row(width);
    for (size_t R = r0; R < r1; ++R) {
      float* v = buf.data() + R * width;
      prefix[0] = 0.0;
      for (size_t j = 0; j < width; ++j) prefix[j + 1] = prefix[j] + v[j];
      for (size_t i = 0; i < width; ++i) {
        // Sample i covers [i, i + 1), so its window is centred on i + 0.5. Results go to a
        // separate row because later windows still read v.
        double centre = static_cast<double>(i) + 0.5;
        row[i] = static_cast<float>(window_sum(v, prefix.data(), width, centre - half, centre + half) /
                                    static_cast<double>(Lf));
      }
      std::copy(row.begin(), row.end(), v);
    }
  });

  const float hbmax = static_cast<float>(hb - 1);
  float* outp = plane.data();
  for_rows(height, width, [&](size_t y) {
    float* o = outp + y * width;
    for (size_t x = 0; x < width; ++x) {
      // Solves the first shear's equation for R, so each pixel reads back from the place its line
      // was moved to.
      float R = static_cast<float>(y) + off - static_cast<float>(x) * k;
      R = std::min(hbmax, std::max(0.0f, R));
      float fR = std::floor(R);
      size_t i0 = static_cast<size_t>(fR);
      size_t i1 = std::min(i0 + 1, hb - 1);
      float f = R - fR;
      float v0 = buf[i0 * width + x];
      float v1 = buf[i1 * width + x];
      o[x] = v0 + (v1 - v0) * f;
    }
  });
}

// Quantises the plane to 1024 levels and slides a histogram of the square window along each row.
// The histogram tracks the median's level instead of sorting each window again. NaN counts as
// level 0.
void median_filter(std::span<float> plane, size_t width, size_t height, size_t r) {
  if (r == 0 || width == 0 || height == 0) return;
  const size_t n = width * height;
  std::vector<uint16_t> q(n);
  pool::parallel_for_chunks(n, 1 << 15, [&](size_t a, size_t b) {
    for (size_t i = a; i < b; ++i) {
      float v = plane[i];
      float c = std::isnan(v) ? 0.0f : clamp01(v);
      q[i] = static_cast<uint16_t>(sat_u16(std::round(c * 1023.0f)));
    }
  });
  const size_t side = 2 * r + 1;
  // The median is the lowest level C at which more than m samples lie at or below it. With r = 1
  // there are 9 samples and m = 4, so it is the fifth in order.
  const uint32_t m = static_cast<uint32_t>(side * side / 2);
  const ptrdiff_t rr = static_cast<ptrdiff_t>(r);
  float* out = plane.data();
  pool::parallel_for_chunks(height, 1, [&](size_t ya, size_t yb) {
    std::vector<const uint16_t*> rows(side);
    uint32_t hist[1024];
    for (size_t y = ya; y < yb; ++y) {
      // Rows not yet started when the job is cancelled keep their input, so the plane is then left
      // partly filtered.
      if (job::is_cancelled()) continue;
      for (size_t i = 0; i < side; ++i)
        rows[i] = q.data() + clampi(static_cast<ptrdiff_t>(y) + static_cast<ptrdiff_t>(i) - rr, height) * width;
      std::fill_n(hist, 1024, 0u);
      // Positions beyond the edge repeat the edge sample, so the histogram always holds side *
      // side entries and m stays valid at the borders.
      for (size_t i = 0; i < side; ++i)
        for (ptrdiff_t j = -rr; j <= rr; ++j) hist[rows[i][clampi(j, width)]]++;
      uint32_t below = 0;
      size_t C = 0;
      while (below + hist[C] <= m) below += hist[C++];
      const uint16_t* own = q.data() + y * width;
      float* o = out + y * width;
      for (size_t x = 0;; ++x) {
        // When the median falls on the pixel's own level the original float stays, which avoids
        // rounding it to a step of 1/1023: 0.5 is level 512, which would come back as about
        // 0.5005.
        if (C != own[x]) o[x] = static_cast<float>(C) / 1023.0f;
        if (x + 1 == width) break;
        const size_t xo = clampi(static_cast<ptrdiff_t>(x) - rr, width);
        const size_t xi = clampi(static_cast<ptrdiff_t>(x) + rr + 1, width);
        // Swaps the leaving column for the entering one while below stays the count of samples
        // under level C. The loops after it move C down, then up, until below <= m < below +
        // hist[C] holds again.
        for (size_t i = 0; i < side; ++i) {
          uint16_t a = rows[i][xo];
          uint16_t b = rows[i][xi];
          hist[a]--;
          below -= a < C;
          hist[b]++;
          below += b < C;
        }
        while (below > m) below -= hist[--C];
        while (below + hist[C] <= m) below += hist[C++];
      }
    }
  });
}

namespace {

// Extreme over columns x - r..x + r of every row, limited to the row: the row padded by r copies of its end
// samples, cut into blocks of 2r + 1, with running extremes from each block's two ends.
template <bool MAX>
void min_max_rows(float* plane, size_t width, size_t height, size_t r) {
  // A window of side samples touches at most two blocks: right[x] covers it up to the end of the
  // first, left[x + 2r] from the start of the second. For the minimum of 5 2 7 1 with r = 1, the
  // padded row is 5 5 2 7 1 1. At x = 1 this compares right[1] = 2 with left[3] = 7 and gives 2,
  // whatever r costs elsewhere.
  const size_t side = 2 * r + 1;
  const size_t padded = width + 2 * r;
  auto op = [](float a, float b) { return MAX ? max_ignoring_nan(a, b) : min_ignoring_nan(a, b); };
  pool::parallel_for_chunks(height, row_grain(width), [&](size_t ya, size_t yb) {
    std::vector<float> pad(padded), left(padded), right(padded);
    for (size_t y = ya; y < yb; ++y) {
      if (job::is_cancelled()) continue;
      float* row = plane + y * width;
      std::fill_n(pad.data(), r, row[0]);
      std::copy_n(row, width, pad.data() + r);
      std::fill_n(pad.data() + r + width, r, row[width - 1]);
      for (size_t b0 = 0; b0 < padded; b0 += side) {
        size_t b1 = std::min(padded, b0 + side);
        left[b0] = pad[b0];
        for (size_t i = b0 + 1; i < b1; ++i) left[i] = op(left[i - 1], pad[i]);
        right[b1 - 1] = pad[b1 - 1];
        for (size_t i = b1 - 1; i > b0; --i) right[i - 1] = op(right[i], pad[i - 1]);
      }
      for (size_t x = 0; x < width; ++x) row[x] = op(right[x], left[x + 2 * r]);
    }
  });
}

}  // namespace

// The extreme over a square equals the extreme over columns of the extremes over rows, so the row
// routine runs twice, the second time on the transposed plane.
void min_max_filter(std::span<float> plane, size_t width, size_t height, size_t r, bool maximum) {
  if (r == 0 || width == 0 || height == 0) return;
  auto rows = maximum ? &min_max_rows<true> : &min_max_rows<false>;
  rows(plane.data(), width, height, r);
  std::vector<float> t = transpose_plane(plane, width, height);
  rows(t.data(), height, width, r);
  std::vector<float> back = transpose_plane(t, height, width);
  std::copy(back.begin(), back.end(), plane.begin());
}

// ---------------------------------------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------------------------------------

size_t filter_window_radius(float radius) {
  // Halves round away from zero: 2.5 gives 3 and 0.4 gives 0. Negative and NaN radii also give 0,
  // which the window filters treat as nothing to do.
  float r = std::round(radius);
  if (!(r > 0.0f)) return 0;
  return static_cast<size_t>(sat_u64(static_cast<double>(r)));
}

namespace {

void motion_dispatch(std::span<float> plane, size_t w, size_t h, float angle, float distance) {
  if (w == 0 || h == 0 || !(distance >= 1.0f)) return;
  // A blur line looks the same turned by 180 degrees, so the angle is folded into -90 (excluded)
  // to 90: 170 becomes -10 and -100 becomes 80.
  float e = std::fmod(angle, 180.0f);
  if (e > 90.0f)
    e -= 180.0f;
  else if (e <= -90.0f)
    e += 180.0f;
  if (std::fabs(e) <= 45.0f) {
    motion_blur_rows(plane, w, h, e, distance);
    return;
  }
  // Steeper lines are handled on the transposed plane, where an angle e becomes 90 - e: 60 turns
  // into 30. For negative e the result exceeds 90 and motion_blur_rows folds it back, so -60 gives
  // 150 and then -30.
  std::vector<float> t = transpose_plane(plane, w, h);
  motion_blur_rows(t, h, w, 90.0f - e, distance);
  std::vector<float> back = transpose_plane(t, h, w);
  std::copy(back.begin(), back.end(), plane.begin());
}

}  // namespace

void Filter::apply_to_plane(std::span<float> plane, size_t width, size_t height) const {
  // A plane shorter than width * height is left untouched; samples beyond that size are never
  // changed. A filter type without a branch below also leaves the plane as it is.
  if (plane.size() < width * height) return;
  std::span<float> p = plane.first(width * height);
  std::visit(
      [&](const auto& f) {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, Gaussian> || std::is_same_v<T, HighPass> ||
                      std::is_same_v<T, Unsharp>) {
          gaussian_blur_plane(p, width, height, f.radius);
        } else if constexpr (std::is_same_v<T, Motion>) {
          motion_dispatch(p, width, height, f.angle, f.distance);
        } else if constexpr (std::is_same_v<T, Median>) {
          median_filter(p, width, height, filter_window_radius(f.radius));
        } else if constexpr (std::is_same_v<T, Minimum>) {
          min_max_filter(p, width, height, filter_window_radius(f.radius), false);
        } else if constexpr (std::is_same_v<T, Maximum>) {
          min_max_filter(p, width, height, filter_window_radius(f.radius), true);
        }
      },
      v);
}

// ---------------------------------------------------------------------------------------------------------
// Plane arithmetic and noise
// ---------------------------------------------------------------------------------------------------------

void unpremultiply_plane(std::span<float> p, std::span<const float> a) {
  const size_t n = std::min(p.size(), a.size());
  pool::parallel_for_chunks(n, 1 << 15, [&](size_t i0, size_t i1) {
    // Divides colour by coverage: 0.2 at alpha 0.5 gives 0.4. Alpha close to 0 yields 0, since the
    // quotient would be meaningless or infinite there.
    for (size_t i = i0; i < i1; ++i) p[i] = a[i] > 0.000001f ? clamp01(p[i] / a[i]) : 0.0f;
  });
}

// Expects the blurred samples in p and the originals in o, and overwrites p with the finished
// result. Other filter types need no second step, so p stays as it is.
void combine_filtered_plane(const Filter& filter, std::span<float> p, std::span<const float> o) {
  const size_t n = std::min(p.size(), o.size());
  if (std::holds_alternative<Filter::HighPass>(filter.v)) {
    pool::parallel_for_chunks(n, 1 << 15, [&](size_t i0, size_t i1) {
      // Flat areas, where blurred and original agree, become mid-grey 0.5.
      for (size_t i = i0; i < i1; ++i) p[i] = clamp01(o[i] - p[i] + 0.5f);
    });
  } else if (const auto* u = std::get_if<Filter::Unsharp>(&filter.v)) {
    const float amount = u->amount;
    const float threshold = u->threshold;
    pool::parallel_for_chunks(n, 1 << 15, [&](size_t i0, size_t i1) {
      for (size_t i = i0; i < i1; ++i) {
        float d = o[i] - p[i];
        // Differences smaller than the threshold restore the original exactly; one equal to it is
        // sharpened. With o = 0.6, p = 0.5 and amount 1.5, the result is 0.6 + 0.15 = 0.75.
        p[i] = threshold > std::fabs(d) ? o[i] : clamp01(o[i] + d * amount);
      }
    });
  }
}

// The value depends on nothing but the position, the key and the mode, so the order in which
// pixels are processed does not change the noise. The shifts and multiplications spread each input
// bit over the whole word.
float filter_noise(uint64_t x, uint64_t y, uint64_t key, bool gaussian) {
  uint64_t h = (x * 0x9E3779B97F4A7C15ull) ^ (y * 0xC2B2AE3D27D4EB4Full) ^ (key * 0x165667B19E3779F9ull);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  if (!gaussian) {
    // The top 24 bits fit a float exactly, so u lies in [0, 1) and the result in [-1, 1).
    float u = static_cast<float>(h >> 40) * 0x1p-24f;
    return (u + u) - 1.0f;
  }
  // Adding four bytes gives a bell-shaped spread from 0 to 1020, which subtracting 510 centres on
  // 0. The sum's standard deviation is about 147.8, so the result has one of about 0.5 and can
  // reach roughly 1.73 either way.
  int s = static_cast<int>(h & 0xFF) + static_cast<int>((h >> 8) & 0xFF) + static_cast<int>((h >> 16) & 0xFF) +
          static_cast<int>((h >> 24) & 0xFF) - 510;
  return (static_cast<float>(s) / 147.8f) * 0.5f;
}
