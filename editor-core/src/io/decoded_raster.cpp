/*
 * Turns decoded samples into the tiled rasters that the editor works on. Interleaved rows of
 * 8-bit, 16-bit or float samples go through a per-pixel conversion chosen by type and channel
 * count, and the tiles are built from them in parallel. The same tile builder serves whole images
 * and single bands of tile rows, so an image can be converted while it is still being decoded. Lab
 * and CMYK samples have their own converters, which pack their components into the RGBA channels,
 * CMYK as a pair of rasters with K apart. Orientation and forced opacity are applied to finished
 * rasters.
 */
#include "io/decoded_raster.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "raster/job.h"
#include "raster/pool.h"

namespace io {

namespace {

// Tile (tx, ty) of the raster of w x h made of interleaved samples, n a pixel.
template <class S, class T, class Conv>
Tile<T> tile_from_rows(uint64_t w, uint64_t h, const S* samples, unsigned n, uint64_t tx, uint64_t ty, Conv& conv) {
  // The tile must start inside the image: with x0 beyond w the unsigned width x1 - x0 would wrap.
  // Both callers derive tx and ty from an index into the raster's own tiles.
  uint64_t x0 = tx * TILE_SIDE, x1 = std::min(w, x0 + TILE_SIDE);
  // A tile inside the image gets every sample written below; an edge tile keeps zero beyond the image.
  const bool whole = x1 - x0 == TILE_SIDE && (ty + 1) * TILE_SIDE <= h;
  Tile<T> t = whole ? Tile<T>::uninitialized() : Tile<T>::filled(T{});
  T* buf = t.make_mut();
  for (uint64_t row = 0; row < TILE_SIDE; ++row) {
    uint64_t y = ty * TILE_SIDE + row;
    if (y >= h) break;
    T* d = buf + row * TILE_SIDE;
    // Checked once a row, so a cancelled job stops soon without a test for each pixel. The tile is
    // still returned, and with uninitialised memory its skipped rows must be cleared here.
    if (job::is_cancelled()) {
      std::fill(d, d + (x1 - x0), T{});  // skipped work stays zero in a tile that was not cleared
      continue;
    }
    // Rows are packed, so the offset is counted in samples: row 2 of a 1000-pixel RGB image starts
    // at 2 x 1000 x 3 = 6000.
    const S* s = samples + (y * w + x0) * n;
    for (uint64_t x = x0; x < x1; ++x, s += n) *d++ = conv(s);
  }
  return t;
}

template <class S, class T, class Conv>
Raster<T> from_rows(uint64_t w, uint64_t h, const S* samples, unsigned n, Conv&& conv) {
  // Sets up the tile grid as well as the zero pixels; an empty image is returned in this state.
  Raster<T> r = Raster<T>::filled(w, h, T{});
  if (w == 0 || h == 0) return r;
  pool::parallel_for(r.tiles.size(), [&](size_t i) {
    // Tiles are stored row by row: with 5 tiles across, tile 13 is column 3 of row 2. Each task
    // replaces only its own tile, but conv is shared between the threads, so it must not change
    // any state.
    r.tiles[i] = tile_from_rows<S, T>(w, h, samples, n, i % r.tiles_x, i / r.tiles_x, conv);
  });
  return r;
}

// Tile rows [ty0, ty1) of what from_rows makes, into r (made by Raster::filled at w x h).
template <class S, class T, class Conv>
void tile_rows_from_rows(Raster<T>& r, uint64_t ty0, uint64_t ty1, const S* samples, unsigned n, bool parallel,
                         Conv&& conv) {
  const uint64_t w = r.width, h = r.height;
  if (w == 0 || h == 0 || ty1 <= ty0) return;
  // The caller keeps ty1 within the raster's tile rows, and the samples of those rows must be
  // final, down to image row ty1 x TILE_SIDE or the last row of the image.
  const uint64_t first = ty0 * r.tiles_x, count = (ty1 - ty0) * r.tiles_x;
  auto one = [&](size_t k) {
    const uint64_t i = first + k;
    r.tiles[i] = tile_from_rows<S, T>(w, h, samples, n, i % r.tiles_x, i / r.tiles_x, conv);
  };
  // The serial loop makes the same tiles on the calling thread, for callers that do not want the
  // pool used.
  if (parallel)
    pool::parallel_for(count, one);
  else
    for (uint64_t k = 0; k < count; ++k) one(k);
}

template <class S>
const std::vector<uint16_t>& q_table() {
  // Q(s / M) for every sample value: 8-bit gives s x 257, 16-bit the value itself.
  static const std::vector<uint16_t> table = [] {
    constexpr uint32_t M = sizeof(S) == 1 ? 255 : 65535;
    std::vector<uint16_t> t(M + 1);
    // The counter is 32-bit on purpose: a 16-bit one could never exceed 65535 and the loop would
    // not end.
    for (uint32_t s = 0; s <= M; ++s) t[s] = quantize_q(static_cast<float>(s) / static_cast<float>(M));
    return t;
  }();
  return table;
}

// The conversion of n samples a pixel into RGBA16 handed to `run` (as run(n, conv)).
template <class S, class Run>
decltype(auto) with_rgba16_conv(unsigned n, Run&& run) {
  // The channel count is settled here, once for the image, and each case hands over its own lambda
  // type, so the pixel loop carries no switch. The lambdas copy the table's pointer, which stays
  // valid because the table is static.
  const uint16_t* q = q_table<S>().data();
  const uint16_t full = sizeof(S) == 1 ? q[255] : q[65535];
  switch (n) {
    // One channel is repeated into red, green and blue. Layouts without alpha get the table's top
    // entry as alpha, which is opaque.
    case 1: return run(1u, [q, full](const S* s) { return Rgba16{q[s[0]], q[s[0]], q[s[0]], full}; });
    case 2: return run(2u, [q](const S* s) { return Rgba16{q[s[0]], q[s[0]], q[s[0]], q[s[1]]}; });
    case 3: return run(3u, [q, full](const S* s) { return Rgba16{q[s[0]], q[s[1]], q[s[2]], full}; });
    // The default passes on 4 whatever n was, so the step between pixels matches the four samples
    // that are read.
    default: return run(4u, [q](const S* s) { return Rgba16{q[s[0]], q[s[1]], q[s[2]], q[s[3]]}; });
  }
}

template <class S>
RasterRgba16 rgba16_rows(uint64_t w, uint64_t h, const S* samples, unsigned n) {
  // The channel count used from here on is k, the one that belongs to conv.
  return with_rgba16_conv<S>(n, [&](unsigned k, auto conv) { return from_rows<S, Rgba16>(w, h, samples, k, conv); });
}

template <class S>
void rgba16_tile_rows(RasterRgba16& r, uint64_t ty0, uint64_t ty1, const S* samples, unsigned n, bool parallel) {
  with_rgba16_conv<S>(n, [&](unsigned k, auto conv) {
    tile_rows_from_rows<S, Rgba16>(r, ty0, ty1, samples, k, parallel, conv);
  });
}

template <class S>
RasterRgbaF32 f32_rows(uint64_t w, uint64_t h, const S* samples, unsigned n) {
  // Plain division without a table, so the result is not rounded to 16-bit steps: the 8-bit value
  // 51 gives 0.2.
  const float M = sizeof(S) == 1 ? 255.0f : 65535.0f;
  auto f = [M](S v) { return static_cast<float>(v) / M; };
  switch (n) {
    // The lambdas capture f by reference, which holds because from_rows finishes its parallel work
    // before it returns.
    case 1: return from_rows<S, RgbaF32>(w, h, samples, 1, [&](const S* s) { return RgbaF32{f(s[0]), f(s[0]), f(s[0]), 1.0f}; });
    case 2: return from_rows<S, RgbaF32>(w, h, samples, 2, [&](const S* s) { return RgbaF32{f(s[0]), f(s[0]), f(s[0]), f(s[1])}; });
    case 3: return from_rows<S, RgbaF32>(w, h, samples, 3, [&](const S* s) { return RgbaF32{f(s[0]), f(s[1]), f(s[2]), 1.0f}; });
    default: return from_rows<S, RgbaF32>(w, h, samples, 4, [&](const S* s) { return RgbaF32{f(s[0]), f(s[1]), f(s[2]), f(s[3])}; });
  }
}

}  // namespace

RasterRgba16 rgba16_from_interleaved(uint64_t w, uint64_t h, const uint8_t* s, unsigned n) { return rgba16_rows(w, h, s, n); }
RasterRgba16 rgba16_from_interleaved(uint64_t w, uint64_t h, const uint16_t* s, unsigned n) { return rgba16_rows(w, h, s, n); }
void rgba16_tile_rows_from_interleaved(RasterRgba16& r, uint64_t ty0, uint64_t ty1, const uint8_t* s, unsigned n,
                                       bool parallel) {
  rgba16_tile_rows(r, ty0, ty1, s, n, parallel);
}
void rgba16_tile_rows_from_interleaved(RasterRgba16& r, uint64_t ty0, uint64_t ty1, const uint16_t* s, unsigned n,
                                       bool parallel) {
  rgba16_tile_rows(r, ty0, ty1, s, n, parallel);
}
RasterRgbaF32 rgba_f32_from_interleaved(uint64_t w, uint64_t h, const uint8_t* s, unsigned n) { return f32_rows(w, h, s, n); }
RasterRgbaF32 rgba_f32_from_interleaved(uint64_t w, uint64_t h, const uint16_t* s, unsigned n) { return f32_rows(w, h, s, n); }

// Takes 3 or 4 channels and always returns 4, so callers must go on with 4 and not with n.
std::vector<uint16_t> float_samples_to_rgba16(std::span<const float> f, unsigned n) {
  // Counts whole pixels; samples left over after the last one are ignored.
  size_t px = f.size() / n;
  std::vector<uint16_t> out(px * 4);
  pool::parallel_for_chunks(px, 65536, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i)
      for (unsigned c = 0; c < 4; ++c) {
        // RGB input has no fourth sample: f[i * 3 + 3] would be the next pixel's red, so alpha is
        // set to opaque without reading.
        if (c == 3 && n == 3) {
          out[i * 4 + 3] = 65535;
          continue;
        }
        float v = f[i * n + c];
        // Values of 1 and above, infinity included, become 65535 before the multiplication, and
        // negative ones become 0. In between it rounds to nearest: 0.5 gives 32767.5 and so 32768.
        out[i * 4 + c] = v >= 1.0f ? 65535 : sat_u16(std::round(std::max(v, 0.0f) * 65535.0f));
      }
  });
  return out;
}

