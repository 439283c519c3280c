#pragma once
// What the readers share: the byte source over a file or a buffer, the read's memory budget, its error and
// the report of what a file held that the program cannot show or keep.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/file_error.h"

namespace psd {

struct PsdReadError {
  enum class Kind : uint8_t { Unsupported, Corrupt, TooLarge };
  std::string message;
  Kind kind = Kind::Corrupt;
};
FileError file_error_from_psd_read(const PsdReadError& e);

// Thrown inside the readers only; every entry point catches it and answers with the error.
struct ReadFail {
  PsdReadError error;
};
[[noreturn]] void read_fail(PsdReadError::Kind kind, std::string message);

// Big-endian reads over a file (through a 1 MiB buffer) or over bytes in memory. Every read that would pass the
// end fails with "truncated at {}" (the position the read started at).
class PsdSource {
 public:
  static PsdSource over_file(int fd, uint64_t length);
  static PsdSource over_bytes(std::span<const uint8_t> bytes);

  uint64_t position() const { return pos_; }
  uint64_t length() const { return length_; }
  uint64_t remaining() const { return pos_ < length_ ? length_ - pos_ : 0; }
  void set_position(uint64_t p) { pos_ = p; }

  void require(uint64_t n) const;
  void read(uint8_t* dst, uint64_t n);
  std::vector<uint8_t> read_vec(uint64_t n);
  void skip(uint64_t n);
  uint8_t u8();
  uint16_t u16();
  uint32_t u32();
  int16_t i16() { return int16_t(u16()); }
  int32_t i32() { return int32_t(u32()); }
  uint8_t peek_u8();
  // Up to max bytes from the position on (fewer at the end of the file); the position advances.
  size_t read_some(uint8_t* dst, size_t max);

 private:
  void fill(uint64_t at);
  int fd_ = -1;
  std::span<const uint8_t> mem_;
  uint64_t length_ = 0;
  uint64_t pos_ = 0;
  std::vector<uint8_t> buf_;
  uint64_t buf_start_ = 0;
};

// Bytes charged against a limit; a charge past the limit fails with "needs {} bytes, budget {}".
struct ReadBudget {
  uint64_t charged = 0;
  uint64_t limit = 0;
  void charge(uint64_t n);
  void give_back(uint64_t n) { charged = n > charged ? 0 : charged - n; }
};

// What a file held that the program cannot show or keep, in the order the warning lists them.
struct PsdImportReport {
  uint64_t adjustments = 0, effects = 0, vector = 0, vector_off = 0, paths = 0, outside = 0, artboards = 0,
           text = 0, smart = 0, fills = 0, blend_ranges = 0, fill_opacity = 0, mask_params = 0, layer_options = 0,
           resources = 0, spot = 0;
  std::array<uint64_t, 16> counters() const;
  // The UI text key of counter i ("psd.warn.adjustments", ...).
  static const char* key(size_t i);
  bool operator==(const PsdImportReport&) const = default;
};

}  // namespace psd
