#pragma once
// The image codecs as the readers use them: format guessing from the first bytes, one decoder per format that
// first reports the size, layout, orientation and embedded profile and then decodes on request, and the
// errors of the codecs in their categories. PNG, JPEG, TIFF and WebP go through the Debian libraries; BMP, QOI
// and PNM are read by our own code.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/huge_pages.h"
#include "base/result.h"
#include "io/opened_image.h"

namespace io {

enum class DecodedLayout : uint8_t { L8, La8, Rgb8, Rgba8, L16, La16, Rgb16, Rgba16, RgbF32, RgbaF32 };

unsigned layout_channels(DecodedLayout l);
unsigned layout_bytes_per_pixel(DecodedLayout l);
bool layout_is_gray(DecodedLayout l);
bool layout_has_alpha(DecodedLayout l);
bool layout_is_high_depth(DecodedLayout l);  // 16-bit or float

// Interleaved samples, rows without gaps; exactly one of the three buffers is used, by the layout's type.
// Decoded samples: uninitialised when sized (every decoder writes each sample it keeps), on huge pages when
// large. A zero fill of a 24-megapixel photo's samples first, page by page, took longer than its decode.
template <class T>
using SampleBuffer = std::vector<T, huge_pages::LastingAllocator<T>>;

struct DecodedImage {
  uint32_t width = 0, height = 0;
  DecodedLayout layout = DecodedLayout::Rgba8;
  SampleBuffer<uint8_t> u8;
  SampleBuffer<uint16_t> u16;
  SampleBuffer<float> f32;
};

// Unsupported: not an image format that is read; UnsupportedVariant: a known format in a form that is not read.
enum class ImageErrorKind : uint8_t { Decoding, Encoding, Parameter, Limits, Unsupported, Io, UnsupportedVariant };
struct ImageError {
  ImageErrorKind kind = ImageErrorKind::Decoding;
  std::string message;
  int os_error = 0;  // for Io
};
// Decoding 3, encoding and parameter 7 when writing (6 when reading), limits 4, unsupported 2, unsupported
// variant 13, I/O by errno.
FileError file_error_from_image_error(const ImageError& e, bool writing);

struct DecodeLimits {
  uint32_t max_width = 30000;
  uint32_t max_height = 30000;
  uint64_t max_alloc = UINT64_MAX;
};

struct ImageHeader {
  uint32_t width = 0, height = 0;
  DecodedLayout layout = DecodedLayout::Rgba8;
  std::optional<uint8_t> orientation;  // EXIF 1..8 as the file states it
  std::vector<uint8_t> icc;            // empty: none
};

// Told during a decode that rows [0, rows) of the samples starting at `samples` are final and stay where they
// are; a null `samples` says that the samples reported are about to go (the decode failed), and returns once
// nothing reads them.
using RowSink = std::function<void(const void* samples, uint64_t rows)>;

class ImageDecoder {
 public:
  virtual ~ImageDecoder() = default;
  const ImageHeader& header() const { return header_; }
  virtual Result<DecodedImage, ImageError> decode() = 0;
  // Whether decode() reports its rows top down, final as they are reported, into the samples it returns (the
  // same buffer); the others report nothing.
  virtual bool reports_rows() const { return false; }
  void set_row_sink(RowSink sink) { sink_ = std::move(sink); }

 protected:
  // Also counts the rows into the thread's progress span.
  void rows_decoded(const void* samples, uint64_t rows) const;
  ImageHeader header_;
  RowSink sink_;
};

// A decoder of type D opened over the bytes (D::open reads the header), or the error the header gave.
template <class D>
Result<std::unique_ptr<ImageDecoder>, ImageError> opened_decoder(std::span<const uint8_t> bytes) {
  auto d = std::make_unique<D>();
  auto r = d->open(bytes);
  if (!r) return fail(std::move(r).error());
  return std::unique_ptr<ImageDecoder>(std::move(d));
}

// The format named by the content's first bytes (at least 12 are looked at when present).
std::optional<ImageFormat> guess_format(std::span<const uint8_t> head);
// The format the extension names ("jpg", "tif", "pgm", ...), any case.
std::optional<ImageFormat> format_from_extension(const std::filesystem::path& path);

// A decoder over encoded bytes held by the caller for the decoder's lifetime.
Result<std::unique_ptr<ImageDecoder>, ImageError> make_decoder(ImageFormat format, std::span<const uint8_t> bytes,
                                                              const DecodeLimits& limits);
// A TIFF decoder reading the file itself.
Result<std::unique_ptr<ImageDecoder>, ImageError> make_tiff_file_decoder(const std::filesystem::path& path,
                                                                        const DecodeLimits& limits);

// Our own readers, also the fuzz targets' entry points.
Result<std::unique_ptr<ImageDecoder>, ImageError> make_bmp_decoder(std::span<const uint8_t> bytes,
                                                                  const DecodeLimits& limits);
Result<std::unique_ptr<ImageDecoder>, ImageError> make_qoi_decoder(std::span<const uint8_t> bytes,
                                                                  const DecodeLimits& limits);
Result<std::unique_ptr<ImageDecoder>, ImageError> make_pnm_decoder(std::span<const uint8_t> bytes,
                                                                  const DecodeLimits& limits);
Result<std::unique_ptr<ImageDecoder>, ImageError> make_png_decoder(std::span<const uint8_t> bytes,
                                                                  const DecodeLimits& limits);
Result<std::unique_ptr<ImageDecoder>, ImageError> make_jpeg_decoder(std::span<const uint8_t> bytes,
                                                                   const DecodeLimits& limits);
Result<std::unique_ptr<ImageDecoder>, ImageError> make_webp_decoder(std::span<const uint8_t> bytes,
                                                                   const DecodeLimits& limits);

// Rotates or flips a decoded image by an EXIF orientation (1 leaves it as it is).
void apply_orientation(DecodedImage& image, uint8_t orientation);

// Whole file into memory; an I/O failure as an image error of kind Io.
Result<std::vector<uint8_t>, ImageError> read_whole_file(const std::filesystem::path& path);

// Rows decoded of an image's rows, within the progress span the thread has open (an open's decode); nothing
// without one, so that the decodes of other jobs (a merge's photos) leave their progress alone.
void report_rows_decoded(uint64_t rows, uint64_t total);

}  // namespace io
