#pragma once
// A raw photo's saved development next to it: the photo fingerprint that ties the file to the photo's content,
// the sidecar record and its text, and saving and loading it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "develop/develop.h"
#include "platform/atomic_write.h"

// How many leading bytes of a photo its fingerprint hashes.
inline constexpr size_t FINGERPRINT_BYTES = 1048576;
// The longest sidecar read: far beyond any real development, masks and strokes included.
inline constexpr uint64_t SIDECAR_READ_LIMIT = uint64_t{64} << 20;

// "<length> <16 hex digits of the FNV-1a 64 hash of the first min(length, 1 MiB) bytes>". `file_length` is the
// whole file's length when only its start is given.
std::string photo_fingerprint(std::span<const uint8_t> bytes, uint64_t file_length);
inline std::string photo_fingerprint(std::span<const uint8_t> bytes) { return photo_fingerprint(bytes, bytes.size()); }

struct PhotoSidecar {
  std::string fingerprint;
  std::vector<GeomOp> geometry;
  std::string label;
  Develop develop;
  uint64_t width = 0;
  uint64_t height = 0;
  uint8_t rating = 0;
  bool operator==(const PhotoSidecar& o) const {
    return fingerprint == o.fingerprint && geometry_ops_eq(geometry, o.geometry) && label == o.label &&
           develop == o.develop && width == o.width && height == o.height && rating == o.rating;
  }
};

struct ParsedSidecar {
  PhotoSidecar sidecar;
  bool has_develop = false;  // a "[develop]" header occurred
};

// The photo's folder, the photo's whole file name + ".kestrava".
std::filesystem::path sidecar_path(const std::filesystem::path& photo);
// The whole sidecar text for a photo file name, written at `unix_seconds` (UTC).
std::string sidecar_text(const PhotoSidecar& sidecar, std::string_view file_name, uint64_t unix_seconds);
// None when the text is not a sidecar (first line not "kestrava=<version 1 or more>").
std::optional<ParsedSidecar> parse_sidecar(std::string_view text);
// Writes the sidecar atomically; a link planted at the sidecar's path is replaced, never followed.
Result<void, IoError> save_sidecar(const std::filesystem::path& photo, const PhotoSidecar& sidecar);
// The sidecar of the photo when it exists, reads, has a development and carries exactly this fingerprint.
std::optional<PhotoSidecar> load_sidecar_with_fingerprint(const std::filesystem::path& photo,
                                                          std::string_view fingerprint);
std::optional<PhotoSidecar> load_matching_sidecar(const std::filesystem::path& photo, std::span<const uint8_t> bytes);
