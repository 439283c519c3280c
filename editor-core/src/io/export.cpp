/*
 * Writes pictures out by two routes. export_image_file takes a whole float raster, rescales it,
 * chooses transform, profile and matte, and then encodes it. The TIFF functions pull bands or rows
 * from the caller instead, which works only for colour at the picture's own size, the condition
 * exports_in_bands tests. Both routes get their colour conversion and output space from
 * colour_transform, so the embedded profile matches the samples written.
 */
#include "io/export.h"

#include <zlib.h>

#include <cmath>
#include <cstring>

#include "base/numeric.h"
#include "color/curve_tables.h"
#include "io/decoded_raster.h"
#include "io/profiles.h"
#include "platform/atomic_write.h"
#include "raster/job.h"
#include "raster/lanczos.h"
#include "raster/pool.h"

namespace io {

// Two passes, rows and then columns, cost the sum of the two kernel widths per pixel and not their
// product. Filtering premultiplied colour keeps the hidden colour of transparent pixels out of
// their neighbours. An unchanged size, or a zero side, returns the input as it is.
RasterRgbaF32 scale_export_image(const RasterRgbaF32& im, uint64_t w, uint64_t h) {
  if (im.width == 0 || im.height == 0 || w == 0 || h == 0 || (w == im.width && h == im.height)) return im;
  const uint64_t sw = im.width, sh = im.height;
  const std::vector<ResampleEntry> wx = resample_weights(sw, w), wy = resample_weights(sh, h);
  // Horizontal pass into a w x source-height premultiplied intermediate.
  std::vector<RgbaF32> mid(w * sh);
  pool::parallel_for_chunks(sh, 1, [&](size_t b, size_t e) {
    std::vector<RgbaF32> row(sw);
    for (size_t y = b; y < e; ++y) {
      im.read_row(y, row.data());
      for (RgbaF32& p : row) {
        p.r *= p.a;
        p.g *= p.a;
        p.b *= p.a;
      }
      RgbaF32* d = mid.data() + y * w;
      for (uint64_t x = 0; x < w; ++x) {
        RgbaF32 acc{};
        const float* k = wx[x].weights.data();
        // Relies on resample_weights keeping start plus the number of weights within the source
        // row; nothing is checked here.
        const RgbaF32* s = row.data() + wx[x].start;
        for (size_t i = 0; i < wx[x].weights.size(); ++i) {
          acc.r += s[i].r * k[i];
          acc.g += s[i].g * k[i];
          acc.b += s[i].b * k[i];
          acc.a += s[i].a * k[i];
        }
        d[x] = acc;
      }
    }
  });
  RasterRgbaF32 out = RasterRgbaF32::filled(w, h, RgbaF32{});
  pool::parallel_for(out.tiles.size(), [&](size_t t) {
    // A stopped job leaves the remaining tiles transparent and the function still returns
    // normally, so the caller has to ask job::is_cancelled() before using the result.
    if (job::is_cancelled()) return;
    uint64_t tx = t % out.tiles_x, ty = t / out.tiles_x;
    Tile<RgbaF32> tile = Tile<RgbaF32>::filled(RgbaF32{});
    RgbaF32* buf = tile.make_mut();
    // Tiles on the right and bottom edges are filled only as far as the image goes: at w = 300 the
    // second tile gets columns 0 to 43 and the rest stays zero.
    for (uint64_t yy = 0; yy < 256 && ty * 256 + yy < h; ++yy) {
      uint64_t y = ty * 256 + yy;
      const float* k = wy[y].weights.data();
      size_t n = wy[y].weights.size();
      uint64_t y0 = wy[y].start;
      for (uint64_t xx = 0; xx < 256 && tx * 256 + xx < w; ++xx) {
        uint64_t x = tx * 256 + xx;
        RgbaF32 acc{};
        for (size_t i = 0; i < n; ++i) {
          const RgbaF32& s = mid[(y0 + i) * w + x];
          acc.r += s.r * k[i];
          acc.g += s.g * k[i];
          acc.b += s.b * k[i];
          acc.a += s.a * k[i];
        }
        // Lanczos weights can be negative, so sums may leave 0..1. Alpha is clamped first and the
        // colour is then divided by the clamped value: red 0.3 over alpha 0.25 gives 1.2, which
        // becomes 1.
        float a = acc.a < 0.0f ? 0.0f : (acc.a > 1.0f ? 1.0f : acc.a);
        RgbaF32 px{};
        // At almost no alpha the division would only magnify rounding noise, so the pixel stays
        // zero in all four channels.
        if (a > 0.000001f) {
          auto c = [a](float v) {
            v /= a;
            return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
          };
          px = RgbaF32{c(acc.r), c(acc.g), c(acc.b), a};
        }
        buf[yy * 256 + xx] = px;
      }
    }
    out.tiles[t] = std::move(tile);
  });
  return out;
}

// Passes no colour transform and no profile, so the samples are encoded with the values they
// already have.
Result<std::vector<uint8_t>> encode_image_bytes(const RasterRgbaF32& image, OutputFormat format, const float matte[3]) {
  std::vector<uint8_t> out;
  auto r = write_image_file(image, nullptr, format, matte, std::nullopt, false, std::nullopt, out);
  if (!r) return fail(r.error());
  return out;
}

Result<RasterRgbaF32> decode_image_bytes(std::span<const uint8_t> bytes) { return raster_f32_from_encoded(bytes); }

// Decodes the gray value with gamma 2.2 and encodes it again with the sRGB curve, so 0.5 becomes
// about 0.504. Alpha passes through unchanged.
RgbaF32 gray_to_srgb_pixel(RgbaF32 p) {
  float g = p.r < 0.0f ? 0.0f : (p.r > 1.0f ? 1.0f : p.r);
  float Y = std::pow(g, 2.2f);
  float e = Y <= 0.0031308f ? 12.92f * Y : 1.055f * std::pow(Y, 1.0f / 2.4f) - 0.055f;
  e = e < 0.0f ? 0.0f : (e > 1.0f ? 1.0f : e);
  return RgbaF32{e, e, e, p.a};
}

namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void put_be32(std::vector<uint8_t>& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

// Patches bytes that are already encoded. PNG and JPEG are handled here; the TIFF writers take the
// resolution as an argument, and other formats are left untouched.
void record_resolution(std::vector<uint8_t>& bytes, OutputFormat format, float dpi) {
  // NaN fails the self-comparison and becomes 1. The upper limit is what JFIF's 16-bit density
  // fields can hold.
  float d = dpi < 1.0f || !(dpi == dpi) ? 1.0f : (dpi > 65535.0f ? 65535.0f : dpi);
  if (format.tag == OutputFormat::Png) {
    // The signature takes 8 bytes and the IHDR chunk 25, so offset 33 is the first place after
    // IHDR. pHYs has to come before the image data.
    if (bytes.size() > 33 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
      // PNG counts pixels per metre: 300 dpi / 0.0254 rounds to 11811.
      uint32_t ppm = sat_u32(std::round(static_cast<double>(d) / 0.0254));
      std::vector<uint8_t> chunk;
      put_be32(chunk, 9);
      chunk.insert(chunk.end(), {'p', 'H', 'Y', 's'});
      put_be32(chunk, ppm);
      put_be32(chunk, ppm);
      chunk.push_back(1);
      // The chunk's CRC covers the type and the 9 data bytes but not the length field, hence the
      // offset of 4 and the count of 13.
      uint32_t crc = static_cast<uint32_t>(crc32(0, chunk.data() + 4, 13));
      put_be32(chunk, crc);
      bytes.insert(bytes.begin() + 33, chunk.begin(), chunk.end());
    }
  } else if (format.tag == OutputFormat::Jpeg) {
    // Only a stream whose first segment is JFIF is patched. Byte 13 is the unit, 1 for dots per
    // inch, followed by the two densities with the high byte first: 300 is stored as 1, 44.
    if (bytes.size() > 10 && std::memcmp(bytes.data() + 6, "JFIF\0", 5) == 0 && bytes.size() >= 19) {
      uint16_t v = static_cast<uint16_t>(std::round(d));
      bytes[13] = 1;
      bytes[14] = uint8_t(v >> 8);
      bytes[15] = uint8_t(v);
      bytes[16] = uint8_t(v >> 8);
      bytes[17] = uint8_t(v);
    }
  }
  (void)be32;
}

namespace {

// The conversion to sRGB a colour export makes (none when the picture is in sRGB or stays in its space) and the
// profile of what is written.
PixelTransform colour_transform(const ExportOptions& o, Space& out_space) {
  // Set before the early return, so the caller has a space for the profile even when the returned
  // transform is empty.
  out_space = o.space;
  if (!o.to_srgb || o.space == Space::Srgb) return {};
  auto conv = std::make_shared<color::SpaceConversion>(color::SpaceConversion::create(o.space, Space::Srgb));
  out_space = Space::Srgb;
  // The lambda shares ownership of the conversion, which keeps it alive after this function
  // returns.
  return [conv](RgbaF32* p, size_t n) { color::convert_pixels_between_spaces(*conv, p, n); };
}

}  // namespace

// The banded writers neither resample nor convert gray, so such exports have to go through
// export_image_file. The 30000 limit is the same there.
bool exports_in_bands(const ExportOptions& o, uint64_t width, uint64_t height) {
  return o.format.tag == OutputFormat::Tiff && !o.gray && o.width == width && o.height == height && width > 0 &&
         height > 0 && width <= 30000 && height <= 30000;
}

namespace {

// The same conversion as colour_transform's straight to 16-bit samples (none where that has none).
Pixel16Transform colour_transform16(const ExportOptions& o) {
  if (!o.to_srgb || o.space == Space::Srgb) return {};
  auto conv = std::make_shared<color::SpaceConversion>(color::SpaceConversion::create(o.space, Space::Srgb));
  return [conv](const RgbaF32* p, size_t n, uint16_t* out, size_t stride) {
    color::convert_pixels_to_16(*conv, p, n, out, stride);
  };
}

// The same for 16-bit samples read as the GPU reads them; only where colour_transform has a conversion.
Sample16Transform colour_transform_samples(const ExportOptions& o) {
  auto conv = std::make_shared<color::SpaceConversion>(color::SpaceConversion::create(o.space, Space::Srgb));
  const float* decode = color::decode16_fetch_table(o.space);
  // The table is captured as a bare pointer, so it has to outlive the transform.
  return [conv, decode](const Rgba16* p, size_t n, uint16_t* out, size_t stride) {
    color::convert_samples_to_16(*conv, decode, p, n, out, stride);
  };
}

// What both ways of writing a colour TIFF in pieces share: the check of the options, the conversion and the
// profile; `write(transform, transform16, sixteen_bit, profile)` writes the file.
template <class Write>
Result<void> export_tiff_in_pieces(uint64_t width, uint64_t height, const ExportOptions& o, const Write& write) {
  if (!exports_in_bands(o, width, height))
    return fail(FileError{"not a colour TIFF at the picture's size", FileErrorKind::Unsupported});
  Space out_space;
  // Has to run before the profile is fetched, since it is what gives out_space its value.
  const PixelTransform transform = colour_transform(o, out_space);
  const Pixel16Transform transform16 = colour_transform16(o);
  // Bit 0 of the payload selects 16-bit samples. The transforms are passed as pointers to locals,
  // so `write` must be done with them when it returns.
  return write(transform ? &transform : nullptr, transform16 ? &transform16 : nullptr, (o.format.payload & 1) != 0,
               color::icc_profile_bytes(out_space));
}

}  // namespace

Result<void> export_tiff_in_bands(uint64_t width, uint64_t height, const BandSource& band,
                                  const std::filesystem::path& path, const ExportOptions& o) {
  return export_tiff_in_pieces(width, height, o,
                               [&](const PixelTransform* t, const Pixel16Transform* t16, bool sixteen,
                                   const auto& profile) {
                                 return write_tiff_file_banded(path, width, height, band, EXPORT_BAND_ROWS, t,
                                                               sixteen, profile, o.dpi, t16);
                               });
}

Result<void> export_tiff_from_rows(uint64_t width, uint64_t height, const RowSource& rows, bool opaque,
                                   const std::filesystem::path& path, const ExportOptions& o) {
  return export_tiff_in_pieces(width, height, o,
                               [&](const PixelTransform* t, const Pixel16Transform* t16, bool sixteen,
                                   const auto& profile) {
                                 return write_tiff_file_rows(path, width, height, rows, opaque, t, sixteen, profile,
                                                             o.dpi, t16);
                               });
}

Result<void> export_tiff_from_rows16(uint64_t width, uint64_t height, const Row16Source& rows, bool opaque,
                                     const std::filesystem::path& path, const ExportOptions& o) {
  // Output at 8 bits takes the float route, with samples scaled to 0..1; at 16 bits the integer
  // samples go to the writer directly.
  if (!(o.format.payload & 1)) {
    const RowSource floats = [&](uint64_t y, RgbaF32* out) {
      std::vector<Rgba16> row(width);
      rows(y, row.data());
      constexpr float unit = 1.0f / 65535.0f;
      for (uint64_t x = 0; x < width; ++x)
        out[x] = {float(row[x].r) * unit, float(row[x].g) * unit, float(row[x].b) * unit, float(row[x].a) * unit};
    };
    return export_tiff_from_rows(width, height, floats, opaque, path, o);
  }
  return export_tiff_in_pieces(width, height, o, [&](const PixelTransform* t, const Pixel16Transform*, bool,
                                                     const auto& profile) {
    // `t` serves only to tell whether a conversion is needed, because colour_transform_samples
    // builds one without checking.
    const Sample16Transform convert = t ? colour_transform_samples(o) : Sample16Transform{};
    return write_tiff16_file_rows(path, width, height, rows, opaque, t ? &convert : nullptr, profile, o.dpi);
  });
}

Result<void> export_image_file(const RasterRgbaF32& image, const std::filesystem::path& path, const ExportOptions& o) {
  // Checked before resampling, so that an oversized request allocates nothing.
  if (o.width == 0 || o.height == 0 || o.width > 30000 || o.height > 30000)
    return fail(FileError{std::to_string(o.width) + "x" + std::to_string(o.height), FileErrorKind::TooLarge});
  RasterRgbaF32 scaled = scale_export_image(image, o.width, o.height);
  // A resample stopped by its job leaves blank tiles: such an image must never replace the target.
  if (job::is_cancelled()) return fail(FileError{"export cancelled", FileErrorKind::Cancelled});
  PixelTransform transform;
  std::vector<uint8_t> profile;
  bool gray_out = false;
  float matte[3] = {o.matte[0], o.matte[1], o.matte[2]};
  if (o.gray) {
    // WebP, and TIFF with any translucency, get the gray picture as sRGB colour; the other cases
    // stay gray with a gray profile.
    bool rgb_out = o.format.tag == OutputFormat::WebP || (o.format.tag == OutputFormat::Tiff && !raster_is_opaque(scaled));
    if (rgb_out) {
      transform = [](RgbaF32* p, size_t n) {
        for (size_t i = 0; i < n; ++i) p[i] = gray_to_srgb_pixel(p[i]);
      };
      profile = color::icc_profile_bytes(Space::Srgb);
    } else {
      gray_out = true;
      profile = gray_icc_profile_bytes();
    }
    // The matte arrives in sRGB. Its luminance is raised to 1/2.2, the inverse of the gamma that
    // gray_to_srgb_pixel decodes, so it is in the same encoding as the gray pixels.
    color::Vec3 xyz = color::decode_to_xyz({matte[0], matte[1], matte[2]}, Space::Srgb);
    float Y = xyz[1] < 0.0f ? 0.0f : (xyz[1] > 1.0f ? 1.0f : xyz[1]);
    float g = std::pow(Y, 0.45454544f);
    matte[0] = matte[1] = matte[2] = g;
  } else {
    Space out_space;
    transform = colour_transform(o, out_space);
    profile = color::icc_profile_bytes(out_space);
    // Takes the matte to the space the profile names; left in sRGB, its numbers would mean another
    // colour in a wider space.
    color::Vec3 m = color::srgb_to_space({matte[0], matte[1], matte[2]}, out_space);
    matte[0] = m[0];
    matte[1] = m[1];
    matte[2] = m[2];
  }
  std::vector<uint8_t> bytes;
  const PixelTransform* tf = transform ? &transform : nullptr;
  // TIFF goes straight to its file, with no matte. The other formats are encoded in memory first,
  // so that the resolution can be patched in before anything reaches the disk.
  if (o.format.tag == OutputFormat::Tiff)
    return write_tiff_file(path, scaled, tf, (o.format.payload & 1) != 0, gray_out, profile, o.dpi);
  auto w = write_image_file(scaled, tf, o.format, matte, profile, gray_out, std::nullopt, bytes);
  if (!w) return fail(w.error());
  if (o.dpi) record_resolution(bytes, o.format, *o.dpi);
  return write_file_atomic(path, bytes);
}

}  // namespace io
