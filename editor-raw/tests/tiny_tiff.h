#pragma once
// A little-endian TIFF of one directory written entry by entry, for files whose tags a test sets one by one:
// values of more than 4 bytes go after the directory, and `data` after them at the offset `data_offset` gives.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace tiny_tiff {

struct Entry {
  uint16_t tag = 0;
  uint16_t type = 0;  // 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG, 10 SRATIONAL
  uint32_t count = 0;
  std::vector<uint8_t> value;  // the bytes of the values, little-endian
};

inline std::vector<uint8_t> le(uint64_t v, int bytes) {
  std::vector<uint8_t> out;
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

inline Entry shorts(uint16_t tag, std::vector<uint16_t> values) {
  Entry e{tag, 3, static_cast<uint32_t>(values.size()), {}};
  for (uint16_t v : values) {
    auto b = le(v, 2);
    e.value.insert(e.value.end(), b.begin(), b.end());
  }
  return e;
}

inline Entry longs(uint16_t tag, std::vector<uint32_t> values) {
  Entry e{tag, 4, static_cast<uint32_t>(values.size()), {}};
  for (uint32_t v : values) {
    auto b = le(v, 4);
    e.value.insert(e.value.end(), b.begin(), b.end());
  }
  return e;
}

inline Entry srationals(uint16_t tag, std::vector<int32_t> numerators, int32_t denominator) {
  Entry e{tag, 10, static_cast<uint32_t>(numerators.size()), {}};
  for (int32_t n : numerators) {
    auto a = le(static_cast<uint32_t>(n), 4), b = le(static_cast<uint32_t>(denominator), 4);
    e.value.insert(e.value.end(), a.begin(), a.end());
    e.value.insert(e.value.end(), b.begin(), b.end());
  }
  return e;
}

inline Entry ascii(uint16_t tag, const std::string& text) {
  Entry e{tag, 2, static_cast<uint32_t>(text.size() + 1), std::vector<uint8_t>(text.begin(), text.end())};
  e.value.push_back(0);
  return e;
}

inline Entry bytes(uint16_t tag, std::vector<uint8_t> values) {
  return Entry{tag, 1, static_cast<uint32_t>(values.size()), std::move(values)};
}

// Where the payload starts in the file `write(entries, payload)` makes.
inline uint32_t data_offset(const std::vector<Entry>& entries) {
  uint32_t at = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  for (const Entry& e : entries)
    if (e.value.size() > 4) at += static_cast<uint32_t>((e.value.size() + 1) & ~size_t{1});
  return at;
}

// Entries in tag order, as TIFF wants them.
inline std::vector<uint8_t> write(std::vector<Entry> entries, const std::vector<uint8_t>& payload) {
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put = [&](const std::vector<uint8_t>& b) { f.insert(f.end(), b.begin(), b.end()); };
  put(le(entries.size(), 2));
  uint32_t extra = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
  std::vector<uint8_t> tail;
  for (const Entry& e : entries) {
    put(le(e.tag, 2));
    put(le(e.type, 2));
    put(le(e.count, 4));
    if (e.value.size() <= 4) {
      std::vector<uint8_t> v = e.value;
      v.resize(4, 0);
      put(v);
    } else {
      put(le(extra + tail.size(), 4));
      tail.insert(tail.end(), e.value.begin(), e.value.end());
      if (tail.size() % 2) tail.push_back(0);
    }
  }
  put(le(0, 4));
  put(tail);
  put(payload);
  return f;
}

}  // namespace tiny_tiff
