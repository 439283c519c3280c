/*
 * Resizes rasters with a Lanczos-3 kernel in two passes driven by precomputed weight tables, one
 * for columns and one for rows. For each band of output tile rows, the source rows it needs are
 * first scaled to the output width into a float buffer, then combined vertically straight into
 * output tiles. Holding one band at a time keeps the float buffer far smaller than a whole
 * intermediate image. Four-lane and single-plane rasters share this path and differ only in how
 * samples are loaded and stored.
 */
#include "raster/lanczos.h"

#include <algorithm>
#include <cmath>

namespace {

// Near zero the quotient would be 0/0, so the limit 1 is returned.
inline float sinc(float t) {
  if (std::fabs(t) < 0.000001f) return 1.0f;
  const float pt = 3.1415927f * t;
  return static_cast<float>(std::sin(static_cast<double>(pt))) / pt;
}

struct Lanes4 {
  float v[4];
};

// Separable resize; Px is the band element (four premultiplied lanes or one sample), load(sample) makes one.
template <TileElement T, class Px, class Load, class Store>
Raster<T> resize(const Raster<T>& src, uint64_t w, uint64_t h, Load&& load, Store&& store) {
  w = std::max<uint64_t>(w, 1), h = std::max<uint64_t>(h, 1);
  // Checked after 0 became 1, so the weight tables below get lengths of at least 1.
  if (src.width == 0 || src.height == 0 || (src.width == w && src.height == h)) return src;
  const std::vector<ResampleEntry> cols = resample_weights(src.width, w);
  const std::vector<ResampleEntry> rows = resample_weights(src.height, h);
  Raster<T> out = Raster<T>::filled(w, h, T{});
  std::vector<Px> band;
  std::vector<T> line;
  for (uint64_t y0 = 0; y0 < h; y0 += TILE_SIDE) {
    if (job::is_cancelled()) break;
    const uint64_t y1 = std::min(h, y0 + TILE_SIDE);
    // Window starts never decrease with the output row, so the band's first row has the lowest
    // one. The ends are scanned, and band row r holds source row first + r.
    const uint64_t first = rows[y0].start;
    uint64_t last = first;
    for (uint64_t y = y0; y < y1; ++y) last = std::max<uint64_t>(last, rows[y].start + rows[y].weights.size());
    band.assign(static_cast<size_t>((last - first) * w), Px{});
    pool::parallel_for(static_cast<size_t>(last - first), [&](size_t r) {
      std::vector<T> row(static_cast<size_t>(src.width));
      src.read_row(first + r, row.data());
      // Each source sample is scaled (and premultiplied) once, not once per tap that reads it.
      std::vector<Px> prepared(row.size());
      for (size_t i = 0; i < row.size(); ++i) prepared[i] = load(row[i]);
      Px* dst = band.data() + r * w;
      for (uint64_t x = 0; x < w; ++x) {
        const ResampleEntry& e = cols[x];
        const Px* in = prepared.data() + e.start;
        // The sum stays unclamped: the negative lobes can take it below 0 or above 1, and cutting
        // it here would distort the vertical pass.
        Px acc{};
        for (size_t k = 0; k < e.weights.size(); ++k) {
          if constexpr (std::is_same_v<Px, float>)
            acc += e.weights[k] * in[k];
          else
            for (int c = 0; c < 4; ++c) acc.v[c] += e.weights[k] * in[k].v[c];
        }
        dst[x] = acc;
      }
    });
    const uint64_t ty = y0 / TILE_SIDE;
    // Each task fills its own tile and writes its own slot, so no lock is needed. In the last
    // column and row of tiles, pixels past the image edge stay T{}.
    pool::parallel_for(static_cast<size_t>(out.tiles_x), [&](size_t tx) {
      Tile<T> tile = Tile<T>::filled(T{});
      T* buf = tile.make_mut();
      const uint64_t xs = tx * TILE_SIDE, xe = std::min(w, xs + TILE_SIDE);
      for (uint64_t y = y0; y < y1; ++y) {
        const ResampleEntry& e = rows[y];
        for (uint64_t x = xs; x < xe; ++x) {
          Px acc{};
          for (size_t k = 0; k < e.weights.size(); ++k) {
            const Px& p = band[(e.start + k - first) * w + x];
            if constexpr (std::is_same_v<Px, float>)
              acc += e.weights[k] * p;
            else
              for (int c = 0; c < 4; ++c) acc.v[c] += e.weights[k] * p.v[c];
          }
          buf[(y - y0) * TILE_SIDE + (x - xs)] = store(acc);
        }
      }
      out.tiles[static_cast<size_t>(ty * out.tiles_x + tx)] = std::move(tile);
    });
  }
  share_uniform_tiles(out);
  return out;
}

// Rounds to the nearest level. With 0.0f as the first argument of max, a NaN compares false and
// comes out as 0.
inline uint16_t to16(float v) {
  const float c = std::min(1.0f, std::max(0.0f, v)) * 65535.0f + 0.5f;
  return static_cast<uint16_t>(std::min(65535.0f, std::max(0.0f, c)));
}

}  // namespace

