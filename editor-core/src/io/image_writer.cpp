/*
 * Turns a float RGBA raster into JPEG, PNG, WebP or TIFF bytes, either in memory or straight into
 * a file. Pixels take one path: a row is copied out of its tiles into scratch, an optional colour
 * transform runs on that copy, and the result is quantised to 8 or 16 bits. The JPEG, PNG and WebP
 * encoders then take the whole packed picture, while TIFF is planned first (samples per pixel,
 * strip size, the bytes before and after the pixels) and filled in row ranges, so the file writers
 * need not hold it all. Rows are converted in parallel on the pool, and progress goes to the span
 * open on the thread.
 */
#include "io/image_writer.h"

#include <cstdio>  // before jpeglib.h, which needs size_t and FILE
#include <jpeglib.h>
#include <png.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "base/numeric.h"
#include "io/jpeg_common.h"
#include "io/tiff_build.h"
#include "platform/atomic_write.h"
#include "raster/progress_span.h"
#include "raster/pool.h"

namespace io {

// Scans tiles in parallel and gives up early through a shared flag once one pixel fails. An empty
// picture counts as opaque.
bool raster_is_opaque(const RasterRgbaF32& r) {
  if (r.width == 0 || r.height == 0) return true;
  std::atomic<bool> stop{false};
  pool::parallel_for(r.tiles.size(), [&](size_t i) {
    // The flag only saves work here, so a relaxed read is enough: a task that misses it scans its
    // tile for nothing, and the answer stays the same.
    if (stop.load(std::memory_order_relaxed)) return;
    uint64_t tx = i % r.tiles_x, ty = i / r.tiles_x;
    // Tiles are 256 pixels a side, and those at the right and bottom edges are only partly covered
    // by the picture. At width 300 the second tile has 300 - 256 = 44 valid columns; what lies
    // beyond them must not decide the answer.
    uint64_t vw = std::min<uint64_t>(r.width - 256 * tx, 256), vh = std::min<uint64_t>(r.height - 256 * ty, 256);
    const RgbaF32* p = r.tiles[i].data();
    // Rows within a tile are 256 pixels apart even when fewer are visible. The negated comparison
    // makes a NaN alpha count as not opaque, which a plain a < 1 would miss.
    for (uint64_t y = 0; y < vh; ++y)
      for (uint64_t x = 0; x < vw; ++x)
        if (!(p[y * 256 + x].a >= 1.0f)) {
          stop.store(true, std::memory_order_relaxed);
          return;
        }
  });
  return !stop.load();
}

namespace {

// Rows written of an image's rows, within the progress span the thread has open (an export's write).
void report_rows_written(uint64_t rows, uint64_t total) {
  // An empty picture reports nothing, which avoids dividing by zero, and the count is capped so
  // the fraction stays at or below 1.
  if (total > 0) job::set_span_progress(static_cast<float>(std::min(rows, total)) / static_cast<float>(total));
}

// NaN fails the first comparison and becomes 0, so the integer casts below never see a value they
// cannot represent.
inline float clamp01(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }
// Adding one half before truncating rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1.0 gives
// 255.5, cut to 255.
inline uint8_t q8(float v) { return static_cast<uint8_t>(static_cast<int32_t>(clamp01(v) * 255.0f + 0.5f)); }
inline uint16_t q16(float v) { return static_cast<uint16_t>(static_cast<int32_t>(clamp01(v) * 65535.0f + 0.5f)); }
inline uint16_t q16_round(float v) { return sat_u16(std::round(clamp01(v) * 65535.0f)); }

// Rows in parallel, one scratch row per task; conv(row pixels, width, destination of the row).
template <class S, class Conv>
std::vector<S> convert_rows(const RasterRgbaF32& im, const PixelTransform* tf, unsigned channels, Conv&& conv) {
  // The output is tightly packed with no row padding, w * h * channels samples in all, which is
  // the stride the encoders below assume.
  const uint64_t w = im.width, h = im.height;
  std::vector<S> out(w * h * channels);
  if (w == 0 || h == 0) return out;
  // Tasks write to separate rows of out, so they need no lock. The transform works on the scratch
  // copy and leaves the raster untouched.
  pool::parallel_for_chunks(h, 1, [&](size_t b, size_t e) {
    std::vector<RgbaF32> row(w);
    for (size_t y = b; y < e; ++y) {
      im.read_row(y, row.data());
      // Both a null pointer and an empty transform mean that the pixels go out as they are.
      if (tf && *tf) (*tf)(row.data(), w);
      // Row y starts y * w * channels samples in: for 100 pixels of 4 channels, row 3 starts at
      // sample 1200.
      conv(row.data(), w, out.data() + y * w * channels);
    }
  });
  return out;
}
}  // namespace

// Alpha is stored beside the colours without multiplying them by it, which is what PNG and the
// WebP import expect.
std::vector<uint8_t> export_rgba8_buffer(const RasterRgbaF32& im, const PixelTransform* tf) {
  return convert_rows<uint8_t>(im, tf, 4, [](const RgbaF32* p, uint64_t n, uint8_t* d) {
    for (uint64_t i = 0; i < n; ++i, d += 4) {
      d[0] = q8(p[i].r); d[1] = q8(p[i].g); d[2] = q8(p[i].b); d[3] = q8(p[i].a);
    }
  });
}
std::vector<uint16_t> export_rgba16_rows(const RasterRgbaF32& im, const PixelTransform* tf) {
  return convert_rows<uint16_t>(im, tf, 4, [](const RgbaF32* p, uint64_t n, uint16_t* d) {
    for (uint64_t i = 0; i < n; ++i, d += 4) {
      d[0] = q16(p[i].r); d[1] = q16(p[i].g); d[2] = q16(p[i].b); d[3] = q16(p[i].a);
    }
  });
}
// Gray is read from red alone, so the raster, or the transform, must already have put the gray
// value there. With alpha the samples alternate gray, alpha.
std::vector<uint8_t> export_gray8_buffer(const RasterRgbaF32& im, const PixelTransform* tf, bool alpha) {
  unsigned c = alpha ? 2 : 1;
  return convert_rows<uint8_t>(im, tf, c, [c](const RgbaF32* p, uint64_t n, uint8_t* d) {
    for (uint64_t i = 0; i < n; ++i, d += c) {
      d[0] = q8(p[i].r);
      if (c == 2) d[1] = q8(p[i].a);
    }
  });
}
// Same layout and same reliance on red as the 8-bit form, but quantised with q16_round where the
// RGBA export uses q16.
std::vector<uint16_t> export_gray16_rows(const RasterRgbaF32& im, const PixelTransform* tf, bool alpha) {
  unsigned c = alpha ? 2 : 1;
  return convert_rows<uint16_t>(im, tf, c, [c](const RgbaF32* p, uint64_t n, uint16_t* d) {
    for (uint64_t i = 0; i < n; ++i, d += c) {
      d[0] = q16_round(p[i].r);
      if (c == 2) d[1] = q16_round(p[i].a);
    }
  });
}

FileError file_error_from_tiff(FileErrorKind kind, std::string message) { return {std::move(message), kind}; }
FileError file_error_from_jpeg_encoder(std::string message) { return {std::move(message), FileErrorKind::WriteFailed}; }

// Samples are tightly packed rows of 1 (gray) or 3 (RGB) components. libjpeg reports errors by
// jumping back to the setjmp below, so objects with destructors must not be created after it in
// this function.
Result<void, std::string> encode_jpeg(const uint8_t* samples, uint32_t w, uint32_t h, unsigned comps, int quality,
                                      const std::vector<uint8_t>* icc, std::vector<uint8_t>& out) {
  JpegMemoryEncoder e;
  // The error handler has to be in place before the encoder is started, since starting it may
  // already report an error.
  e.c.err = jpeg_error_setup(&e.err);
  // Returns 0 on the first pass; a later libjpeg error lands here a second time with the message
  // filled in.
  if (setjmp(e.err.jump)) return fail(e.err.message);
  e.start(out);
  e.c.image_width = w;
  e.c.image_height = h;
  e.c.input_components = static_cast<int>(comps);
  e.c.in_color_space = comps == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // The defaults depend on the input colour space, so that is set first. They also overwrite the
  // other settings, so everything from the quality down has to come after this call.
  jpeg_set_defaults(&e.c);
  // TRUE keeps the quantisation tables within the 8-bit range of baseline JPEG, which matters at
  // low qualities.
  jpeg_set_quality(&e.c, quality, TRUE);
  e.c.optimize_coding = FALSE;
  e.c.write_JFIF_header = TRUE;
  e.c.JFIF_major_version = 1;
  e.c.JFIF_minor_version = 2;
  // Unit 0 with a density of 1 by 1 states only that pixels are square; no resolution is given.
  e.c.density_unit = 0;
  e.c.X_density = 1;
  e.c.Y_density = 1;
  // Full sampling for every component. The defaults would store the colour of an RGB picture at
  // half size in both directions.
  for (int i = 0; i < e.c.num_components; ++i) {
    e.c.comp_info[i].h_samp_factor = 1;
    e.c.comp_info[i].v_samp_factor = 1;
  }
  jpeg_start_compress(&e.c, TRUE);
  // The profile goes into marker segments, which libjpeg accepts only after the start of
  // compression and before the first scanline.
  if (icc && !icc->empty()) jpeg_write_icc_profile(&e.c, icc->data(), static_cast<unsigned>(icc->size()));
  const size_t stride = size_t(w) * comps;
  while (e.c.next_scanline < e.c.image_height) {
    // The cast is there for libjpeg's non-const row type; the samples are only read.
    JSAMPROW row = const_cast<uint8_t*>(samples + size_t(e.c.next_scanline) * stride);
    jpeg_write_scanlines(&e.c, &row, 1);
    // next_scanline has already moved past the row just written, so it is the number of finished
    // rows.
    report_rows_written(e.c.next_scanline, h);
  }
  jpeg_finish_compress(&e.c);
  return {};
}

namespace {

// The lossless encoder with the settings of the one-call form, its percentage counted as it goes; the bytes are
// to be freed with WebPFree. 0 when it fails.
size_t encode_webp_lossless(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, uint8_t** out) {
  WebPConfig config;
  WebPPicture pic;
  // In lossless mode the quality of 70 sets how hard the encoder works on size, not how much is
  // lost.
  if (!WebPConfigPreset(&config, WEBP_PRESET_DEFAULT, 70.0f) || !WebPPictureInit(&pic)) return 0;
  config.lossless = 1;
  // Must be set before the import: otherwise the pixels would be converted to subsampled YUV and
  // the result would no longer be lossless.
  pic.use_argb = 1;
  pic.width = static_cast<int>(w);
  pic.height = static_cast<int>(h);
  WebPMemoryWriter writer;
  WebPMemoryWriterInit(&writer);
  pic.writer = WebPMemoryWrite;
  pic.custom_ptr = &writer;
  // Returning 1 lets the encoder go on; 0 would abort it.
  pic.progress_hook = [](int percent, const WebPPicture*) -> int {
    job::set_span_progress(static_cast<float>(percent) / 100.0f);
    return 1;
  };
  const bool ok = WebPPictureImportRGBA(&pic, rgba.data(), static_cast<int>(w * 4)) && WebPEncode(&config, &pic);
  // The picture's own pixel copy is freed on success and failure alike. The encoded bytes belong
  // to the writer and survive this.
  WebPPictureFree(&pic);
  // A failed encode may have left partial output in the writer, which is released here because the
  // caller gets no pointer to free.
  if (!ok) {
    WebPMemoryWriterClear(&writer);
    return 0;
  }
  *out = writer.mem;
  // The writer is deliberately not cleared on success, as its memory now belongs to the caller
  // through out.
  return writer.size;
}

// Serves libpng as both its output and its error pointer, so it must outlive the write struct.
struct PngWriteState {
  std::vector<uint8_t>* out;
  std::string error;
};
// Appends to whatever the output vector already holds rather than replacing it.
void png_write_bytes(png_structp png, png_bytep d, png_size_t n) {
  auto* s = static_cast<PngWriteState*>(png_get_io_ptr(png));
  s->out->insert(s->out->end(), d, d + n);
}
// Without a flush function libpng may fall back to its stdio one, which would treat the state
// pointer as a FILE.
void png_flush_noop(png_structp) {}
// libpng requires that an error handler does not return. The message is copied into the state
// first, then control jumps to the setjmp in encode_png.
void png_write_error(png_structp png, png_const_charp msg) {
  static_cast<PngWriteState*>(png_get_error_ptr(png))->error = msg ? msg : "PNG error";
  png_longjmp(png, 1);
}
// Warnings are dropped; libpng's default handler would print them to stderr.
void png_write_warning(png_structp, png_const_charp) {}

// Takes 2 channels (gray, alpha) or 4 (RGBA), with 16-bit samples in the machine's byte order.
Result<void> encode_png(const void* samples, uint32_t w, uint32_t h, unsigned channels, bool sixteen,
                        const std::vector<uint8_t>* icc, std::vector<uint8_t>& out) {
  PngWriteState st{&out, {}};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &st, png_write_error, png_write_warning);
  if (!png) return fail(FileError{"PNG encoder", FileErrorKind::WriteFailed});
  png_infop info = png_create_info_struct(png);
  // Created before the setjmp on purpose: a jump out of libpng must not skip the construction or
  // destruction of a vector.
  std::vector<png_bytep> rows(h);
  // Handles two cases: the info struct could not be made, with no message yet, or a later libpng
  // call jumped back with one. Either way the structs are destroyed once.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return fail(FileError{st.error.empty() ? "PNG encoder" : st.error, FileErrorKind::WriteFailed});
  }
  png_set_write_fn(png, &st, png_write_bytes, png_flush_noop);
  // Level 1 is zlib's fastest. With all filters allowed libpng picks one per row, which wins back
  // some of the size.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  int type = channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_RGB_ALPHA;
  png_set_IHDR(png, info, w, h, sixteen ? 16 : 8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Has to be set before png_write_info, because the profile chunk must come ahead of the pixel
  // data.
  if (icc && !icc->empty())
    png_set_iCCP(png, info, "icc", PNG_COMPRESSION_TYPE_BASE, icc->data(), static_cast<png_uint_32>(icc->size()));
  png_write_info(png, info);
  // PNG stores 16-bit samples high byte first, while the packed ones are little-endian. libpng
  // wants such transformations set after the header is written.
  if (sixteen) png_set_swap(png);
  size_t stride = size_t(w) * channels * (sixteen ? 2 : 1);
  for (uint32_t y = 0; y < h; ++y)
    rows[y] = const_cast<png_bytep>(static_cast<const uint8_t*>(samples) + y * stride);
  // Not interlaced: the rows go once each, top down, and are counted as they go.
  constexpr uint32_t BAND = 64;
  // Banding is only for progress: a height of 150 goes out as 64, 64 and 22 rows.
  for (uint32_t y = 0; y < h; y += BAND) {
    const uint32_t n = std::min(BAND, h - y);
    png_write_rows(png, rows.data() + y, n);
    report_rows_written(y + n, h);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return {};
}

// Encodes losslessly first and wraps the result in a container only when there is a profile to
// carry.
Result<void> encode_webp(const std::vector<uint8_t>& rgba, uint32_t w, uint32_t h, const std::vector<uint8_t>* icc,
                         std::vector<uint8_t>& out) {
  if (w == 0 || h == 0 || w > WEBP_MAX_DIMENSION || h > WEBP_MAX_DIMENSION)
    return fail(FileError{"WebP encoder: " + std::to_string(w) + "x" + std::to_string(h) + " outside 1.." +
                              std::to_string(WEBP_MAX_DIMENSION),
                          FileErrorKind::WriteFailed});
  // From here on enc must be freed on every way out, with WebPFree.
  uint8_t* enc = nullptr;
  size_t n = encode_webp_lossless(rgba, w, h, &enc);
  if (n == 0 || !enc) return fail(FileError{"WebP encoder failed", FileErrorKind::WriteFailed});
  if (!icc || icc->empty()) {
    out.assign(enc, enc + n);
    WebPFree(enc);
    return {};
  }
  // A bare lossless stream has no room for metadata, so the mux rebuilds the file with an ICCP
  // chunk beside the image.
  WebPMux* mux = WebPMuxNew();
  WebPData image{enc, n}, profile{icc->data(), icc->size()}, assembled{nullptr, 0};
  // The 1 passed with the image and the profile makes the mux keep its own copies. The chain stops
  // at the first failing step, and ok covers a mux that could not be created.
  bool ok = mux && WebPMuxSetImage(mux, &image, 1) == WEBP_MUX_OK &&
            WebPMuxSetChunk(mux, "ICCP", &profile, 1) == WEBP_MUX_OK && WebPMuxAssemble(mux, &assembled) == WEBP_MUX_OK;
  if (ok) out.assign(assembled.bytes, assembled.bytes + assembled.size);
  // Also correct after a failure, when assembled still holds a null pointer.
  WebPDataClear(&assembled);
  if (mux) WebPMuxDelete(mux);
  WebPFree(enc);
  if (!ok) return fail(FileError{"WebP container failed", FileErrorKind::WriteFailed});
  return {};
}

}  // namespace

namespace {

// The layout of an uncompressed TIFF of the image: samples per pixel, the strips and the bytes around them.
struct TiffPlan {
  // 1 for gray, 3 for RGB, 4 for RGB with alpha.
  unsigned spp = 4;
  bool sixteen = false;
  bool gray_round = false;  // gray 16-bit samples round halves away from zero
  // rows_per_strip is the step of the strip loops and must stay at least 1, or they would not end.
  uint64_t row_bytes = 0, rows_per_strip = 1;
  // The head is written before the pixel rows and the tail after them.
  TiffBuilder::Frame frame;
};

// Decides the layout from the size and flags alone, before any pixel is packed, so a file can be
// begun with its header. Gray asked for a picture that is not opaque becomes four-sample RGBA.
Result<TiffPlan> plan_tiff(uint64_t width, uint64_t height, bool opaque, bool sixteen, bool gray,
                           const std::vector<uint8_t>* profile, std::optional<float> resolution) {
  const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height);
  TiffPlan p;
  p.sixteen = sixteen;
  // Gray only when opaque; an opaque picture goes straight to three samples a pixel.
  p.spp = gray && opaque ? 1 : opaque ? 3 : 4;
  p.gray_round = p.spp == 1 && sixteen;
  TiffBuilder t;
  const uint16_t bits = sixteen ? 16 : 8;
  t.longs(256, {w});
  t.longs(257, {h});
  t.shorts(258, std::vector<uint16_t>(p.spp, bits));
  t.shorts(259, {1});
  // Photometric interpretation: 1 is gray with zero as black, 2 is RGB.
  t.shorts(262, {uint16_t(p.spp == 1 ? 1 : 2)});
  t.shorts(277, {uint16_t(p.spp)});
  // No Predictor field: without a compression that uses one, libtiff's readers report the tag as unknown, and
  // its absence means the same "no prediction".
  t.shorts(339, std::vector<uint16_t>(p.spp, 1));
  // Declares the fourth sample as unassociated alpha, meaning that the colours are not multiplied
  // by it.
  if (p.spp == 4) t.shorts(338, {2});
  if (resolution) {
    // Written in hundredths: 72.5 becomes 7250 / 100. The unit 2 below is the inch.
    uint32_t n = sat_u32(std::round(static_cast<double>(*resolution) * 100.0));
    // 4294967040 is the largest float below 2^32; anything above it takes the largest numerator
    // the field can hold.
    if (*resolution * 100.0f > 4294967040.0f) n = 4294967295u;
    t.rational(282, n, 100);
    t.rational(283, n, 100);
    t.shorts(296, {2});
  } else {
    // With no resolution known, 1 by 1 without a unit states only square pixels.
    t.rational(282, 1, 1);
    t.rational(283, 1, 1);
    t.shorts(296, {1});
  }
  if (profile && !profile->empty()) t.bytes(34675, *profile);
  p.row_bytes = uint64_t(w) * p.spp * (sixteen ? 2 : 1);
  // As many rows as it takes to reach about a million bytes, rounded up. 1000 RGB pixels of 8 bits
  // make 3000 bytes a row, so (1000000 + 2999) / 3000 = 334 rows. An empty row gives 1 instead of
  // a division by zero.
  p.rows_per_strip = p.row_bytes == 0 ? 1 : std::max<uint64_t>(1, (1000000 + p.row_bytes - 1) / p.row_bytes);
  auto f = t.frame(p.row_bytes, h, p.rows_per_strip);
  if (!f) return fail(file_error_from_tiff(FileErrorKind::WriteFailed, f.error()));
  p.frame = std::move(*f);
  return p;
}

// Rows y0..y1 of a w pixels wide picture as the plan's samples (little-endian), rows in parallel; read(y, row)
// gives a row's pixels. A 16-bit colour transform, when given for 16-bit colour samples, takes the place of tf.
template <class ReadRow>
void pack_tiff_rows(uint64_t w, const ReadRow& read, const PixelTransform* tf, const TiffPlan& p, uint64_t y0,
                    uint64_t y1, uint8_t* out, const Pixel16Transform* tf16 = nullptr) {
  const unsigned spp = p.spp;
  // Gray and 8-bit plans ignore tf16 and go through tf, even when both are given.
  const bool straight16 = tf16 && *tf16 && p.sixteen && spp >= 3;
  pool::parallel_for_chunks(y1 - y0, 1, [&](size_t b, size_t e) {
    std::vector<RgbaF32> row(w);
    for (size_t i = b; i < e; ++i) {
      read(y0 + i, row.data());
      // out starts at row y0, not at the top of the picture, so the offset uses i and not y0 + i.
      uint8_t* d = out + i * p.row_bytes;
      if (straight16) {
        uint16_t* s = reinterpret_cast<uint16_t*>(d);
        (*tf16)(row.data(), w, s, spp);
        // Alpha is filled in after the colour transform, from the float row, so it does not depend
        // on what the transform left in the fourth sample.
        if (spp == 4)
          for (uint64_t x = 0; x < w; ++x) s[x * 4 + 3] = q16(row[x].a);
        continue;
      }
      if (tf && *tf) (*tf)(row.data(), w);
      if (p.sixteen) {
        uint16_t* s = reinterpret_cast<uint16_t*>(d);
        for (uint64_t x = 0; x < w; ++x, s += spp) {
          if (spp == 1) {
            // Gray comes from red alone, as in the gray exports.
            s[0] = p.gray_round ? q16_round(row[x].r) : q16(row[x].r);
            continue;
          }
          s[0] = q16(row[x].r); s[1] = q16(row[x].g); s[2] = q16(row[x].b);
          if (spp == 4) s[3] = q16(row[x].a);
        }
      } else {
        for (uint64_t x = 0; x < w; ++x, d += spp) {
          d[0] = q8(row[x].r);
          if (spp == 1) continue;
          d[1] = q8(row[x].g); d[2] = q8(row[x].b);
          if (spp == 4) d[3] = q8(row[x].a);
        }
      }
    }
  });
}

void pack_tiff_rows(const RasterRgbaF32& im, const PixelTransform* tf, const TiffPlan& p, uint64_t y0, uint64_t y1,
                    uint8_t* out, const Pixel16Transform* tf16 = nullptr) {
  pack_tiff_rows(im.width, [&](uint64_t y, RgbaF32* row) { im.read_row(y, row); }, tf, p, y0, y1, out, tf16);
}

// pack(y0, y1, dst) must fill (y1 - y0) * row_bytes bytes. Strips are asked for one after another
// from the top, since the file is written in order.
Result<void> stream_tiff(const std::filesystem::path& path, const TiffPlan& plan_in, uint64_t h,
                         const std::function<Result<void>(uint64_t, uint64_t, uint8_t*)>& pack) {
  const TiffPlan* plan = &plan_in;
  // One strip at a time is packed, then poured through a 1 MiB buffer into the temporary file.
  return write_file_atomic_streamed(path, [&](const ByteSink& sink) -> Result<void> {
    std::vector<uint8_t> buffer;
    buffer.reserve(TIFF_WRITE_BUFFER);
    auto put = [&](const uint8_t* data, uint64_t n) -> Result<void> {
      // The buffer is emptied as soon as it fills, so there is room on each turn: take is at least
      // 1 and the loop ends. Data larger than the space left is split across writes.
      while (n > 0) {
        const uint64_t take = std::min<uint64_t>(n, TIFF_WRITE_BUFFER - buffer.size());
        buffer.insert(buffer.end(), data, data + take);
        data += take;
        n -= take;
        if (buffer.size() == TIFF_WRITE_BUFFER) {
          auto r = sink(buffer);
          if (!r) return fail(FileError{r.error().message, FileErrorKind::WriteFailed});
          buffer.clear();
        }
      }
      return {};
    };
    // r carries the first error through the rest: the loop stops and the tail is not written.
    auto r = put(plan->frame.head.data(), plan->frame.head.size());
    std::vector<uint8_t> strip;
    for (uint64_t y = 0; r && y < h; y += plan->rows_per_strip) {
      const uint64_t y1 = std::min<uint64_t>(h, y + plan->rows_per_strip);
      strip.resize((y1 - y) * plan->row_bytes);
      r = pack(y, y1, strip.data());
      if (r) r = put(strip.data(), strip.size());
      report_rows_written(y1, h);
    }
    if (r) r = put(plan->frame.tail.data(), plan->frame.tail.size());
    // What is left is shorter than a full buffer and has not been written yet.
    if (r && !buffer.empty()) {
      auto w = sink(buffer);
      if (!w) return fail(FileError{w.error().message, FileErrorKind::WriteFailed});
    }
    return r;
  });
}

// Rows [y0, y1) have alpha of at least 1 everywhere (NaN counts as transparent).
bool rows_opaque(const RasterRgbaF32& r, uint64_t y0, uint64_t y1) {
  // Rows are numbered as in the whole picture, also when r is a band that has only these rows
  // filled.
  std::atomic<bool> stop{false};
  pool::parallel_for_chunks(y1 - y0, 8, [&](size_t b, size_t e) {
    std::vector<RgbaF32> row(r.width);
    for (size_t i = b; i < e && !stop.load(std::memory_order_relaxed); ++i) {
      r.read_row(y0 + i, row.data());
      for (const RgbaF32& p : row)
        if (!(p.a >= 1.0f)) {
          stop.store(true, std::memory_order_relaxed);
          break;
        }
    }
  });
  return !stop.load();
}

}  // namespace

