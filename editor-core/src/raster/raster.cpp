#include "raster/raster.h"

#include <cmath>
#include <cstring>

namespace raster_detail {

void check_failed(const char* what, const char* file, int line) {
  std::fprintf(stderr, "index check failed: %s (%s:%d)\n", what, file, line);
  std::abort();
}

namespace {
inline uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
inline void sipround(uint64_t& v0, uint64_t& v1, uint64_t& v2, uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}
}  // namespace

uint64_t siphash13(const uint8_t* data, size_t len, uint64_t k0, uint64_t k1) {
  uint64_t v0 = 0x736f6d6570736575ull ^ k0;
  uint64_t v1 = 0x646f72616e646f6dull ^ k1;
  uint64_t v2 = 0x6c7967656e657261ull ^ k0;
  uint64_t v3 = 0x7465646279746573ull ^ k1;
  size_t full = len / 8;
  for (size_t i = 0; i < full; ++i) {
    uint64_t m = 0;
    for (int b = 0; b < 8; ++b) m |= uint64_t(data[i * 8 + b]) << (8 * b);
    v3 ^= m;
    sipround(v0, v1, v2, v3);
    v0 ^= m;
  }
  uint64_t last = uint64_t(len & 0xff) << 56;
  for (size_t b = 0; b < (len & 7); ++b) last |= uint64_t(data[full * 8 + b]) << (8 * b);
  v3 ^= last;
  sipround(v0, v1, v2, v3);
  v0 ^= last;
  v2 ^= 0xff;
  sipround(v0, v1, v2, v3);
  sipround(v0, v1, v2, v3);
  sipround(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

CacheState& cache_state() {
  static CacheState* s = new CacheState;
  return *s;
}

}  // namespace raster_detail

void ResizedRasterCache::clear() {
  std::vector<raster_detail::AnyCacheEntry> dropped;
  {
    auto& st = raster_detail::cache_state();
    std::lock_guard<std::mutex> g(st.lock);
    dropped.swap(st.entries);
  }
  dropped.clear();
  // Called under memory pressure: recycled tile buffers go back to the system too.
  tile_detail::trim_recycled_tiles();
}

size_t ResizedRasterCache::size() {
  auto& st = raster_detail::cache_state();
  std::lock_guard<std::mutex> g(st.lock);
  return st.entries.size();
}

// ---------------------------------------------------------------------------------------------------------------

namespace {
Tile<Rgba16> rgba16_tile_from_f32(const Tile<RgbaF32>& src) {
  Tile<Rgba16> t = Tile<Rgba16>::uninitialized();
  // Channel by channel over the flat arrays, so the loop vectorises.
  uint16_t* d = reinterpret_cast<uint16_t*>(t.make_mut());
  const float* s = reinterpret_cast<const float*>(src.data());
  for (size_t i = 0; i < TILE_SAMPLES * 4; ++i) d[i] = quantize16(s[i]);
  return t;
}
}  // namespace

RasterRgba16 to_rgba16(const RasterRgbaF32& src) {
  return map_distinct_tiles<Rgba16>(src, rgba16_tile_from_f32);
}

RasterRgba16 into_rgba16(RasterRgbaF32&& src) {
  RasterRgbaF32 owned = std::move(src);
  RasterRgba16 out = map_distinct_tiles<Rgba16>(owned, rgba16_tile_from_f32);
  return out;
}

RasterRgbaF32 to_rgba_f32(const RasterRgba16& src) {
  return map_distinct_tiles<RgbaF32>(src, [](const Tile<Rgba16>& in) {
    Tile<RgbaF32> t = Tile<RgbaF32>::uninitialized();
    float* d = reinterpret_cast<float*>(t.make_mut());
    const uint16_t* s = reinterpret_cast<const uint16_t*>(in.data());
    for (size_t i = 0; i < TILE_SAMPLES * 4; ++i) d[i] = unorm16(s[i]);
    return t;
  });
}

Tile<Rgba16> blank_k_tile(const Tile<Rgba16>& main, const Tile<Rgba16>*) {
  Tile<Rgba16> t = Tile<Rgba16>::uninitialized();
  Rgba16* d = t.make_mut();
  const Rgba16* s = main.data();
  for (size_t i = 0; i < TILE_SAMPLES; ++i) d[i] = {65535, 65535, 65535, s[i].a};
  return t;
}

// ---------------------------------------------------------------------------------------------------------------
// Region edits.

namespace {
struct TilePart {
  uint64_t xs, xe, ys, ye;
  bool empty() const { return xs >= xe || ys >= ye; }
};
TilePart tile_part(PixelRect r, uint64_t tx, uint64_t ty) {
  return {std::max(r.x0, tx * TILE_SIDE), std::min(r.x1, tx * TILE_SIDE + TILE_SIDE), std::max(r.y0, ty * TILE_SIDE),
          std::min(r.y1, ty * TILE_SIDE + TILE_SIDE)};
}

template <TileElement T, class Paint>
void paint_through_coverage(Raster<T>& target, PixelRect rect, const RasterF32& coverage, float opacity,
                            const RasterU16* mask, Paint&& paint) {
  pool::parallel_for(target.tiles.size(), [&](size_t t) {
    uint64_t tx = t % target.tiles_x, ty = t / target.tiles_x;
    TilePart p = tile_part(rect, tx, ty);
    if (p.empty()) return;
    T* buf = target.tiles[t].make_mut();
    for (uint64_t y = p.ys; y < p.ye; ++y) {
      for (uint64_t x = p.xs; x < p.xe; ++x) {
        float a = coverage.pixel_at(x, y) * opacity * (mask ? unorm16(mask->pixel_at(x, y)) : 1.0f);
        paint(buf[(y - ty * TILE_SIDE) * TILE_SIDE + (x - tx * TILE_SIDE)], a);
      }
    }
  });
}

bool mask_tile_all_zero(const Tile<uint16_t>& t) {
  const uint16_t* d = t.data();
  for (size_t i = 0; i < TILE_SAMPLES; ++i)
    if (d[i] != 0) return false;
  return true;
}

template <TileElement T, class Step>
void through_mask(Raster<T>& target, const RasterU16& mask, Step&& step) {
  if (!target.same_size(mask)) return;
  std::vector<std::optional<Tile<T>>> produced(target.tiles.size());
  pool::parallel_for(target.tiles.size(), [&](size_t t) {
    const Tile<uint16_t>& mt = mask.tiles[t];
    if (mask_tile_all_zero(mt)) return;
    Tile<T> fresh = Tile<T>::copy_of(target.tiles[t].data());
    T* d = fresh.make_mut();
    const uint16_t* m = mt.data();
    for (size_t j = 0; j < TILE_SAMPLES; ++j) step(d[j], unorm16(m[j]));
    produced[t] = std::move(fresh);
  });
  for (size_t t = 0; t < produced.size(); ++t)
    if (produced[t]) target.set_tile(t, std::move(*produced[t]));
}
}  // namespace

void paint_rgba16_through_coverage(RasterRgba16& target, PixelRect rect, const RasterF32& coverage, float opacity,
                                   const RasterU16* mask, float red, float green, float blue) {
  const float col[3] = {red, green, blue};
  paint_through_coverage(target, rect, coverage, opacity, mask, [&](Rgba16& px, float a) {
    if (!(a > 0.0f)) return;
    float A = unorm16(px.a);
    float A2 = a + A * (1.0f - a);
    for (int c = 0; c < 3; ++c) {
      float C = unorm16(px[c]);
      px[c] = quantize16((col[c] * a + C * A * (1.0f - a)) / A2);
    }
    px.a = quantize16(A2);
  });
}

void paint_plane_through_coverage(RasterU16& target, PixelRect rect, const RasterF32& coverage, float opacity,
                                  const RasterU16* mask, float value) {
  paint_through_coverage(target, rect, coverage, opacity, mask, [&](uint16_t& v, float a) {
    float d = unorm16(v);
    v = quantize16(d + a * (value - d));
  });
}

void erase_through_mask(RasterRgba16& target, const RasterU16& mask) {
  through_mask(target, mask, [](Rgba16& px, float m) { px.a = quantize16(unorm16(px.a) * (1.0f - m)); });
}

void fill_plane_through_mask(RasterU16& target, const RasterU16& mask, float value) {
  through_mask(target, mask, [&](uint16_t& v, float m) {
    float d = unorm16(v);
    v = quantize16(d + m * (value - d));
  });
}

void restore_channels_from(RasterRgba16& target, const RasterRgba16& source, ChannelFlags ch, PixelRect rect) {
  if (ch.all()) return;
  if (!target.same_size(source)) return;
  rect.x1 = std::min(rect.x1, target.width);
  rect.y1 = std::min(rect.y1, target.height);
  rect.x0 = std::min(rect.x0, target.width);
  rect.y0 = std::min(rect.y0, target.height);
  if (rect.empty()) return;
  for (size_t t : target.tiles_in_rect(rect)) {
    if (target.tiles[t].same_buffer(source.tiles[t])) continue;
    Rgba16* d = target.tiles[t].make_mut();
    const Rgba16* s = source.tiles[t].data();
    for (size_t i = 0; i < TILE_SAMPLES; ++i) {
      Rgba16 px = d[i];
      d[i] = {ch.red ? px.r : s[i].r, ch.green ? px.g : s[i].g, ch.blue ? px.b : s[i].b, s[i].a};
    }
  }
}

std::optional<SharedMask> into_mask_with_bounds(RasterU16 plane) {
  share_uniform_tiles(plane);
  struct RowSpan {
    uint64_t left, right;
    bool any;
  };
  const uint64_t w = plane.width;
  std::vector<RowSpan> rows(static_cast<size_t>(plane.height));
  pool::parallel_for(rows.size(), [&](size_t y) {
    RowSpan s{0, 0, false};
    for (uint64_t x = 0; x < w; ++x) {
      if (static_cast<float>(plane.pixel_at(x, y)) / 65535.0f > 0.002f) {
        s.left = x;
        s.any = true;
        break;
      }
    }
    if (s.any) {
      for (uint64_t x = w; x-- > s.left;) {
        if (static_cast<float>(plane.pixel_at(x, y)) / 65535.0f > 0.002f) {
          s.right = x + 1;
          break;
        }
      }
    }
    rows[y] = s;
  });
  uint64_t left = w, top = plane.height, right = 0, bottom = 0;
  for (size_t y = 0; y < rows.size(); ++y) {
    if (!rows[y].any) continue;
    left = std::min(left, rows[y].left);
    right = std::max(right, rows[y].right);
    top = std::min<uint64_t>(top, y);
    bottom = std::max<uint64_t>(bottom, y + 1);
  }
  if (right <= left) return std::nullopt;
  SharedMask m;
  m.bounds = {static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
              static_cast<float>(bottom)};
  m.plane = std::make_shared<const RasterU16>(std::move(plane));
  return m;
}

// ---------------------------------------------------------------------------------------------------------------
// Region copies.

RasterRgbaF32 rgba_f32_with_region(uint64_t w, uint64_t h, RgbaF32 fill, PixelRect rect, const RasterRgbaF32& source,
                                   OffsetSource offset) {
  return from_region_rows(w, h, fill, rect, source, offset);
}

RasterRgba16 flipped_in_rect(const RasterRgba16& source, PixelRect rect, bool horizontal, uint64_t sx, uint64_t sy) {
  return from_region_rows(source.width, source.height, Rgba16{0, 0, 0, 0}, rect, source,
                          MirrorSource{horizontal, sx, sy});
}

RasterU16 plane_flipped_in_rect(const RasterU16& source, PixelRect rect, bool horizontal, uint64_t sx, uint64_t sy) {
  return from_region_rows(source.width, source.height, uint16_t{0xFFFF}, rect, source,
                          MirrorSource{horizontal, sx, sy});
}

RasterRgba16 rgba16_from_region(uint64_t w, uint64_t h, Rgba16 fill, PixelRect rect, const RasterRgbaF32& source,
                                int64_t ox, int64_t oy, Rgba16 outside) {
  return from_region_converted(w, h, fill, rect, source, ox, oy, source.width, source.height, outside);
}

RasterRgbaF32 rgba_f32_from_region(uint64_t w, uint64_t h, RgbaF32 fill, const RasterRgba16& source, uint64_t dx,
                                   uint64_t dy) {
  return from_fn(w, h, fill, [&](uint64_t x, uint64_t y) {
    const Rgba16& p = source.pixel_at(x + dx, y + dy);
    return RgbaF32{static_cast<float>(p.r) / 65535.0f, static_cast<float>(p.g) / 65535.0f,
                   static_cast<float>(p.b) / 65535.0f, static_cast<float>(p.a) / 65535.0f};
  });
}

// ---------------------------------------------------------------------------------------------------------------
// Flip inside a selection.

Tile<Rgba16> flip_selection_tile(const FlipContext& ctx, size_t t) {
  const RasterRgba16& r = *ctx.raster;
  uint64_t tx = t % r.tiles_x, ty = t / r.tiles_x;
  const PixelRect& b = ctx.bounds;
  TilePart p = tile_part(b, tx, ty);
  if (p.empty()) return r.tiles[t];
  if (job::is_cancelled()) return r.tiles[t];
  Tile<Rgba16> out = Tile<Rgba16>::copy_of(r.tiles[t].data());
  Rgba16* buf = out.make_mut();
  const uint64_t ye = std::min(p.ye, r.height), xe = std::min(p.xe, r.width);
  auto f = [](uint16_t v) { return static_cast<float>(v) / 65535.0f; };
  for (uint64_t y = p.ys; y < ye; ++y) {
    for (uint64_t x = p.xs; x < xe; ++x) {
      uint64_t mx = ctx.horizontal ? b.x0 + b.x1 - 1 - x : x;
      uint64_t my = ctx.horizontal ? y : b.y0 + b.y1 - 1 - y;
      Rgba16 D16 = r.pixel_at(x, y), S16 = r.pixel_at(mx, my);
      float D[4] = {f(D16.r), f(D16.g), f(D16.b), f(D16.a)};
      float S[4] = {f(S16.r), f(S16.g), f(S16.b), f(S16.a)};
      float w = ctx.selection ? f(ctx.selection->pixel_at(x, y)) : 1.0f;
      float w2 = ctx.selection ? f(ctx.selection->pixel_at(mx, my)) : 1.0f;
      float a = w2 * S[3];
      float res[4];
      if (!ctx.partial) {
        float Ah = (1.0f - w) * D[3];
        if (a <= 0.0f) {
          res[0] = D[0], res[1] = D[1], res[2] = D[2], res[3] = Ah;
        } else if (Ah <= 0.0f) {
          res[0] = S[0], res[1] = S[1], res[2] = S[2], res[3] = a;
        } else if (a >= 1.0f) {
          res[0] = S[0], res[1] = S[1], res[2] = S[2], res[3] = 1.0f;
        } else {
          float Ao = a + (1.0f - a) * Ah;
          for (int c = 0; c < 3; ++c)
            res[c] = std::clamp((a * (Ah * S[c] + (1.0f - Ah) * S[c]) + (1.0f - a) * Ah * D[c]) / Ao, 0.0f, 1.0f);
          res[3] = Ao;
        }
      } else {
        const bool on[3] = {ctx.channels.red, ctx.channels.green, ctx.channels.blue};
        for (int c = 0; c < 3; ++c) {
          if (!on[c]) {
            res[c] = D[c];
            continue;
          }
          float Ch = D[c] + (ctx.background[c] - D[c]) * w;
          if (a <= 0.0f) {
            res[c] = Ch;
          } else if (D[3] <= 0.0f || a >= 1.0f) {
            res[c] = S[c];
          } else {
            float Ao = D[3] * (1.0f - a) + a;
            res[c] = std::clamp((a * (D[3] * S[c] + (1.0f - D[3]) * S[c]) + (1.0f - a) * D[3] * Ch) / Ao, 0.0f, 1.0f);
          }
        }
        res[3] = D[3];
      }
      buf[(y - ty * TILE_SIDE) * TILE_SIDE + (x - tx * TILE_SIDE)] = {quantize16(res[0]), quantize16(res[1]), quantize16(res[2]),
                                                    quantize16(res[3])};
    }
  }
  return out;
}

RasterRgba16 flip_in_selection(const RasterRgba16& raster, PixelRect bounds, bool horizontal,
                               const RasterU16* selection, ChannelFlags channels, bool all_command_flags,
                               const float background[3]) {
  FlipContext ctx;
  ctx.raster = &raster;
  ctx.bounds = bounds;
  ctx.horizontal = horizontal;
  ctx.selection = (selection && selection->same_size(raster)) ? selection : nullptr;
  ctx.channels = channels;
  ctx.partial = !channels.all() || !all_command_flags;
  for (int c = 0; c < 3; ++c) ctx.background[c] = background[c];
  RasterRgba16 out = raster;
  pool::parallel_for(raster.tiles.size(), [&](size_t t) { out.tiles[t] = flip_selection_tile(ctx, t); });
  return out;
}

// ---------------------------------------------------------------------------------------------------------------

std::vector<UniformAnswer> uniform_tile_values(const std::vector<Tile<uint16_t>>& tiles) {
  std::unordered_map<uint64_t, size_t> map;
  std::vector<size_t> first, slot(tiles.size());
  for (size_t i = 0; i < tiles.size(); ++i) {
    auto [it, inserted] = map.emplace(tiles[i].identity(), first.size());
    if (inserted) first.push_back(i);
    slot[i] = it->second;
  }
  std::vector<UniformAnswer> distinct(first.size());
  pool::parallel_for(first.size(), [&](size_t k) {
    std::optional<uint16_t> v = uniform_tile_value(tiles[first[k]].data());
    distinct[k] = v ? UniformAnswer{true, *v} : UniformAnswer{false, tiles[first[k]].data()[0]};
  });
  std::vector<UniformAnswer> out(tiles.size());
  for (size_t i = 0; i < tiles.size(); ++i) out[i] = distinct[slot[i]];
  return out;
}

void premultiplied_rgb_row(const RasterRgbaF32& r, uint64_t y, PremultipliedRgb* out) {
  for (uint64_t x = 0; x < r.width; ++x) {
    const RgbaF32& p = r.pixel_at(x, y);
    out[x] = {p.r * p.a, p.g * p.a, p.b * p.a};
  }
}

std::vector<PremultipliedRgb> premultiplied_rgb_samples(const RasterRgbaF32& r) {
  std::vector<PremultipliedRgb> out(static_cast<size_t>(r.width * r.height), PremultipliedRgb{0, 0, 0});
  pool::parallel_for(static_cast<size_t>(r.height),
                     [&](size_t y) { premultiplied_rgb_row(r, y, out.data() + y * r.width); });
  return out;
}

std::vector<ChromaHue> oklch_pixels_kernel(std::span<const float> rgb, const float m[9]) {
  size_t n = rgb.size() / 3;
  std::vector<ChromaHue> out(n);
  pool::parallel_for_chunks(n, 4096, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) {
      float r = std::fmax(rgb[i * 3], 0.0f), g = std::fmax(rgb[i * 3 + 1], 0.0f), bl = std::fmax(rgb[i * 3 + 2], 0.0f);
      float l = m[0] * r + m[1] * g + m[2] * bl;
      float mm = m[3] * r + m[4] * g + m[5] * bl;
      float s = m[6] * r + m[7] * g + m[8] * bl;
      float l_ = std::cbrt(l), m_ = std::cbrt(mm), s_ = std::cbrt(s);
      float a = 1.9779985f * l_ - 2.4285922f * m_ + 0.4505937f * s_;
      float bb = 0.025904037f * l_ + 0.78277177f * m_ - 0.80867577f * s_;
      float L = 0.21045426f * l_ + 0.7936178f * m_ - 0.004072047f * s_;
      float C = std::hypot(a, bb);
      float hue = std::fmod(std::atan2(bb, a) * 57.29578f, 360.0f);
      if (hue < 0.0f) hue += 360.0f;
      out[i] = {C / std::fmax(L, 0.001f), hue};
    }
  });
  return out;
}

