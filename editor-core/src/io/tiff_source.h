#pragma once
// Where libtiff reads from: bytes in memory, or a file through an 8 KiB buffer that can replace two bytes as
// they pass (the Lab patch: the photometric value read as RGB, the file itself untouched).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>

typedef struct tiff TIFF;

namespace io {

class TiffSource {
 public:
  virtual ~TiffSource() = default;
  // Bytes delivered (0 at the end), or -1 with errno set.
  virtual int64_t read(uint8_t* dst, size_t n) = 0;
  // New absolute offset, or -1.
  virtual int64_t seek(int64_t offset, int whence) = 0;
  virtual uint64_t size() = 0;
};

class MemoryTiffSource final : public TiffSource {
 public:
  explicit MemoryTiffSource(std::span<const uint8_t> b) : b_(b) {}
  int64_t read(uint8_t* dst, size_t n) override;
  int64_t seek(int64_t offset, int whence) override;
  uint64_t size() override { return b_.size(); }

 private:
  std::span<const uint8_t> b_;
  uint64_t pos_ = 0;
};

// A buffered file reader. With a patch position, the byte there becomes patch[0] and the next one patch[1]
// whenever they are delivered, whichever reads they fall into.
class PatchedFileReader final : public TiffSource {
 public:
  static constexpr size_t CAPACITY = 8192;
  static constexpr uint64_t NO_PATCH = UINT64_MAX;

  // Null with errno set when the file cannot be opened.
  static std::unique_ptr<PatchedFileReader> open(const std::filesystem::path& path, uint64_t patch_at = NO_PATCH,
                                                 uint8_t p0 = 0, uint8_t p1 = 0);
  ~PatchedFileReader() override;
  int64_t read(uint8_t* dst, size_t n) override;
  int64_t seek(int64_t offset, int whence) override;
  uint64_t size() override;
  uint64_t position() const { return position_; }

 private:
  PatchedFileReader() = default;
  uint64_t patch_at_ = NO_PATCH;
  uint64_t position_ = 0;
  uint8_t buffer_[CAPACITY];
  size_t start_ = 0, end_ = 0;
  FILE* file_ = nullptr;
  uint8_t patch_[2] = {0, 0};
};

// Opens a TIFF over the source (kept alive by the caller); null with the library's text in `error`. Messages of
// the library for this handle land in the error text of the handle (tiff_last_error).
TIFF* tiff_open_source(TiffSource* source, uint64_t max_single_alloc, std::string* error);
const std::string& tiff_last_error(TIFF* tif);
void tiff_close(TIFF* tif);

}  // namespace io
