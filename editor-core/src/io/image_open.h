#pragma once
// Opening one image file that is neither a camera raw file nor a PSD: the content decides the format, the
// CMYK and Lab readers take their files first, the general decode brings the pixels into a raster, the
// embedded profile decides the space, and the file's stated resolution is read last.
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

#include "base/result.h"
#include "io/opened_image.h"

namespace io {

Result<OpenedImage> open_image_file(const std::filesystem::path& path);
Result<OpenedImage> decode_image_file(const std::filesystem::path& path);

// The resolution stated by the file's first 64 KiB (JFIF density, PNG pHYs before IDAT, TIFF XResolution).
std::optional<float> read_file_resolution(const std::filesystem::path& path);
// The same for the first bytes of a JPEG or PNG already in memory (TIFF needs the file).
std::optional<float> resolution_from_head(std::span<const uint8_t> head);

// True for the 32 extensions that are opened (psd, jpg, jpeg, png, tif, tiff, webp and the raw ones).
bool is_openable_file_name(const std::filesystem::path& path);
// True for the 25 raw extensions ("dng" on).
bool is_raw_file_name(const std::filesystem::path& path);

std::optional<std::vector<uint8_t>> read_tiff_icc_profile(const std::filesystem::path& path);

}  // namespace io
