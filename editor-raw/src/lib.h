#pragma once
// The records a raw photo travels in once opened or decoded, and the program-side face of the LibRaw bridge
// that fills them. The linear DNG reader fills the same records.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "base/huge_pages.h"
#include "base/result.h"
#include "raw_bridge.h"
#include "raw_error.h"

using Mat3 = std::array<std::array<float, 3>, 3>;

struct DngColourData {
  Mat3 colour_matrix1{}, colour_matrix2{}, calibration1{}, calibration2{}, forward_matrix1{}, forward_matrix2{};
  uint16_t illuminant1 = 0, illuminant2 = 0;
  std::array<float, 3> analog_balance{1, 1, 1};
  bool operator==(const DngColourData&) const = default;
};

struct RawMeta {
  std::string make;
  std::string model;
  std::string lens;
  std::vector<uint8_t> private_text;
  uint64_t width = 0;
  uint64_t height = 0;
  int64_t timestamp = 0;
  std::optional<DngColourData> dng_colour;
  float iso = 0, shutter = 0, aperture = 0, focal = 0;
  std::array<float, 3> as_shot_mul{};
  std::array<float, 3> daylight_mul{};
  Mat3 camera_to_srgb{};
  float baseline_ev = 0;
  std::array<float, 3> applied_mul{};
  uint32_t data_errors = 0;
  bool camera_space = false;
  bool mono = false;
  bool operator==(const RawMeta&) const = default;
};

struct BridgeStats {
  float scale = 0;
  int32_t xtrans_overlap = 0;
  float xtrans_start_ms = 0, xtrans_bands_ms = 0;
  int32_t xtrans_bands = 0;
  float xtrans_own_ms = 0, xtrans_wait_ms = 0, xtrans_blend_ms = 0;
  float unpack_ms = 0, process_ms = 0, interpolate_ms = 0;
};

// The decoder's output: metadata and linear RGB floats, row by row, top row first.
struct RawDecode {
  RawMeta meta;
  std::vector<std::array<float, 3>, huge_pages::LastingAllocator<std::array<float, 3>>> pixels;  // uninitialised when made
  std::optional<std::vector<uint16_t>> channel4;
  std::optional<BridgeStats> bridge_stats;
};

struct RawThumbnailJpeg {
  std::vector<uint8_t> bytes;
  uint8_t quarter_turns = 0;
};
struct RawThumbnailBitmap {
  std::vector<uint8_t> pixels;  // width x height x 3 bytes, R, G, B
  uint64_t width = 0, height = 0;
  uint8_t quarter_turns = 0;
};
using RawThumbnail = std::variant<RawThumbnailJpeg, RawThumbnailBitmap>;

// Clockwise quarter turns that show a preview upright, from LibRaw's flip code.
uint8_t quarter_turns_from_flip(int32_t flip);

// Metadata of a raw file without decoding its pixels: the linear DNG reader first, else LibRaw.
Result<RawMeta, RawError> open_raw(const std::vector<uint8_t>& file);
// Turns a bridge decode's outcome into float pixels; takes ownership of `image` (may be null), whose pixels
// `data` are then given back band by band as they are converted.
Result<RawDecode, RawError> raw_image_from_bridge(int32_t code, const RawBridgeInfo& info, const uint16_t* data,
                                                  RawBridgeImage* image);
RawMeta raw_meta_from_bridge(const RawBridgeInfo& info);
// Takes ownership of `image`.
std::optional<RawThumbnail> embedded_thumbnail_from_bridge(int32_t code, RawBridgeImage* image, int32_t flip);
// The preview the camera embedded, from the file's bytes or from the file itself. A file LibRaw refuses fails with
// its kind and "LibRaw {code}: {text}"; a file without a usable preview fails as Unsupported.
Result<RawThumbnail> embedded_thumbnail(std::span<const uint8_t> file);
Result<RawThumbnail> embedded_thumbnail_file(const std::filesystem::path& path);