// Opacity is judged on the raster before the transform runs, and decides whether alpha is stored
// at all.
Result<void> write_tiff_file(const std::filesystem::path& path, const RasterRgbaF32& image, const PixelTransform* tf,
                             bool sixteen, bool gray, const std::vector<uint8_t>& profile,
                             std::optional<float> resolution) {
  auto plan = plan_tiff(image.width, image.height, raster_is_opaque(image), sixteen, gray, &profile, resolution);
  if (!plan) return fail(plan.error());
  return stream_tiff(path, *plan, image.height, [&](uint64_t y0, uint64_t y1, uint8_t* out) -> Result<void> {
    pack_tiff_rows(image, tf, *plan, y0, y1, out);
    return {};
  });
}

// band(y0, y1) must return a raster of the full picture size with at least those rows filled, or
// nothing on failure. It can be asked for row 0 again, because the file may be begun twice.
Result<void> write_tiff_file_banded(const std::filesystem::path& path, uint64_t width, uint64_t height,
                                    const BandSource& band, uint64_t band_rows, const PixelTransform* tf,
                                    bool sixteen, const std::vector<uint8_t>& profile,
                                    std::optional<float> resolution, const Pixel16Transform* tf16) {
  // A step of 0 would keep the loop at the first row for ever.
  band_rows = std::max<uint64_t>(1, band_rows);
  const auto made = [&](const std::optional<RasterRgbaF32>& b) {
    return b && b->width == width && b->height == height;
  };
  const auto unmade = [] { return fail(FileError{"the picture's rows could not be made", FileErrorKind::Composite}); };
  // Whether the picture is opaque is known only once every band was made, yet the header says it first: the
  // file is begun with three samples a pixel, and begun again with four at the first band that is not opaque.
  for (const bool opaque : {true, false}) {
    auto plan = plan_tiff(width, height, opaque, sixteen, false, &profile, resolution);
    if (!plan) return fail(plan.error());
    // Tells the planned restart apart from a real failure, which also comes back as an error.
    bool not_opaque = false;
    auto r = write_file_atomic_streamed(path, [&](const ByteSink& sink) -> Result<void> {
      auto put = [&](std::span<const uint8_t> bytes) -> Result<void> {
        auto w = sink(bytes);
        if (!w) return fail(FileError{w.error().message, FileErrorKind::WriteFailed});
        return {};
      };
      if (auto w = put(plan->frame.head); !w) return w;
      // The next band is made (on the GPU, mostly) while this one is converted and packed on the pool, so at
      // most two are held. Each band's samples go to the file in one write.
      std::optional<RasterRgbaF32> held = band(0, std::min(height, band_rows));
      std::vector<uint8_t> bytes;
      for (uint64_t y0 = 0; y0 < height; y0 += band_rows) {
        const uint64_t y1 = std::min(height, y0 + band_rows);
        // Must come before the opacity test and the packing, both of which read the band.
        if (!made(held)) return unmade();
        // Only the first attempt tests this; with four samples a pixel, any alpha can be stored.
        if (opaque && !rows_opaque(*held, y0, y1)) {
          not_opaque = true;
          // The error serves to abandon this attempt. The caller does not see it, as not_opaque
          // sends the loop on to its second pass.
          return fail(FileError{"not opaque", FileErrorKind::Composite});
        }
        std::optional<RasterRgbaF32> next;
        bytes.resize((y1 - y0) * plan->row_bytes);
        // The two parts share no output: one sets next, the other reads held and fills bytes. band
        // may therefore run on a pool thread.
        pool::parallel_for(2, [&](size_t part) {
          if (part == 0) {
            // After the last band next stays empty, and the loop ends before that is checked.
            if (y1 < height) next = band(y1, std::min(height, y1 + band_rows));
          } else {
            pack_tiff_rows(*held, tf, *plan, y0, y1, bytes.data(), tf16);
          }
        });
        held = std::move(next);
        // Written only after both parts are done and from this one place, so bands reach the file
        // in order.
        if (auto w = put(bytes); !w) return w;
        report_rows_written(y1, height);
      }
      return put(plan->frame.tail);
    });
    // The second pass never sets not_opaque, so it returns here whatever its result.
    if (r || !not_opaque) return r;
  }
  return unmade();
}

