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
  // When the record was written, in Unix seconds, as its "modified=" line says; absent when it has no such line
  // or was never written. Not part of the record's content (equality leaves it out).
  std::optional<uint64_t> modified;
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

// The Unix seconds of a "modified=" value ("YYYY-MM-DDTHH:MM:SSZ"); none for anything else.
std::optional<uint64_t> parse_sidecar_time(std::string_view text);

// Settles what killed writers left of the photo's sidecar: temporaries of the sidecar (named as the atomic write
// names them) whose writing process no longer runs. The newest whole one (a sidecar with its development and
// its time of writing, ending in a complete geometry section, which the writer puts last) takes the sidecar's
// place when the sidecar is missing, unreadable or older (by its "modified=" second, then its file's time);
// every other one is removed. Temporaries of running processes, this one included, links and anything but
// regular files are left alone. True when one took the sidecar's place.
bool settle_sidecar_temporaries(const std::filesystem::path& photo);
// The same for every photo of a folder whose sidecar has temporaries there, the folder listed once; how many
// took the place of their sidecar. A name cut short in a temporary's name (a photo's name of 200 bytes and more)
// names no photo and is left to the next write of that sidecar.
int settle_sidecar_temporaries_in(const std::filesystem::path& folder);
