#pragma once
// Export to a file: resample to the requested size, decide the colour handling (sRGB conversion, gray or RGB
// output, the profile, the matte), encode and write atomically. Also the in-memory encoding and the resampling
// the export dialog's preview uses.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/result.h"
#include "color/color.h"
#include "io/image_writer.h"
#include "raster/raster.h"

namespace io {

struct ExportOptions {
  std::optional<float> dpi;
  uint64_t width = 0, height = 0;
  float matte[3] = {1, 1, 1};
  OutputFormat format;
  bool to_srgb = true;
  bool gray = false;
  Space space = Space::Srgb;
  bool operator==(const ExportOptions& o) const {
    return dpi == o.dpi && width == o.width && height == o.height && matte[0] == o.matte[0] &&
           matte[1] == o.matte[1] && matte[2] == o.matte[2] && format == o.format && to_srgb == o.to_srgb &&
           gray == o.gray && space == o.space;
  }
};

// Premultiplied separable resample; the same size (or a zero side) gives a copy sharing the tiles.
RasterRgbaF32 scale_export_image(const RasterRgbaF32& image, uint64_t width, uint64_t height);

Result<std::vector<uint8_t>> encode_image_bytes(const RasterRgbaF32& image, OutputFormat format, const float matte[3]);
// Any image the codecs read, as an RGBA float raster.
Result<RasterRgbaF32> decode_image_bytes(std::span<const uint8_t> bytes);

// Gray stored as Y^(1/2.2) to sRGB-encoded RGB; alpha unchanged.
RgbaF32 gray_to_srgb_pixel(RgbaF32 p);

Result<void> export_image_file(const RasterRgbaF32& image, const std::filesystem::path& path,
                               const ExportOptions& options);

// A colour TIFF at the picture's own size is written from bands of rows, the whole picture never held: 512 rows
// of a 100 MP frame are 200 MB of float pixels where the whole frame is 1.5 GB.
inline constexpr uint64_t EXPORT_BAND_ROWS = 512;
bool exports_in_bands(const ExportOptions& options, uint64_t width, uint64_t height);
// export_image_file's file for a width x height picture made band by band: the same bytes as the export of the
// whole picture. Fails (Composite) when a band could not be made.
Result<void> export_tiff_in_bands(uint64_t width, uint64_t height, const BandSource& band,
                                  const std::filesystem::path& path, const ExportOptions& options);

// The same file for a picture read a row at a time (RowSource), every alpha at least 1 when `opaque` says so.
Result<void> export_tiff_from_rows(uint64_t width, uint64_t height, const RowSource& rows, bool opaque,
                                   const std::filesystem::path& path, const ExportOptions& options);
// The same for 16-bit rows, each sample taken as v times the float nearest 1/65535 (as the GPU reads one): a
// 16-bit file is converted from the samples themselves, with no float rows made.
Result<void> export_tiff_from_rows16(uint64_t width, uint64_t height, const Row16Source& rows, bool opaque,
                                     const std::filesystem::path& path, const ExportOptions& options);

// The file bytes with the resolution recorded (PNG pHYs after IHDR, JPEG JFIF density), as export does.
void record_resolution(std::vector<uint8_t>& bytes, OutputFormat format, float dpi);

}  // namespace io