// The row writers' file: the head, blocks of rows packed as they are written, the tail, each block reported.
static Result<void> stream_tiff_blocks(const std::filesystem::path& path, const TiffPlan& plan, uint64_t height,
                                       const std::function<void(uint64_t, uint64_t, uint8_t*)>& pack) {
  // Blocks need not match the strips: strips lie end to end in the file, so only the order of the
  // rows matters.
  constexpr uint64_t BLOCK_ROWS = 512;
  return write_file_atomic_streamed(path, [&](const ByteSink& sink) -> Result<void> {
    auto put = [&](std::span<const uint8_t> bytes) -> Result<void> {
      auto w = sink(bytes);
      if (!w) return fail(FileError{w.error().message, FileErrorKind::WriteFailed});
      return {};
    };
    if (auto w = put(plan.frame.head); !w) return w;
    std::vector<uint8_t> bytes;
    for (uint64_t y0 = 0; y0 < height; y0 += BLOCK_ROWS) {
      const uint64_t y1 = std::min(height, y0 + BLOCK_ROWS);
      // The last block may be shorter, and the size passed on must shrink with it or stale rows
      // would be written.
      bytes.resize((y1 - y0) * plan.row_bytes);
      pack(y0, y1, bytes.data());
      if (auto w = put(bytes); !w) return w;
      report_rows_written(y1, height);
    }
    return put(plan.frame.tail);
  });
}

