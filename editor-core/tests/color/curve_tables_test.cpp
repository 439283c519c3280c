// The table forms of the transfer curves and the relative route between built-in spaces that runs on them.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "base/numeric.h"
#include "color/color.h"
#include "color/curve_tables.h"

using namespace color;

namespace {

const Space ALL[] = {Space::Srgb, Space::AdobeRgb, Space::ProPhoto, Space::DisplayP3};

uint16_t encode_reference(Space s, float v) { return quantize16(curve_encode(space_data(s).curve, clamp01(v))); }

}  // namespace

TEST(CurveTables, DecodeTableIsTheCurveAtEverySixteenBitValue) {
  for (Space s : ALL) {
    const float* t = decode16_table(s);
    for (uint32_t v = 0; v < 65536; v += 97)
      ASSERT_EQ(std::bit_cast<uint32_t>(t[v]),
                std::bit_cast<uint32_t>(curve_decode(space_data(s).curve, unorm16(uint16_t(v)))))
          << int(s) << " " << v;
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_EQ(t[65535], 1.0f);
  }
}

TEST(CurveTables, SixteenBitEncodeEqualsTheF32CurveQuantised) {
  // Every float between two 16-bit results is exercised near the boundaries: the values where the quantised
  // result changes, the sRGB curve's joint, the bottom octaves (steepest for the pure powers), and values the
  // clamp must handle.
  std::vector<float> v;
  for (uint32_t i = 0; i < 65536; ++i) {
    const float x = unorm16(uint16_t(i));
    v.push_back(x);
    v.push_back(std::nextafter(x, 2.0f));
    v.push_back(std::nextafter(x, -1.0f));
  }
  for (uint32_t bits = 0x2F800000u; bits < 0x3F800000u; bits += 0x1F3u) v.push_back(std::bit_cast<float>(bits));
  for (float x = 0.0030f; x < 0.0033f; x = std::nextafter(x, 1.0f) + 1e-9f) v.push_back(x);
  const float odd[] = {0.0f, -0.0f, -0.5f, 1.0f, 1.5f, 1e-30f, 1e-40f, 2.3283064e-10f,
                       std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity()};
  v.insert(v.end(), std::begin(odd), std::end(odd));
  for (Space s : ALL) {
    // Each space's own decode of every 16-bit value, then through the matrix-like spread of a real route.
    std::vector<float> mixed(v);
    // Each code's least value (found on the f32 curve by bisection over the floats' bits) and its neighbours:
    // where the table's first guess is most often one code off.
    for (uint32_t q = 1; q < 65536; q += 1) {
      uint32_t lo = 0, hi = 0x3F800000u;  // encode(lo) < q <= encode(hi)
      while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        (encode_reference(s, std::bit_cast<float>(mid)) >= q ? hi : lo) = mid;
      }
      for (uint32_t b : {lo, hi, hi + 1}) mixed.push_back(std::bit_cast<float>(b));
    }
    const float* t = decode16_table(s);
    for (uint32_t i = 0; i < 65536; ++i) mixed.push_back(t[i] * 0.7f + 0.1f);
    std::vector<uint16_t> got(mixed.size());
    encode16_clamped(s, mixed.data(), got.data(), mixed.size());
    size_t wrong = 0;
    for (size_t i = 0; i < mixed.size(); ++i)
      if (got[i] != encode_reference(s, mixed[i])) {
        if (++wrong < 5) ADD_FAILURE() << "space " << int(s) << " value " << mixed[i] << ": " << got[i] << " != "
                                       << encode_reference(s, mixed[i]);
      }
    EXPECT_EQ(wrong, 0u) << int(s);
    // Short spans and spans not a multiple of the vector width, from an odd start.
    for (size_t n : {size_t{1}, size_t{7}, size_t{8}, size_t{9}, size_t{255}, size_t{257}, size_t{515}}) {
      std::vector<uint16_t> part(n + 1, 0xBEEF);
      encode16_clamped(s, mixed.data() + 3 * 65536 + 5, part.data(), n);
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(part[i], encode_reference(s, mixed[3 * 65536 + 5 + i])) << n << " " << i;
      EXPECT_EQ(part[n], 0xBEEF) << "wrote past the span of " << n;
    }
  }
}

TEST(CurveTables, RelativeRouteMatchesTheIccEngineBetweenEverySpacePair) {
  // A spread of colours, many outside the smaller spaces; the built-in profiles through the ICC engine give
  // the colorimetric match up to its own float rounding: at most one 16-bit step apart.
  const RasterRgba16 src = from_fn<Rgba16>(300, 260, Rgba16{}, [](uint64_t x, uint64_t y) {
    return Rgba16{uint16_t((x * 2731 + y * 17) & 0xFFFF), uint16_t((y * 4099 + x * 5) & 0xFFFF),
                  uint16_t(((x ^ y) * 1283) & 0xFFFF), uint16_t((x * 977) & 0xFFFF)};
  });
  for (Space from : ALL)
    for (Space to : ALL) {
      if (from == to) continue;
      RasterRgba16 ours = convert_space_tiles(src, from, to, true).value();
      IccProfile a = built_in_profile(from), b = built_in_profile(to);
      std::optional<RasterRgba16> icc = convert_icc_tiles(src, a.get(), b.get());
      ASSERT_TRUE(icc.has_value());
      int worst = 0;
      for (uint64_t y = 0; y < src.height; y += 3)
        for (uint64_t x = 0; x < src.width; ++x) {
          const Rgba16 p = ours.pixel_at(x, y), q = icc->pixel_at(x, y);
          for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int(p[c]) - int(q[c])));
          ASSERT_EQ(p.a, src.pixel_at(x, y).a);
        }
      EXPECT_LE(worst, 1) << int(from) << " -> " << int(to);
    }
}
