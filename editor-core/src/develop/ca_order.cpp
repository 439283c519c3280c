#include "develop/ca_order.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "raster/pool.h"

namespace ca {
namespace {

// Floats as unsigned integers in the same order (the IEEE total order, which is < for floats other than NaN
// and the two zeros).
uint32_t ordered_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return (u & 0x80000000u) ? ~u : (u | 0x80000000u);
}

constexpr size_t CHUNK = size_t(1) << 18;
constexpr size_t BINS = 65536;

// Counts of the 16-bit digit `digit_of` of the values that `keep` accepts, chunk by chunk in parallel, added up
// in chunk order.
template <class Keep, class Digit>
std::vector<uint64_t> histogram(std::span<const float> v, Keep&& keep, Digit&& digit_of) {
  const size_t chunks = (v.size() + CHUNK - 1) / CHUNK;
  std::vector<std::vector<uint32_t>> parts = pool::map_collect(chunks, [&](size_t c) {
    std::vector<uint32_t> h(BINS, 0);
    for (size_t i = c * CHUNK; i < std::min(v.size(), (c + 1) * CHUNK); ++i) {
      const uint32_t b = ordered_bits(v[i]);
      if (keep(b)) ++h[digit_of(b)];
    }
    return h;
  });
  std::vector<uint64_t> total(BINS, 0);
  for (const auto& h : parts)
    for (size_t b = 0; b < BINS; ++b) total[b] += h[b];
  return total;
}

// The bin holding the value of `rank` among the counted ones; rank becomes its rank inside the bin.
size_t bin_of_rank(const std::vector<uint64_t>& h, size_t& rank) {
  for (size_t b = 0; b < BINS; ++b) {
    if (rank < h[b]) return b;
    rank -= h[b];
  }
  return BINS - 1;
}

}  // namespace

float value_at_rank(std::span<const float> v, size_t rank) {
  // The high 16 bits of the ordered value first, then the low 16 bits of the values sharing them: the value at
  // the rank is the one whose bits are found, whatever the order of equal values.
  const auto high = histogram(v, [](uint32_t) { return true; }, [](uint32_t b) { return b >> 16; });
  const uint32_t hi = static_cast<uint32_t>(bin_of_rank(high, rank));
  const auto low = histogram(v, [hi](uint32_t b) { return (b >> 16) == hi; }, [](uint32_t b) { return b & 0xFFFFu; });
  const uint32_t bits = (hi << 16) | static_cast<uint32_t>(bin_of_rank(low, rank));
  const uint32_t u = (bits & 0x80000000u) ? (bits & 0x7FFFFFFFu) : ~bits;
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

std::vector<uint32_t> radius_order(std::span<const CaSample> s) {
  const size_t n = s.size();
  std::vector<uint32_t> key(n), index(n), key_to(n), index_to(n);
  pool::parallel_for_chunks(n, 16384, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) {
      key[i] = ordered_bits(s[i].r2);
      index[i] = static_cast<uint32_t>(i);
    }
  });
  constexpr size_t PART = 16384;
  const size_t chunks = (n + PART - 1) / PART;
  std::vector<std::array<size_t, 256>> at(chunks);
  for (int shift = 0; shift < 32; shift += 8) {
    pool::parallel_for(chunks, [&](size_t c) {
      std::array<size_t, 256>& h = at[c];
      h.fill(0);
      for (size_t i = c * PART; i < std::min(n, (c + 1) * PART); ++i) ++h[(key[i] >> shift) & 255];
    });
    std::array<size_t, 256> total{};
    for (const auto& h : at)
      for (size_t d = 0; d < 256; ++d) total[d] += h[d];
    if (n == 0 || std::find(total.begin(), total.end(), n) != total.end()) continue;  // one byte throughout
    size_t next = 0;
    for (size_t d = 0; d < 256; ++d)
      for (auto& h : at) {
        const size_t count = h[d];
        h[d] = next;
        next += count;
      }
    pool::parallel_for(chunks, [&](size_t c) {
      std::array<size_t, 256> place = at[c];
      for (size_t i = c * PART; i < std::min(n, (c + 1) * PART); ++i) {
        const size_t to = place[(key[i] >> shift) & 255]++;
        key_to[to] = key[i];
        index_to[to] = index[i];
      }
    });
    key.swap(key_to);
    index.swap(index_to);
  }
  return index;
}


}  // namespace ca