RasterRgba16 raster_from_decoded_image(const DecodedImage& im) {
  unsigned n = layout_channels(im.layout);
  if (im.layout == DecodedLayout::RgbF32 || im.layout == DecodedLayout::RgbaF32) {
    // Float samples are brought to 16 bits first and then take the 16-bit path, whose table leaves
    // them unchanged. Values outside 0..1 are clipped on the way.
    std::vector<uint16_t> v = float_samples_to_rgba16(im.f32, n);
    return rgba16_rows(im.width, im.height, v.data(), 4);
  }
  if (layout_is_high_depth(im.layout)) return rgba16_rows(im.width, im.height, im.u16.data(), n);
  return rgba16_rows(im.width, im.height, im.u8.data(), n);
}

// Guesses the format, decodes and converts in one go, stopping at the first failure. Only the
// samples are used: the header's orientation and profile are not applied, so a caller that needs
// them has to read them separately.
Result<RasterRgbaF32> raster_f32_from_encoded(std::span<const uint8_t> bytes) {
  // guess_format looks at no more than 12 bytes; the minimum keeps subspan within a shorter input.
  auto format = guess_format(bytes.subspan(0, std::min<size_t>(bytes.size(), 16)));
  if (!format) return fail(FileError{"unknown format", FileErrorKind::Unsupported});
  auto d = make_decoder(*format, bytes, DecodeLimits{});
  if (!d) return fail(file_error_from_image_error(d.error(), false));
  auto im = (*d)->decode();
  if (!im) return fail(file_error_from_image_error(im.error(), false));
  unsigned n = layout_channels(im->layout);
  if (im->layout == DecodedLayout::RgbF32 || im->layout == DecodedLayout::RgbaF32) {
    // Float images pass through 16 bits here too, so the result lies in 0..1 in steps of 1/65535
    // although it is stored as float.
    std::vector<uint16_t> v = float_samples_to_rgba16(im->f32, n);
    return f32_rows(im->width, im->height, v.data(), 4);
  }
  if (layout_is_high_depth(im->layout)) return f32_rows(im->width, im->height, im->u16.data(), n);
  return f32_rows(im->width, im->height, im->u8.data(), n);
}

