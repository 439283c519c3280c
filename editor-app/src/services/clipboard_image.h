#pragma once
// The clipboard's picture formats and file lists as bytes: PNG through libpng, BMP with a BITMAPV5 header
// (32-bit pixels, straight alpha, as DIBV5 data behind a file header), and "text/uri-list" texts of local
// files. Every reader checks sizes in 64 bits before allocating; a side over 30,000 pixels is too large.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// 8-bit RGBA, rows top to bottom, straight alpha.
struct ClipPicture {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

enum class ClipReadError : uint8_t {
  Unreadable,  // not this format, or damaged
  TooLarge,    // a side over the limit, or more pixels than can be held
};

namespace clip_image {

inline constexpr uint32_t MAX_SIDE = 30000;

// False when a side is 0 or over MAX_SIDE.
bool picture_size_allowed(uint64_t width, uint64_t height);

Result<std::vector<uint8_t>, std::string> encode_png(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);
Result<ClipPicture, ClipReadError> decode_png(std::span<const uint8_t> bytes);

// A BMP file (file header, BITMAPV5HEADER, 32-bit BI_BITFIELDS rows top-down, sRGB colour space).
std::vector<uint8_t> encode_bmp_v5(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);
// Any BMP the image reader takes, as RGBA (opaque when it has no alpha).
Result<ClipPicture, ClipReadError> decode_bmp(std::span<const uint8_t> bytes);

// The local files of a "text/uri-list": lines beginning with "#" are comments; only "file://" URIs with an
// empty host or "localhost" count, their %XX escapes decoded; anything else is skipped.
std::vector<std::filesystem::path> parse_uri_list(std::string_view text);
// The list for the given absolute paths (unreserved bytes and "/" kept, the rest %XX), lines ended by CR LF.
std::string uri_list(std::span<const std::filesystem::path> paths);

}  // namespace clip_image
