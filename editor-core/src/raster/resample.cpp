#include "raster/resample.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "platform/thread_owned.h"

namespace {

typedef float v4f __attribute__((vector_size(16)));

inline uint64_t sat_index(float v) { return sat_u64(static_cast<double>(v)); }

inline v4f load4(const float* p) {
  v4f v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

// Premultiplied source sample: (r a, g a, b a, a), 16-bit lanes read as v / 65535.
inline v4f premultiplied(const RgbaF32& p) { return v4f{p.r * p.a, p.g * p.a, p.b * p.a, p.a}; }
inline v4f premultiplied(const Rgba16& p) {
  v4f v = v4f{static_cast<float>(p.r), static_cast<float>(p.g), static_cast<float>(p.b), static_cast<float>(p.a)} /
          65535.0f;
  return v * v4f{v[3], v[3], v[3], 1.0f};
}

inline void store_mean(const v4f& sum, float n, RgbaF32& out) {
  if (sum[3] <= 0.0f) {
    out = {0, 0, 0, 0};
    return;
  }
  out = {sum[0] / sum[3], sum[1] / sum[3], sum[2] / sum[3], sum[3] / n};
}
inline void store_mean(const v4f& sum, float n, Rgba16& out) {
  if (sum[3] <= 0.0f) {
    out = {0, 0, 0, 0};
    return;
  }
  out = {quantize16(sum[0] / sum[3]), quantize16(sum[1] / sum[3]), quantize16(sum[2] / sum[3]),
         quantize16(sum[3] / n)};
}

inline float box_count(uint64_t nx, uint64_t ny) { return static_cast<float>(nx * ny); }

template <class T>
struct Scratch {
  std::vector<T> row;     // one source row
  std::vector<v4f> pm;    // the same row premultiplied
  std::vector<v4f> acc;   // one destination row of sums
};

// Destination row y of a whole resample into `out` (target-width elements).
template <class T>
void resample_box_row(const Raster<T>& src, const SpanTable& spans, float scale_y, uint64_t y, T* const* row_view,
                      Scratch<T>& s) {
  const uint64_t sw = src.width, tw = spans.spans.size();
  auto [y0, y1] = box_rows(y, scale_y, src.height);
  s.row.resize(sw);
  s.pm.resize(sw);
  s.acc.assign(tw, v4f{0, 0, 0, 0});
  T* row = s.row.data();
  // Only the source columns some span reads.
  const uint64_t k0 = spans.spans.front().first, k1 = spans.spans.back().second;
  for (uint64_t sy = y0; sy < y1; ++sy) {
    read_tile_row(src, sy, row);
    for (uint64_t k = k0; k < k1; ++k) s.pm[k] = premultiplied(row[k]);
    for (uint64_t j = 0; j < tw; ++j) {
      const auto [a, b] = spans.spans[j];
      v4f acc = s.acc[j];
      for (uint64_t k = a; k < b; ++k) acc += s.pm[k];
      s.acc[j] = acc;
    }
  }
  const uint64_t ny = y1 - y0;
  for (uint64_t j = 0; j < tw; ++j) {
    const auto [a, b] = spans.spans[j];
    store_mean(s.acc[j], box_count(b - a, ny), row_view[j >> TILE_SHIFT][j & TILE_MASK]);
  }
}

// A whole resample made a band of destination rows at a time; each row depends only on the source rows it
// averages, so any split of the rows gives the same pixels.
template <class T>
class Resampler {
 public:
  Resampler(uint64_t src_width, uint64_t src_height, uint64_t width, uint64_t height)
      : out_(Raster<T>::filled(width, height, T{})) {
    // Nothing to average: the transparent result (a source needs at least one pixel each way).
    if (width == 0 || height == 0 || src_width == 0 || src_height == 0) return;
    spans_ = split_range_even(src_width, src_height, width, height);
    src_height_ = src_height;
    // Fresh tiles of the result's own, so that rows are written without copy-on-write. A tile inside the result
    // gets every sample written by the rows, so it needs no clearing and comes backed at once: cleared pages
    // were faulted in one by one as the rows were written, which on a virtual machine slowed whatever else
    // the program was loading meanwhile. Edge tiles keep zero beyond the result.
    bufs_.resize(out_.tiles.size());
    pool::parallel_for(out_.tiles.size(), [&](size_t i) {
      const uint64_t tx = i % out_.tiles_x, ty = i / out_.tiles_x;
      const bool whole = (tx + 1) * TILE_SIDE <= width && (ty + 1) * TILE_SIDE <= height;
      out_.tiles[i] = whole ? Tile<T>::uninitialized() : Tile<T>::filled(T{});
      bufs_[i] = out_.tiles[i].make_mut();
    });
  }
  bool empty() const { return bufs_.empty(); }
  uint64_t rows_done() const { return done_; }
  uint64_t rows_within(uint64_t src_rows) const {
    if (empty()) return out_.height;
    uint64_t y = done_;
    while (y < out_.height && box_rows(y, spans_.scale, src_height_).second <= src_rows) ++y;
    return y;
  }
  void make_rows(const Raster<T>& src, uint64_t end, bool parallel = true) {
    end = std::min(end, out_.height);
    if (empty() || end <= done_) return;
    const uint64_t tx_n = out_.tiles_x, begin = done_;
    auto rows = [&](size_t b, size_t e) {
      // Kept by each thread from chunk to chunk: fresh rows of a few hundred KiB a chunk went back to the system
      // and were faulted in again each time, which tripled a photo's reduced copy.
      thread_local Scratch<T>* scratch = nullptr;
      Scratch<T>& s = platform::thread_owned(scratch);
      std::vector<T*> view(tx_n);
      for (uint64_t y = begin + b; y < begin + e; ++y) {
        const uint64_t ty = y >> TILE_SHIFT, line = (y & TILE_MASK) << TILE_SHIFT;
        for (uint64_t tx = 0; tx < tx_n; ++tx) view[tx] = bufs_[ty * tx_n + tx] + line;
        resample_box_row(src, spans_, spans_.scale, y, view.data(), s);
      }
    };
    if (parallel)
      pool::parallel_for_chunks(static_cast<size_t>(end - begin), 4, rows);
    else
      rows(0, end - begin);
    done_ = end;
  }
  Raster<T> finish() {
    // Rows never made read as transparent, as in tiles that were cleared.
    for (uint64_t y = done_; !empty() && y < out_.height; ++y) {
      const uint64_t ty = y >> TILE_SHIFT, line = (y & TILE_MASK) << TILE_SHIFT;
      for (uint64_t tx = 0; tx < out_.tiles_x; ++tx) {
        T* row = bufs_[ty * out_.tiles_x + tx] + line;
        std::fill(row, row + TILE_SIDE, T{});
      }
    }
    if (!empty()) share_uniform_tiles(out_);
    bufs_.clear();
    return std::move(out_);
  }

 private:
  Raster<T> out_;
  SpanTable spans_;
  uint64_t src_height_ = 0, done_ = 0;
  std::vector<T*> bufs_;
};

template <class T>
Raster<T> resampled(const Raster<T>& src, uint64_t width, uint64_t height) {
  Resampler<T> r(src.width, src.height, width, height);
  r.make_rows(src, height);
  return r.finish();
}

}  // namespace

SpanTable split_range_even(uint64_t len, uint64_t other_len, uint64_t count, uint64_t other_count) {
  SpanTable t;
  t.scale = static_cast<float>(other_len) / static_cast<float>(other_count);
  t.spans.resize(count);
  if (len == 0) return t;  // no source: every run is empty
  const float step = static_cast<float>(len) / static_cast<float>(count);
  for (uint64_t i = 0; i < count; ++i) {
    float p = static_cast<float>(i) * step;
    uint64_t start = std::min(sat_index(p), len - 1);
    uint64_t e = sat_index(std::ceil(static_cast<float>(i + 1) * step));
    uint64_t end = e > start ? std::min(e, len) : start + 1;
    t.spans[i] = {start, end};
  }
  return t;
}

std::pair<uint64_t, uint64_t> box_rows(uint64_t y, float scale_y, uint64_t height) {
  if (height == 0) return {0, 0};
  uint64_t y0 = std::min(sat_index(static_cast<float>(y) * scale_y), height - 1);
  uint64_t e = sat_index(std::ceil(static_cast<float>(y + 1) * scale_y));
  uint64_t y1 = e > y0 ? std::min(e, height) : y0 + 1;
  return {y0, y1};
}

RasterRgbaF32 resampled_rgba_f32(const RasterRgbaF32& src, uint64_t width, uint64_t height) {
  return resampled(src, width, height);
}

RasterRgba16 resampled_rgba16(const RasterRgba16& src, uint64_t width, uint64_t height) {
  return resampled(src, width, height);
}

struct BandResample16::State : Resampler<Rgba16> {
  using Resampler<Rgba16>::Resampler;
};

BandResample16::BandResample16(uint64_t src_width, uint64_t src_height, uint64_t width, uint64_t height)
    : state_(std::make_unique<State>(src_width, src_height, width, height)) {}
BandResample16::~BandResample16() = default;
uint64_t BandResample16::rows_within(uint64_t src_rows) const { return state_->rows_within(src_rows); }
uint64_t BandResample16::rows_done() const { return state_->rows_done(); }
void BandResample16::make_rows(const RasterRgba16& src, uint64_t end, bool parallel) {
  state_->make_rows(src, end, parallel);
}
RasterRgba16 BandResample16::finish() { return state_->finish(); }

std::vector<float> plane_box_row(const RasterU16& src, const SpanTable& spans, float scale_y, uint64_t y,
                                 std::vector<uint16_t>& scratch) {
  const uint64_t tw = spans.spans.size();
  std::vector<float> q(tw, 0.0f);
  if (src.width == 0 || src.height == 0) return q;
  auto [y0, y1] = box_rows(y, scale_y, src.height);
  scratch.resize(src.width);
  for (uint64_t sy = y0; sy < y1; ++sy) {
    read_tile_row(src, sy, scratch.data());
    for (uint64_t j = 0; j < tw; ++j) {
      const auto [a, b] = spans.spans[j];
      float sum = q[j];
      for (uint64_t k = a; k < b; ++k) sum += static_cast<float>(scratch[k]) / 65535.0f;
      q[j] = sum;
    }
  }
  for (uint64_t j = 0; j < tw; ++j) {
    const auto [a, b] = spans.spans[j];
    q[j] = q[j] / box_count(b - a, y1 - y0);
  }
  return q;
}

RasterU16 resample_plane_box(const RasterU16& src, uint64_t width, uint64_t height) {
  if (width == 0 || height == 0 || src.width == 0 || src.height == 0)
    return RasterU16::new_constant_plane(width, height, 0xFFFF);
  SpanTable spans = split_range_even(src.width, src.height, width, height);
  std::vector<std::vector<float>> rows(height);
  pool::parallel_for_chunks(static_cast<size_t>(height), 8, [&](size_t begin, size_t end) {
    std::vector<uint16_t> scratch;
    for (size_t y = begin; y < end; ++y) rows[y] = plane_box_row(src, spans, spans.scale, y, scratch);
  });
  RasterU16 out =
      from_fn<uint16_t>(width, height, uint16_t{0xFFFF}, [&](uint64_t x, uint64_t y) { return quantize16(rows[y][x]); });
  share_uniform_tiles(out);
  return out;
}

void reduced_tile_update(const RasterRgba16& full, Tile<Rgba16>& tile, uint64_t tx, uint64_t ty,
                         const std::vector<PixelRect>& rects, float scale_x, float scale_y) {
  const uint64_t tx0 = tx * TILE_SIDE, ty0 = ty * TILE_SIDE;
  Rgba16* buf = nullptr;
  for (const PixelRect& r : rects) {
    const uint64_t xs = std::max(r.x0, tx0), xe = std::min(r.x1, tx0 + TILE_SIDE);
    const uint64_t ys = std::max(r.y0, ty0), ye = std::min(r.y1, ty0 + TILE_SIDE);
    if (xs >= xe || ys >= ye) continue;
    if (!buf) buf = tile.make_mut();
    for (uint64_t y = ys; y < ye; ++y) {
      const uint64_t y0 = sat_index(scale_y * static_cast<float>(y));
      const uint64_t y1 =
          std::max(y0 + 1, std::min(full.height, sat_index(std::ceil(static_cast<float>(y + 1) * scale_y))));
      Rgba16* line = buf + ((y - ty0) << TILE_SHIFT);
      for (uint64_t x = xs; x < xe; ++x) {
        const uint64_t x0 = sat_index(static_cast<float>(x) * scale_x);
        const uint64_t x1 =
            std::max(x0 + 1, std::min(full.width, sat_index(std::ceil(static_cast<float>(x + 1) * scale_x))));
        v4f acc = {0, 0, 0, 0};
        for (uint64_t sy = y0; sy < y1; ++sy)
          for (uint64_t sx = x0; sx < x1; ++sx) acc += premultiplied(full.pixel_at(sx, sy));
        store_mean(acc, box_count(x1 - x0, y1 - y0), line[x - tx0]);
      }
    }
  }
}
