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

void stable_sort_by_radius(std::vector<CaSample>& s) {
  const auto before = [](const CaSample& a, const CaSample& b) { return ordered_bits(a.r2) < ordered_bits(b.r2); };
  // Runs sorted in parallel, then merged pairwise in parallel: a merge takes the earlier run's sample first on
  // ties, so equal keys keep their order as in one stable sort.
  constexpr size_t RUNS = 16;
  const size_t n = s.size();
  const size_t run = std::max<size_t>(4096, (n + RUNS - 1) / RUNS);
  std::vector<size_t> bounds;
  for (size_t b = 0; b < n; b += run) bounds.push_back(b);
  bounds.push_back(n);
  pool::parallel_for(bounds.size() - 1, [&](size_t r) {
    std::stable_sort(s.begin() + static_cast<ptrdiff_t>(bounds[r]), s.begin() + static_cast<ptrdiff_t>(bounds[r + 1]),
                     before);
  });
  std::vector<CaSample> tmp(n);
  std::vector<CaSample>* from = &s;
  std::vector<CaSample>* to = &tmp;
  while (bounds.size() > 2) {
    std::vector<size_t> next;
    const size_t pairs = (bounds.size() - 1 + 1) / 2;
    pool::parallel_for(pairs, [&](size_t p) {
      const size_t a = bounds[2 * p], m = std::min(bounds[2 * p + 1], n), e = 2 * p + 2 < bounds.size() ? bounds[2 * p + 2] : m;
      const auto at = [](std::vector<CaSample>& v, size_t i) { return v.begin() + static_cast<ptrdiff_t>(i); };
      std::merge(at(*from, a), at(*from, m), at(*from, m), at(*from, e), at(*to, a), before);
    });
    for (size_t i = 0; i < bounds.size(); i += 2) next.push_back(bounds[i]);
    if (next.back() != n) next.push_back(n);
    bounds.swap(next);
    std::swap(from, to);
  }
  if (from != &s) s.swap(*from);
}

}  // namespace ca
