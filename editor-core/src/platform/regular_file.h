#pragma once
// Reading files named by outside input (photos, sidecars, paths stored in documents and the catalog): only
// regular files are opened, without blocking, so a pipe, a device or a folder named like a photo can never hold
// the reading thread, and a file's length is known before anything is read.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/file_error.h"
#include "base/result.h"

namespace platform {

// A regular file opened for reading (links followed), with its length at the moment it was opened.
class RegularFile {
 public:
  // Anything but a regular file is Unsupported ("not a regular file: <path>"); system errors keep their kind.
  static Result<RegularFile, FileError> open(const std::filesystem::path& path);
  RegularFile(RegularFile&& o) noexcept : fd_(o.fd_), length_(o.length_) { o.fd_ = -1; }
  RegularFile& operator=(RegularFile&&) = delete;
  RegularFile(const RegularFile&) = delete;
  ~RegularFile();

  uint64_t length() const { return length_; }
  // Up to `count` bytes from `offset`; fewer only at the end of the file.
  Result<std::vector<uint8_t>, FileError> read_at(uint64_t offset, uint64_t count) const;

 private:
  RegularFile(int fd, uint64_t length) : fd_(fd), length_(length) {}
  int fd_ = -1;
  uint64_t length_ = 0;
};

// A whole regular file of at most `limit` bytes; a longer one is TooLarge before a byte is read.
Result<std::vector<uint8_t>, FileError> read_regular_file(const std::filesystem::path& path, uint64_t limit);

}  // namespace platform
