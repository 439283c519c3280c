/*
 * Serves sequential big-endian reads from a file descriptor or a memory span through one position,
 * pos_. Reads and skips pass require() before the position moves, and failures leave as a thrown
 * ReadFail. Memory is copied directly, while a file goes through a 1 MiB window that fill() loads
 * with pread, so the descriptor's own offset is never used. The budget and the report's counters
 * at the end stand apart from the reading.
 */
#include "psd/psd_source.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace psd {

namespace {
constexpr uint64_t BUFFER = 1 << 20;
}

FileError file_error_from_psd_read(const PsdReadError& e) {
  // Corrupt covers every kind not singled out below.
  FileErrorKind k = FileErrorKind::Corrupt;
  if (e.kind == PsdReadError::Kind::Unsupported) k = FileErrorKind::Unsupported;
  if (e.kind == PsdReadError::Kind::TooLarge) k = FileErrorKind::TooLarge;
  return FileError{e.message, k};
}

void read_fail(PsdReadError::Kind kind, std::string message) { throw ReadFail{{std::move(message), kind}}; }

PsdSource PsdSource::over_file(int fd, uint64_t length) {
  PsdSource s;
  s.fd_ = fd;
  s.length_ = length;
  return s;
}

PsdSource PsdSource::over_bytes(std::span<const uint8_t> bytes) {
  PsdSource s;
  s.mem_ = bytes;
  s.length_ = bytes.size();
  return s;
}

void PsdSource::require(uint64_t n) const {
  // Comparing with the bytes left avoids the wrap that pos_ + n could have; the first test keeps
  // the subtraction from going below zero. With length 100 and position 90, n = 10 passes and n =
  // 11 fails.
  if (pos_ > length_ || n > length_ - pos_)
    read_fail(PsdReadError::Kind::Corrupt, "truncated at " + std::to_string(pos_));
}

void PsdSource::fill(uint64_t at) {
  // A window at the end of the file was shrunk to its real size, so it is grown back before being
  // reused.
  if (buf_.size() != BUFFER) buf_.resize(BUFFER);
  const uint64_t want = std::min<uint64_t>(BUFFER, length_ - at);
  uint64_t got = 0;
  while (got < want) {
    const ssize_t r = ::pread(fd_, buf_.data() + got, want - got, static_cast<off_t>(at + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      read_fail(PsdReadError::Kind::Corrupt, std::strerror(errno));
    }
    // The length was fixed at construction, so an early end here means the file is shorter than
    // that.
    if (r == 0) read_fail(PsdReadError::Kind::Corrupt, "truncated at " + std::to_string(at + got));
    got += uint64_t(r);
  }
  buf_.resize(want);
  buf_start_ = at;
}

void PsdSource::read(uint8_t* dst, uint64_t n) {
  require(n);
  if (n == 0) return;  // an empty destination may have no buffer at all
  if (fd_ < 0) {
    std::memcpy(dst, mem_.data() + pos_, n);
    pos_ += n;
    return;
  }
  while (n > 0) {
    // An empty buffer also fails this test, so the first read always loads something.
    if (pos_ < buf_start_ || pos_ >= buf_start_ + buf_.size()) {
      // Reached only once the window is used up: a 3 MiB read with 100 bytes left in it copies
      // those 100 first, then reads the other 3145628 directly.
      if (n >= BUFFER) {
        // Large reads go straight into the destination.
        uint64_t got = 0;
        while (got < n) {
          const ssize_t r = ::pread(fd_, dst + got, n - got, static_cast<off_t>(pos_ + got));
          if (r < 0) {
            if (errno == EINTR) continue;
            read_fail(PsdReadError::Kind::Corrupt, std::strerror(errno));
          }
          if (r == 0) read_fail(PsdReadError::Kind::Corrupt, "truncated at " + std::to_string(pos_ + got));
          got += uint64_t(r);
        }
        pos_ += n;
        return;
      }
      fill(pos_);
    }
    const uint64_t off = pos_ - buf_start_;
    const uint64_t take = std::min<uint64_t>(n, buf_.size() - off);
    std::memcpy(dst, buf_.data() + off, take);
    dst += take;
    n -= take;
    pos_ += take;
  }
}

std::vector<uint8_t> PsdSource::read_vec(uint64_t n) {
  // Checked before allocating, so a damaged length cannot ask for more memory than the source has
  // bytes left.
  require(n);
  std::vector<uint8_t> v;
  try {
    v.resize(n);
  } catch (const std::bad_alloc&) {
    read_fail(PsdReadError::Kind::TooLarge, std::to_string(n) + " bytes");
  }
  read(v.data(), n);
  return v;
}

void PsdSource::skip(uint64_t n) {
  require(n);
  pos_ += n;
}

uint8_t PsdSource::u8() {
  uint8_t b;
  read(&b, 1);
  return b;
}
uint16_t PsdSource::u16() {
  uint8_t b[2];
  read(b, 2);
  return uint16_t((b[0] << 8) | b[1]);
}
uint32_t PsdSource::u32() {
  uint8_t b[4];
  read(b, 4);
  // The top byte is widened before the shift, since 0x80 or more shifted by 24 would not fit a
  // signed int.
  return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}
uint8_t PsdSource::peek_u8() {
  const uint64_t p = pos_;
  const uint8_t b = u8();
  pos_ = p;
  return b;
}

// Near the end it returns fewer bytes than asked, and 0 when none remain, instead of failing.
size_t PsdSource::read_some(uint8_t* dst, size_t max) {
  const uint64_t n = std::min<uint64_t>(max, remaining());
  if (n > 0) read(dst, n);
  return static_cast<size_t>(n);
}

void ReadBudget::charge(uint64_t n) {
  // The sum sticks at UINT64_MAX instead of wrapping round to a small value that would pass the
  // limit.
  charged = n > UINT64_MAX - charged ? UINT64_MAX : charged + n;
  if (charged > limit)
    read_fail(PsdReadError::Kind::TooLarge,
              "needs " + std::to_string(charged) + " bytes, budget " + std::to_string(limit));
}

std::array<uint64_t, 16> PsdImportReport::counters() const {
  // The order must match KEYS below, as a counter and its key are paired by index: vector_off and
  // "psd.warn.vector.off" are both at 3.
  return {adjustments, effects,      vector,       vector_off,   paths,         outside,   artboards, text,
          smart,       fills,        blend_ranges, fill_opacity, mask_params,   layer_options, resources, spot};
}

const char* PsdImportReport::key(size_t i) {
  static const char* const KEYS[16] = {
      "psd.warn.adjustments", "psd.warn.effects",      "psd.warn.vector",       "psd.warn.vector.off",
      "psd.warn.paths",       "psd.warn.outside",      "psd.warn.artboards",    "psd.warn.text",
      "psd.warn.smart",       "psd.warn.fills",        "psd.warn.blend_ranges", "psd.warn.fill_opacity",
      "psd.warn.mask_params", "psd.warn.layer_options", "psd.warn.resources",   "psd.warn.spot"};
  return i < 16 ? KEYS[i] : "?";
}

}  // namespace psd
