#include "color/curve_tables.h"

#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "base/numeric.h"

namespace color {

namespace {

// The encode table is indexed by the top bits of the f32 value itself: 2^11 nodes per octave from 2^-32 up to
// 1, so that the steep start of the curves gets as many nodes as the flat top. Between two nodes the curve is
// interpolated linearly; with the f32 curve's own rounding that is off by less than 1/30 of a 16-bit step (the
// most where the sRGB curve joins its straight start), so a result whose scaled value lies more than 1/16 of a
// step away from a rounding boundary is the exact one. The others (and
// values below 2^-32 other than 0) are computed with the f32 curve.
constexpr uint32_t SHIFT = 12;
constexpr uint32_t LOW_BITS = 95u << 23;  // 2^-32
constexpr uint32_t BASE = LOW_BITS >> SHIFT;
constexpr uint32_t ONE = 0x3F800000u >> SHIFT;
constexpr size_t NODES = ONE - BASE + 2;
constexpr float MARGIN = 1.0f / 16.0f;

// The f32 curve's formula carried out in double, for the nodes.
double encode_double(const mode::Curve& c, double v) {
  if (c.tag == 0) {
    if (v <= static_cast<double>(0.0031308f)) return static_cast<double>(12.92f) * v;
    return static_cast<double>(1.055f) * std::pow(v, static_cast<double>(0.41666666f)) - static_cast<double>(0.055f);
  }
  return std::pow(v, static_cast<double>(1.0f / c.gamma));
}

struct EncodeTable {
  mode::Curve curve;
  std::vector<float> node;  // NODES values, the curve at the node
};

EncodeTable build_encode(unsigned k) {
  EncodeTable t;
  t.curve = space_data(static_cast<Space>(k)).curve;
  t.node.resize(NODES);
  for (size_t i = 0; i < NODES; ++i) {
    const float c = std::bit_cast<float>(static_cast<uint32_t>((BASE + i) << SHIFT));
    t.node[i] = static_cast<float>(encode_double(t.curve, c < 1.0f ? c : 1.0f));
  }
  return t;
}

const EncodeTable& encode_table(Space s) {
  static const std::array<EncodeTable, 4> tables = {build_encode(0), build_encode(1), build_encode(2),
                                                    build_encode(3)};
  return tables[space_index(s)];
}

// The table pass over up to 256 values; `exact` marks those the f32 curve must settle. Built with and without
// AVX2 (its gathers), chosen when the program loads; the same operations either way.
__attribute__((target_clones("avx2", "default"))) void encode_block(const float* node, const float* v,
                                                                     uint16_t* out, uint8_t* exact, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    float c = v[i] > 0.0f ? v[i] : 0.0f;  // NaN fails the test and becomes 0
    c = c < 1.0f ? c : 1.0f;
    const uint32_t bits = std::bit_cast<uint32_t>(c);
    const bool tiny = bits < LOW_BITS;
    const uint32_t at = tiny ? 0u : (bits >> SHIFT) - BASE;
    const float frac = static_cast<float>(bits & ((1u << SHIFT) - 1)) * (1.0f / (1u << SHIFT));
    const float lo = node[at], hi = node[at + 1];
    const float e = lo + (hi - lo) * frac;
    const float y = e * 65535.0f + 0.5f;
    const int32_t k = static_cast<int32_t>(y);
    const float f = y - static_cast<float>(k);
    out[i] = c == 0.0f ? uint16_t{0} : static_cast<uint16_t>(k);
    exact[i] = (c != 0.0f) & (tiny | (f < MARGIN) | (f > 1.0f - MARGIN));
  }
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

void encode16_clamped(Space s, const float* v, uint16_t* out, size_t n) {
  const EncodeTable& t = encode_table(s);
  uint8_t exact[256];
  for (size_t start = 0; start < n; start += 256) {
    const size_t m = n - start < 256 ? n - start : 256;
    encode_block(t.node.data(), v + start, out + start, exact, m);
    for (size_t i = 0; i < m; ++i)
      if (exact[i]) out[start + i] = quantize16(curve_encode(t.curve, clamp01(v[start + i])));
  }
}

}  // namespace color
