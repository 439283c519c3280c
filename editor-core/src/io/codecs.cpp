/*
 * Picks and supports the image codecs: the content's first bytes or the file extension give a
 * format, and make_decoder turns that format and the encoded bytes into an opened decoder. The
 * layout helpers tell callers how to step through the samples a decoder returns, and
 * apply_orientation rearranges those samples afterwards. Codec errors are translated into file
 * errors at the end of the path. Decoders report finished rows through the functions at the
 * bottom, which feed the row sink and the thread's progress span.
 */
#include "io/codecs.h"

#include <sys/mman.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/atomic_write.h"
#include "raster/progress_span.h"
#include "raster/pool.h"

namespace io {

unsigned layout_channels(DecodedLayout l) {
  switch (l) {
    case DecodedLayout::L8:
    case DecodedLayout::L16: return 1;
    case DecodedLayout::La8:
    case DecodedLayout::La16: return 2;
    case DecodedLayout::Rgb8:
    case DecodedLayout::Rgb16:
    case DecodedLayout::RgbF32: return 3;
    // The three RGBA layouts end here, and so would a layout added to the enum without a case of
    // its own.
    default: return 4;
  }
}

unsigned layout_bytes_per_pixel(DecodedLayout l) {
  unsigned c = layout_channels(l);
  switch (l) {
    case DecodedLayout::L8:
    case DecodedLayout::La8:
    case DecodedLayout::Rgb8:
    case DecodedLayout::Rgba8: return c;
    case DecodedLayout::RgbF32:
    case DecodedLayout::RgbaF32: return c * 4;
    // What remains is 16-bit, two bytes a sample: Rgb16 gives 3 x 2 = 6, against 12 for RgbF32. A
    // new layout of another depth needs its own case above.
    default: return c * 2;
  }
}

bool layout_is_gray(DecodedLayout l) {
  return l == DecodedLayout::L8 || l == DecodedLayout::La8 || l == DecodedLayout::L16 || l == DecodedLayout::La16;
}
bool layout_has_alpha(DecodedLayout l) {
  return l == DecodedLayout::La8 || l == DecodedLayout::Rgba8 || l == DecodedLayout::La16 ||
         l == DecodedLayout::Rgba16 || l == DecodedLayout::RgbaF32;
}
bool layout_is_high_depth(DecodedLayout l) {
  // Defined by exclusion: a layout not listed here counts as high depth, and callers then look for
  // its samples outside the u8 buffer.
  return !(l == DecodedLayout::L8 || l == DecodedLayout::La8 || l == DecodedLayout::Rgb8 || l == DecodedLayout::Rgba8);
}

// The writing flag matters only for encoding, parameter and I/O errors; the other kinds map the
// same way in both directions.
FileError file_error_from_image_error(const ImageError& e, bool writing) {
  switch (e.kind) {
    case ImageErrorKind::Decoding: return {e.message, FileErrorKind::Corrupt};
    case ImageErrorKind::Encoding:
    case ImageErrorKind::Parameter:
      return {e.message, writing ? FileErrorKind::WriteFailed : FileErrorKind::ReadFailed};
    case ImageErrorKind::Limits: return {e.message, FileErrorKind::TooLarge};
    case ImageErrorKind::Unsupported: return {e.message, FileErrorKind::Unsupported};
    case ImageErrorKind::UnsupportedVariant: return {e.message, FileErrorKind::UnsupportedVariant};
    case ImageErrorKind::Io: {
      FileError f = file_error_from_io(e.os_error, writing);
      // The category comes from errno, and a codec's own text replaces only the wording.
      // read_whole_file leaves its message empty, so its errors keep the system's wording.
      if (!e.message.empty()) f.message = e.message;
      return f;
    }
  }
  return {e.message, FileErrorKind::ReadFailed};
}

std::optional<ImageFormat> guess_format(std::span<const uint8_t> h) {
  // The length is passed explicitly because the TIFF signatures contain a zero byte, at which a
  // string comparison would stop.
  auto starts = [&](const char* s, size_t n) { return h.size() >= n && std::memcmp(h.data(), s, n) == 0; };
  if (starts("\x89PNG\r\n\x1a\n", 8)) return ImageFormat::Png;
  if (h.size() >= 3 && h[0] == 0xFF && h[1] == 0xD8 && h[2] == 0xFF) return ImageFormat::Jpeg;
  if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4)) return ImageFormat::Tiff;
  // RIFF is a container shared with other formats such as WAV, so the type at bytes 8 to 11
  // decides; bytes 4 to 7 hold a size and are skipped.
  if (h.size() >= 12 && std::memcmp(h.data(), "RIFF", 4) == 0 && std::memcmp(h.data() + 8, "WEBP", 4) == 0)
    return ImageFormat::WebP;
  if (starts("qoif", 4)) return ImageFormat::Qoi;
  if (starts("BM", 2)) return ImageFormat::Bmp;
  // Two characters alone would match much plain text, so the whitespace that ends the magic number
  // is required as well.
  if (h.size() >= 3 && h[0] == 'P' && h[1] >= '1' && h[1] <= '7' &&
      (h[2] == ' ' || h[2] == '\n' || h[2] == '\r' || h[2] == '\t'))
    return ImageFormat::Pnm;
  return std::nullopt;
}

