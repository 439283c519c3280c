/*
 * Filters tiled 16-bit rasters by unpacking channels into float planes, filtering those in place
 * and quantising them back into tiles. apply_filter_full_resolution sends Noise and Defringe down
 * paths of their own and the other kinds to apply_plane_filter, which wraps the plane kernels in
 * the handling of transparency and of the High Pass and Unsharp combination. There the alpha is
 * filtered first, then each premultiplied colour is filtered, divided by that alpha and finally
 * combined with its original. The kernels split their work into rows, strips or blocks that write
 * separate samples, so tasks need no locks. A selection is applied afterwards, tile by tile, by
 * mix_filtered_by_selection.
 */
#include "filters/filters.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <atomic>
#include <memory>
#include <new>
#include <sys/mman.h>

#include "color/color.h"
#include "raster/job.h"
#include "color/mode.h"
#include "base/numeric.h"
#include "raster/pool.h"

namespace {

// Reading through this index repeats the edge sample beyond the image: with n = 10, -3 gives 0 and
// 12 gives 9. n must be at least 1, since n - 1 would wrap at 0.
inline size_t clampi(ptrdiff_t v, size_t n) {
  if (v < 0) return 0;
  if (static_cast<size_t>(v) >= n) return n - 1;
  return static_cast<size_t>(v);
}


// Four lanes of f32; element-wise arithmetic is exactly the scalar arithmetic of each lane.
typedef float f32x4 __attribute__((vector_size(16)));

// memcpy allows any alignment, which the kernels rely on when they load from pad + j or from the
// middle of a row.
inline f32x4 load4(const float* p) {
  f32x4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(float* p, f32x4 v) { std::memcpy(p, &v, sizeof v); }

// Rows of a 4 x 4 block become its columns (__builtin_shufflevector: GCC 12 and clang alike).
inline void transpose4(f32x4 v[4]) {
  // With rows a, b, c and d, t0 becomes a0 b0 a1 b1 and t1 becomes c0 d0 c1 d1; the second round
  // joins their halves, so v[0] ends as a0 b0 c0 d0.
  f32x4 t0 = __builtin_shufflevector(v[0], v[1], 0, 4, 1, 5);
  f32x4 t1 = __builtin_shufflevector(v[2], v[3], 0, 4, 1, 5);
  f32x4 t2 = __builtin_shufflevector(v[0], v[1], 2, 6, 3, 7);
  f32x4 t3 = __builtin_shufflevector(v[2], v[3], 2, 6, 3, 7);
  v[0] = __builtin_shufflevector(t0, t1, 0, 1, 4, 5);
  v[1] = __builtin_shufflevector(t0, t1, 2, 3, 6, 7);
  v[2] = __builtin_shufflevector(t2, t3, 0, 1, 4, 5);
  v[3] = __builtin_shufflevector(t2, t3, 2, 3, 6, 7);
}

// out[x] = sum over j of k[j] * rows[j][x], the terms added in j order starting from k[0] * rows[0][x]:
// 32 outputs at a time kept in registers.
void weighted_rows_sum(const float* const* rows, const float* k, size_t taps, float* out, size_t n) {
  size_t x = 0;
  for (; x + 32 <= n; x += 32) {
    // The first term sets the accumulators rather than being added to zero, so there must be at
    // least one tap.
    const f32x4 k0 = {k[0], k[0], k[0], k[0]};
    f32x4 acc[8];
    for (int i = 0; i < 8; ++i) acc[i] = k0 * load4(rows[0] + x + 4 * i);
    for (size_t j = 1; j < taps; ++j) {
      const f32x4 kj = {k[j], k[j], k[j], k[j]};
      const float* rj = rows[j] + x;
      for (int i = 0; i < 8; ++i) acc[i] += kj * load4(rj + 4 * i);
    }
    for (int i = 0; i < 8; ++i) store4(out + x + 4 * i, acc[i]);
  }
  // The columns left over after the blocks of 32 add their terms in the same order as the vector
  // loop.
  for (; x < n; ++x) {
    float a = k[0] * rows[0][x];
    for (size_t j = 1; j < taps; ++j) a += k[j] * rows[j][x];
    out[x] = a;
  }
}

// Comparisons that ignore NaN: with one operand NaN the result is the other.
inline float max_ignoring_nan(float a, float b) {
  // With a NaN the first comparison is false whichever side holds it; the self-comparison then
  // finds out whether it is a, and if not a is the number to keep.
  if (b > a) return b;
  if (a != a) return b;
  return a;
}
inline float min_ignoring_nan(float a, float b) {
  if (b < a) return b;
  if (a != a) return b;
  return a;
}

// A plane-sized buffer whose samples are all written before they are read. Planes are large: they are
// backed by huge pages where the system offers them, which makes first touches several times cheaper.
class PlaneBuffer {
 public:
  PlaneBuffer() = default;
  explicit PlaneBuffer(size_t n) { reset(n); }
  PlaneBuffer(const PlaneBuffer&) = delete;
  PlaneBuffer& operator=(const PlaneBuffer&) = delete;
  ~PlaneBuffer() { std::free(p_); }
  // Old contents are dropped, not carried over, and the old block is freed before the new one is
  // requested so that two planes are not held at once. The new samples are uninitialised.
  void reset(size_t n) {
    std::free(p_);
    p_ = nullptr;
    n_ = n;
    if (n == 0) return;
    constexpr size_t HUGE_PAGE = size_t{2} << 20;
    size_t bytes = n * sizeof(float);
    if (bytes >= HUGE_PAGE) {
      // aligned_alloc wants a size that is a multiple of the alignment: 600000 floats take 2400000
      // bytes and are rounded up to 4194304, two huge pages.
      bytes = (bytes + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
      p_ = static_cast<float*>(std::aligned_alloc(HUGE_PAGE, bytes));
      // The result is not checked because this is a hint; the memory is usable without huge pages.
      if (p_) madvise(p_, bytes, MADV_HUGEPAGE);
    }
    // Serves planes below one huge page and also steps in when the aligned allocation failed. Both
    // kinds of block can go to std::free.
    if (!p_) p_ = static_cast<float*>(std::malloc(n * sizeof(float)));
    if (!p_) throw std::bad_alloc();
  }
  void release() { reset(0); }
  float* data() const { return p_; }
  size_t size() const { return n_; }
  std::span<float> span() const { return {p_, n_}; }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  float* p_ = nullptr;
  size_t n_ = 0;
};

// Per-thread scratch that grows to the largest size asked for and is reused by later tasks.
float* thread_scratch(int which, size_t n) {
  // Each thread has two buffers, so which must be 0 or 1. The contents are left over from earlier
  // use, and a pointer stays valid until the same thread asks for a larger size in the same slot.
  thread_local std::vector<float> bufs[2];
  std::vector<float>& b = bufs[which];
  if (b.size() < n) b.resize(n);
  return b.data();
}

// Rows handed to one task of a row-parallel loop: enough work to amortise scheduling.
size_t row_grain(size_t width) { return std::max<size_t>(1, 16384 / std::max<size_t>(width, 1)); }

// Runs f once per row from several threads, so f may write nothing that another row's call
// touches. A width of 1000 gives 16 rows to a task.
template <class F>
void for_rows(size_t height, size_t width, F&& f) {
  pool::parallel_for_chunks(height, row_grain(width), [&](size_t y0, size_t y1) {
    for (size_t y = y0; y < y1; ++y) f(y);
  });
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Gaussian blur
// ---------------------------------------------------------------------------------------------------------

std::vector<float> gaussian_kernel(float sigma) {
  // Sigma 1 gives R = 3 and 7 taps. Sigma must be above 0, or the centre tap becomes 0 / 0;
  // blur_with_scratch calls this from 0.2 upwards.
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
  // Dividing by the sum makes the weights add up to 1 up to rounding, so a flat area keeps its
  // brightness although the tails were cut off.
  float sum = 0.0f;
  for (float w : k) sum += w;
  for (float& w : k) w /= sum;
  return k;
}

// Finds three box blurs that together have about the variance of the Gaussian. Box widths must be
// odd, so two neighbouring odd widths are mixed: m boxes take the narrower one and the rest the
// wider. For sigma 4 the ideal width is 8.06, w is 7 and m is round(-48 / -32) = 2, giving the
// radii 3, 3 and 4.
std::array<size_t, 3> gaussian_box_radii(float sigma) {
  float v = sigma * 12.0f * sigma;
  float ideal = std::sqrt(v / 3.0f + 1.0f);
  int64_t wl = sat_i32(std::floor(ideal));
  // Rounds an odd width up to even so that g - 1 is the largest odd number not above wl: 8 gives 7
  // and 9 gives 9.
  int64_t g = wl + (wl % 2);
  int64_t w = g - 1;
  float wf = static_cast<float>(w);
  float num = v - 3.0f * wf * wf - 12.0f * wf - 9.0f;
  float den = -4.0f * wf - 4.0f;
  int64_t m = sat_i32(std::round(num / den));
  std::array<size_t, 3> r{};
  for (int64_t i = 0; i < 3; ++i) {
    // g / 2 - 1 is the radius of width w and g / 2 that of width w + 2.
    int64_t ri = i < m ? g / 2 - 1 : g / 2;
    r[static_cast<size_t>(i)] = static_cast<size_t>(std::max<int64_t>(ri, 0));
  }
  return r;
}

// Convolves along x by treating the row as taps copies of itself, shifted by one sample each, so
// that the same weighted_rows_sum serves both directions.
void kernel_pass_rows(const float* src, float* dst, size_t width, size_t height, std::span<const float> kernel) {
  const size_t taps = kernel.size();
  const size_t R = taps / 2;
  const float* k = kernel.data();
  pool::parallel_for_chunks(height, row_grain(width), [&](size_t y0, size_t y1) {
    std::vector<float> pad(width + 2 * R);
    std::vector<const float*> rows(taps);
    // rows[j] starts j samples into the padded row, so column x of it is the image sample x + j -
    // R.
    for (size_t j = 0; j < taps; ++j) rows[j] = pad.data() + j;
    for (size_t y = y0; y < y1; ++y) {
      const float* in = src + y * width;
      // R copies of the end samples on both sides stand in for reads beyond the row, which leaves
      // the inner loop free of range checks.
      for (size_t i = 0; i < R; ++i) pad[i] = in[0];
      std::memcpy(pad.data() + R, in, width * sizeof(float));
      for (size_t i = 0; i < R; ++i) pad[R + width + i] = in[width - 1];
      weighted_rows_sum(rows.data(), k, taps, dst + y * width, width);
    }
  });
}

// dst must not overlap src: an output row is still needed as input by the rows up to R below it,
// and by neighbouring tasks.
void kernel_pass_columns(const float* src, float* dst, size_t width, size_t height,
                         std::span<const float> kernel) {
  const size_t taps = kernel.size();
  const ptrdiff_t R = static_cast<ptrdiff_t>(taps / 2);
  const float* k = kernel.data();
  // Consecutive output rows share all but one input row: long runs of rows per task keep them in cache.
  pool::parallel_for_chunks(height, 64, [&](size_t ya, size_t yb) {
    // Just the pointers change from one output row to the next. Near the top and bottom several of
    // them point to the same edge row.
    std::vector<const float*> rows(taps);
    for (size_t y = ya; y < yb; ++y) {
      for (size_t j = 0; j < taps; ++j)
        rows[j] = src + clampi(static_cast<ptrdiff_t>(y + j) - R, height) * width;
      weighted_rows_sum(rows.data(), k, taps, dst + y * width, width);
    }
  });
}

namespace {

// Sixteen rows side by side fill four vectors of four floats, which is how box_lanes is written
// out.
constexpr size_t LANES = 16;

// Running-sum box mean along x over LANES interleaved rows: in and out hold [x][lane].
void box_lanes(const float* in, float* out, size_t width, size_t r) {
  static_assert(LANES == 16);
  // The cost per sample does not depend on r, since the window sum is updated by one sample
  // entering and one leaving. in and out must be different buffers, because samples behind x are
  // still to be subtracted.
  const float inv = 1.0f / static_cast<float>(2 * r + 1);
  const f32x4 vinv = {inv, inv, inv, inv};
  f32x4 s0 = {0, 0, 0, 0}, s1 = s0, s2 = s0, s3 = s0;
  const ptrdiff_t rr = static_cast<ptrdiff_t>(r);
  // Sums the window around x = 0, with positions left of the row counted as sample 0. For the row
  // 3, 6, 9 and r = 1 this is 3 + 3 + 6 = 12, a mean of 4.
  for (ptrdiff_t k = -rr; k <= rr; ++k) {
    const float* p = in + clampi(k, width) * LANES;
    s0 += load4(p);
    s1 += load4(p + 4);
    s2 += load4(p + 8);
    s3 += load4(p + 12);
  }
  for (size_t x = 0; x < width; ++x) {
    float* o = out + x * LANES;
    store4(o, s0 * vinv);
    store4(o + 4, s1 * vinv);
    store4(o + 8, s2 * vinv);
    store4(o + 12, s3 * vinv);
    // The mean for x is stored before the window moves on. In the row 3, 6, 9 with r = 1, the step
    // from x = 0 adds 9 and subtracts the repeated 3, so the sum goes from 12 to 18 and the next
    // mean is 6.
    const float* add = in + clampi(static_cast<ptrdiff_t>(x) + rr + 1, width) * LANES;
    const float* sub = in + clampi(static_cast<ptrdiff_t>(x) - rr, width) * LANES;
    s0 = (s0 + load4(add)) - load4(sub);
    s1 = (s1 + load4(add + 4)) - load4(sub + 4);
    s2 = (s2 + load4(add + 8)) - load4(sub + 8);
    s3 = (s3 + load4(add + 12)) - load4(sub + 12);
  }
}

}  // namespace

namespace {

// The row box passes from src into dst (which may be src itself).
void box_rows_into(const float* src, float* dst, size_t width, size_t height, const std::array<size_t, 3>& radii) {
  if (width == 0 || height == 0) return;
  // The last block may be short: 40 rows make 3 blocks, and the third holds 8 rows.
  const size_t blocks = (height + LANES - 1) / LANES;
  // Several rows run side by side in the lanes of one buffer; each lane is exactly the serial running sum
  // of its own row.
  pool::parallel_for(blocks, [&](size_t b) {
    // A block copies its rows into the lane buffers before it writes a result and touches no rows
    // of other blocks, which is what allows dst to be src.
    const size_t y0 = b * LANES;
    const size_t nb = std::min(LANES, height - y0);
    float* a = thread_scratch(0, width * LANES);
    float* c = thread_scratch(1, width * LANES);
    static const float zeros[4] = {0, 0, 0, 0};
    // Rows in, four rows by four columns at a time (lanes past the last row hold zeros).
    for (size_t g = 0; g < LANES / 4; ++g) {
      const float* r[4];
      for (size_t i = 0; i < 4; ++i) {
        size_t l = 4 * g + i;
        // A null pointer marks a lane past the last row; such lanes are loaded with zeros and
        // skipped when results are written.
        r[i] = l < nb ? src + (y0 + l) * width : nullptr;
      }
      size_t x = 0;
      for (; x + 4 <= width; x += 4) {
        f32x4 v[4];
        for (size_t i = 0; i < 4; ++i) v[i] = load4(r[i] ? r[i] + x : zeros);
        transpose4(v);
        // Sample x of lane l lands at a[x * LANES + l], so one step of box_lanes along x advances
        // sixteen rows.
        for (size_t i = 0; i < 4; ++i) store4(a + (x + i) * LANES + 4 * g, v[i]);
      }
      for (; x < width; ++x)
        for (size_t i = 0; i < 4; ++i) a[x * LANES + 4 * g + i] = r[i] ? r[i][x] : 0.0f;
    }
    float* in = a;
    float* out = c;
    for (size_t rad : radii) {
      box_lanes(in, out, width, rad);
      // After the swap the newest result is in `in`, which is what the next pass reads and what
      // the write-back uses once the radii are done.
      std::swap(in, out);
    }
    // Groups that hold no real row are not transposed back, unlike on the way in, where the zero
    // lanes had to be filled.
    for (size_t g = 0; g * 4 < nb; ++g) {
      float* r[4];
      for (size_t i = 0; i < 4; ++i) {
        size_t l = 4 * g + i;
        r[i] = l < nb ? dst + (y0 + l) * width : nullptr;
      }
      size_t x = 0;
      for (; x + 4 <= width; x += 4) {
        f32x4 v[4];
        for (size_t i = 0; i < 4; ++i) v[i] = load4(in + (x + i) * LANES + 4 * g);
        transpose4(v);
        for (size_t i = 0; i < 4; ++i)
          if (r[i]) store4(r[i] + x, v[i]);
      }
      for (; x < width; ++x)
        for (size_t i = 0; i < 4; ++i)
          if (r[i]) r[i][x] = in[x * LANES + 4 * g + i];
    }
  });
}

}  // namespace

void box_pass_rows(float* plane, size_t width, size_t height, const std::array<size_t, 3>& radii) {
  box_rows_into(plane, plane, width, height, radii);
}

// Box mean down the columns, with one running sum per column. src and dst must be different
// planes, because rows above y are still subtracted after their outputs were written.
void box_pass_columns(const float* src, float* dst, size_t width, size_t height, size_t r) {
  if (width == 0 || height == 0) return;
  // Each block sums its first window afresh, so blocks run independently and rounding error does
  // not build up down the whole plane. A block is at least as long as the window, which keeps the
  // restart to one extra row read per output row or less. For r = 100 and a height of 1000 there
  // are 5 blocks of up to 201 rows.
  const size_t block = std::max<size_t>(128, 2 * r + 1);
  const size_t blocks = (height + block - 1) / block;
  constexpr size_t XCHUNK = 2048;
  const size_t xchunks = (width + XCHUNK - 1) / XCHUNK;
  const float inv = 1.0f / static_cast<float>(2 * r + 1);
  const ptrdiff_t rr = static_cast<ptrdiff_t>(r);
  pool::parallel_for(blocks * xchunks, [&](size_t task) {
    // Tasks number the column chunks within a block first and then move to the next block.
    const size_t bi = task / xchunks;
    const size_t x0 = (task % xchunks) * XCHUNK;
    const size_t nx = std::min(width, x0 + XCHUNK) - x0;
    const size_t y0 = bi * block;
    const size_t y1 = std::min(height, y0 + block);
    float sum[XCHUNK];
    std::fill_n(sum, nx, 0.0f);
    // Rows outside the image count as the first or last row, so the sum has 2r + 1 terms even at
    // the edges and inv suits every output row.
    for (ptrdiff_t k = static_cast<ptrdiff_t>(y0) - rr; k <= static_cast<ptrdiff_t>(y0) + rr; ++k) {
      const float* s = src + clampi(k, height) * width + x0;
      for (size_t x = 0; x < nx; ++x) sum[x] += s[x];
    }
    const f32x4 vinv = {inv, inv, inv, inv};
    for (size_t y = y0; y < y1; ++y) {
      float* o = dst + y * width + x0;
      const float* add = src + clampi(static_cast<ptrdiff_t>(y) + rr + 1, height) * width + x0;
      const float* sub = src + clampi(static_cast<ptrdiff_t>(y) - rr, height) * width + x0;
      size_t x = 0;
      for (; x + 4 <= nx; x += 4) {
        // The old sum gives the output for y before it is moved on to y + 1.
        f32x4 sv = load4(sum + x);
        store4(o + x, sv * vinv);
        store4(sum + x, (sv + load4(add + x)) - load4(sub + x));
      }
      for (; x < nx; ++x) {
        o[x] = sum[x] * inv;
        sum[x] = (sum[x] + add[x]) - sub[x];
      }
    }
  });
}

namespace {

// Three box_pass_columns in a row (radii r[0], r[1], r[2], src to dst) computed in one sweep down each strip
// of columns: every pass keeps its own blocks, running sums and arithmetic, and hands its rows to the next
// through a small ring of rows instead of a whole plane. The results are those of the three passes.
void box_columns_fused(const float* src, float* dst, size_t width, size_t height, const std::array<size_t, 3>& r) {
  // Strips of 256 columns are independent, so each task owns its three stages and their rings
  // outright.
  constexpr size_t S = 256;
  const size_t strips = (width + S - 1) / S;
  pool::parallel_for(strips, [&](size_t strip) {
    const size_t x0 = strip * S;
    const size_t nx = std::min(width, x0 + S) - x0;
    // One of the three passes: its running sums, the next row it will compute and, for the first
    // two, the ring that holds its latest rows for the pass after it.
    struct Stage {
      size_t r = 0, block = 0;
      float inv = 0.0f;
      size_t next = 0;  // next output row
      size_t ring_rows = 0;
      std::vector<float> sum, ring;
    };
    Stage st[3];
    for (size_t i = 0; i < 3; ++i) {
      st[i].r = r[i];
      // The same block length as in box_pass_columns, so the sums restart at the same rows and
      // pick up the same rounding.
      st[i].block = std::max<size_t>(128, 2 * r[i] + 1);
      st[i].inv = 1.0f / static_cast<float>(2 * r[i] + 1);
      st[i].sum.assign(S, 0.0f);
      if (i < 2) {
        // For row y the next pass reads rows y - r to y + r + 1 of this one, which is 2r + 2 rows:
        // a following radius of 4 needs 10. A smaller ring would overwrite the row about to be
        // subtracted. No more rows than the plane has are needed.
        st[i].ring_rows = std::min(height, 2 * r[i + 1] + 2);
        st[i].ring.assign(st[i].ring_rows * S, 0.0f);
      }
    }
    // The first pass reads the source plane directly; later ones find a row in the previous ring
    // at its number modulo the ring's length.
    auto input_row = [&](size_t i, size_t row) -> const float* {
      if (i == 0) return src + row * width + x0;
      const Stage& p = st[i - 1];
      return p.ring.data() + (row % p.ring_rows) * S;
    };
    // Computes one row of pass i, first having the earlier pass catch up. The lambda receives
    // itself as an argument because it cannot refer to its own name.
    auto produce = [&](auto& self, size_t i) -> void {
      Stage& g = st[i];
      const size_t y = g.next;
      const ptrdiff_t rr = static_cast<ptrdiff_t>(g.r);
      if (i > 0) {
        // The furthest row read is the one entering the window, y + r + 1, held to the last row.
        // Stopping exactly there also keeps the earlier pass from overwriting ring rows this one
        // still reads.
        const size_t need = std::min(height - 1, y + g.r + 1);
        while (st[i - 1].next <= need) self(self, i - 1);
      }
      float* sum = g.sum.data();
      // At a block start the window is summed afresh; all its rows are in the ring because it lies
      // within y - r to y + r.
      if (y % g.block == 0) {
        std::fill_n(sum, nx, 0.0f);
        for (ptrdiff_t k = static_cast<ptrdiff_t>(y) - rr; k <= static_cast<ptrdiff_t>(y) + rr; ++k) {
          const float* s = input_row(i, clampi(k, height));
          for (size_t x = 0; x < nx; ++x) sum[x] += s[x];
        }
      }
      // The last pass writes straight into the destination and has no ring.
      float* o = i == 2 ? dst + y * width + x0 : g.ring.data() + (y % g.ring_rows) * S;
      const float* add = input_row(i, clampi(static_cast<ptrdiff_t>(y) + rr + 1, height));
      const float* sub = input_row(i, clampi(static_cast<ptrdiff_t>(y) - rr, height));
      const f32x4 vinv = {g.inv, g.inv, g.inv, g.inv};
      if (i == 0) {
        // The first pass walks down a narrow strip of a large plane: fetch rows ahead of the running sum.
        const float* ahead = input_row(0, clampi(static_cast<ptrdiff_t>(y) + rr + 9, height));
        // A step of 16 floats is 64 bytes, one cache line on this platform; the row fetched is 8
        // below the one being added.
        for (size_t x = 0; x < nx; x += 16) __builtin_prefetch(ahead + x);
      }
      size_t x = 0;
      for (; x + 4 <= nx; x += 4) {
        f32x4 sv = load4(sum + x);
        store4(o + x, sv * vinv);
        store4(sum + x, (sv + load4(add + x)) - load4(sub + x));
      }
      for (; x < nx; ++x) {
        o[x] = sum[x] * g.inv;
        sum[x] = (sum[x] + add[x]) - sub[x];
      }
      // Counted after the row is complete, since the following pass takes next as the number of
      // rows it can read.
      ++g.next;
    };
    while (st[2].next < height) produce(produce, 2);
  });
}

}  // namespace

namespace {

// The blur itself, with the caller's scratch plane (allocated on first need).
void blur_with_scratch(std::span<float> plane, size_t width, size_t height, float sigma, PlaneBuffer& scratch) {
  // Written as a negated comparison so that a NaN sigma also leaves the plane untouched.
  if (width == 0 || height == 0 || !(sigma >= 0.2f)) return;
  const size_t n = width * height;
  if (plane.size() < n) return;
  float* p = plane.data();
  // The scratch grows when it is too small and is otherwise reused, so filtering three channels
  // allocates it once.
  if (scratch.size() < n) scratch.reset(n);
  float* s = scratch.data();
  if (sigma <= 3.0f) {
    std::vector<float> k = gaussian_kernel(sigma);
    // The row pass goes to the scratch and the column pass comes back from it, which puts the
    // result in the caller's plane without a further copy.
    kernel_pass_rows(p, s, width, height, k);
    kernel_pass_columns(s, p, width, height, k);
    return;
  }
  // Rows in place, then the three column passes through the scratch plane and back: computed as rows into
  // the scratch and one fused sweep of the column passes into the plane, the same arithmetic on the same
  // values with fewer trips through memory.
  std::array<size_t, 3> r = gaussian_box_radii(sigma);
  box_rows_into(p, s, width, height, r);
  box_columns_fused(s, p, width, height, r);
}

}  // namespace

// The scratch lives for this one call and gets memory just when a blur takes place. Callers that
// blur several planes go through blur_with_scratch to keep it.
void gaussian_blur_plane(std::span<float> plane, size_t width, size_t height, float sigma) {
  PlaneBuffer scratch;
  blur_with_scratch(plane, width, height, sigma, scratch);
}

void plane_subtract_clamp(std::span<float> samples, float c) {
  pool::parallel_for_chunks(samples.size(), 1 << 15, [&](size_t a, size_t b) {
    for (size_t i = a; i < b; ++i) samples[i] = clamp01(samples[i] - c);
  });
}

// Inverts and shifts by c at once: with c = 0.2 a sample of 0.5 becomes 0.7, and one of 0.1 would
// be 1.1 and is held at 1.
void plane_reverse_subtract_clamp(std::span<float> samples, float c) {
  pool::parallel_for_chunks(samples.size(), 1 << 15, [&](size_t a, size_t b) {
    for (size_t i = a; i < b; ++i) samples[i] = clamp01(1.0f + c - samples[i]);
  });
}

// ---------------------------------------------------------------------------------------------------------
// Transposition, motion blur, median, minimum and maximum
// ---------------------------------------------------------------------------------------------------------

std::vector<float> transpose_plane(std::span<const float> plane, size_t width, size_t height) {
  // The result has rows of length height, so sample (x, y) moves to x * height + y.
  std::vector<float> out(width * height);
  constexpr size_t STRIP = 64;
  const size_t strips = (width + STRIP - 1) / STRIP;
  const float* in = plane.data();
  // A strip of input columns becomes a run of output rows, so tasks write separate parts of out.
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
  // The value returned is the area under the step function; motion_blur_rows divides it by the
  // window length. For samples 1, 2, 3, 4 and the window -1.5 to 2.5 the parts are 0.5 * 1, then 1
  // + 1 + 2 for the whole samples, then 0.5 * 3, together 6; over a length of 4 the mean is 1.5.
  auto sample = [&](int64_t j) -> double {
    if (j < 0) return v[0];
    if (j >= static_cast<int64_t>(n)) return v[n - 1];
    return v[j];
  };
  // Sum of whole samples [i, j) for any integers i <= j.
  auto whole = [&](int64_t i, int64_t j) -> double {
    double total = 0.0;
    int64_t nn = static_cast<int64_t>(n);
    // The run is split into the part before the row, the part inside it and the part after it. The
    // outer two are a count times the end sample, so a window far longer than the row costs no
    // more than a short one.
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
  // Both ends lie in the same sample, so the partial weights below would count it twice.
  if (ia == ib) return (b - a) * sample(ia);
  // The first sample counts from a to its right edge and the last from its left edge to b. When b
  // is a whole number the last weight is 0.
  double total = (fa + 1.0 - a) * sample(ia);
  total += whole(ia + 1, ib);
  total += (b - fb) * sample(ib);
  return total;
}

}  // namespace

namespace {
// Linear interpolation down column x of a rows x width plane at row position pos, clamped to [0, last].
inline float column_lerp(const float* plane, size_t width, size_t rows, size_t x, float pos, float last) {
  pos = std::min(last, std::max(0.0f, pos));
  const float fp = std::floor(pos);
  const size_t i0 = static_cast<size_t>(fp);
  // At the last row there is no row below, so the row is blended with itself.
  const size_t i1 = std::min(i0 + 1, rows - 1);
  const float f = pos - fp;
  const float v0 = plane[i0 * width + x];
  const float v1 = plane[i1 * width + x];
  return v0 + (v1 - v0) * f;
}
}  // namespace

// Blurs along a slanted line with three simpler steps: shift every column so that the direction of
// movement becomes horizontal, average along the rows, and shift the columns back. The shift grows
// with the tangent of the angle, so motion_dispatch passes directions within about 45 degrees of
// horizontal, where it stays at one row per column or less.
void motion_blur_rows(std::span<float> plane, size_t width, size_t height, float angle, float distance) {
  if (width == 0 || height == 0) return;
  float e = angle;
  // Opposite directions give the same blur, so 135 becomes -45.
  if (e > 90.0f) e -= 180.0f;
  const float rad = e * 0.017453292f;
  const float c = std::cos(rad);
  const float s = std::sin(rad);
  // The rows by which the direction moves for each column to the right.
  const float k = -s / c;
  // With k above 0 the columns on the right move up in the buffer; off pushes everything down so
  // that no image row falls above row 0.
  const float off = std::max(0.0f, static_cast<float>(width - 1) * k);
  const size_t extra = static_cast<size_t>(std::max<int32_t>(0, sat_i32(std::ceil(static_cast<float>(width - 1) * std::fabs(k)))));
  // The buffer must hold the image plus the largest shift: a width of 101 with k = -0.5 needs 50
  // extra rows, and one more row is kept for the interpolation.
  const size_t hb = height + extra + 1;
  std::vector<float> buf(hb * width);
  const float* in = plane.data();
  const float hmax = static_cast<float>(height - 1);

  for_rows(hb, width, [&](size_t R) {
    float* o = buf.data() + R * width;
    for (size_t x = 0; x < width; ++x) {
      // Row R of the buffer holds the image at row R - off + x * k. Positions above or below the
      // image repeat its edge row.
      o[x] = column_lerp(in, width, height, x, static_cast<float>(R) - off + static_cast<float>(x) * k, hmax);
    }
  });

  // One step along a buffer row covers 1 / cos of the distance in the image, so the window is
  // shortened by cos. The lower limit of 0.5 keeps the division below away from 0.
  const float Lf = std::max(distance * c, 0.5f);
  const double half = static_cast<double>(Lf) / 2.0;
  pool::parallel_for_chunks(hb, row_grain(width), [&](size_t r0, size_t r1) {
    // The running total is kept in double so that the difference of two large prefixes keeps its
    // precision on wide rows.
    std::vector<double> prefix(width + 1);
    std::vector<float> row(width);
    for (size_t R = r0; R < r1; ++R) {
      float* v = buf.data() + R * width;
      prefix[0] = 0.0;
      for (size_t j = 0; j < width; ++j) prefix[j + 1] = prefix[j] + v[j];
      for (size_t i = 0; i < width; ++i) {
        // Sample i covers the interval from i to i + 1, so its centre is at i + 0.5.
        double centre = static_cast<double>(i) + 0.5;
        row[i] = static_cast<float>(window_sum(v, prefix.data(), width, centre - half, centre + half) /
                                    static_cast<double>(Lf));
      }
      // Results are collected apart because window_sum still reads the unblurred row at both ends
      // of the window.
      std::copy(row.begin(), row.end(), v);
    }
  });

  const float hbmax = static_cast<float>(hb - 1);
  float* outp = plane.data();
  for_rows(height, width, [&](size_t y) {
    float* o = outp + y * width;
    for (size_t x = 0; x < width; ++x) {
      // Solves the first shift for R, which brings each image sample back to its own row.
      o[x] = column_lerp(buf.data(), width, hb, x, static_cast<float>(y) + off - static_cast<float>(x) * k, hbmax);
    }
  });
}

// Keeps a histogram of a square window and slides it along the row, so a step costs 2r + 1
// removals and additions rather than a new count of the whole window.
void median_filter(std::span<float> plane, size_t width, size_t height, size_t r) {
  if (r == 0 || width == 0 || height == 0) return;
  const size_t n = width * height;
  // The window reads this quantised copy, which lets the results overwrite the plane while other
  // rows are still being computed.
  std::vector<uint16_t> q(n);
  pool::parallel_for_chunks(n, 1 << 15, [&](size_t a, size_t b) {
    for (size_t i = a; i < b; ++i) {
      float v = plane[i];
      // NaN is mapped to 0 because it could not be turned into a histogram index.
      float c = std::isnan(v) ? 0.0f : clamp01(v);
      q[i] = static_cast<uint16_t>(sat_u16(std::round(c * 1023.0f)));
    }
  });
  const size_t side = 2 * r + 1;
  // The rank of the median counted from 0: for r = 1 the window has 9 samples and m is 4, the
  // fifth smallest.
  const uint32_t m = static_cast<uint32_t>(side * side / 2);
  const ptrdiff_t rr = static_cast<ptrdiff_t>(r);
  float* out = plane.data();
  pool::parallel_for_chunks(height, 1, [&](size_t ya, size_t yb) {
    std::vector<const uint16_t*> rows(side);
    uint32_t hist[1024];
    for (size_t y = ya; y < yb; ++y) {
      // After a cancellation the remaining rows keep their unfiltered samples, so the plane is
      // then a mixture and suits no further use as a result.
      if (job::is_cancelled()) continue;
      for (size_t i = 0; i < side; ++i)
        rows[i] = q.data() + clampi(static_cast<ptrdiff_t>(y) + static_cast<ptrdiff_t>(i) - rr, height) * width;
      std::fill_n(hist, 1024, 0u);
      // Positions outside the image repeat the edge sample, so the histogram holds side * side
      // entries throughout and m stays the right rank.
      for (size_t i = 0; i < side; ++i)
        for (ptrdiff_t j = -rr; j <= rr; ++j) hist[rows[i][clampi(j, width)]]++;
      // From here on below is the number of window samples under level C, and C is the median once
      // below <= m < below + hist[C].
      uint32_t below = 0;
      size_t C = 0;
      while (below + hist[C] <= m) below += hist[C++];
      const uint16_t* own = q.data() + y * width;
      float* o = out + y * width;
      for (size_t x = 0;; ++x) {
        // When the median is the pixel's own level the float is left as it was, so unchanged areas
        // do not lose precision to the 1024 levels.
        if (C != own[x]) o[x] = static_cast<float>(C) / 1023.0f;
        if (x + 1 == width) break;
        // The column leaving is x - r and the one entering is x + r + 1. At the edges both may be
        // the same repeated column.
        const size_t xo = clampi(static_cast<ptrdiff_t>(x) - rr, width);
        const size_t xi = clampi(static_cast<ptrdiff_t>(x) + rr + 1, width);
        for (size_t i = 0; i < side; ++i) {
          uint16_t a = rows[i][xo];
          uint16_t b = rows[i][xi];
          hist[a]--;
          // below follows C as it stands during the update; the two loops after this move C up or
          // down until it is the median again.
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
  // Two or three comparisons per sample suffice for whatever radius, because a window of 2r + 1
  // samples touches at most two blocks of that length.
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
      // left holds the extreme from the block's start up to i, right the extreme from i to the
      // block's end. The last block may be shorter.
      for (size_t b0 = 0; b0 < padded; b0 += side) {
        size_t b1 = std::min(padded, b0 + side);
        left[b0] = pad[b0];
        for (size_t i = b0 + 1; i < b1; ++i) left[i] = op(left[i - 1], pad[i]);
        right[b1 - 1] = pad[b1 - 1];
        for (size_t i = b1 - 1; i > b0; --i) right[i - 1] = op(right[i], pad[i - 1]);
      }
      // In padded positions the window of x is x to x + 2r. For r = 1 and x = 1 that is 1 to 3:
      // right[1] covers 1 and 2, and left[3] covers 3. Where the window is exactly one block both
      // values cover the same samples, which does no harm to an extreme.
      for (size_t x = 0; x < width; ++x) row[x] = op(right[x], left[x + 2 * r]);
    }
  });
}

}  // namespace

namespace {

// The same extreme down the columns, computed across a strip of columns at once: identical results to
// transposing, filtering the rows and transposing back, without moving the plane twice.
template <bool MAX>
void min_max_columns(float* plane, size_t width, size_t height, size_t r) {
  const size_t side = 2 * r + 1;
  const size_t padded = height + 2 * r;
  const size_t blocks = (padded + side - 1) / side;
  constexpr size_t STRIP = 256;
  const size_t strips = (width + STRIP - 1) / STRIP;
  auto op = [](float a, float b) { return MAX ? max_ignoring_nan(a, b) : min_ignoring_nan(a, b); };
  auto row_at = [&](size_t p) {  // padded row p reads image row clamp(p - r)
    return plane + clampi(static_cast<ptrdiff_t>(p) - static_cast<ptrdiff_t>(r), height) * width;
  };
  // Reads must see the input, so results go to a copy of each strip written back at the end.
  pool::parallel_for(strips, [&](size_t st) {
    // A strip skipped by a cancellation keeps what the row pass left in it.
    if (job::is_cancelled()) return;
    const size_t x0 = st * STRIP;
    const size_t nx = std::min(width, x0 + STRIP) - x0;
    // Running extremes from the top (left) and bottom (right) of each block, for two blocks at a time.
    thread_local std::vector<float> left, right, out;
    // left has room for two blocks because a window starting in one block may end in the next;
    // right is needed for the current block alone. Rows in these buffers are STRIP apart even in a
    // narrower last strip.
    left.resize(2 * side * STRIP);
    right.resize(side * STRIP);
    out.resize(height * STRIP);
    // Row p of a block becomes the extreme of its rows from the block's start to p, for a whole
    // strip of columns at once.
    auto fill_left = [&](size_t block, float* dst) {
      const size_t b0 = block * side, b1 = std::min(padded, b0 + side);
      std::copy_n(row_at(b0) + x0, nx, dst);
      for (size_t p = b0 + 1; p < b1; ++p) {
        const float* in = row_at(p) + x0;
        float* d = dst + (p - b0) * STRIP;
        const float* prev = d - STRIP;
        for (size_t x = 0; x < nx; ++x) d[x] = op(prev[x], in[x]);
      }
    };
    // The mirror of fill_left, working up from the block's last row, so row p covers p to the
    // block's end.
    auto fill_right = [&](size_t block, float* dst) {
      const size_t b0 = block * side, b1 = std::min(padded, b0 + side);
      std::copy_n(row_at(b1 - 1) + x0, nx, dst + (b1 - 1 - b0) * STRIP);
      for (size_t p = b1 - 1; p > b0; --p) {
        const float* in = row_at(p - 1) + x0;
        float* d = dst + (p - 1 - b0) * STRIP;
        const float* next = d + STRIP;
        for (size_t x = 0; x < nx; ++x) d[x] = op(next[x], in[x]);
      }
    };
    float* left_cur = left.data();
    float* left_next = left.data() + side * STRIP;
    fill_left(0, left_cur);
    for (size_t b = 0; b < blocks; ++b) {
      const size_t b0 = b * side;
      // Blocks beyond this one consist of padding rows and start no window. With height 5 and r =
      // 1 there are 7 padded rows in 3 blocks, and the third starts at 6.
      if (b0 >= height) break;
      fill_right(b, right.data());
      if (b + 1 < blocks) fill_left(b + 1, left_next);
      for (size_t y = b0; y < std::min(height, b0 + side); ++y) {
        const float* rv = right.data() + (y - b0) * STRIP;
        const size_t q = y + 2 * r;  // in this block or the next
        // With r = 1 and y = 4 the block starts at 3 and q is 6, which is the first row of the
        // next block.
        const float* lv = q < b0 + side ? left_cur + (q - b0) * STRIP : left_next + (q - b0 - side) * STRIP;
        float* o = out.data() + y * STRIP;
        for (size_t x = 0; x < nx; ++x) o[x] = op(rv[x], lv[x]);
      }
      // The next block's left extremes become the current ones, so each block is computed once.
      std::swap(left_cur, left_next);
    }
    // Every strip has read all it needs from its own columns only: write back in place.
    for (size_t y = 0; y < height; ++y) std::copy_n(out.data() + y * STRIP, nx, plane + y * width + x0);
  });
}

}  // namespace

// The extreme over a square is the extreme down the columns of the extremes along the rows, so two
// one-dimensional passes give the full window.
void min_max_filter(std::span<float> plane, size_t width, size_t height, size_t r, bool maximum) {
  if (r == 0 || width == 0 || height == 0 || plane.size() < width * height) return;
  // Windows are limited to the image, so any radius beyond its longer side gives the same result.
  r = std::min(r, std::max(width, height));
  if (maximum) {
    min_max_rows<true>(plane.data(), width, height, r);
    min_max_columns<true>(plane.data(), width, height, r);
  } else {
    min_max_rows<false>(plane.data(), width, height, r);
    min_max_columns<false>(plane.data(), width, height, r);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Dispatch
// ---------------------------------------------------------------------------------------------------------

size_t filter_window_radius(float radius) {
  // 0.4 gives 0, which the callers take as no filtering, and 2.5 gives 3. The negated test also
  // turns NaN into 0.
  float r = std::round(radius);
  if (!(r > 0.0f)) return 0;
  return static_cast<size_t>(sat_u64(static_cast<double>(r)));
}

namespace {

void motion_dispatch(std::span<float> plane, size_t w, size_t h, float angle, float distance) {
  if (w == 0 || h == 0 || !(distance >= 1.0f)) return;
  // A direction or length that is not a number describes no movement.
  if (!std::isfinite(angle) || !std::isfinite(distance)) return;
  // A direction repeats every 180 degrees, so the angle is brought into the range above -90 up to
  // 90: -120 becomes 60.
  float e = std::fmod(angle, 180.0f);
  if (e > 90.0f)
    e -= 180.0f;
  else if (e <= -90.0f)
    e += 180.0f;
  if (std::fabs(e) <= 45.0f) {
    motion_blur_rows(plane, w, h, e, distance);
    return;
  }
  // Steeper directions are blurred on the transposed plane, where they lie close to the rows.
  // Swapping the axes turns e into 90 - e: 60 becomes 30, while -60 becomes 150, which
  // motion_blur_rows folds to -30.
  std::vector<float> t = transpose_plane(plane, w, h);
  motion_blur_rows(t, h, w, 90.0f - e, distance);
  std::vector<float> back = transpose_plane(t, h, w);
  std::copy(back.begin(), back.end(), plane.begin());
}

}  // namespace

// For High Pass and Unsharp Mask this does the blur alone; the caller must keep the original and
// call combine_filtered_plane. Noise and Defringe match no branch and leave the plane unchanged,
// as does a plane that is too short.
void Filter::apply_to_plane(std::span<float> plane, size_t width, size_t height) const {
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
  // Colour is 0 where the filtered alpha is practically 0, which avoids dividing by it. Otherwise
  // 0.2 at alpha 0.4 becomes 0.5, and rounding that would go past 1 is clamped.
  const size_t n = std::min(p.size(), a.size());
  pool::parallel_for_chunks(n, 1 << 15, [&](size_t i0, size_t i1) {
    for (size_t i = i0; i < i1; ++i) p[i] = a[i] > 0.000001f ? clamp01(p[i] / a[i]) : 0.0f;
  });
}

// p comes in as the blurred plane and leaves as the result, with o the unfiltered samples. For
// other filters p stays as it is.
void combine_filtered_plane(const Filter& filter, std::span<float> p, std::span<const float> o) {
  const size_t n = std::min(p.size(), o.size());
  if (std::holds_alternative<Filter::HighPass>(filter.v)) {
    pool::parallel_for_chunks(n, 1 << 15, [&](size_t i0, size_t i1) {
      // Equal samples give middle grey, 0.5; an original of 0.6 over a blur of 0.5 gives 0.6.
      for (size_t i = i0; i < i1; ++i) p[i] = clamp01(o[i] - p[i] + 0.5f);
    });
  } else if (const auto* u = std::get_if<Filter::Unsharp>(&filter.v)) {
    const float amount = u->amount;
    const float threshold = u->threshold;
    pool::parallel_for_chunks(n, 1 << 15, [&](size_t i0, size_t i1) {
      for (size_t i = i0; i < i1; ++i) {
        float d = o[i] - p[i];
        // Differences below the threshold leave the original alone. With amount 1, an original of
        // 0.6 over a blur of 0.4 becomes 0.8.
        p[i] = threshold > std::fabs(d) ? o[i] : clamp01(o[i] + d * amount);
      }
    });
  }
}

// The noise depends on the position and key alone, so repeated runs give the same pattern however
// the pixels are shared among threads.
float filter_noise(uint64_t x, uint64_t y, uint64_t key, bool gaussian) {
  uint64_t h = (x * 0x9E3779B97F4A7C15ull) ^ (y * 0xC2B2AE3D27D4EB4Full) ^ (key * 0x165667B19E3779F9ull);
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 33;
  if (!gaussian) {
    // The top 24 bits fit a float exactly, so u is at least 0 and below 1, and the result runs
    // from -1 up to just below 1.
    float u = static_cast<float>(h >> 40) * 0x1p-24f;
    return (u + u) - 1.0f;
  }
  // The sum of four bytes has a bell-like spread around its mean of 510. Its standard deviation is
  // sqrt(4 * (256 * 256 - 1) / 12), about 147.8, so the result has a deviation of about 0.5 and
  // stays within about 1.73 of 0.
  int s = static_cast<int>(h & 0xFF) + static_cast<int>((h >> 8) & 0xFF) + static_cast<int>((h >> 16) & 0xFF) +
          static_cast<int>((h >> 24) & 0xFF) - 510;
  return (static_cast<float>(s) / 147.8f) * 0.5f;
}

// ---------------------------------------------------------------------------------------------------------
// Between tiles and planes
// ---------------------------------------------------------------------------------------------------------

namespace {

// Numbers other than 0, 1 and 2 select the alpha.
uint16_t Rgba16::*lane(int channel) {
  switch (channel) {
    case 0: return &Rgba16::r;
    case 1: return &Rgba16::g;
    case 2: return &Rgba16::b;
    default: return &Rgba16::a;
  }
}

// Row y of the raster, tile run by tile run: f(run of pixels, count, output position).
template <class T, class F>
void extract_plane(const Raster<T>& r, std::span<float> plane, F&& f) {
  // An empty raster or a plane that is too short returns without writing, so the plane then holds
  // whatever it held before.
  const size_t w = static_cast<size_t>(r.width), h = static_cast<size_t>(r.height);
  if (w == 0 || h == 0 || plane.size() < w * h) return;
  for_rows(h, w, [&](size_t y) {
    // The shifts fix the tile side at 256 and must agree with TILE_SIDE. Row 300 lies in tile row
    // 1 at inner row 44, an offset of 11264 pixels.
    const size_t ty = y >> 8;
    const size_t o = (y & 255) << 8;
    float* out = plane.data() + y * w;
    for (size_t j = 0; j * TILE_SIDE < w; ++j) {
      const T* t = r.tiles[ty * r.tiles_x + j].data() + o;
      const size_t n = std::min<size_t>(TILE_SIDE, w - j * TILE_SIDE);
      f(t, n, out + j * TILE_SIDE);
    }
  });
}

// Visible part of tile t: columns [0, nx) and rows [0, ny).
struct Visible {
  // x0 and y0 give the image position of the tile's first pixel.
  size_t nx = 0, ny = 0, x0 = 0, y0 = 0;
};
template <class T>
Visible visible_part(const Raster<T>& r, size_t t) {
  Visible v;
  const size_t ty = t / r.tiles_x, tx = t % r.tiles_x;
  v.x0 = tx * TILE_SIDE;
  v.y0 = ty * TILE_SIDE;
  // With tiles of 256 and a width of 600 the third tile has 88 visible columns. A tile that starts
  // beyond the image gets 0, and the subtraction is not reached.
  v.nx = v.x0 < r.width ? std::min<size_t>(TILE_SIDE, r.width - v.x0) : 0;
  v.ny = v.y0 < r.height ? std::min<size_t>(TILE_SIDE, r.height - v.y0) : 0;
  return v;
}

}  // namespace

void plane_from_channel(const RasterRgba16& raster, int channel, std::span<float> plane) {
  uint16_t Rgba16::*m = lane(channel);
  extract_plane(raster, plane, [m](const Rgba16* px, size_t n, float* out) {
    for (size_t k = 0; k < n; ++k) out[k] = static_cast<float>(px[k].*m) / 65535.0f;
  });
}

// Weighting the colour by its alpha keeps the hidden colour of transparent pixels from bleeding
// into their neighbours when the plane is filtered. unpremultiply_plane undoes it with the
// filtered alpha.
void plane_from_channel_premultiplied(const RasterRgba16& raster, int channel, std::span<float> plane) {
  uint16_t Rgba16::*m = lane(channel);
  extract_plane(raster, plane, [m](const Rgba16* px, size_t n, float* out) {
    for (size_t k = 0; k < n; ++k)
      out[k] = (static_cast<float>(px[k].*m) / 65535.0f) * (static_cast<float>(px[k].a) / 65535.0f);
  });
}

void plane_from_alpha(const RasterRgba16& raster, std::span<float> plane) { plane_from_channel(raster, 3, plane); }

void plane_from_mask(const RasterU16& mask, std::span<float> plane) {
  extract_plane(mask, plane, [](const uint16_t* px, size_t n, float* out) {
    for (size_t k = 0; k < n; ++k) out[k] = static_cast<float>(px[k]) / 65535.0f;
  });
}

// Writes one channel and leaves the others and the tiles' margins outside the image alone. A plane
// that is too short changes nothing.
void channel_from_plane(RasterRgba16& raster, int channel, std::span<const float> plane) {
  const size_t w = static_cast<size_t>(raster.width), h = static_cast<size_t>(raster.height);
  if (w == 0 || h == 0 || plane.size() < w * h) return;
  uint16_t Rgba16::*m = lane(channel);
  pool::parallel_for(raster.tiles.size(), [&](size_t t) {
    Visible v = visible_part(raster, t);
    // Tiles without visible pixels are passed over before make_mut, so they are not made writable
    // for nothing.
    if (v.nx == 0 || v.ny == 0) return;
    Rgba16* buf = raster.tiles[t].make_mut();
    for (size_t i = 0; i < v.ny; ++i) {
      const float* src = plane.data() + (v.y0 + i) * w + v.x0;
      Rgba16* dst = buf + i * TILE_SIDE;
      for (size_t j = 0; j < v.nx; ++j) dst[j].*m = quantize16(src[j]);
    }
  });
}

RasterU16 mask_tiles_from_plane(uint64_t width, uint64_t height, uint16_t fill, std::span<const float> plane) {
  // A plane that is too short gives a mask filled with the fill value instead of reading past the
  // end.
  if (plane.size() < width * height) return RasterU16::filled(width, height, fill);
  return from_fn<uint16_t>(width, height, fill,
                           [&](uint64_t x, uint64_t y) { return quantize16(plane[y * width + x]); });
}

bool any_translucent_pixel(const RasterRgba16& raster) {
  std::atomic<bool> found{false};
  pool::parallel_for(raster.tiles.size(), [&](size_t t) {
    // Tiles not yet begun are skipped once one translucent pixel is known. Relaxed order is enough
    // because the flag carries no other data with it.
    if (found.load(std::memory_order_relaxed)) return;
    Visible v = visible_part(raster, t);
    const Rgba16* buf = raster.tiles[t].data();
    for (size_t i = 0; i < v.ny; ++i) {
      const Rgba16* row = buf + i * TILE_SIDE;
      // The AND of a row's alphas stays 0xFFFF just when all of them are 65535, so the inner loop
      // needs no branch.
      uint32_t all = 0xFFFF;
      for (size_t j = 0; j < v.nx; ++j) all &= row[j].a;
      if (all != 0xFFFF) {
        found.store(true, std::memory_order_relaxed);
        return;
      }
    }
  });
  return found.load();
}

RasterRgba16 noise_tiles_rgba16(const RasterRgba16& source, float amount, bool gaussian, bool monochrome) {
  // The key picks the noise pattern. With one key for all three colours a pixel is shifted equally
  // in each and the noise is grey; different keys make it coloured.
  const uint64_t k1 = 1, k2 = monochrome ? 1 : 2, k3 = monochrome ? 1 : 3;
  return from_fn<Rgba16>(source.width, source.height, Rgba16{}, [&](uint64_t x, uint64_t y) {
    const Rgba16 p = source.pixel_at(x, y);
    Rgba16 o;
    o.r = quantize16(unorm16(p.r) + filter_noise(x, y, k1, gaussian) * amount);
    o.g = quantize16(unorm16(p.g) + filter_noise(x, y, k2, gaussian) * amount);
    o.b = quantize16(unorm16(p.b) + filter_noise(x, y, k3, gaussian) * amount);
    o.a = quantize16(unorm16(p.a));
    return o;
  });
}

RasterU16 noise_tiles_mask(const RasterU16& source, float amount, bool gaussian) {
  return from_fn<uint16_t>(source.width, source.height, uint16_t{0}, [&](uint64_t x, uint64_t y) {
    // Key 1 is the one the red channel uses, so a mask gets the same pattern as monochrome noise.
    return quantize16(unorm16(source.pixel_at(x, y)) + filter_noise(x, y, 1, gaussian) * amount);
  });
}

namespace {
std::array<float, 4> unit_pixel(const Rgba16& p) { return {unorm16(p.r), unorm16(p.g), unorm16(p.b), unorm16(p.a)}; }
}  // namespace

// The source is read at the target's coordinates, so it must cover the target's size; blended in
// the preview code checks this before calling.
RasterRgba16 apply_image_tiles_rgba16(const RasterRgba16& target, const RasterRgba16& source,
                                      const ApplyImageParams& params, Rgba16 fill) {
  return from_fn<Rgba16>(target.width, target.height, fill, [&](uint64_t x, uint64_t y) {
    std::array<float, 4> r;
    adjust::apply_image_pixel(r, params, unit_pixel(target.pixel_at(x, y)), unit_pixel(source.pixel_at(x, y)));
    return Rgba16{quantize16(r[0]), quantize16(r[1]), quantize16(r[2]), quantize16(r[3])};
  });
}

RasterU16 apply_image_tiles_mask(const RasterU16& target, const RasterRgba16& source, const ApplyImageParams& params,
                                 uint16_t fill) {
  return from_fn<uint16_t>(target.width, target.height, fill, [&](uint64_t x, uint64_t y) {
    // The mask sample takes part as an opaque grey pixel, and the result is brought back to one
    // value by weights that add up to 1.
    const float t = unorm16(target.pixel_at(x, y));
    std::array<float, 4> r;
    adjust::apply_image_pixel(r, params, {t, t, t, 1.0f}, unit_pixel(source.pixel_at(x, y)));
    return quantize16(0.3f * r[0] + 0.59f * r[1] + 0.11f * r[2]);
  });
}

std::vector<float> linear_rgb_from_rgba16(std::span<const Rgba16> pixels, Space space) {
  const mode::Curve curve = color::space_data(space).curve;
  // Every 16-bit value decodes to the same float each time: decode each once.
  std::vector<float> table(65536);
  pool::parallel_for_chunks(65536, 4096, [&](size_t a, size_t b) {
    for (size_t i = a; i < b; ++i) table[i] = color::curve_decode(curve, static_cast<float>(i) / 65535.0f);
  });
  // The result has three floats per pixel and no alpha; rgba16_tiles_from_linear takes the alpha
  // from the source raster.
  std::vector<float> out(pixels.size() * 3);
  pool::parallel_for_chunks(pixels.size(), 1 << 14, [&](size_t a, size_t b) {
    for (size_t i = a; i < b; ++i) {
      out[3 * i] = table[pixels[i].r];
      out[3 * i + 1] = table[pixels[i].g];
      out[3 * i + 2] = table[pixels[i].b];
    }
  });
  return out;
}

RasterRgba16 rgba16_tiles_from_linear(std::span<const float> rgb, uint64_t width, Space space,
                                      const RasterRgba16& source) {
  const mode::Curve curve = color::space_data(space).curve;
  const uint64_t height = source.height;
  // Rows are addressed by width, so a width other than the source's or too few samples gives a
  // raster of Rgba16{} pixels.
  if (width != source.width || rgb.size() < 3 * width * height) return RasterRgba16::filled(width, height, Rgba16{});
  return from_fn<Rgba16>(width, height, Rgba16{}, [&](uint64_t x, uint64_t y) {
    const size_t i = static_cast<size_t>(y * width + x);
    Rgba16 o;
    o.r = quantize16(color::curve_encode(curve, rgb[3 * i]));
    o.g = quantize16(color::curve_encode(curve, rgb[3 * i + 1]));
    o.b = quantize16(color::curve_encode(curve, rgb[3 * i + 2]));
    o.a = quantize16(unorm16(source.pixel_at(x, y).a));
    return o;
  });
}

// ---------------------------------------------------------------------------------------------------------
// Filter application
// ---------------------------------------------------------------------------------------------------------

namespace {

// The spatial part with a scratch plane shared by the calls of one filter application.
void apply_spatial(const Filter& filter, std::span<float> plane, size_t w, size_t h, PlaneBuffer& scratch) {
  // Does for the blurs what apply_to_plane does, but with a scratch plane that outlives the call.
  // The other kinds need no such plane and go the usual way.
  if (const auto* g = std::get_if<Filter::Gaussian>(&filter.v))
    blur_with_scratch(plane, w, h, g->radius, scratch);
  else if (const auto* hp = std::get_if<Filter::HighPass>(&filter.v))
    blur_with_scratch(plane, w, h, hp->radius, scratch);
  else if (const auto* u = std::get_if<Filter::Unsharp>(&filter.v))
    blur_with_scratch(plane, w, h, u->radius, scratch);
  else
    filter.apply_to_plane(plane, w, h);
}

// Red, green and blue of an opaque layer in one pass over its tiles.
void planes_from_rgb(const RasterRgba16& raster, float* r, float* g, float* b) {
  // Lengths are not checked here: the three planes must hold width * height samples.
  const size_t w = static_cast<size_t>(raster.width), h = static_cast<size_t>(raster.height);
  for_rows(h, w, [&](size_t y) {
    const size_t ty = y >> 8;
    const size_t o = (y & 255) << 8;
    for (size_t j = 0; j * TILE_SIDE < w; ++j) {
      const Rgba16* t = raster.tiles[ty * raster.tiles_x + j].data() + o;
      const size_t n = std::min<size_t>(TILE_SIDE, w - j * TILE_SIDE);
      const size_t base = y * w + j * TILE_SIDE;
      for (size_t k = 0; k < n; ++k) {
        r[base + k] = static_cast<float>(t[k].r) / 65535.0f;
        g[base + k] = static_cast<float>(t[k].g) / 65535.0f;
        b[base + k] = static_cast<float>(t[k].b) / 65535.0f;
      }
    }
  });
}

// channel_from_plane for red, green and blue at once.
void rgb_from_planes(RasterRgba16& raster, const float* r, const float* g, const float* b) {
  const size_t w = static_cast<size_t>(raster.width);
  pool::parallel_for(raster.tiles.size(), [&](size_t t) {
    Visible v = visible_part(raster, t);
    if (v.nx == 0 || v.ny == 0) return;
    // A whole tile is rewritten from the planes and its own alpha; only edge tiles need their margin
    // copied first. Either way the tile ends up exactly as make_mut and three channel writes leave it.
    const Tile<Rgba16>& old_tile = raster.tiles[t];
    // A whole tile has no margin to preserve, so it can start uninitialised; every one of its
    // pixels is written below.
    const bool whole = v.nx == TILE_SIDE && v.ny == TILE_SIDE;
    Tile<Rgba16> fresh = whole ? Tile<Rgba16>::uninitialized() : Tile<Rgba16>::copy_of(old_tile.data());
    Rgba16* buf = fresh.make_mut();
    const Rgba16* src = old_tile.data();
    uint16_t q[3][TILE_SIDE];
    for (size_t i = 0; i < v.ny; ++i) {
      const size_t base = (v.y0 + i) * w + v.x0;
      Rgba16* dst = buf + i * TILE_SIDE;
      const Rgba16* from = src + i * TILE_SIDE;
      // Contiguous runs quantise as whole vectors; the pixels are assembled afterwards.
      for (size_t j = 0; j < v.nx; ++j) q[0][j] = quantize16(r[base + j]);
      for (size_t j = 0; j < v.nx; ++j) q[1][j] = quantize16(g[base + j]);
      for (size_t j = 0; j < v.nx; ++j) q[2][j] = quantize16(b[base + j]);
      for (size_t j = 0; j < v.nx; ++j) dst[j] = Rgba16{q[0][j], q[1][j], q[2][j], from[j].a};
    }
    // The new tile replaces the old one last, because the alpha is read from the old tile until
    // then.
    raster.tiles[t] = std::move(fresh);
  });
}

RasterRgba16 apply_plane_filter(const Filter& filter, const RasterRgba16& raster) {
  const size_t w = static_cast<size_t>(raster.width), h = static_cast<size_t>(raster.height);
  const size_t n = w * h;
  const bool combines = std::holds_alternative<Filter::HighPass>(filter.v) ||
                        std::holds_alternative<Filter::Unsharp>(filter.v);
  const bool translucent = any_translucent_pixel(raster);
  // Starting from the input keeps its alpha and margins wherever no channel is written back.
  RasterRgba16 result = raster;
  PlaneBuffer scratch;
  if (!translucent && !combines) {
    // An opaque layer filtered without combination: the three colour planes are independent, so they are
    // made, filtered and written together (still three planes), reading and writing the tiles once.
    PlaneBuffer P[3] = {PlaneBuffer(n), PlaneBuffer(n), PlaneBuffer(n)};
    planes_from_rgb(raster, P[0].data(), P[1].data(), P[2].data());
    for (PlaneBuffer& p : P) apply_spatial(filter, p.span(), w, h, scratch);
    // The scratch is given up before the result's tiles are written, so that both are not in
    // memory together.
    scratch.release();
    rgb_from_planes(result, P[0].data(), P[1].data(), P[2].data());
    return result;
  }
  PlaneBuffer A;
  // The alpha goes first because every colour is divided by its filtered form.
  if (translucent) {
    A.reset(n);
    plane_from_alpha(raster, A.span());
    apply_spatial(filter, A.span(), w, h, scratch);
  }
  PlaneBuffer P(n), O;
  for (int c = 0; c < 3; ++c) {
    if (combines) {
      // The original is kept unpremultiplied, as it is compared with the blur after that has been
      // divided by alpha.
      O.reset(n);
      plane_from_channel(raster, c, O.span());
      if (translucent)
        plane_from_channel_premultiplied(raster, c, P.span());
      else
        pool::parallel_for_chunks(n, 1 << 16, [&](size_t a, size_t b) { std::copy(O.data() + a, O.data() + b, P.data() + a); });
    } else if (translucent) {
      plane_from_channel_premultiplied(raster, c, P.span());
    } else {
      plane_from_channel(raster, c, P.span());
    }
    apply_spatial(filter, P.span(), w, h, scratch);
    // Has to come before the combination: o[i] - p[i] would otherwise set a straight colour
    // against a premultiplied one.
    if (translucent) unpremultiply_plane(P.span(), A.span());
    if (combines) {
      combine_filtered_plane(filter, P.span(), O.span());
      O.release();
    }
    channel_from_plane(result, c, P.span());
  }
  P.release();
  scratch.release();
  // The blurs and rank filters spread the layer's transparency with its colour; High Pass and Unsharp Mask
  // only used the alpha to unpremultiply.
  if (translucent && !combines) channel_from_plane(result, 3, A.span());
  return result;
}

RasterRgba16 apply_defringe(const Filter::Defringe& d, const RasterRgba16& raster) {
  const size_t w = static_cast<size_t>(raster.width), h = static_cast<size_t>(raster.height);
  std::vector<float> rgb;
  {
    // The pixel copy ends with this scope and is freed before the defringe runs, leaving just the
    // float samples.
    std::vector<Rgba16> px = raster.to_vec();
    rgb = linear_rgb_from_rgba16(px, d.space);
  }
  defringe_linear_rgb(rgb, w, h, d.space, d.scale, d.settings);
  return rgba16_tiles_from_linear(rgb, raster.width, d.space, raster);
}

}  // namespace

// Noise works on single pixels and Defringe needs the three colours together in linear light, so
// neither fits the filtering of one plane at a time. An empty raster is returned as it is.
RasterRgba16 apply_filter_full_resolution(const Filter& filter, const RasterRgba16& raster) {
  if (raster.width == 0 || raster.height == 0) return raster;
  if (const auto* noise = std::get_if<Filter::Noise>(&filter.v))
    return noise_tiles_rgba16(raster, noise->amount, noise->gaussian, noise->monochrome);
  if (const auto* d = std::get_if<Filter::Defringe>(&filter.v)) return apply_defringe(*d, raster);
  return apply_plane_filter(filter, raster);
}

// Decides for one tile whether the unfiltered tile, the filtered tile or a new mixture is needed.
// Returning before kind is set leaves the filtered tile in place.
TileMix mix_tile_by_selection(const RasterRgba16& unfiltered, const RasterRgba16& filtered, const RasterU16& mask,
                              size_t tile) {
  TileMix out;
  if (tile >= unfiltered.tiles.size() || tile >= filtered.tiles.size() || tile >= mask.tiles.size()) return out;
  // Both rasters share this tile, so mixing would give the same pixels whatever the mask holds.
  if (unfiltered.same_size(filtered) && unfiltered.tiles[tile].same_buffer(filtered.tiles[tile])) return out;
  const uint16_t* s = mask.tiles[tile].data();
  bool all_zero = true, all_full = true;
  // The scan takes in samples beyond the image edge, so an edge tile whose margin differs from its
  // visible part goes through the mixing loop, which still gives the right pixels.
  for (size_t i = 0; i < TILE_SAMPLES; ++i) {
    all_zero &= s[i] == 0;
    all_full &= s[i] == 65535;
  }
  if (all_zero) {
    out.kind = TileMix::Kind::Unfiltered;
    return out;
  }
  if (all_full) return out;
  out.kind = TileMix::Kind::New;
  out.tile = Tile<Rgba16>::uninitialized();
  Rgba16* dst = out.tile.make_mut();
  const Rgba16* u = unfiltered.tiles[tile].data();
  const Rgba16* f = filtered.tiles[tile].data();
  auto mix = [](uint16_t uu, uint16_t ff, float sv) {
    float a = unorm16(uu), b = unorm16(ff);
    // A mask value of 13107 is 0.2, so 0 and 65535 mix to 13107. The alpha is mixed in the same
    // way as the colours.
    return quantize16(a + (b - a) * sv);
  };
  for (size_t i = 0; i < TILE_SAMPLES; ++i) {
    float sv = unorm16(s[i]);
    dst[i].r = mix(u[i].r, f[i].r, sv);
    dst[i].g = mix(u[i].g, f[i].g, sv);
    dst[i].b = mix(u[i].b, f[i].b, sv);
    dst[i].a = mix(u[i].a, f[i].a, sv);
  }
  return out;
}

RasterRgba16 mix_filtered_by_selection(const RasterRgba16& unfiltered, const RasterRgba16& filtered,
                                       const RasterU16& mask) {
  // Without matching sizes the tiles do not correspond, and the filtered raster is returned
  // unmixed.
  if (!unfiltered.same_size(filtered) || !unfiltered.same_size(mask)) return filtered;
  // The tiles are worked out in parallel and put into the result afterwards by one thread, so the
  // raster itself is not changed from several tasks.
  std::vector<TileMix> answers(filtered.tiles.size());
  pool::parallel_for(answers.size(),
                     [&](size_t i) { answers[i] = mix_tile_by_selection(unfiltered, filtered, mask, i); });
  RasterRgba16 result = filtered;
  for (size_t i = 0; i < answers.size(); ++i) {
    if (answers[i].kind == TileMix::Kind::Unfiltered)
      result.share_tile_from(unfiltered, i);
    else if (answers[i].kind == TileMix::Kind::New)
      result.set_tile(i, std::move(answers[i].tile));
  }
  return result;
}