void make_opaque(RasterRgba16& raster) {
  raster = map_changed_tiles(raster, [](const Tile<Rgba16>& t) -> std::optional<Tile<Rgba16>> {
    // A cancelled job leaves the remaining tiles as they are, so the raster may then still hold
    // transparent pixels.
    if (job::is_cancelled()) return std::nullopt;
    const Rgba16* p = t.data();
    size_t first = TILE_SAMPLES;
    for (size_t i = 0; i < TILE_SAMPLES; ++i)
      if (p[i].a < 65535) {
        first = i;
        break;
      }
    // An opaque tile is not copied, which spares the memory for the usual photo without
    // transparency.
    if (first == TILE_SAMPLES) return std::nullopt;
    Tile<Rgba16> c = Tile<Rgba16>::copy_of(p);
    Rgba16* q = c.make_mut();
    // Starts at the first pixel found below full alpha, as those before it are opaque already.
    for (size_t i = first; i < TILE_SAMPLES; ++i) q[i].a = 65535;
    return c;
  });
}

// Packs L, a and b into red, green and blue as 16-bit values; no colour conversion takes place
// here.
RasterRgba16 lab_raster(uint64_t w, uint64_t h, const LabSamples& s) {
  // A non-null samples8 selects 8-bit input; otherwise samples16 is read and has to be set.
  const bool eight = s.samples8 != nullptr;
  const bool alpha = s.channels >= 4 && s.alpha_valid == 1;
  return from_fn<Rgba16>(w, h, Rgba16{}, [&](uint64_t x, uint64_t y) {
    // The stride is counted in pixels, not bytes, and may exceed w when rows are padded. Channels
    // beyond those used are stepped over.
    uint64_t i = (y * s.stride + x) * s.channels;
    float L, a, b, al = 1.0f;
    if (eight) {
      const uint8_t* p = s.samples8 + i;
      L = p[0] / 255.0f;
      // Two encodings of the same range: a value of -10 is byte 246 when signed and byte 118 when
      // offset by 128.
      if (s.signed_ab) {
        a = static_cast<float>(static_cast<int8_t>(p[1]));
        b = static_cast<float>(static_cast<int8_t>(p[2]));
      } else {
        a = static_cast<float>(p[1]) - 128.0f;
        b = static_cast<float>(p[2]) - 128.0f;
      }
      if (alpha) al = p[3] / 255.0f;
    } else {
      const uint16_t* p = s.samples16 + i;
      L = p[0] / 65535.0f;
      if (s.signed_ab) {
        // The high byte holds the whole units and the low byte the fraction, hence the 256: signed
        // 0xF600 is -2560 and gives -10, as does 0x7600 in the offset form, 118 - 128.
        a = static_cast<float>(static_cast<int16_t>(p[1])) / 256.0f;
        b = static_cast<float>(static_cast<int16_t>(p[2])) / 256.0f;
      } else {
        a = static_cast<float>(p[1]) / 256.0f - 128.0f;
        b = static_cast<float>(p[2]) / 256.0f - 128.0f;
      }
      if (alpha) al = p[3] / 65535.0f;
    }
    // Moves -128..127 onto 0..1, so the neutral value 0 is stored as 128 / 255, about 0.502, and
    // -10 as 118 / 255.
    float ap = (a + 128.0f) / 255.0f, bp = (b + 128.0f) / 255.0f;
    if (ap < 0.0f) ap = 0.0f;
    if (bp < 0.0f) bp = 0.0f;
    return Rgba16{quantize_q(L), quantize_q(ap), quantize_q(bp), quantize_q(al)};
  });
}