// ---------------------------------------------------------------------------------------------------------------
// The sample landscape.

namespace {
inline float fsin(float v) { return static_cast<float>(std::sin(static_cast<double>(v))); }
inline float fexp(float v) { return static_cast<float>(std::exp(static_cast<double>(v))); }

struct Rgb3 {
  float r, g, b;
};

Rgb3 sky(float t) {
  const Rgb3 top{0.16f, 0.24f, 0.46f}, mid{0.86f, 0.48f, 0.38f}, hor{1.0f, 0.8f, 0.52f};
  if (0.6f > t) {
    float s = t / 0.6f;
    return {top.r + (mid.r - top.r) * s, top.g + (mid.g - top.g) * s, top.b + (mid.b - top.b) * s};
  }
  float s = (t - 0.6f) / 0.4f;
  return {mid.r + (hor.r - mid.r) * s, mid.g + (hor.g - mid.g) * s, mid.b + (hor.b - mid.b) * s};
}

struct Ridge {
  float p, a, b, c, e, w;
  Rgb3 own;  // own colour times (1 - w), precomputed as the products of the table
};

float ridge_line(float u, const Ridge& r) {
  float pu = r.p * u;
  return r.c - r.e * std::fabs(0.6f * fsin(pu + r.a) + 0.4f * fsin(pu * 2.3f + r.b));
}

const Ridge* ridges() {
  static const Ridge table[3] = {
      {3.1f, 0.4f, 0.68f, 0.5f, 0.07f, 0.35f, {0.42f * 0.65f, 0.36f * 0.65f, 0.46f * 0.65f}},
      {5.3f, 1.7f, 2.89f, 0.56f, 0.06f, std::nextafter(0.23f, 0.0f), {0.25f * 0.77f, 0.22f * 0.77f, 0.30f * 0.77f}},
      {8.7f, 2.9f, 4.93f, 0.61f, 0.05f, 0.11f, {0.12f * 0.89f, 0.11f * 0.89f, 0.15f * 0.89f}},
  };
  return table;
}
}  // namespace

