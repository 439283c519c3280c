#pragma once
// File access of the catalog: the text a path is stored under, the photo fingerprint of a file on disk, and
// small reads of sidecars. Only regular files are ever opened, without blocking, so a pipe or a device named
// like a photo cannot hold a worker thread forever.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace catalog {

// The path as stored in the catalog: its UTF-8 text. None when the name is not valid UTF-8: such a path is
// never catalogued, since the stored text would name a file that does not exist.
std::optional<std::string> path_text(const std::filesystem::path& path);
// The same with invalid sequences replaced by U+FFFD, for lookups and log lines.
std::string path_text_lossy(const std::filesystem::path& path);
// The final component as text (invalid sequences replaced), empty when the path has none.
std::string file_name_text(const std::filesystem::path& path);

// True when the path's metadata can be read, links followed.
bool path_exists(const std::filesystem::path& path);
// True for a regular file (links followed): the only kind of file the library ever opens.
bool is_regular_file(const std::filesystem::path& path);

// "<length> <16 hex digits>": the length from the file's metadata and the FNV-1a 64 hash of its first
// min(length, 1 MiB) bytes. Anything but a regular file (after links) is an error.
Result<std::string> file_fingerprint(const std::filesystem::path& path);
// The hash part for a file whose length is already known (the start-up sync's candidates).
Result<std::string> file_fingerprint_with_length(const std::filesystem::path& path, uint64_t length);

// A whole regular file of at most `limit` bytes; anything else (missing, not regular, larger) is an error.
Result<std::vector<uint8_t>> read_regular_file(const std::filesystem::path& path, uint64_t limit);
// The photo's sidecar text, when it is a regular file of at most 1 MiB.
std::optional<std::string> read_sidecar_text(const std::filesystem::path& photo);

// Seconds since 1970-01-01 UTC (0 when the clock reads earlier).
int64_t now_seconds();

}  // namespace catalog
