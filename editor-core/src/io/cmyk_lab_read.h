#pragma once
// The image open's own readers for TIFF files in CIELab or ICC Lab, CMYK TIFF files and CMYK or YCCK JPEG
// files. Each returns a finished image, an error, or declines (none) so that the general decode runs.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "base/result.h"
#include "io/opened_image.h"

namespace io {

class TiffReader;

struct LabPhotometric {
  uint8_t lab_kind = 8;  // 8 CIELab, 9 ICC Lab
  uint64_t patch_at = 0;
  bool big_endian = false;
};

// Reads `n` bytes at an absolute offset; false when they are not all there.
using ReadAt = std::function<bool(uint64_t offset, uint8_t* dst, size_t n)>;

// The pre-scan of the first directory for photometric 8 or 9, over any byte source.
std::optional<LabPhotometric> find_lab_photometric_in(const ReadAt& read_at);
std::optional<LabPhotometric> find_lab_photometric(const std::filesystem::path& path);

Result<OpenedImage> read_lab_tiff(const std::filesystem::path& path, const LabPhotometric& lab);
// For a TIFF whose layout is CMYK (4 samples) or CMYK with alpha (5); none for any other layout.
std::optional<Result<OpenedImage>> read_cmyk_tiff(TiffReader& reader, const std::filesystem::path& path);
std::optional<Result<OpenedImage>> read_cmyk_jpeg(const std::filesystem::path& path,
                                                  std::optional<uint8_t> orientation);
// The same over the file's bytes already in memory.
std::optional<Result<OpenedImage>> read_cmyk_jpeg_bytes(std::span<const uint8_t> bytes,
                                                        const std::filesystem::path& path,
                                                        std::optional<uint8_t> orientation);

}  // namespace io