// Opacity is the caller's word here: with opaque set, alpha is dropped without a look. rows is
// called from several pool tasks at once and not in strict row order, so it must allow that.
Result<void> write_tiff_file_rows(const std::filesystem::path& path, uint64_t width, uint64_t height,
                                  const RowSource& rows, bool opaque, const PixelTransform* tf, bool sixteen,
                                  const std::vector<uint8_t>& profile, std::optional<float> resolution,
                                  const Pixel16Transform* tf16) {
  auto plan = plan_tiff(width, height, opaque, sixteen, false, &profile, resolution);
  if (!plan) return fail(plan.error());
  return stream_tiff_blocks(path, *plan, height, [&](uint64_t y0, uint64_t y1, uint8_t* out) {
    pack_tiff_rows(width, rows, tf, *plan, y0, y1, out, tf16);
  });
}

// Integer samples go from source to file without passing through floats, so with no transform they
// arrive unchanged. The demands on rows and opaque are those of write_tiff_file_rows.
Result<void> write_tiff16_file_rows(const std::filesystem::path& path, uint64_t width, uint64_t height,
                                    const Row16Source& rows, bool opaque, const Sample16Transform* tf,
                                    const std::vector<uint8_t>& profile, std::optional<float> resolution) {
  auto plan = plan_tiff(width, height, opaque, true, false, &profile, resolution);
  if (!plan) return fail(plan.error());
  const unsigned spp = plan->spp;
  return stream_tiff_blocks(path, *plan, height, [&](uint64_t y0, uint64_t y1, uint8_t* bytes) {
    pool::parallel_for_chunks(y1 - y0, 1, [&](size_t b, size_t e) {
      std::vector<Rgba16> row(width);
      for (size_t i = b; i < e; ++i) {
        rows(y0 + i, row.data());
        uint16_t* s = reinterpret_cast<uint16_t*>(bytes + i * plan->row_bytes);
        // v times the float nearest 1/65535, quantised again, is v for every 16-bit value.
        if (tf && *tf) {
          (*tf)(row.data(), width, s, spp);
        } else {
          // Steps by spp, so the same loop fills RGB and leaves the alpha slot free in RGBA.
          for (uint64_t x = 0; x < width; ++x) {
            s[x * spp] = row[x].r;
            s[x * spp + 1] = row[x].g;
            s[x * spp + 2] = row[x].b;
          }
        }
        // Alpha comes from the source row in both branches, after any transform has run.
        if (spp == 4)
          for (uint64_t x = 0; x < width; ++x) s[x * 4 + 3] = row[x].a;
      }
    });
  });
}

