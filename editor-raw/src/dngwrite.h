#pragma once
// The linear DNG writer: 32-bit float pixels and a description of the shot become the bytes of a complete
// linear DNG file, built in memory; the caller stores them with the atomic file write.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"

struct DngPreview {
  std::span<const uint8_t> jpeg;
  uint32_t jpeg_width = 0, jpeg_height = 0;
  std::span<const uint8_t> thumbnail;  // 8-bit RGB, row by row
  uint32_t thumb_width = 0, thumb_height = 0;
};

struct DngDesc {
  std::string_view make;
  std::string_view model;
  std::string_view lens;
  std::string_view software;
  std::string_view private_text;
  size_t width = 0;
  size_t height = 0;
  std::optional<DngPreview> preview;
  float baseline_exposure = 0;
  float iso = 0;
  float exposure_time = 0;
  float f_number = 0;
  float focal_length = 0;
};

struct DngPixels {
  enum class Kind { Rgb, Mono };
  Kind kind = Kind::Rgb;
  std::span<const float> samples;  // 3 or 1 floats a pixel, row by row
};

struct DngColour {
  std::array<float, 9> matrix{};   // XYZ to camera, row by row
  std::array<float, 3> neutral{};  // camera RGB of a neutral
};

// Where the parts of a file go: the image directories one after another from byte 8, then the data blocks in
// order, each padded to an even length; `length` is the file's size.
struct DngLayout {
  std::vector<uint64_t> ifd_offsets;
  std::vector<std::vector<uint64_t>> block_offsets;
  uint64_t length = 0;
};
// Fails with TooLarge when the file would reach 4 GiB: its 32-bit offsets would wrap.
Result<DngLayout> dng_layout(const std::vector<uint64_t>& ifd_sizes,
                             const std::vector<std::vector<uint64_t>>& block_sizes);

// The file's bytes. Fails (no bytes) when a tile cannot be compressed (WriteFailed), when the file would
// reach 4 GiB (TooLarge) or when the encoding threads cannot start (WriteFailed).
Result<std::vector<uint8_t>> write_linear_dng(const DngDesc& desc, const DngPixels& pixels,
                                              const std::optional<DngColour>& colour);

// Builds the file and stores it at `path` with the atomic file write; on any failure the target is untouched.
Result<void> save_linear_dng(const std::filesystem::path& path, const DngDesc& desc, const DngPixels& pixels,
                             const std::optional<DngColour>& colour);