RgbaF32 sample_image_pixel(uint64_t x, uint64_t y, uint64_t W, uint64_t H, float k) {
  float u = static_cast<float>(x) / static_cast<float>(W);
  float v = static_cast<float>(y) / static_cast<float>(H);
  Rgb3 c = sky(std::clamp(v / k, 0.0f, 1.0f));
  float du = (u - 0.68f) * 1.6f, dv0 = v - 0.86f * k;
  float d = std::sqrt(du * du + dv0 * dv0);
  float g = 0.55f * fexp(-9.0f * d);
  if (d < 0.035f) g += 1.0f;
  c.r += g;
  c.g += 0.85f * g;
  c.b += 0.6f * g;
  if (v < k) {
    for (int i = 0; i < 3; ++i) {
      const Ridge& rd = ridges()[i];
      float h = ridge_line(u, rd);
      if (v > h) {
        Rgb3 S = sky(std::clamp(h / k, 0.0f, 1.0f));
        float depth = std::clamp((v - h) / (k - h), 0.0f, 1.0f);
        c.r = S.r * rd.w + rd.own.r - 0.04f * depth;
        c.g = S.g * rd.w + rd.own.g - 0.04f * depth;
        c.b = S.b * rd.w + rd.own.b - 0.04f * depth;
      }
    }
  } else {
    Rgb3 S = sky(std::clamp(std::fmax(2.0f * k - v, 0.0f) / k, 0.0f, 1.0f));
    float dv = v - k;
    float q = (u - 0.68f) / (0.25f * dv + 0.012f);
    float w = std::fabs(fsin(40.0f * v + 260.0f * u) * fsin(900.0f * v));
    float P = (0.55f + 0.45f * w) * std::fmax(1.0f - 2.2f * dv, 0.0f) * fexp(-(q * q));
    float m = 0.55f - 0.9f * dv;
    c.r = 0.95f * P + m * S.r;
    c.g = 0.75f * P + m * S.g;
    c.b = 1.05f * (m * S.b) + 0.45f * P;
    if (v > 0.9f + 0.03f * fsin(13.0f * u) + 0.02f * fsin(31.0f * u + 1.0f)) c = {0.05f, 0.06f, 0.05f};
  }
  return {std::clamp(c.r, 0.0f, 1.0f), std::clamp(c.g, 0.0f, 1.0f), std::clamp(c.b, 0.0f, 1.0f), 1.0f};
}

RasterRgbaF32 sample_image(uint64_t w, uint64_t h, float horizon) {
  return from_fn(w, h, RgbaF32{0, 0, 0, 0}, [=](uint64_t x, uint64_t y) { return sample_image_pixel(x, y, w, h, horizon); });
}