// Builds the whole encoded file in memory. The resolution reaches only TIFF output, and the matte
// only JPEG.
Result<void> write_image_file(const RasterRgbaF32& image, const PixelTransform* tf, OutputFormat format,
                              const float matte[3], std::optional<std::vector<uint8_t>> icc, bool gray,
                              std::optional<float> resolution, std::vector<uint8_t>& out) {
  const uint32_t w = static_cast<uint32_t>(image.width), h = static_cast<uint32_t>(image.height);
  const std::vector<uint8_t>* profile = icc ? &*icc : nullptr;
  // For PNG and TIFF the low bit of the payload selects 16-bit samples. JPEG reads the same
  // payload as its quality and does not use this flag.
  const bool sixteen = format.payload & 1;
  switch (format.tag) {
    case OutputFormat::Png: {
      // Gray PNG keeps its alpha channel even for an opaque picture, unlike TIFF.
      if (gray) {
        if (sixteen) {
          auto s = export_gray16_rows(image, tf, true);
          return encode_png(s.data(), w, h, 2, true, profile, out);
        }
        auto s = export_gray8_buffer(image, tf, true);
        return encode_png(s.data(), w, h, 2, false, profile, out);
      }
      if (sixteen) {
        auto s = export_rgba16_rows(image, tf);
        return encode_png(s.data(), w, h, 4, true, profile, out);
      }
      auto s = export_rgba8_buffer(image, tf);
      return encode_png(s.data(), w, h, 4, false, profile, out);
    }
    case OutputFormat::Jpeg: {
      // Brings the quality into 1..100: 0 becomes 1 and 250 becomes 100.
      int q = format.payload == 0 ? 1 : std::min<int>(format.payload, 100);
      std::vector<uint8_t> s;
      // JPEG stores each side in 16 bits, and an empty picture cannot be encoded.
      if (w == 0 || h == 0 || w > 65535 || h > 65535)
        return fail(FileError{"JPEG encoder: image size " + std::to_string(w) + "x" + std::to_string(h),
                              FileErrorKind::WriteFailed});
      if (gray) {
        // Reduces the matte to one luma value, since the gray picture has a single channel to mix
        // it into.
        float m = 0.299f * matte[0] + 0.587f * matte[1] + 0.114f * matte[2];
        s = convert_rows<uint8_t>(image, tf, 1, [m](const RgbaF32* p, uint64_t n, uint8_t* d) {
          // JPEG has no alpha, so pixels are laid over the matte after the transform; the matte
          // must thus already be in the output space. With m = 1, gray 0.5 and alpha 0.25: 0.75 +
          // 0.125 = 0.875, stored as 223.
          for (uint64_t i = 0; i < n; ++i) d[i] = q8(m * (1.0f - p[i].a) + p[i].r * p[i].a);
        });
      } else {
        const float m0 = matte[0], m1 = matte[1], m2 = matte[2];
        s = convert_rows<uint8_t>(image, tf, 3, [=](const RgbaF32* p, uint64_t n, uint8_t* d) {
          for (uint64_t i = 0; i < n; ++i, d += 3) {
            float a = p[i].a;
            d[0] = q8(m0 * (1.0f - a) + p[i].r * a);
            d[1] = q8(m1 * (1.0f - a) + p[i].g * a);
            d[2] = q8(m2 * (1.0f - a) + p[i].b * a);
          }
        });
      }
      auto r = encode_jpeg(s.data(), w, h, gray ? 1 : 3, q, profile, out);
      if (!r) return fail(file_error_from_jpeg_encoder(r.error()));
      return {};
    }
    case OutputFormat::Tiff: {
      // Uses the same plan and packing as the file writers, so the layout is the same as that of
      // write_tiff_file.
      auto plan = plan_tiff(image.width, image.height, raster_is_opaque(image), sixteen, gray, profile, resolution);
      if (!plan) return fail(plan.error());
      out = std::move(plan->frame.head);
      const uint64_t start = out.size();
      // Room for all rows is made at once, so strips can be packed in place at y * row_bytes past
      // the head.
      out.resize(start + plan->row_bytes * h);
      for (uint64_t y = 0; y < h; y += plan->rows_per_strip) {
        const uint64_t y1 = std::min<uint64_t>(h, y + plan->rows_per_strip);
        pack_tiff_rows(image, tf, *plan, y, y1, out.data() + start + y * plan->row_bytes);
      }
      out.insert(out.end(), plan->frame.tail.begin(), plan->frame.tail.end());
      return {};
    }
    case OutputFormat::WebP: {
      // WebP output is 8-bit RGBA whatever the gray and 16-bit settings say.
      auto s = export_rgba8_buffer(image, tf);
      return encode_webp(s, w, h, profile, out);
    }
  }
  // Reached only with a tag that matches none of the cases, as each of them returns.
  return fail(FileError{"unknown output format", FileErrorKind::Unsupported});
}

}  // namespace io