std::optional<ImageFormat> format_from_extension(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  // The extension includes its dot, so a size below 2 means none or a lone dot. A file named just
  // ".png" has no extension for std::filesystem and gives nothing.
  if (ext.size() < 2) return std::nullopt;
  ext = ext.substr(1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (ext == "png") return ImageFormat::Png;
  if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif") return ImageFormat::Jpeg;
  if (ext == "tif" || ext == "tiff") return ImageFormat::Tiff;
  if (ext == "webp") return ImageFormat::WebP;
  if (ext == "bmp") return ImageFormat::Bmp;
  if (ext == "qoi") return ImageFormat::Qoi;
  if (ext == "pbm" || ext == "pgm" || ext == "ppm" || ext == "pnm" || ext == "pam") return ImageFormat::Pnm;
  return std::nullopt;
}

// Declared here because codecs.h offers only the TIFF decoder that reads from a path.
Result<std::unique_ptr<ImageDecoder>, ImageError> make_tiff_bytes_decoder(std::span<const uint8_t> bytes,
                                                                         const DecodeLimits& limits);

Result<std::unique_ptr<ImageDecoder>, ImageError> make_decoder(ImageFormat format, std::span<const uint8_t> bytes,
                                                              const DecodeLimits& limits) {
  switch (format) {
    case ImageFormat::Png: return make_png_decoder(bytes, limits);
    case ImageFormat::Jpeg: return make_jpeg_decoder(bytes, limits);
    case ImageFormat::Tiff: return make_tiff_bytes_decoder(bytes, limits);
    case ImageFormat::WebP: return make_webp_decoder(bytes, limits);
    case ImageFormat::Bmp: return make_bmp_decoder(bytes, limits);
    case ImageFormat::Qoi: return make_qoi_decoder(bytes, limits);
    case ImageFormat::Pnm: return make_pnm_decoder(bytes, limits);
  }
  // Reached only by a value outside the enumerators, as each format returns above.
  return fail(ImageError{ImageErrorKind::Unsupported, "no decoder for the format"});
}

namespace {

// Output pixel (x, y) of an oriented image of size ow x oh takes source pixel (sx, sy) of a w x h image.
inline void source_of(uint8_t o, uint64_t x, uint64_t y, uint64_t w, uint64_t h, uint64_t& sx, uint64_t& sy) {
  // Maps from output to source, so that each output pixel is filled exactly once. With o = 6 and a
  // 4 x 3 source the output is 3 x 4, and its pixel (0, 0) comes from (0, 2), the bottom left
  // corner.
  switch (o) {
    case 2: sx = w - 1 - x; sy = y; break;
    case 3: sx = w - 1 - x; sy = h - 1 - y; break;
    case 4: sx = x; sy = h - 1 - y; break;
    case 5: sx = y; sy = x; break;
    case 6: sx = y; sy = h - 1 - x; break;
    case 7: sx = w - 1 - y; sy = h - 1 - x; break;
    case 8: sx = w - 1 - y; sy = x; break;
    default: sx = x; sy = y; break;
  }
}

template <class S>
SampleBuffer<S> oriented(const SampleBuffer<S>& src, uint64_t w, uint64_t h, unsigned n, uint8_t o, uint64_t ow,
                         uint64_t oh) {
  SampleBuffer<S> out(src.size());  // every sample is written below
  // Each task writes one output row and only reads the source, so the tasks need no locking.
  pool::parallel_for(static_cast<size_t>(oh), [&](size_t y) {
    for (uint64_t x = 0; x < ow; ++x) {
      uint64_t sx, sy;
      source_of(o, x, y, w, h, sx, sy);
      const S* s = src.data() + (sy * w + sx) * n;
      S* d = out.data() + (uint64_t(y) * ow + x) * n;
      for (unsigned c = 0; c < n; ++c) d[c] = s[c];
    }
  });
  return out;
}

}  // namespace

void apply_orientation(DecodedImage& im, uint8_t o) {
  // 1 is upright already, and values outside 1..8 are treated like it.
  if (o < 2 || o > 8) return;
  uint64_t w = im.width, h = im.height;
  // Orientations 5 to 8 exchange rows and columns, so width and height swap.
  uint64_t ow = o >= 5 ? h : w, oh = o >= 5 ? w : h;
  unsigned n = layout_channels(im.layout);
  // The one filled buffer is replaced and the empty ones are skipped. The image's size is updated
  // last, since w and h must describe the source until then.
  if (!im.u8.empty()) im.u8 = oriented(im.u8, w, h, n, o, ow, oh);
  if (!im.u16.empty()) im.u16 = oriented(im.u16, w, h, n, o, ow, oh);
  if (!im.f32.empty()) im.f32 = oriented(im.f32, w, h, n, o, ow, oh);
  im.width = static_cast<uint32_t>(ow);
  im.height = static_cast<uint32_t>(oh);
}

Result<std::vector<uint8_t>, ImageError> read_whole_file(const std::filesystem::path& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return fail(ImageError{ImageErrorKind::Io, "", errno});
  std::vector<uint8_t> out;
  // Room for the whole file at once: growing by doubling copies a large file's bytes again at each step.
  struct stat st {};
  // The size is only a hint for the reservation: when it is zero or the file changes meanwhile,
  // the loop below still reads to the end.
  if (::fstat(::fileno(f), &st) == 0 && st.st_size > 0) {
    out.reserve(static_cast<size_t>(st.st_size));
    // A photo's file is tens of megabytes of fresh memory, faulted in 4 KiB at a time while it is copied in
    // (slow on a virtual machine); huge pages take one fault per 2 MiB.
    constexpr uintptr_t HUGE = uintptr_t{2} << 20;
    // Only whole 2 MiB blocks inside the buffer are advised, so the start is rounded up and the
    // end down: 16 MiB starting at 3 MiB gives 4 to 18 MiB. It has to happen before the bytes are
    // copied in, as a page gets its size when it is first touched.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(out.data()) + HUGE - 1) & ~(HUGE - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(out.data()) + out.capacity()) & ~(HUGE - 1);
    if (out.capacity() >= 4 * HUGE && end > begin)
      ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
  }
  uint8_t buf[65536];
  for (;;) {
    size_t n = std::fread(buf, 1, sizeof buf, f);
    out.insert(out.end(), buf, buf + n);
    // A short read means the end or an error, and ferror tells which. A file of exactly 65536
    // bytes takes one more read, which returns 0.
    if (n < sizeof buf) {
      if (std::ferror(f)) {
        // Saved before fclose, which may change errno. EIO stands in when no code was set, so that
        // the failure never carries error 0.
        int e = errno;
        std::fclose(f);
        return fail(ImageError{ImageErrorKind::Io, "", e == 0 ? EIO : e});
      }
      break;
    }
  }
  std::fclose(f);
  return out;
}

void ImageDecoder::rows_decoded(const void* samples, uint64_t rows) const {
  if (sink_) sink_(samples, rows);
  report_rows_decoded(rows, header_.height);
}

void report_rows_decoded(uint64_t rows, uint64_t total) {
  // An image without rows would divide by zero; the clamp below keeps the fraction at 1 or less.
  if (total == 0) return;
  job::set_span_progress(static_cast<float>(std::min(rows, total)) / static_cast<float>(total));
}

}  // namespace io
