#include "color/curve_tables.h"

#include <array>
#include <bit>
#include <cmath>
#include <immintrin.h>
#include <vector>

#include "base/numeric.h"

namespace color {

namespace {

// The encode is found in two steps. A table indexed by the top bits of the f32 value itself gives the code of
// the least value of its bucket: 2^15 buckets an octave from 2^-8 up to 1 and 2^11 below it down to 2^-32, so
// fine that no bucket of any of the four curves holds more than one code's threshold (the least value the f32
// curve and the quantisation take to that code or above). One compare with the next code's threshold then
// settles the code. That needs the quantised f32 curve never to fall as its value rises, which holds for every
// float of 0..1 in all four spaces (checked one by one against the curve). Values below 2^-32 other than 0 are
// computed with the f32 curve.
constexpr uint32_t LOW_BITS = 95u << 23;   // 2^-32
constexpr uint32_t HIGH_BITS = 119u << 23;  // 2^-8
constexpr uint32_t LOW_SHIFT = 12, HIGH_SHIFT = 8;
constexpr uint32_t LOW_BUCKETS = (HIGH_BITS - LOW_BITS) >> LOW_SHIFT;
constexpr uint32_t HIGH_BUCKETS = ((0x3F800000u - HIGH_BITS) >> HIGH_SHIFT) + 1;  // 1 itself has one
constexpr size_t CODES = 65536;

// The f32 curve's inverse carried out in double, for a first guess at a threshold.
double decode_double(const mode::Curve& c, double e) {
  if (c.tag == 0) {
    if (e <= static_cast<double>(12.92f) * static_cast<double>(0.0031308f)) return e / static_cast<double>(12.92f);
    return std::pow((e + static_cast<double>(0.055f)) / static_cast<double>(1.055f),
                    1.0 / static_cast<double>(0.41666666f));
  }
  return std::pow(e, 1.0 / static_cast<double>(1.0f / c.gamma));
}

// The bucket of a value of 2^-32 up to 1.
inline uint32_t bucket_of(uint32_t bits) {
  return bits < HIGH_BITS ? (bits - LOW_BITS) >> LOW_SHIFT : LOW_BUCKETS + ((bits - HIGH_BITS) >> HIGH_SHIFT);
}

struct EncodeTable {
  mode::Curve curve;
  std::vector<float> threshold;  // CODES + 1: the least value in 0..1 that encodes to k or above; above 1 for CODES
  std::vector<uint16_t> start;   // the code of each bucket's least value, and one more for a whole gather's read
};

EncodeTable build_encode(unsigned k) {
  EncodeTable t;
  t.curve = space_data(static_cast<Space>(k)).curve;
  const auto code = [&](float x) { return quantize16(curve_encode(t.curve, x)); };
  t.threshold.resize(CODES + 1);
  t.threshold[0] = 0.0f;
  t.threshold[CODES] = 2.0f;
  for (uint32_t q = 1; q < CODES; ++q) {
    // The double inverse lands within a few f32 steps; the f32 curve settles the least value from there.
    float x = static_cast<float>(decode_double(t.curve, (static_cast<double>(q) - 0.5) / 65535.0));
    x = x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f;
    while (x > 0.0f && code(x) >= q) x = std::nextafter(x, 0.0f);
    while (code(x) < q) x = std::nextafter(x, 2.0f);
    t.threshold[q] = x;
  }
  t.start.resize(LOW_BUCKETS + HIGH_BUCKETS + 1);
  uint32_t q = 0;
  for (uint32_t i = 0; i < LOW_BUCKETS + HIGH_BUCKETS; ++i) {
    const uint32_t bits = i < LOW_BUCKETS ? LOW_BITS + (i << LOW_SHIFT) : HIGH_BITS + ((i - LOW_BUCKETS) << HIGH_SHIFT);
    const float x = std::bit_cast<float>(bits);
    while (t.threshold[q + 1] <= x) ++q;
    t.start[i] = static_cast<uint16_t>(q);
  }
  return t;
}

// Each space's table is made when first asked for (some milliseconds of the curve each).
const EncodeTable& encode_table(Space s) {
  switch (space_index(s)) {
    case 1: {
      static const EncodeTable t = build_encode(1);
      return t;
    }
    case 2: {
      static const EncodeTable t = build_encode(2);
      return t;
    }
    case 3: {
      static const EncodeTable t = build_encode(3);
      return t;
    }
    default: {
      static const EncodeTable t = build_encode(0);
      return t;
    }
  }
}

// The table pass over up to 256 values; true when some value must be settled by the f32 curve (`exact` marks
// which).
bool encode_block_plain(const uint16_t* start, const float* threshold, const float* v, uint16_t* out,
                        uint8_t* exact, size_t n) {
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    float c = v[i] > 0.0f ? v[i] : 0.0f;  // NaN fails the test and becomes 0
    c = c < 1.0f ? c : 1.0f;
    const uint32_t bits = std::bit_cast<uint32_t>(c);
    const bool tiny = bits < LOW_BITS;
    const uint32_t k = start[tiny ? 0u : bucket_of(bits)];
    out[i] = tiny ? uint16_t{0} : static_cast<uint16_t>(k + (c >= threshold[k + 1] ? 1 : 0));
    exact[i] = tiny && bits != 0;
    any |= exact[i] != 0;
  }
  return any;
}

// The same operations eight lanes at a time with AVX2's gathers (the compiler does not vectorise the loop above).
__attribute__((target("avx2"))) bool encode_block_avx2(const uint16_t* start, const float* threshold,
                                                        const float* v, uint16_t* out, uint8_t* exact, size_t n) {
  const size_t whole = n / 8 * 8;
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256i low_bits = _mm256_set1_epi32(static_cast<int32_t>(LOW_BITS));
  const __m256i high_bits = _mm256_set1_epi32(static_cast<int32_t>(HIGH_BITS));
  const __m256i low_buckets = _mm256_set1_epi32(static_cast<int32_t>(LOW_BUCKETS));
  const __m256i low_code = _mm256_set1_epi32(0xFFFF);
  const int* starts = reinterpret_cast<const int*>(start);
  __m256i any = _mm256_setzero_si256();
  for (size_t i = 0; i < whole; i += 8) {
    const __m256 x = _mm256_loadu_ps(v + i);
    // max(x, 0) with NaN to 0, then min(c, 1): the plain loop's two selects.
    __m256 c = _mm256_and_ps(x, _mm256_cmp_ps(x, zero, _CMP_GT_OQ));
    c = _mm256_blendv_ps(one, c, _mm256_cmp_ps(c, one, _CMP_LT_OQ));
    const __m256i bits = _mm256_castps_si256(c);
    // Compares of bits below 2^31 (c >= 0) as signed integers.
    const __m256i tiny = _mm256_cmpgt_epi32(low_bits, bits);
    const __m256i high = _mm256_cmpgt_epi32(bits, _mm256_sub_epi32(high_bits, _mm256_set1_epi32(1)));
    const __m256i low_at = _mm256_srli_epi32(_mm256_sub_epi32(bits, low_bits), LOW_SHIFT);
    const __m256i high_at = _mm256_add_epi32(low_buckets, _mm256_srli_epi32(_mm256_sub_epi32(bits, high_bits), HIGH_SHIFT));
    const __m256i at = _mm256_andnot_si256(tiny, _mm256_blendv_epi8(low_at, high_at, high));
    // Two bytes a code: four read at each, the upper two dropped.
    __m256i k = _mm256_and_si256(_mm256_i32gather_epi32(starts, at, 2), low_code);
    const __m256 next = _mm256_i32gather_ps(threshold + 1, k, 4);
    // A true compare is all ones (-1): k minus it moves up by one.
    k = _mm256_sub_epi32(k, _mm256_castps_si256(_mm256_cmp_ps(c, next, _CMP_GE_OQ)));
    k = _mm256_andnot_si256(tiny, k);
    const __m256i settle = _mm256_andnot_si256(_mm256_cmpeq_epi32(bits, _mm256_setzero_si256()), tiny);
    any = _mm256_or_si256(any, settle);
    // Eight 32-bit codes (all within 0..65535) to eight 16-bit ones.
    const __m128i packed = _mm_packus_epi32(_mm256_castsi256_si128(k), _mm256_extracti128_si256(k, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), packed);
    const __m128i s16 = _mm_packs_epi32(_mm256_castsi256_si128(settle), _mm256_extracti128_si256(settle, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(exact + i), _mm_and_si128(_mm_packs_epi16(s16, s16), _mm_set1_epi8(1)));
  }
  const bool tail = encode_block_plain(start, threshold, v + whole, out + whole, exact + whole, n - whole);
  return tail || !_mm256_testz_si256(any, any);
}

using EncodeBlock = bool (*)(const uint16_t*, const float*, const float*, uint16_t*, uint8_t*, size_t);

// Chosen once for the processor.
EncodeBlock encode_block() {
  static const EncodeBlock f = __builtin_cpu_supports("avx2") ? encode_block_avx2 : encode_block_plain;
  return f;
}

}  // namespace

const float* decode16_table(Space s) {
  static const std::array<std::vector<float>, 4> tables = [] {
    std::array<std::vector<float>, 4> t;
    for (unsigned k = 0; k < 4; ++k) {
      const mode::Curve c = space_data(static_cast<Space>(k)).curve;
      t[k].resize(65536);
      for (uint32_t v = 0; v < 65536; ++v) t[k][v] = curve_decode(c, unorm16(static_cast<uint16_t>(v)));
    }
    return t;
  }();
  return tables[space_index(s)].data();
}

const float* decode16_fetch_table(Space s) {
  static const std::array<std::vector<float>, 4> tables = [] {
    std::array<std::vector<float>, 4> t;
    for (unsigned k = 0; k < 4; ++k) {
      const mode::Curve c = space_data(static_cast<Space>(k)).curve;
      t[k].resize(65536);
      for (uint32_t v = 0; v < 65536; ++v) t[k][v] = curve_decode(c, static_cast<float>(v) * (1.0f / 65535.0f));
    }
    return t;
  }();
  return tables[space_index(s)].data();
}

void encode16_clamped(Space s, const float* v, uint16_t* out, size_t n) {
  const EncodeTable& t = encode_table(s);
  const EncodeBlock block = encode_block();
  uint8_t exact[256];
  for (size_t start = 0; start < n; start += 256) {
    const size_t m = n - start < 256 ? n - start : 256;
    if (!block(t.start.data(), t.threshold.data(), v + start, out + start, exact, m)) continue;
    for (size_t i = 0; i < m; ++i)
      if (exact[i]) out[start + i] = quantize16(curve_encode(t.curve, clamp01(v[start + i])));
  }
}

}  // namespace color
