#include "filters/filters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/numeric.h"
#include "raster/pool.h"

#include "filters/filter_kernels_impl.h"
#include "platform/thread_owned.h"

using namespace filter_impl;

namespace {

// Four lanes of f32; element-wise arithmetic is exactly the scalar arithmetic of each lane.
typedef float f32x4 __attribute__((vector_size(16)));

inline f32x4 load4(const float* p) {
  f32x4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void store4(float* p, f32x4 v) { std::memcpy(p, &v, sizeof v); }

// out[x] = sum over j of k[j] * rows[j][x], the terms added in j order starting from k[0] * rows[0][x]:
// 32 outputs at a time kept in registers.
void weighted_rows_sum(const float* const* rows, const float* k, size_t taps, float* out, size_t n) {
  size_t x = 0;
  for (; x + 32 <= n; x += 32) {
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
  for (; x < n; ++x) {
    float a = k[0] * rows[0][x];
    for (size_t j = 1; j < taps; ++j) a += k[j] * rows[j][x];
    out[x] = a;
  }
}

// Per-thread scratch that grows to the largest size asked for and is reused by later tasks. Slots 0 to 2 serve
// the row passes, slot 3 the column strips. It starts on a cache line, so that rows a whole number of lines
// apart are read with vectors that never straddle two lines (a large vector's data starts 16 bytes into a page).
float* thread_scratch(int which, size_t n) {
  constexpr size_t LINE_FLOATS = 64 / sizeof(float);
  thread_local std::array<std::vector<float>, 4>* bufs = nullptr;
  std::vector<float>& b = platform::thread_owned(bufs)[static_cast<size_t>(which)];
  if (b.size() < n + LINE_FLOATS) b.resize(n + LINE_FLOATS);
  const uintptr_t p = reinterpret_cast<uintptr_t>(b.data());
  return b.data() + ((64 - p % 64) % 64) / sizeof(float);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Gaussian blur
// ---------------------------------------------------------------------------------------------------------

std::vector<float> gaussian_kernel(float sigma) {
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
  float sum = 0.0f;
  for (float w : k) sum += w;
  for (float& w : k) w /= sum;
  return k;
}

std::array<size_t, 3> gaussian_box_radii(float sigma) {
  float v = sigma * 12.0f * sigma;
  float ideal = std::sqrt(v / 3.0f + 1.0f);
  int64_t wl = sat_i32(std::floor(ideal));
  int64_t g = wl + (wl % 2);
  int64_t w = g - 1;
  float wf = static_cast<float>(w);
  float num = v - 3.0f * wf * wf - 12.0f * wf - 9.0f;
  float den = -4.0f * wf - 4.0f;
  int64_t m = sat_i32(std::round(num / den));
  std::array<size_t, 3> r{};
  for (int64_t i = 0; i < 3; ++i) {
    int64_t ri = i < m ? g / 2 - 1 : g / 2;
    r[static_cast<size_t>(i)] = static_cast<size_t>(std::max<int64_t>(ri, 0));
  }
  return r;
}

void kernel_pass_columns(const float* src, float* dst, size_t width, size_t height,
                         std::span<const float> kernel) {
  const size_t taps = kernel.size();
  const ptrdiff_t R = static_cast<ptrdiff_t>(taps / 2);
  const float* k = kernel.data();
  // Consecutive output rows share all but one input row: long runs of rows per task keep them in cache.
  pool::parallel_for_chunks(height, 64, [&](size_t ya, size_t yb) {
    std::vector<const float*> rows(taps);
    for (size_t y = ya; y < yb; ++y) {
      for (size_t j = 0; j < taps; ++j)
        rows[j] = src + clampi(static_cast<ptrdiff_t>(y + j) - R, height) * width;
      weighted_rows_sum(rows.data(), k, taps, dst + y * width, width);
    }
  });
}

namespace {

constexpr size_t LANES = 16;

// Rows side by side in the lanes of box_rows_loaded's buffers (BlurKernels::box_lanes takes this many).
static_assert(LANES == 16);

}  // namespace

namespace {

using Channels = std::array<float*, MAX_BLUR_CHANNELS>;

// Where the planes hold the rows between the two directions: row after row, or, when only the blur reads them
// (the result goes elsewhere), in strips of TILE_SIDE columns laid one after another, each strip's rows in turn,
// so that a column pass reads its strip front to back. Either way width x height samples, or, with `held`, only
// that many rows, row y in row y % held (a ring of rows that later rows write over).
struct PlaneLayout {
  size_t width, height;
  bool strips;
  size_t held = 0;  // 0: every row
  size_t rows() const { return held ? held : height; }
  // The distance between the rows of the strip starting at column x0 (a multiple of TILE_SIDE).
  size_t stride(size_t x0) const { return strips ? std::min<size_t>(TILE_SIDE, width - x0) : width; }
  // Sample (y, x0) of that strip.
  size_t offset(size_t y, size_t x0) const {
    const size_t row = held ? y % held : y;
    return strips ? x0 * rows() + row * stride(x0) : row * width + x0;
  }
  // The columns one run of a row covers from x0: a strip, or the whole row.
  size_t run(size_t x0) const { return strips ? std::min<size_t>(TILE_SIDE, width - x0) : width - x0; }
};

// Writes streamed past the cache without ordering them (by the caller's stores, by the row passes) are ordered
// once per task, as it ends however it ends: a fence per row stalled each row until its lines reached memory.
struct StoresOrderedAtEnd {
  ~StoresOrderedAtEnd() { _mm_sfence(); }
};

// Whether the caller has given up on this blur.
bool abandoned(const BlurRows& io) { return io.abandon && io.abandon->load(std::memory_order_relaxed); }

// Row y of every plane into rows[c] + offset, as the caller's load gives it.
void load_row(const BlurRows& io, size_t y, float* base, size_t stride, size_t offset, size_t channels) {
  Channels ptr{};
  for (size_t c = 0; c < channels; ++c) ptr[c] = base + c * stride + offset;
  io.load(y, ptr.data());
}

// The exact kernel along every row of every plane, the rows as `load` gives them.
void kernel_rows_loaded(std::span<float* const> planes, const PlaneLayout& L, std::span<const float> kernel,
                        const BlurRows& io, const BlurKernels& kernels) {
  const size_t width = L.width, height = L.height;
  const size_t taps = kernel.size();
  const size_t R = taps / 2;
  const size_t padded = width + 2 * R;
  std::vector<float> spread(taps * SPREAD);
  spread_weights(kernel.data(), taps, spread.data());
  const float* k = spread.data();
  pool::parallel_for_chunks(height, row_grain(width), [&](size_t y0, size_t y1) {
    const StoresOrderedAtEnd ordered;
    if (abandoned(io)) return;
    float* pad = thread_scratch(2, planes.size() * padded);
    float* out = thread_scratch(1, width);
    std::vector<const float*> rows(taps);
    for (size_t y = y0; y < y1; ++y) {
      load_row(io, y, pad, padded, R, planes.size());
      for (size_t c = 0; c < planes.size(); ++c) {
        float* p = pad + c * padded;
        for (size_t i = 0; i < R; ++i) p[i] = p[R];
        for (size_t i = 0; i < R; ++i) p[R + width + i] = p[R + width - 1];
        for (size_t j = 0; j < taps; ++j) rows[j] = p + j;
        // Made in cache and streamed to the plane, which the column pass reads long after.
        kernels.weighted_rows_sum(rows.data(), k, taps, out, width);
        for (size_t x0 = 0; x0 < width; x0 += L.run(x0))
          kernels.stream_copy(planes[c] + L.offset(y, x0), out + x0, L.run(x0) * sizeof(float));
      }
    }
  });
}

// The three row box passes of every plane over rows y_begin .. y_end - 1 (y_begin a multiple of LANES, and so
// is L.held), the rows as `load` gives them. Several rows run side by side in the lanes of one buffer; each lane
// is exactly the serial running sum of its own row.
void box_rows_loaded(std::span<float* const> planes, const PlaneLayout& L, const std::array<size_t, 3>& radii,
                     const BlurRows& io, const BlurKernels& kernels, size_t y_begin = 0,
                     size_t y_end = SIZE_MAX) {
  const size_t width = L.width, height = std::min(L.height, y_end);
  if (width == 0 || height <= y_begin) return;
  const size_t blocks = (height - y_begin + LANES - 1) / LANES;
  pool::parallel_for(blocks, [&](size_t b) {
    b += y_begin / LANES;
    if (abandoned(io)) return;
    // Rows in side by side, every plane's, the planes' lanes of one column together (lanes past the last row
    // read as zeros). The passes of every plane run at once, and a tile's width of rows is loaded just before
    // they reach it and written out just after: the whole buffer (a megabyte and more) went out of the nearest
    // cache between each of the steps.
    struct Block {
      std::span<float* const> planes;
      const PlaneLayout* L;
      const BlurRows* io;
      const BlurKernels* kernels;
      size_t y0, nb, channels, step;
      float *a, *c, *part;
    } k{planes, &L, &io, &kernels, b * LANES, std::min(LANES, height - b * LANES), planes.size(),
        planes.size() * LANES, nullptr, nullptr, nullptr};
    k.a = thread_scratch(0, k.channels * width * LANES);
    static constexpr size_t PART = TILE_SIDE;
    BoxLanesFeed feed;
    feed.context = &k;
    feed.chunk = PART;
    if (io.load_part) {
      k.part = thread_scratch(2, k.channels * LANES * PART);
      feed.fill = [](void* context, size_t x0, size_t x1) {
        const Block& k = *static_cast<const Block*>(context);
        std::array<const float*, LANES> in{};
        for (; x0 < x1; x0 += PART) {
          const size_t m = std::min(PART, x1 - x0);
          for (size_t l = 0; l < k.nb; ++l) {
            Channels ptr{};
            for (size_t ch = 0; ch < k.channels; ++ch) ptr[ch] = k.part + (ch * LANES + l) * PART;
            k.io->load_part(k.y0 + l, x0, m, ptr.data());
          }
          for (size_t ch = 0; ch < k.channels; ++ch) {
            for (size_t l = 0; l < k.nb; ++l) in[l] = k.part + (ch * LANES + l) * PART;
            k.kernels->lanes_from_rows(in.data(), m, k.a + x0 * k.step + ch * LANES, k.step);
          }
        }
      };
    } else {
      float* loaded = thread_scratch(2, k.channels * LANES * width);
      std::array<const float*, LANES> in{};
      for (size_t l = 0; l < k.nb; ++l) load_row(io, k.y0 + l, loaded + l * width, LANES * width, 0, k.channels);
      for (size_t ch = 0; ch < k.channels; ++ch) {
        for (size_t l = 0; l < k.nb; ++l) in[l] = loaded + (ch * LANES + l) * width;
        kernels.lanes_from_rows(in.data(), width, k.a + ch * LANES, k.step);
      }
    }
    // Rows out, run by run of the layout.
    feed.drain = [](void* context, size_t x0, size_t x1) {
      const Block& k = *static_cast<const Block*>(context);
      const PlaneLayout& L = *k.L;
      for (size_t ch = 0; ch < k.channels; ++ch) {
        for (size_t x = x0; x < x1;) {
          // Runs of the strip layout start at multiples of TILE_SIDE.
          const size_t base = L.strips ? x - x % TILE_SIDE : 0;
          const size_t n = std::min(x1, base + L.run(base)) - x;
          float* dst = k.planes[ch] + L.offset(k.y0, base) + (x - base);
          std::array<float*, LANES> out{};
          for (size_t l = 0; l < k.nb; ++l) out[l] = dst + l * L.stride(base);
          // The plane is read again only by the column passes, long after: its lines bypass the cache where the
          // rows are 16-byte aligned, so they are not fetched before being written.
          const bool stream = reinterpret_cast<uintptr_t>(dst) % 16 == 0 && L.stride(base) % 4 == 0;
          k.kernels->rows_from_lanes(k.c + x * k.step + ch * LANES, n, k.step, out.data(), stream);
          x += n;
        }
      }
    };
    // The blur's radii let the passes write over their input.
    const bool in_place = radii[0] <= radii[1] + radii[2] + 2;
    const size_t ring_floats = box_lanes_ring_floats(radii.data(), k.channels);
    float* ring = thread_scratch(1, ring_floats + (in_place ? 0 : width * k.step));
    k.c = in_place ? k.a : ring + ring_floats;
    kernels.box_lanes(k.a, k.c, width, k.channels, radii.data(), ring, &feed);
    _mm_sfence();
  });
}

// Rows read from and written back to one plane.
BlurRows plane_rows(const float* src, float* dst, size_t width) {
  BlurRows io;
  io.load = [src, width](size_t y, float* const* rows) {
    std::memcpy(rows[0], src + y * width, width * sizeof(float));
  };
  io.store = [dst, width](size_t y, size_t x0, size_t n, const float* const* rows) {
    std::memcpy(dst + y * width + x0, rows[0], n * sizeof(float));
  };
  return io;
}

}  // namespace

void kernel_pass_rows(const float* src, float* dst, size_t width, size_t height, std::span<const float> kernel) {
  float* planes[1] = {dst};
  kernel_rows_loaded(planes, PlaneLayout{width, height, false}, kernel, plane_rows(src, dst, width), blur_kernels());
}

void box_pass_rows(float* plane, size_t width, size_t height, const std::array<size_t, 3>& radii) {
  float* planes[1] = {plane};
  box_rows_loaded(planes, PlaneLayout{width, height, false}, radii, plane_rows(plane, plane, width), blur_kernels());
}

void box_pass_columns(const float* src, float* dst, size_t width, size_t height, size_t r) {
  if (width == 0 || height == 0) return;
  const size_t block = std::max<size_t>(128, 2 * r + 1);
  const size_t blocks = (height + block - 1) / block;
  constexpr size_t XCHUNK = 2048;
  const size_t xchunks = (width + XCHUNK - 1) / XCHUNK;
  const float inv = 1.0f / static_cast<float>(2 * r + 1);
  const ptrdiff_t rr = static_cast<ptrdiff_t>(r);
  pool::parallel_for(blocks * xchunks, [&](size_t task) {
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
    const f32x4 vinv = {inv, inv, inv, inv};
    for (size_t y = y0; y < y1; ++y) {
      float* o = dst + y * width + x0;
      const float* add = src + clampi(static_cast<ptrdiff_t>(y) + rr + 1, height) * width + x0;
      const float* sub = src + clampi(static_cast<ptrdiff_t>(y) - rr, height) * width + x0;
      size_t x = 0;
      for (; x + 4 <= nx; x += 4) {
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

// Rows ahead of a column window whose lines are fetched early.
constexpr ptrdiff_t PREFETCH_ROWS = 9;

// Output rows a strip makes of one plane before the next plane takes over. Row by row, every pass of every plane
// stepped in turn, and the rows leaving the windows, read 2 r + 1 rows after they entered, came from farther
// away the more planes and passes had gone by, many streams at once; in runs, few windows are at work at a time
// and the processor fetches ahead for them (the column steps took a fifth less at sigma 20, a third less at
// sigma 100). The rings stay as they were: a pass running ahead of the next by a run as well took longer.
constexpr size_t COLUMN_RUN = 64;

// How a column strip reads its plane: with `copy_rows` (the rows behind it may be written over) it keeps copies
// of the input rows its window still needs; otherwise it reads the plane itself.
struct StripSource {
  const float* plane;  // the strip's first sample
  size_t stride;       // between its rows
  size_t height, nx;
  bool copy_rows;
  const BlurKernels* kernels;
  size_t held = 0;  // rows the plane holds, row y in row y % held; 0: every row
  const float* row(size_t y) const { return plane + (held ? y % held : y) * stride; }
};

// kernel_pass_columns down one strip of columns, one output row at a time: every output is the same weighted sum
// of the same values.
class KernelColumns {
 public:
  // Floats of scratch one strip takes.
  static size_t scratch_floats(const StripSource& src, std::span<const float> kernel) {
    return ring_rows(src, kernel) * src.nx;
  }
  KernelColumns(const StripSource& src, std::span<const float> kernel, float* scratch)
      : src_(src), k_(kernel), spread_(kernel.size() * SPREAD), ring_rows_(ring_rows(src, kernel)), ring_(scratch),
        rows_(kernel.size()) {
    spread_weights(kernel.data(), kernel.size(), spread_.data());
  }

  void next(float* out) {
    const size_t taps = k_.size();
    const ptrdiff_t R = static_cast<ptrdiff_t>(taps / 2);
    const size_t y = next_++;
    const size_t nx = src_.nx, h = src_.height;
    if (ring_rows_ == 0) {
      for (size_t j = 0; j < taps; ++j)
        rows_[j] = src_.plane + clampi(static_cast<ptrdiff_t>(y + j) - R, h) * src_.stride;
      // A narrow strip of a large plane: fetch the rows the window reaches next.
      const float* ahead =
          src_.plane + clampi(static_cast<ptrdiff_t>(y) + R + PREFETCH_ROWS, h) * src_.stride;
      for (size_t x = 0; x < nx; x += 16) __builtin_prefetch(ahead + x);
    } else {
      const size_t last = clampi(static_cast<ptrdiff_t>(y) + R, h);
      for (; loaded_ <= last; ++loaded_)
        std::memcpy(ring_ + (loaded_ % ring_rows_) * nx, src_.plane + loaded_ * src_.stride,
                    nx * sizeof(float));
      for (size_t j = 0; j < taps; ++j)
        rows_[j] = ring_ + (clampi(static_cast<ptrdiff_t>(y + j) - R, h) % ring_rows_) * nx;
    }
    src_.kernels->weighted_rows_sum(rows_.data(), spread_.data(), taps, out, nx);
  }

 private:
  static size_t ring_rows(const StripSource& src, std::span<const float> kernel) {
    return src.copy_rows ? std::min(src.height, kernel.size() + 1) : 0;
  }

  StripSource src_;
  std::span<const float> k_;
  std::vector<float> spread_;
  size_t ring_rows_;
  float* ring_;
  std::vector<const float*> rows_;
  size_t next_ = 0, loaded_ = 0;
};

// Three box_pass_columns in a row (radii r[0], r[1], r[2]) down one strip of columns, one output row at a
// time: every pass keeps its own blocks, running sums and arithmetic, and hands its rows to the next through a
// small ring of rows instead of a whole plane. The first pass reads its input rows from the plane, or from copies
// kept in a ring as well when the rows behind it may be written over. The results are those of the three passes.
class BoxColumns {
 public:
  // Floats of scratch one strip takes: two running sums per pass, the rings between passes and the input ring.
  static size_t scratch_floats(const StripSource& src, const std::array<size_t, 3>& r) {
    return (6 + ring_rows(src, r, 1) + ring_rows(src, r, 2) + ring_rows(src, r, 0)) * src.nx;
  }

  // Every sum and ring row is written before it is read: the scratch needs no clearing.
  BoxColumns(const StripSource& src, const std::array<size_t, 3>& r, float* scratch)
      : src_(src), plane_(src.plane), stride_(src.stride), height_(src.height), nx_(src.nx), k_(*src.kernels) {
    for (size_t i = 0; i < 3; ++i) {
      Stage& g = st_[i];
      g.r = r[i];
      g.block = std::max<size_t>(128, 2 * r[i] + 1);
      const float inv = 1.0f / static_cast<float>(2 * r[i] + 1);
      spread_weights(&inv, 1, g.inv);
      g.sum = scratch;
      g.carry = scratch + nx_;
      scratch += 2 * nx_;
      if (i < 2) {
        g.ring_rows = ring_rows(src, r, i + 1);
        g.ring = scratch;
        scratch += g.ring_rows * nx_;
      }
    }
    in_rows_ = ring_rows(src, r, 0);
    in_ring_ = scratch;
  }

  void next(float* out) { produce(2, out); }

 private:
  struct Stage {
    size_t r = 0, block = 0;
    float inv[SPREAD] = {};  // 1 / (2 r + 1), spread
    size_t next = 0;  // next output row
    size_t ring_rows = 0;
    float* sum = nullptr;
    float* carry = nullptr;  // the next block's starting sum, gathered as its rows enter
    float* ring = nullptr;
  };

  // Rows kept of the input of pass i: pass i at output row y reads rows y - r .. y + r + 1 (clamped), 2 r + 2
  // rows at most, made in order as they are first asked for. The first pass keeps none when it may read the
  // plane itself.
  static size_t ring_rows(const StripSource& src, const std::array<size_t, 3>& r, size_t i) {
    if (i == 0 && !src.copy_rows) return 0;
    return std::min(src.height, 2 * r[i] + 2);
  }

  const float* input_row(size_t i, size_t row) {
    if (i == 0) {
      if (in_rows_ == 0) return src_.row(row);
      for (; loaded_ <= row; ++loaded_)
        std::memcpy(in_ring_ + (loaded_ % in_rows_) * nx_, src_.row(loaded_), nx_ * sizeof(float));
      return in_ring_ + (row % in_rows_) * nx_;
    }
    const Stage& p = st_[i - 1];
    return p.ring + (row % p.ring_rows) * nx_;
  }

  void produce(size_t i, float* out) {
    Stage& g = st_[i];
    const size_t y = g.next;
    const ptrdiff_t rr = static_cast<ptrdiff_t>(g.r);
    if (i > 0) {
      const size_t need = std::min(height_ - 1, y + g.r + 1);
      Stage& p = st_[i - 1];
      while (p.next <= need) produce(i - 1, p.ring + (p.next % p.ring_rows) * nx_);
    }
    const size_t nx = nx_;
    if (y == 0) {
      std::fill_n(g.sum, nx, 0.0f);
      for (ptrdiff_t k = -rr; k <= rr; ++k) k_.add_row(g.sum, input_row(i, clampi(k, height_)), nx);
    } else if (y % g.block == 0) {
      // A block's sum starts afresh from rows y - r .. y + r, added in that order to zero. Those rows are the
      // rows that entered the previous block's running sum over its last 2 r + 1 steps (a block is at least
      // that tall), where they were carried into a second sum in the same order and with the same clamping.
      std::swap(g.sum, g.carry);
    }
    // Rows entering now that begin the next block's sum.
    const size_t next_block = (y / g.block + 1) * g.block;
    const bool carrying = next_block < height_ && y + 2 * g.r + 1 >= next_block;
    if (carrying && y + 2 * g.r + 1 == next_block) std::fill_n(g.carry, nx, 0.0f);
    const float* add = input_row(i, clampi(static_cast<ptrdiff_t>(y) + rr + 1, height_));
    const float* sub = input_row(i, clampi(static_cast<ptrdiff_t>(y) - rr, height_));
    if (i == 0) {
      // The first pass walks down a narrow strip of a large plane: fetch rows ahead of the running sum.
      const float* ahead = src_.row(clampi(static_cast<ptrdiff_t>(y) + rr + PREFETCH_ROWS, height_));
      for (size_t x = 0; x < nx; x += 16) __builtin_prefetch(ahead + x);
    }
    if (carrying)
      k_.box_step_carry(g.sum, add, sub, g.inv, out, g.carry, nx);
    else
      k_.box_step(g.sum, add, sub, g.inv, out, nx);
    ++g.next;
  }

  StripSource src_;
  const float* plane_;
  size_t stride_, height_, nx_;
  const BlurKernels& k_;
  Stage st_[3];
  size_t in_rows_ = 0;
  float* in_ring_ = nullptr;
  size_t loaded_ = 0;  // rows [0, loaded_) have been copied
};

// The column passes of every plane down strips of columns, the blurred rows of all planes handed to `store`
// together. Strips are as wide as a tile, so a store into tiles touches one tile column per strip.
template <class Columns, class Param>
void columns_stored(std::span<float* const> planes, const PlaneLayout& L, const Param& param, const BlurRows& io,
                    const BlurKernels& kernels) {
  const size_t width = L.width, height = L.height;
  constexpr size_t S = TILE_SIDE;
  const size_t strips = (width + S - 1) / S;
  pool::parallel_for(strips, [&](size_t strip) {
    const StoresOrderedAtEnd ordered;
    if (abandoned(io)) return;
    const size_t x0 = strip * S;
    const size_t nx = std::min(width, x0 + S) - x0;
    std::vector<Columns> pipes;
    pipes.reserve(planes.size());
    const auto source = [&](size_t c) {
      // The strip's first sample and row stride, whichever the layout.
      return StripSource{planes[c] + L.offset(0, x0), L.stride(x0), height, nx, io.stores_into_planes, &kernels};
    };
    constexpr size_t run = COLUMN_RUN;
    const size_t each = Columns::scratch_floats(source(0), param);
    float* scratch = thread_scratch(3, planes.size() * (each + run * nx));
    float* made = scratch + planes.size() * each;
    for (size_t c = 0; c < planes.size(); ++c) pipes.emplace_back(source(c), param, scratch + c * each);
    for (size_t y = 0; y < height; y += run) {
      if (abandoned(io)) return;
      const size_t n = std::min(run, height - y);
      for (size_t c = 0; c < planes.size(); ++c)
        for (size_t j = 0; j < n; ++j) pipes[c].next(made + (c * run + j) * nx);
      for (size_t j = 0; j < n; ++j) {
        Channels rows{};
        for (size_t c = 0; c < planes.size(); ++c) rows[c] = made + (c * run + j) * nx;
        io.store(y + j, x0, nx, rows.data());
      }
    }
  });
}

// The box passes in both directions over bands of rows, with only a ring of row-pass rows between them: a band's
// rows are made, then every strip's column passes go down as far as those rows reach. Each strip keeps its column
// passes (running sums, blocks and rings) from band to band, so every sum is the one the whole-plane passes make,
// and the ring holds the band's rows and those the column passes still read: a few megabytes per plane instead
// of the planes (three or four of the layer's size).
void box_banded(size_t channels, size_t width, size_t height, const std::array<size_t, 3>& r, const BlurRows& io,
                const BlurKernels& kernels) {
  // Enough rows for every thread's row passes.
  constexpr size_t BAND = 32 * LANES;
  // Output row y reads row-pass rows up to y + reach; the first column pass still reads from r[0] rows before the
  // next output row on.
  const size_t reach = r[0] + r[1] + r[2] + 3;
  const size_t held =
      std::min((BAND + reach + r[0] + 2 * LANES) / LANES * LANES, (height + LANES - 1) / LANES * LANES);
  std::array<PlaneBuffer, MAX_BLUR_CHANNELS> ring;
  Channels planes{};
  for (size_t c = 0; c < channels; ++c) {
    ring[c].reset(width * held);
    planes[c] = ring[c].data();
  }
  const PlaneLayout L{width, height, true, held};
  constexpr size_t S = TILE_SIDE, run = COLUMN_RUN;
  struct Strip {
    size_t x0 = 0, nx = 0, done = 0;
    std::vector<float> scratch;
    std::vector<BoxColumns> pipes;
  };
  std::vector<Strip> strips((width + S - 1) / S);
  for (size_t s = 0; s < strips.size(); ++s) {
    Strip& st = strips[s];
    st.x0 = s * S;
    st.nx = std::min(width, st.x0 + S) - st.x0;
    const auto source = [&](size_t c) {
      return StripSource{planes[c] + L.offset(0, st.x0), L.stride(st.x0), height, st.nx, false, &kernels, held};
    };
    const size_t each = BoxColumns::scratch_floats(source(0), r);
    st.scratch.resize(channels * each);
    st.pipes.reserve(channels);
    for (size_t c = 0; c < channels; ++c) st.pipes.emplace_back(source(c), r, st.scratch.data() + c * each);
  }
  for (size_t made = 0; made < height;) {
    if (abandoned(io)) return;
    const size_t to = std::min(height, made + BAND);
    box_rows_loaded(std::span<float* const>(planes.data(), channels), L, r, io, kernels, made, to);
    made = to;
    if (abandoned(io)) return;
    const size_t until = made == height ? height : (made > reach ? made - reach : 0);
    pool::parallel_for(strips.size(), [&](size_t s) {
      const StoresOrderedAtEnd ordered;
      if (abandoned(io)) return;
      Strip& st = strips[s];
      float* out = thread_scratch(3, channels * run * st.nx);
      while (st.done < until) {
        const size_t n = std::min(run, until - st.done);
        for (size_t c = 0; c < channels; ++c)
          for (size_t j = 0; j < n; ++j) st.pipes[c].next(out + (c * run + j) * st.nx);
        for (size_t j = 0; j < n; ++j) {
          Channels rows{};
          for (size_t c = 0; c < channels; ++c) rows[c] = out + (c * run + j) * st.nx;
          io.store(st.done + j, st.x0, st.nx, rows.data());
        }
        st.done += n;
      }
    });
  }
}

// The exact kernel in both directions with nothing plane-sized between them. Every output is the weighted sum
// of row-pass samples of rows y - R .. y + R (clamped), and each of those the weighted sum of samples x - R ..
// x + R (clamped) of its row: a strip of columns over a band of rows needs the band's rows and R more on each
// side, and of each only the strip's columns and R more on each side. A task makes those row-pass samples into
// a ring of rows as its outputs ask for them, so the rows of the band's edges are made twice (by both bands)
// but nothing goes through memory. Every sum is the one kernel_rows_loaded and KernelColumns make.
//
// Rows are made LANES at a time, side by side, so that a row's taps are whole aligned vectors that several
// outputs share; outputs go WEIGHTED_BLOCK rows at a time, which share their input rows' loads likewise.
void kernel_fused(size_t channels, size_t width, size_t height, std::span<const float> kernel, const BlurRows& io,
                  const BlurKernels& kernels) {
  const size_t taps = kernel.size();
  const size_t R = taps / 2;
  std::vector<float> spread(taps * SPREAD);
  spread_weights(kernel.data(), taps, spread.data());
  const float* k = spread.data();
  // Bands two tiles tall: every band makes the R rows past each of its edges again, and its task sets up its
  // scratch anew; bands one tile tall took about a twentieth more processor time.
  constexpr size_t S = TILE_SIDE, BAND = 2 * TILE_SIDE, OUTS = WEIGHTED_BLOCK;
  const size_t strips = (width + S - 1) / S, bands = (height + BAND - 1) / BAND;
  // The rows an output block reads (OUTS + 2 R) and the rows made past them by the last LANES (LANES - 1): row i
  // lives in slot i % ring.
  const size_t ring = OUTS + 2 * R + LANES - 1;
  pool::parallel_for(strips * bands, [&](size_t task) {
    const StoresOrderedAtEnd ordered;
    if (abandoned(io)) return;
    const size_t band = task / strips, strip = task % strips;
    const size_t x0 = strip * S, nx = std::min(width, x0 + S) - x0;
    const size_t y0 = band * BAND, y1 = std::min(height, y0 + BAND);
    // Sample i of a padded row is column x0 - R + i, clamped; columns lo .. hi are loaded, the rest repeat the
    // row's first or last sample.
    const size_t padded = nx + 2 * R;
    // Rows are put side by side a whole block of LANES columns at a time, the last block reading a few columns
    // past the padded row into lanes the sums never read: the few columns left over, put in one at a time, took
    // about a seventh of that step's time.
    const size_t stride = (padded + LANES - 1) / LANES * LANES;
    const size_t lo = x0 >= R ? x0 - R : 0, hi = std::min(width, x0 + nx + R);
    const size_t at_lo = lo + R - x0, at_hi = hi + R - x0;
    const size_t pads = channels * LANES * stride, lanes_in = LANES * stride, lanes_out = LANES * nx;
    const size_t made_floats = channels * ring * nx, outs_floats = channels * OUTS * nx;
    float* pad = thread_scratch(3, pads + lanes_in + lanes_out + made_floats + outs_floats);
    float* in_lanes = pad + pads;
    float* out_lanes = in_lanes + lanes_in;
    float* made = out_lanes + lanes_out;
    float* outs = made + made_floats;
    Channels ptr{};
    std::vector<const float*> rows(OUTS + taps - 1);
    // Rows first .. first + n - 1 (n <= LANES) into their ring slots.
    const auto make_rows = [&](size_t first, size_t n) {
      std::array<float*, LANES> out{};
      if (kernels.rows_side_by_side && io.load_lanes) {
        // Straight into lanes, channel c's entry i (column x0 - R + i, clamped) at pad + (c * stride + i) LANES.
        for (size_t c = 0; c < channels; ++c) ptr[c] = pad + (c * stride + at_lo) * LANES;
        io.load_lanes(first, n, lo, hi - lo, ptr.data(), LANES);
        for (size_t c = 0; c < channels; ++c) {
          float* lanes = pad + c * stride * LANES;
          for (size_t i = 0; i < at_lo; ++i) std::memcpy(lanes + i * LANES, lanes + at_lo * LANES, LANES * sizeof(float));
          for (size_t i = at_hi; i < padded; ++i)
            std::memcpy(lanes + i * LANES, lanes + (at_hi - 1) * LANES, LANES * sizeof(float));
          for (size_t l = 0; l < n; ++l) out[l] = made + (c * ring + (first + l) % ring) * nx;
          kernels.weighted_lanes(lanes, k, taps, out_lanes, nx);
          kernels.rows_from_lanes(out_lanes, nx, LANES, out.data(), false);
        }
        return;
      }
      for (size_t l = 0; l < n; ++l) {
        for (size_t c = 0; c < channels; ++c) ptr[c] = pad + (c * LANES + l) * stride + at_lo;
        io.load_part(first + l, lo, hi - lo, ptr.data());
        for (size_t c = 0; c < channels; ++c) {
          float* p = pad + (c * LANES + l) * stride;
          for (size_t i = 0; i < at_lo; ++i) p[i] = p[at_lo];
          for (size_t i = at_hi; i < padded; ++i) p[i] = p[at_hi - 1];
        }
      }
      for (size_t c = 0; c < channels; ++c) {
        std::array<const float*, LANES> in{};
        for (size_t l = 0; l < n; ++l) {
          in[l] = pad + (c * LANES + l) * stride;
          out[l] = made + (c * ring + (first + l) % ring) * nx;
        }
        if (kernels.rows_side_by_side) {
          kernels.lanes_from_rows(in.data(), stride, in_lanes, LANES);
          kernels.weighted_lanes(in_lanes, k, taps, out_lanes, nx);
          kernels.rows_from_lanes(out_lanes, nx, LANES, out.data(), false);
          continue;
        }
        std::vector<const float*>& shifted = rows;
        for (size_t l = 0; l < n; ++l) {
          for (size_t j = 0; j < taps; ++j) shifted[j] = in[l] + j;
          kernels.weighted_rows_sum(shifted.data(), k, taps, out[l], nx);
        }
      }
    };
    const size_t last_row = std::min(height - 1, y1 - 1 + R);
    size_t next = y0 >= R ? y0 - R : 0;  // the next row to make
    std::vector<size_t> slot(OUTS + taps - 1);
    std::array<float*, OUTS> out{};
    for (size_t y = y0; y < y1; y += OUTS) {
      const size_t n = std::min(OUTS, y1 - y);
      for (const size_t need = std::min(height - 1, y + n - 1 + R); next <= need; next += LANES)
        make_rows(next, std::min(LANES, last_row + 1 - next));
      // The ring slots of rows y - R .. y + n - 1 + R (clamped): one division, then each row is the last one or
      // the next (a division per tap and plane cost as much as a tenth of the weighted sums).
      size_t row = clampi(static_cast<ptrdiff_t>(y) - static_cast<ptrdiff_t>(R), height);
      slot[0] = row % ring;
      for (size_t j = 1; j < n + taps - 1; ++j) {
        const size_t r = clampi(static_cast<ptrdiff_t>(y + j) - static_cast<ptrdiff_t>(R), height);
        slot[j] = r == row ? slot[j - 1] : slot[j - 1] + 1 == ring ? 0 : slot[j - 1] + 1;
        row = r;
      }
      for (size_t c = 0; c < channels; ++c) {
        for (size_t j = 0; j < n + taps - 1; ++j) rows[j] = made + (c * ring + slot[j]) * nx;
        for (size_t o = 0; o < n; ++o) out[o] = outs + (c * OUTS + o) * nx;
        kernels.weighted_rows_block(rows.data(), k, taps, out.data(), n, nx);
      }
      for (size_t o = 0; o < n; ++o) {
        for (size_t c = 0; c < channels; ++c) ptr[c] = outs + (c * OUTS + o) * nx;
        io.store(y + o, x0, nx, ptr.data());
      }
    }
  });
}

}  // namespace

namespace filter_impl {

void blur_planes(std::span<float* const> planes, size_t width, size_t height, float sigma, const BlurRows& io,
                 const BlurKernels& kernels) {
  if (width == 0 || height == 0 || planes.empty() || planes.size() > MAX_BLUR_CHANNELS) return;
  if (!(sigma >= 0.2f)) {
    // No blur: every row goes from load to store as it is.
    for_rows(height, width, [&](size_t y) {
      const StoresOrderedAtEnd ordered;
      if (abandoned(io)) return;
      float* rows = thread_scratch(2, planes.size() * width);
      load_row(io, y, rows, width, 0, planes.size());
      for (size_t x0 = 0; x0 < width; x0 += TILE_SIDE) {
        Channels ptr{};
        for (size_t c = 0; c < planes.size(); ++c) ptr[c] = rows + c * width + x0;
        io.store(y, x0, std::min<size_t>(TILE_SIDE, width - x0), ptr.data());
      }
    });
    return;
  }
  const PlaneLayout layout{width, height, !io.stores_into_planes};
  if (sigma <= 3.0f) {
    const std::vector<float> k = gaussian_kernel(sigma);
    if (io.load_part && !io.stores_into_planes) {
      kernel_fused(planes.size(), width, height, k, io, kernels);
      return;
    }
    kernel_rows_loaded(planes, layout, k, io, kernels);
    if (abandoned(io)) return;
    columns_stored<KernelColumns>(planes, layout, std::span<const float>(k), io, kernels);
    return;
  }
  const std::array<size_t, 3> r = gaussian_box_radii(sigma);
  if (io.load_part && !io.stores_into_planes) {
    box_banded(planes.size(), width, height, r, io, kernels);
    return;
  }
  box_rows_loaded(planes, layout, r, io, kernels);
  if (abandoned(io)) return;
  columns_stored<BoxColumns>(planes, layout, r, io, kernels);
}

}  // namespace filter_impl

// In place: the rows pass writes each row over itself and the column passes keep copies of the rows they still
// need, so no second plane is held.
void gaussian_blur_plane(std::span<float> plane, size_t width, size_t height, float sigma) {
  if (width == 0 || height == 0 || !(sigma >= 0.2f) || plane.size() < width * height) return;
  float* planes[1] = {plane.data()};
  blur_planes(planes, width, height, sigma, plane_rows(plane.data(), plane.data(), width));
}
