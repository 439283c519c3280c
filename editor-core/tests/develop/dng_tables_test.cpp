#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "develop/dng_tables.h"

namespace {

// A little-endian TIFF with one directory at offset 8; `entries` are (tag, type, count, value-or-offset), and
// `tail` is appended after the directory.
std::vector<uint8_t> tiff(const std::vector<std::array<uint32_t, 4>>& entries, const std::vector<uint8_t>& tail = {}) {
  std::vector<uint8_t> f = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto u16 = [&](uint32_t v) {
    f.push_back(v & 0xFF);
    f.push_back((v >> 8) & 0xFF);
  };
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) f.push_back((v >> (8 * i)) & 0xFF);
  };
  u16(static_cast<uint32_t>(entries.size()));
  for (const auto& e : entries) {
    u16(e[0]);
    u16(e[1]);
    u32(e[2]);
    u32(e[3]);
  }
  u32(0);
  f.insert(f.end(), tail.begin(), tail.end());
  return f;
}

uint32_t tail_offset(size_t entries) { return static_cast<uint32_t>(8 + 2 + 12 * entries + 4); }

std::vector<uint8_t> floats(const std::vector<float>& v) {
  std::vector<uint8_t> out(v.size() * 4);
  std::memcpy(out.data(), v.data(), out.size());
  return out;
}

TEST(DngTables, HueSatMapsNeedWholeDataAndTwoSaturations) {
  // dims (90, 30, 1) is held in three LONGs at the tail; data follows.
  auto make = [](uint32_t hues, uint32_t sats, size_t values) {
    std::vector<uint8_t> t;
    for (uint32_t v : {hues, sats, 1u})
      for (int i = 0; i < 4; ++i) t.push_back((v >> (8 * i)) & 0xFF);
    std::vector<float> data(values, 1.0f);
    auto d = floats(data);
    t.insert(t.end(), d.begin(), d.end());
    const uint32_t off = tail_offset(3);
    return tiff({{50706, 1, 4, 0x00000401}, {50937, 4, 3, off}, {50938, 11, static_cast<uint32_t>(values), off + 12}}, t);
  };
  const auto good = make(90, 30, 8100);
  auto dir = read_first_directory(good);
  ASSERT_TRUE(dir);
  auto m = read_hue_sat_map(*dir, 50937, 50938, 51107);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->hues, 90u);
  EXPECT_EQ(m->sats, 30u);
  EXPECT_EQ(m->entries.size(), 2700u);
  EXPECT_FALSE(m->srgb);
  EXPECT_FALSE(read_hue_sat_map(*read_first_directory(make(90, 30, 8099)), 50937, 50938, 51107));
  EXPECT_FALSE(read_hue_sat_map(*read_first_directory(make(90, 1, 8100)), 50937, 50938, 51107));
  // Huge dimensions are refused before anything is allocated.
  EXPECT_FALSE(read_hue_sat_map(*read_first_directory(make(0xFFFFFFFFu, 0xFFFFFFFFu, 30)), 50937, 50938, 51107));
}

TEST(DngTables, LyingCountsAndOffsetsAreLeftOut) {
  const uint32_t off = tail_offset(4);
  const auto f = tiff({{50937, 4, 0x40000000u, off},         // count far past the end
                       {50938, 11, 3, 0xFFFFFFF0u},          // offset past the end
                       {50939, 12, 0xFFFFFFFFu, 0xFFFFFFFFu},  // count x size past 32 bits
                       {51107, 3, 1, 1}},
                      std::vector<uint8_t>(16, 0));
  auto dir = read_first_directory(f);
  ASSERT_TRUE(dir);
  ASSERT_EQ(dir->entries.size(), 1u);
  EXPECT_EQ(dir->entries[0].tag, 51107);
  auto v = tag_values_f32(*dir, dir->entries[0]);
  ASSERT_TRUE(v);
  EXPECT_EQ((*v)[0], 1.0f);
  // Not TIFF, a directory past the end, too short.
  EXPECT_FALSE(read_first_directory(std::vector<uint8_t>{'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0}));
  EXPECT_FALSE(read_first_directory(std::vector<uint8_t>{'X', 'X', 42, 0, 8, 0, 0, 0}));
  EXPECT_FALSE(read_first_directory(std::vector<uint8_t>{'I', 'I', 42}));
  // Big-endian rationals and signed types.
  std::vector<uint8_t> be = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0xC6, 0x21, 0, 10, 0, 0, 0, 1, 0, 0, 0, 26, 0, 0, 0, 0,
                             0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 4};
  auto bd = read_first_directory(be);
  ASSERT_TRUE(bd);
  ASSERT_EQ(bd->entries.size(), 1u);
  EXPECT_EQ((*tag_values_f32(*bd, bd->entries[0]))[0], -0.5f);
}

}  // namespace