// Splits four bytes a pixel into two rasters of the same size: the first three components in one,
// the fourth as gray in the other. With ycck the first three are luma and chroma and are converted
// first.
std::pair<RasterRgba16, RasterRgba16> cmyk_jpeg_rasters(uint64_t w, uint64_t h, const uint8_t* bytes, bool ycck) {
  RasterRgba16 cmy = from_fn<Rgba16>(w, h, Rgba16{}, [&](uint64_t x, uint64_t y) {
    const uint8_t* p = bytes + (y * w + x) * 4;
    float c0, c1, c2;
    if (!ycck) {
      c0 = p[0] / 255.0f;
      c1 = p[1] / 255.0f;
      c2 = p[2] / 255.0f;
    } else {
      float Y = p[0], cb = static_cast<float>(p[1]) - 128.0f, cr = static_cast<float>(p[2]) - 128.0f;
      // Full-range JPEG conversion to RGB, whose complement gives the three inks: Y = 255 with
      // both chroma bytes at 128 is R = G = B = 255, so all three become 0.
      float R = Y + 1.402f * cr;
      float G = Y - 0.344136f * cb - 0.714136f * cr;
      float B = Y + 1.772f * cb;
      // Strong chroma overshoots: Y = 255 with cr = 127 gives R of about 433. Without the clamp
      // the complement would turn negative.
      auto cl = [](float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); };
      c0 = 1.0f - cl(R / 255.0f);
      c1 = 1.0f - cl(G / 255.0f);
      c2 = 1.0f - cl(B / 255.0f);
    }
    return Rgba16{quantize_q(c0), quantize_q(c1), quantize_q(c2), 65535};
  });
  RasterRgba16 k = from_fn<Rgba16>(w, h, Rgba16{}, [&](uint64_t x, uint64_t y) {
    // The fourth byte is scaled as it stands, with or without ycck.
    uint16_t v = quantize_q(bytes[(y * w + x) * 4 + 3] / 255.0f);
    return Rgba16{v, v, v, 65535};
  });
  return {std::move(cmy), std::move(k)};
}