// Shrinking widens the kernel by the scale so every source sample contributes; enlarging keeps its
// radius at 3. For 1000 to 500, entry 100 has centre 201 and radius 6, so it reads samples 195 to
// 206, the first at x = -2.75.
std::vector<ResampleEntry> resample_weights(uint64_t L, uint64_t N) {
  const float scale = static_cast<float>(L) / static_cast<float>(N);
  const float support = std::max(scale, 1.0f);
  const float radius = 3.0f * support;
  std::vector<ResampleEntry> out(static_cast<size_t>(N));
  for (uint64_t i = 0; i < N; ++i) {
    const float centre = (static_cast<float>(i) + 0.5f) * scale;
    const float lo_f = std::max(std::floor(centre - radius), 0.0f);
    const uint64_t lo = std::min<uint64_t>(static_cast<uint64_t>(lo_f), L - 1);
    uint64_t hi = static_cast<uint64_t>(std::max(std::ceil(centre + radius), 0.0f));
    // Cuts the window at the source's end but keeps at least one sample; lo is at most L - 1, so
    // lo + 1 stays in range.
    hi = hi > lo ? std::min(hi, L) : lo + 1;
    ResampleEntry& e = out[static_cast<size_t>(i)];
    e.start = lo;
    e.weights.resize(static_cast<size_t>(hi - lo));
    float sum = 0;
    for (uint64_t j = lo; j < hi; ++j) {
      const float x = (static_cast<float>(j) + 0.5f - centre) / support;
      const float wgt = std::fabs(x) >= 3.0f ? 0.0f : sinc(x) * sinc(x / 3.0f);
      e.weights[static_cast<size_t>(j - lo)] = wgt;
      sum += wgt;
    }
    // Windows cut off at an edge lose part of the kernel; dividing by the sum keeps a flat area at
    // its own value.
    if (std::fabs(sum) > 0.000001f) {
      for (float& wgt : e.weights) wgt /= sum;
    } else {
      // A sum near zero cannot be divided by, so the sample under the centre, held inside the
      // window, takes the whole weight.
      std::fill(e.weights.begin(), e.weights.end(), 0.0f);
      const uint64_t at = std::min(std::max(static_cast<uint64_t>(std::max(std::trunc(centre), 0.0f)), lo), hi - 1);
      e.weights[static_cast<size_t>(at - lo)] = 1.0f;
    }
  }
  return out;
}

namespace transform {

RasterRgba16 lanczos_resize_rgba(const RasterRgba16& source, uint64_t width, uint64_t height) {
  return resize<Rgba16, Lanes4>(
      source, width, height,
      [](const Rgba16& p) {
        // Weighting colour by alpha keeps the hidden colour of transparent pixels from bleeding
        // into visible edges.
        const float a = unorm16(p.a);
        return Lanes4{{unorm16(p.r) * a, unorm16(p.g) * a, unorm16(p.b) * a, a}};
      },
      [](const Lanes4& s) {
        const float A = std::min(1.0f, std::max(0.0f, s.v[3]));
        // Nearly transparent results become all zeros, since dividing by so small an alpha would
        // blow up rounding noise in the colour.
        if (A <= 0.000001f) return Rgba16{};
        return Rgba16{to16(s.v[0] / A), to16(s.v[1] / A), to16(s.v[2] / A),
                      static_cast<uint16_t>(std::min(65535.0f, std::max(0.0f, A * 65535.0f + 0.5f)))};
      });
}

RasterU16 lanczos_resize_plane(const RasterU16& source, uint64_t width, uint64_t height) {
  return resize<uint16_t, float>(
      source, width, height, [](uint16_t v) { return unorm16(v); },
      [](float s) { return to16(s); });
}

}  // namespace transform
