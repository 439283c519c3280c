// LibRaw 0.20.2 as built for Debian reads a 36-entry colour filter pattern into its 6 x 6 X-Trans table with a loop
// the compiler made unbounded: it writes on through the LibRaw object until it crashes. Two tags reach that loop: a
// maker's pattern (tag 64777) of 36 entries always, and a CFA pattern (tag 33422) of 36 entries unless a 6 x 6 repeat
// size (tag 33421) came just before and set the X-Trans layout (that path is bounded). Directories can sit at any
// offset (maker notes, embedded TIFFs) and in either byte order, so every position is checked, not only the ones a
// walk from the header reaches. A real X-Trans file names its 6 x 6 repeat size in the entry before and passes.
//
// That pass holds only while LibRaw reads the repeat size first, and a directory can begin at the pattern itself:
// one whose entry count is the repeat size's last two bytes (the second 6) starts with the pattern, and LibRaw then
// takes the unbounded loop. So LibRaw reads the count of every pattern that passes as 37: the X-Trans path reads its
// 36 entries whatever the count, and any other path then reads at most 16.
#include "libraw_guard.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "row_ranges.h"

namespace {

constexpr uint16_t kRepeatDims = 33421;
constexpr uint16_t kPattern = 33422;
constexpr uint16_t kKodakPattern = 64777;

uint16_t read16(const uint8_t* p, bool big) {
  return big ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

uint32_t read32(const uint8_t* p, bool big) {
  return big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
             : (uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
}

// The entry before is a SHORT[2] repeat size of 6 x 6 held inline, the only form that sets the X-Trans layout.
bool six_by_six_before(const uint8_t* data, size_t at, bool big) {
  if (at < 12) return false;
  const uint8_t* e = data + at - 12;
  return read16(e, big) == kRepeatDims && read16(e + 2, big) == 3 && read32(e + 4, big) == 2 &&
         read16(e + 8, big) == 6 && read16(e + 10, big) == 6;
}

// Whether any of the n positions from p starts either tag in either byte order (reads p[n] too). A plain test
// of the four byte pairs at every position, which the compiler turns into wide compares: a photo's sensor data,
// nearly all of a raw file, is passed over many bytes a step instead of one byte and a branch at a time.
bool block_may_hold_tag(const uint8_t* p, size_t n) {
  unsigned any = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t a = p[i], b = p[i + 1];
    any |= static_cast<unsigned>((a == 0x8e) & (b == 0x82)) | static_cast<unsigned>((a == 0x82) & (b == 0x8e)) |
           static_cast<unsigned>((a == 0x09) & (b == 0xfd)) | static_cast<unsigned>((a == 0xfd) & (b == 0x09));
  }
  return any != 0;
}

// Calls f(at, big, tag) for every position from `first` to `last` (exclusive) holding a 36-entry pattern entry in
// either byte order, in order. Every position up to `last` has the 8 bytes of an entry's tag and count.
template <class F>
void each_pattern_entry(const uint8_t* data, size_t first, size_t last, F&& f) {
  constexpr size_t BLOCK = 256;
  for (size_t b0 = first; b0 < last; b0 += BLOCK) {
    const size_t b1 = std::min(last, b0 + BLOCK);
    if (!block_may_hold_tag(data + b0, b1 - b0)) continue;
    for (size_t at = b0; at < b1; ++at)
      for (bool big : {false, true}) {
        const uint16_t tag = read16(data + at, big);
        if (tag != kPattern && tag != kKodakPattern) continue;
        if (read32(data + at + 4, big) != 36) continue;
        f(at, big, tag);
      }
  }
}

}  // namespace

bool libraw_can_read(const uint8_t* data, size_t size, std::vector<uint64_t>* read_as_37) {
  if (data == nullptr || size < 8) {
    if (read_as_37) read_as_37->clear();
    return true;
  }
  const size_t positions = size - 7;  // an entry's tag and count need 8 bytes
  // A photo's file is tens of megabytes, passed over twice an open (its size, then its decode): in ranges on the
  // bridge's threads, each with its own verdict and counts, joined in file order.
  constexpr size_t SERIAL_BELOW = size_t{4} << 20;
  const int64_t chunk = positions < SERIAL_BELOW ? static_cast<int64_t>(positions)
                                                 : ov_ranges_chunk(static_cast<int64_t>(positions));
  const size_t parts = (positions + static_cast<size_t>(chunk) - 1) / static_cast<size_t>(chunk);
  std::vector<std::vector<uint64_t>> counts(parts);
  std::vector<char> refused(parts, 0);
  ov_row_ranges(static_cast<int64_t>(positions), chunk, [&](int part, int64_t a, int64_t b) {
    each_pattern_entry(data, static_cast<size_t>(a), static_cast<size_t>(b), [&](size_t at, bool big, uint16_t tag) {
      if (tag == kKodakPattern || !six_by_six_before(data, at, big)) refused[part] = 1;
      else counts[part].push_back(at + (big ? 7 : 4));
    });
  });
  for (char r : refused)
    if (r) return false;
  if (read_as_37) {
    read_as_37->clear();
    for (auto& c : counts) read_as_37->insert(read_as_37->end(), c.begin(), c.end());
  }
  return true;
}

bool libraw_names_hasselblad(const uint8_t* data, size_t size) {
  static constexpr char kName[] = "hasselblad";
  constexpr size_t n = sizeof(kName) - 1;
  if (data == nullptr || size < n) return false;
  for (size_t at = 0; at + n <= size; ++at) {
    if ((data[at] | 0x20) != 'h') continue;
    size_t k = 1;
    while (k < n && (data[at + k] | 0x20) == kName[k]) ++k;
    if (k == n) return true;
  }
  return false;
}

bool libraw_model_text_too_long(const char* field, size_t cap) {
  return field != nullptr && strnlen(field, cap) > kLibrawLongestHasselbladModel;
}