namespace {
template <class S>
Result<std::vector<float>> to_float(std::span<const S> s, float m) {
  std::vector<float> out;
  // Running out of memory comes back as an error instead of an exception. The whole size is
  // reserved inside the try, so the push_back calls after it never allocate.
  try {
    if (s.size() > out.max_size())
      return fail(FileError{"memory allocation failed because the computed capacity exceeded the collection's maximum",
                            FileErrorKind::TooLarge});
    out.reserve(s.size());
  } catch (const std::bad_alloc&) {
    return fail(FileError{"memory allocation failed because the memory allocator returned an error",
                          FileErrorKind::TooLarge});
  } catch (const std::length_error&) {
    return fail(FileError{"memory allocation failed because the computed capacity exceeded the collection's maximum",
                          FileErrorKind::TooLarge});
  }
  for (S v : s) out.push_back(static_cast<float>(v) / m);
  return out;
}
}  // namespace

Result<std::vector<float>> cmyk_samples_to_float(std::span<const uint8_t> s) { return to_float(s, 255.0f); }
Result<std::vector<float>> cmyk_samples_to_float(std::span<const uint16_t> s) { return to_float(s, 65535.0f); }

// Takes packed rows of 4 or 5 floats a pixel, the fifth being alpha. Components are stored as
// complements, so 0.25 becomes 0.75, unlike in cmyk_jpeg_rasters, where they keep their sense.
std::pair<RasterRgba16, RasterRgba16> cmyk_float_rasters(uint64_t w, uint64_t h, const float* f, unsigned ch) {
  RasterRgba16 cmy = from_fn<Rgba16>(w, h, Rgba16{}, [&](uint64_t x, uint64_t y) {
    const float* p = f + (y * w + x) * ch;
    float a = ch == 5 ? p[4] : 1.0f;
    return Rgba16{quantize_q(1.0f - p[0]), quantize_q(1.0f - p[1]), quantize_q(1.0f - p[2]), quantize_q(a)};
  });
  RasterRgba16 k = from_fn<Rgba16>(w, h, Rgba16{}, [&](uint64_t x, uint64_t y) {
    const float* p = f + (y * w + x) * ch;
    // The K raster carries the same alpha as the first one, so the two cover the same pixels.
    float a = ch == 5 ? p[4] : 1.0f;
    uint16_t v = quantize_q(1.0f - p[3]);
    return Rgba16{v, v, v, quantize_q(a)};
  });
  return {std::move(cmy), std::move(k)};
}

// The raster counterpart of apply_orientation: the mapping below has to agree with source_of in
// codecs.cpp, or an image would turn differently depending on the path it took.
RasterRgba16 oriented_raster(const RasterRgba16& r, uint8_t o) {
  if (o < 2 || o > 8) return r;
  uint64_t w = r.width, h = r.height;
  uint64_t ow = o >= 5 ? h : w, oh = o >= 5 ? w : h;
  return from_fn<Rgba16>(ow, oh, Rgba16{}, [&](uint64_t x, uint64_t y) {
    // Starts as the identity, so cases 2 and 4 change only the axis they flip. With o = 8 and a 4
    // x 3 source, output (0, 0) takes (3, 0), the top right corner.
    uint64_t sx = x, sy = y;
    switch (o) {
      case 2: sx = w - 1 - x; break;
      case 3: sx = w - 1 - x; sy = h - 1 - y; break;
      case 4: sy = h - 1 - y; break;
      case 5: sx = y; sy = x; break;
      case 6: sx = y; sy = h - 1 - x; break;
      case 7: sx = w - 1 - y; sy = h - 1 - x; break;
      case 8: sx = w - 1 - y; sy = x; break;
    }
    return r.pixel_at(sx, sy);
  });
}

}  // namespace io
