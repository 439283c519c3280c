#pragma once
// One thing changed in a DNG the writer made (tools/make_dng), for tests of files that cannot be what their tags
// say: a field of one entry of the first directory, every entry's count, or where the file ends. The writer's
// files are little-endian.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dng_patch {

using Bytes = std::vector<uint8_t>;

inline uint32_t get16(const Bytes& f, size_t at) { return f[at] | (f[at + 1] << 8); }
inline uint32_t get32(const Bytes& f, size_t at) {
  return f[at] | (f[at + 1] << 8) | (uint32_t(f[at + 2]) << 16) | (uint32_t(f[at + 3]) << 24);
}
inline void put32(Bytes& f, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) f[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Where the first directory's entries start, and how many there are.
inline size_t first_entries(const Bytes& f) { return get32(f, 4) + 2; }
inline uint32_t entry_count(const Bytes& f) { return get16(f, get32(f, 4)); }

// The offset of the first directory's entry for `tag`, or 0 when it has none.
inline size_t entry(const Bytes& f, uint16_t tag) {
  for (uint32_t i = 0; i < entry_count(f); ++i) {
    const size_t at = first_entries(f) + 12 * size_t{i};
    if (get16(f, at) == tag) return at;
  }
  return 0;
}

// The entry's count; false when the directory has no such entry.
inline bool set_count(Bytes& f, uint16_t tag, uint32_t count) {
  const size_t at = entry(f, tag);
  if (at) put32(f, at + 4, count);
  return at != 0;
}

// The entry's last four bytes: its value when that fits in them, else the offset of its values.
inline bool set_value(Bytes& f, uint16_t tag, uint32_t value) {
  const size_t at = entry(f, tag);
  if (at) put32(f, at + 8, value);
  return at != 0;
}

inline void set_every_count(Bytes& f, uint32_t count) {
  for (uint32_t i = 0; i < entry_count(f); ++i) put32(f, first_entries(f) + 12 * size_t{i} + 4, count);
}

// The bytes up to the end of the first directory (its next-directory offset included): a file cut shorter
// ends inside it.
inline size_t first_directory_end(const Bytes& f) { return first_entries(f) + 12 * size_t{entry_count(f)} + 4; }

}  // namespace dng_patch
