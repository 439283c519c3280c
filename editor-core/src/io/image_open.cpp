/*
 * Opens an image file as a float raster with its colour space, depth, gray flag and resolution.
 * The first bytes choose the format; Lab and CMYK files leave early through readers of their own,
 * and the rest go through a general decoder whose rows may be converted on another thread while
 * decoding continues. Orientation, alpha and the colour profile are then settled in that order. A
 * reduced copy made along the way is kept only while the pixels it came from stay unchanged.
 */
#include "io/image_open.h"

#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "document/document.h"
#include "io/band_convert.h"
#include "io/cmyk_lab_read.h"
#include "io/codecs.h"
#include "io/decoded_raster.h"
#include "io/exif.h"
#include "io/open_facts.h"
#include "io/profiles.h"
#include "io/tiff_decode.h"
#include "platform/atomic_write.h"
#include "raster/tile.h"

namespace io {

namespace {

// The order matters: is_raw_file_name treats index 7, "dng", and everything after it as raw. A new
// ordinary format goes before "dng" and moves that index; both loops also rely on the count of 32.
constexpr std::string_view OPENABLE[32] = {"psd", "jpg", "jpeg", "png", "tif", "tiff", "webp", "dng",
                                           "cr2", "cr3", "crw",  "nef", "nrw", "arw",  "srf",  "sr2",
                                           "raf", "orf", "rw2",  "rwl", "pef", "srw",  "x3f",  "3fr",
                                           "fff", "iiq", "erf",  "mef", "mos", "mrw",  "kdc",  "dcr"};

// Gives the text after the last dot, so "photo.JPG" gives "jpg" while ".jpg" has no extension.
// Only A to Z are lowered, whatever the locale.
std::optional<std::string> lower_extension(const std::filesystem::path& path) {
  std::string name = path.filename().string();
  if (name.empty() || name == "..") return std::nullopt;
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  std::string ext = name.substr(dot + 1);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

// The band-wise conversion of a decode (with its reduced copy when the photo is longer than `side`),
// for a decoder that reports its rows (one whose decode is slow beside the conversion), of integer samples, not
// turned after the decode, and large enough to gain from a thread of its own; null otherwise.
std::unique_ptr<BandConvert> band_convert_for(const ImageDecoder& decoder, std::optional<uint8_t> turn,
                                              uint64_t side) {
  const ImageHeader& h = decoder.header();
  if (!decoder.reports_rows() || (turn && *turn != 1)) return nullptr;
  if (h.layout == DecodedLayout::RgbF32 || h.layout == DecodedLayout::RgbaF32) return nullptr;
  if (h.width == 0 || h.height == 0) return nullptr;
  // Fewer than a few bands convert in less time than the thread takes to start.
  if (h.height < 4 * TILE_SIDE || uint64_t(h.width) * h.height < 4 * TILE_SAMPLES) return nullptr;
  // Zeros mean that no reduced copy is wanted: no preview size is set, or the picture is not
  // longer than it.
  uint64_t rw = 0, rh = 0;
  if (side != 0 && side < std::max<uint64_t>(h.width, h.height)) {
    const ReducedSize rs = reduced_size(h.width, h.height, side);
    if (rs.scale < 1.0f) {
      rw = rs.width;
      rh = rs.height;
    }
  }
  return BandConvert::start(h.width, h.height, h.layout, rw, rh);
}

}  // namespace

bool is_openable_file_name(const std::filesystem::path& path) {
  auto ext = lower_extension(path);
  if (!ext) return false;
  for (std::string_view e : OPENABLE)
    if (e == *ext) return true;
  return false;
}

bool is_raw_file_name(const std::filesystem::path& path) {
  auto ext = lower_extension(path);
  if (!ext) return false;
  for (size_t i = 7; i < 32; ++i)
    if (OPENABLE[i] == *ext) return true;
  return false;
}

std::optional<std::vector<uint8_t>> read_tiff_icc_profile(const std::filesystem::path& path) {
  auto src = PatchedFileReader::open(path);
  if (!src) return std::nullopt;
  std::string err;
  TIFF* t = tiff_open_source(src.get(), 1ull << 30, &err);
  if (!t) return std::nullopt;
  uint32_t len = 0;
  void* data = nullptr;
  std::optional<std::vector<uint8_t>> out;
  // The profile's memory belongs to the TIFF handle, so it is copied before the handle is closed.
  // The source is closed after the handle that reads from it.
  if (TIFFGetField(t, TIFFTAG_ICCPROFILE, &len, &data) && data && len)
    out.emplace(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + len);
  tiff_close(t);
  return out;
}

// The stages run from cheap to costly: limits and size checks use only the header, so an image too
// large for the allowance is refused before its pixels are decoded.
Result<OpenedImage> decode_image_file(const std::filesystem::path& path) {
  // 1. The first bytes decide the format.
  uint8_t head[16] = {0};
  size_t head_len = 0;
  {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return fail(file_error_from_io(errno, false));
    head_len = std::fread(head, 1, sizeof head, f);
    bool bad = std::ferror(f);
    // Saved at once, because fclose may change errno.
    int e = errno;
    std::fclose(f);
    if (bad) return fail(file_error_from_io(e, false));
  }
  // 2. Limits.
  const uint64_t allowance = max_alloc();
  DecodeLimits limits;
  limits.max_alloc = allowance;
  // 3. Format.
  auto format = guess_format(std::span<const uint8_t>(head, head_len));
  // The content outranks the name: a PNG called photo.jpg is read as PNG. The extension counts
  // only when the bytes are not recognised.
  if (!format) format = format_from_extension(path);
  if (!format) return fail(FileError{"unknown format", FileErrorKind::Unsupported});
  // 4. Orientation of JPEG and TIFF files, for the CMYK JPEG's memory figure.
  std::optional<uint8_t> orientation;
  if (*format == ImageFormat::Tiff) orientation = read_file_orientation(path);

  std::unique_ptr<ImageDecoder> decoder;
  std::vector<uint8_t> bytes;
  const bool tiff = *format == ImageFormat::Tiff;
  if (tiff) {
    // 5. Lab first, then CMYK, then the general decode.
    if (auto lab = find_lab_photometric(path)) return read_lab_tiff(path, *lab);
    auto src = PatchedFileReader::open(path);
    if (!src) return fail(file_error_from_io(errno, false));
    auto reader = TiffReader::open(std::move(src));
    if (!reader) return fail(FileError{reader.error(), FileErrorKind::Corrupt});
    if (auto cmyk = read_cmyk_tiff(**reader, path)) return std::move(*cmyk);
    // The reader is released before the general decoder opens the same path for itself.
    reader->reset();
    auto d = make_tiff_file_decoder(path, limits);
    if (!d) {
      FileError e = file_error_from_image_error(d.error(), false);
      if (d.error().kind == ImageErrorKind::Decoding) e.kind = FileErrorKind::Corrupt;
      return fail(e);
    }
    decoder = std::move(*d);
  } else {
    auto b = read_whole_file(path);
    if (!b) return fail(file_error_from_image_error(b.error(), false));
    bytes = std::move(*b);
    if (*format == ImageFormat::Jpeg) {
      // The orientation as the decoder reports it, read from the bytes already in memory.
      orientation = jpeg_exif_orientation(bytes);
      if (auto cmyk = read_cmyk_jpeg_bytes(bytes, path, orientation)) return std::move(*cmyk);
    }
    auto d = make_decoder(*format, bytes, limits);
    if (!d) return fail(file_error_from_image_error(d.error(), false));
    decoder = std::move(*d);
  }

  // 6. General decode.
  const ImageHeader& h = decoder->header();
  std::optional<uint8_t> turn = h.orientation;
  // A size that cannot be read does not end the open here; the largest value takes its place in
  // the check.
  uint64_t file_size = UINT64_MAX;
  std::error_code ec;
  auto fs = std::filesystem::file_size(path, ec);
  if (!ec) file_size = fs;
  auto small = check_compressed_size(*format, h.width, h.height, file_size);
  if (!small) return fail(small.error());
  uint64_t bpp = layout_bytes_per_pixel(h.layout);
  // Turning needs a second buffer of the same size. The 8 further bytes per pixel are added once:
  // a layout of 3 bytes counts 11, or 14 when turned, which for 6000 x 4000 is 264 or 336 MB.
  if (turn && *turn != 1) bpp *= 2;
  auto fits = check_image_fits(h.width, h.height, bpp + 8, allowance);
  if (!fits) return fail(fits.error());
  std::vector<uint8_t> profile = h.icc;
  if (profile.empty() && tiff) {
    if (auto p = read_tiff_icc_profile(path)) profile = std::move(*p);
  }
  const DecodedLayout layout = h.layout;
  const uint64_t side = preview_target.load(std::memory_order_relaxed);
  std::unique_ptr<BandConvert> bands = band_convert_for(*decoder, turn, side);
  // The sink must be set before decode starts and holds a plain pointer, so the converter has to
  // outlive the decoding. It is finished only after the decoder has delivered its last row and
  // been released.
  if (bands)
    decoder->set_row_sink([b = bands.get()](const void* samples, uint64_t rows) { b->rows_decoded(samples, rows); });
  auto decoded = decoder->decode();
  if (!decoded) return fail(file_error_from_image_error(decoded.error(), false));
  decoder.reset();
  // The decoder was built over these bytes, so they go only after it. Freeing them here keeps the
  // compressed file from adding to the memory of the conversion.
  bytes.clear();
  bytes.shrink_to_fit();
  std::optional<BandConvert::Made> made;
  if (bands) made = bands->finish();
  bands.reset();
  // A picture that needs turning got no band conversion, so pixels made in bands never miss this
  // step.
  if (turn) apply_orientation(*decoded, *turn);
  OpenedImage out;
  if (made) {
    out.pixels = std::move(made->pixels);
    if (made->reduced) {
      out.reduced = std::move(made->reduced);
      out.reduced_side = side;
    }
  } else {
    out.pixels = raster_from_decoded_image(*decoded);
  }
  *decoded = DecodedImage{};
  // The steps below that change the pixels leave the reduced copy to be made again from them.
  if (tiff && layout_has_alpha(layout) && !tiff_extra_samples_are_alpha(path)) {
    make_opaque(out.pixels);
    out.reduced.reset();
  }
  out.high_depth = layout_is_high_depth(layout);
  if (layout_is_gray(layout)) {
    if (!profile.empty()) {
      apply_gray_profile(out.pixels, profile);
      out.reduced.reset();
    }
    out.gray = true;
    out.space = Space::Srgb;
    return out;
  }
  out.space = Space::Srgb;
  if (!profile.empty()) {
    // A recognised profile only names the space: the pixels stay, and so does the reduced copy. A
    // converted one brings new pixels. With any other outcome the picture stays as sRGB.
    RgbProfileResult r = adopt_rgb_profile(out.pixels, profile);
    if (auto* rec = std::get_if<RgbProfileRecognised>(&r)) {
      out.space = rec->space;
    } else if (auto* conv = std::get_if<RgbProfileConverted>(&r)) {
      out.pixels = std::move(conv->pixels);
      out.space = conv->space;
      out.reduced.reset();
    }
  }
  return out;
}

std::optional<float> resolution_from_head(std::span<const uint8_t> b) {
  if (b.size() < 2) return std::nullopt;
  std::optional<float> v;
  if (b[0] == 0xFF && b[1] == 0xD8) {
    if (b.size() > 10 && std::memcmp(b.data() + 6, "JFIF", 4) == 0 && b[10] == 0 && b.size() >= 16) {
      float d = static_cast<float>(b[14] << 8 | b[15]);
      // Unit 1 is dots per inch and 2 is dots per centimetre: 118 per centimetre becomes 299.72.
      // Other units give no resolution.
      if (b[13] == 1) v = d;
      else if (b[13] == 2) v = d * 2.54f;
    }
  } else if (b.size() >= 12 && b[0] == 0x89 && std::memcmp(b.data() + 1, "PNG", 3) == 0) {
    // Walks the chunks that follow the 8-byte signature. Each adds 12 bytes to its data for
    // length, type and checksum, so after a 13-byte IHDR the next starts at 33. The 64-bit
    // position cannot wrap on a large 32-bit length.
    uint64_t p = 8;
    while (p + 8 <= b.size()) {
      uint64_t len = uint64_t(b[p]) << 24 | uint64_t(b[p + 1]) << 16 | uint64_t(b[p + 2]) << 8 | b[p + 3];
      const uint8_t* type = b.data() + p + 4;
      if (std::memcmp(type, "IDAT", 4) == 0) break;
      if (std::memcmp(type, "pHYs", 4) == 0) {
        if (p + 16 < b.size() && b[p + 16] == 1 && p + 12 <= b.size()) {
          uint32_t x = uint32_t(b[p + 8]) << 24 | uint32_t(b[p + 9]) << 16 | uint32_t(b[p + 10]) << 8 | b[p + 11];
          // Pixels per metre to dots per inch: 11811 gives 299.9994.
          v = static_cast<float>(x * 0.0254);
        }
        break;
      }
      p += len + 12;
    }
  }
  // Drops a zero density and other values of no use as a resolution.
  if (v && *v >= 1.0f && *v <= 100000.0f) return v;
  return std::nullopt;
}

// The first 64 KB are enough for JPEG and PNG. A TIFF can keep its directory anywhere in the file,
// so it is opened through the library instead.
std::optional<float> read_file_resolution(const std::filesystem::path& path) {
  std::vector<uint8_t> b(65536);
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  size_t n = std::fread(b.data(), 1, b.size(), f);
  std::fclose(f);
  b.resize(n);
  if (n < 2) return std::nullopt;
  if ((b[0] == 'I' && b[1] == 'I') || (b[0] == 'M' && b[1] == 'M')) {
    auto src = PatchedFileReader::open(path);
    if (!src) return std::nullopt;
    std::string err;
    TIFF* t = tiff_open_source(src.get(), 1ull << 30, &err);
    if (!t) return std::nullopt;
    // Inches are the TIFF default when the tag is absent.
    uint16_t unit = 2;
    if (!TIFFGetField(t, TIFFTAG_RESOLUTIONUNIT, &unit)) unit = 2;
    float x = 0;
    bool have = TIFFGetField(t, TIFFTAG_XRESOLUTION, &x) == 1;
    tiff_close(t);
    // The comparison of x with itself fails only for NaN.
    if (!have || !(x == x)) return std::nullopt;
    std::optional<float> v;
    if (unit == 2) v = x;
    else if (unit == 3) v = x * 2.54f;
    if (v && *v >= 1.0f && *v <= 100000.0f) return v;
    return std::nullopt;
  }
  return resolution_from_head(b);
}

// A resolution that is missing or cannot be read leaves the field empty and does not fail the
// open.
Result<OpenedImage> open_image_file(const std::filesystem::path& path) {
  auto r = decode_image_file(path);
  if (!r) return r;
  r->resolution = read_file_resolution(path);
  return r;
}

}  // namespace io
