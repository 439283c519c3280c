#pragma once
// What every image-file reader hands back, and the checks all readers share before a pixel buffer exists: the
// memory allowance of a decode, the size rules, the test that a compressed file is not too short for the size
// it states, the orientation read and the TIFF extra-sample test.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/result.h"
#include "color/color.h"
#include "raster/raster.h"

namespace io {

struct OpenedImage {
  RasterRgba16 pixels;
  std::optional<RasterRgba16> k_plane;  // CMYK files only
  std::optional<float> resolution;      // pixels per inch, 1..100000
  bool high_depth = false;
  bool gray = false;
  bool lab = false;
  Space space = Space::Srgb;
  // The pixels' reduced copy made during the decode, for a longer side of `reduced_side` (see reduced_size).
  std::optional<RasterRgba16> reduced;
  uint64_t reduced_side = 0;
};

// The largest side any decode accepts.
inline constexpr uint64_t MAX_IMAGE_SIDE = 30000;

// Bytes held by the distinct tiles of all open documents; the application's polling rewrites it each frame.
extern std::atomic<uint64_t> open_tile_bytes;

// Reads the process memory budget once: 80 % of physical memory, 6 GiB when that cannot be read.
void ensure_memory_budget();
uint64_t memory_budget();
// Test seam: the budget as if the machine had this much (0 restores the measured value).
void set_memory_budget_for_tests(uint64_t bytes);

// max(budget - open tiles, budget / 4).
uint64_t max_alloc();
uint64_t max_alloc_for(uint64_t budget, uint64_t open_tiles);

// Side and memory checks of one decode: 8 bytes a pixel are added to `bytes_per_pixel` here.
Result<void> check_image_fits(uint64_t width, uint64_t height, uint64_t bytes_per_pixel, uint64_t allowance);

enum class ImageFormat : uint8_t { Png, Jpeg, Tiff, WebP, Bmp, Qoi, Pnm };

// Stated size against file size for PNG and JPEG; the side checks for every format.
Result<void> check_compressed_size(ImageFormat format, uint64_t width, uint64_t height, uint64_t file_size);

// EXIF orientation 1..8 of the file (format guessed from its content); none when absent or unreadable.
std::optional<uint8_t> read_file_orientation(const std::filesystem::path& path);

// ExtraSamples (tag 338) first value is 1 or 2.
bool tiff_extra_samples_are_alpha(const std::filesystem::path& path);

}  // namespace io
