#pragma once
// The image file writer: a picture of straight-alpha float pixels into the bytes of a PNG, JPEG, TIFF or WebP
// file in memory. It picks the sample layout, converts rows in parallel, flattens onto the matte for JPEG and
// maps encoder failures to file errors. Only the streamed TIFF writes a file itself.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "raster/raster.h"

namespace io {

// The writers' format: tag 0 PNG, 1 JPEG, 2 TIFF, 3 WebP, and one payload byte (bit 0 the 16-bit choice for
// PNG and TIFF, the quality for JPEG).
struct OutputFormat {
  enum Tag : uint8_t { Png = 0, Jpeg = 1, Tiff = 2, WebP = 3 };
  uint8_t tag = Png;
  uint8_t payload = 0;
  bool operator==(const OutputFormat&) const = default;
};

// Applied to every pixel of a row before it is quantised; callable from several threads at once.
using PixelTransform = std::function<void(RgbaF32* pixels, size_t n)>;
// The same transform straight to 16-bit samples, each the quantised value of what the PixelTransform gives: the
// colour of pixel i goes to out[i * stride] and the two after it. A 16-bit TIFF given one packs with it.
using Pixel16Transform = std::function<void(const RgbaF32* pixels, size_t n, uint16_t* out, size_t stride)>;

// Every pixel inside the raster has alpha of at least 1 (NaN counts as transparent); an empty raster is opaque.
bool raster_is_opaque(const RasterRgbaF32& raster);

// trunc(clamp(v) x 255 + 0.5) for every channel.
std::vector<uint8_t> export_rgba8_buffer(const RasterRgbaF32& image, const PixelTransform* transform);
std::vector<uint16_t> export_rgba16_rows(const RasterRgbaF32& image, const PixelTransform* transform);
// Gray from the red channel, with alpha when asked; 16-bit rounds halves away from zero.
std::vector<uint8_t> export_gray8_buffer(const RasterRgbaF32& image, const PixelTransform* transform, bool alpha);
std::vector<uint16_t> export_gray16_rows(const RasterRgbaF32& image, const PixelTransform* transform, bool alpha);

Result<void> write_image_file(const RasterRgbaF32& image, const PixelTransform* transform, OutputFormat format,
                              const float matte[3], std::optional<std::vector<uint8_t>> icc_profile, bool gray,
                              std::optional<float> resolution, std::vector<uint8_t>& out);

// The TIFF of write_image_file written to a file atomically, its strips streamed through a 1 MiB buffer
// rather than built in memory whole.
inline constexpr uint64_t TIFF_WRITE_BUFFER = 1048576;
Result<void> write_tiff_file(const std::filesystem::path& path, const RasterRgbaF32& image, const PixelTransform* tf,
                             bool sixteen, bool gray, const std::vector<uint8_t>& profile,
                             std::optional<float> resolution);

// Rows [y0, y1) of a picture in a raster of the whole picture's size (its other rows may be blank); none when
// they could not be made.
using BandSource = std::function<std::optional<RasterRgbaF32>(uint64_t y0, uint64_t y1)>;
// The colour TIFF of write_tiff_file for a width x height picture made band_rows rows at a time (each band asked
// for once, or twice for a picture that is not opaque), so that the whole picture is never held: the same
// bytes as write_tiff_file of the whole picture. The next band is asked for, on a thread of the pool, while the
// one before is packed; the asks never overlap. Fails (Composite) when a band could not be made.
Result<void> write_tiff_file_banded(const std::filesystem::path& path, uint64_t width, uint64_t height,
                                    const BandSource& band, uint64_t band_rows, const PixelTransform* tf,
                                    bool sixteen, const std::vector<uint8_t>& profile,
                                    std::optional<float> resolution, const Pixel16Transform* tf16 = nullptr);

// Row y of a picture as straight-alpha floats, `width` of them into `out`; callable from several threads at once.
using RowSource = std::function<void(uint64_t y, RgbaF32* out)>;
// The colour TIFF of write_tiff_file for a width x height picture read a row at a time, whose every alpha is at
// least 1 when `opaque` says so: the same bytes, with no raster of the picture made.
Result<void> write_tiff_file_rows(const std::filesystem::path& path, uint64_t width, uint64_t height,
                                  const RowSource& rows, bool opaque, const PixelTransform* tf, bool sixteen,
                                  const std::vector<uint8_t>& profile, std::optional<float> resolution,
                                  const Pixel16Transform* tf16 = nullptr);

// Row y of a picture as straight-alpha 16-bit samples, `width` of them into `out`; callable from several threads.
using Row16Source = std::function<void(uint64_t y, Rgba16* out)>;
// The colour of n pixels of such samples as 16-bit samples of the file: pixel i at out[i * stride] and the two
// after it.
using Sample16Transform = std::function<void(const Rgba16* pixels, size_t n, uint16_t* out, size_t stride)>;
// A 16-bit colour TIFF of write_tiff_file_rows read from 16-bit rows, each sample of which is taken as v times the
// float nearest 1/65535 (as the GPU reads one): the same bytes as the float rows of those values, with none made.
Result<void> write_tiff16_file_rows(const std::filesystem::path& path, uint64_t width, uint64_t height,
                                    const Row16Source& rows, bool opaque, const Sample16Transform* tf,
                                    const std::vector<uint8_t>& profile, std::optional<float> resolution);

// Encoder errors of TIFF and JPEG as file errors of the given kind (writers pass WriteFailed).
FileError file_error_from_tiff(FileErrorKind kind, std::string message);
FileError file_error_from_jpeg_encoder(std::string message);

// The JPEG encoder over 8-bit gray or RGB rows: JFIF 1.02 first, the profile in APP2 segments, every component
// sampled 1 x 1.
Result<void, std::string> encode_jpeg(const uint8_t* samples, uint32_t w, uint32_t h, unsigned components,
                                      int quality, const std::vector<uint8_t>* icc, std::vector<uint8_t>& out);

}  // namespace io
