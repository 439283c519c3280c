// LUT cubes: reading .cube texts (and refusing bad ones), lookup, hash, registry, record form and base64.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "adjust/cube.h"
#include "color/space.h"

namespace {

// An identity 3-D cube of size n as .cube text.
std::string identity_text(int n, const std::string& head = "") {
  std::string s = head + "LUT_3D_SIZE " + std::to_string(n) + "\n";
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r)
        s += std::to_string(r / float(n - 1)) + " " + std::to_string(g / float(n - 1)) + " " +
             std::to_string(b / float(n - 1)) + "\n";
  return s;
}

Cube parsed(const std::string& text) {
  CubeParse p = Cube::parse(text);
  EXPECT_TRUE(std::holds_alternative<Cube>(p)) << (std::holds_alternative<CubeError>(p)
                                                        ? std::get<CubeError>(p).detail
                                                        : std::string());
  return std::holds_alternative<Cube>(p) ? std::get<Cube>(p) : Cube{};
}

std::string error_of(const std::string& text) {
  CubeParse p = Cube::parse(text);
  if (!std::holds_alternative<CubeError>(p)) return "ok";
  return std::get<CubeError>(p).name();
}

TEST(CubeParse, LineForms) {
  Cube c = parsed(
      "# comment\r\n"
      "TITLE \"\"Warm\" look\"\r\n"
      "  DOMAIN_MIN 0 0 0\n"
      "DOMAIN_MAX 1 1 1\n"
      "LUT_3D_INPUT_RANGE 0 1 2\n"       // three numbers: ignored
      "LUT_1D_SIZE +2\n"
      "SOMETHING_ELSE 1 2 3\n"          // unknown keyword: ignored
      "0.1 0.2 word 0.3\n"               // a word among numbers is skipped
      ".5e0 -0 1 # trailing comment\n");
  EXPECT_EQ(c.title, "Warm\" look");
  EXPECT_FALSE(c.is_3d);
  EXPECT_EQ(c.size, 2u);
  ASSERT_EQ(c.entries.size(), 2u);
  EXPECT_EQ(c.entries[0], (Vec3{0.1f, 0.2f, 0.3f}));
  EXPECT_EQ(c.entries[1], (Vec3{0.5f, -0.0f, 1.0f}));

  Cube r = parsed("LUT_1D_INPUT_RANGE -1 3\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
  EXPECT_EQ(r.domain_min, (Vec3{-1, -1, -1}));
  EXPECT_EQ(r.domain_max, (Vec3{3, 3, 3}));
  // Unicode white space separates numbers too (no-break space, em space).
  Cube u = parsed("LUT_1D_SIZE\xc2\xa0" "2\n0\xc2\xa0" "0\xe2\x80\x83" "0\n1 1 1\n");
  EXPECT_EQ(u.size, 2u);
}

const char JUNK[] = "LUT_3D_SIZE 2\n\x01\xff\xfe\x00garbage";

TEST(CubeParse, RefusesBadFiles) {
  struct Case {
    const char* what;
    std::string text;
    const char* error;
  } cases[] = {
      {"no size", "0 0 0\n1 1 1\n", "NoSize"},
      {"3-D size 130", "LUT_3D_SIZE 130\n", "NoSize"},
      {"1-D size 65537", "LUT_1D_SIZE 65537\n", "NoSize"},
      {"size of 1", "LUT_1D_SIZE 1\n0 0 0\n", "NoSize"},
      {"size with a word", "LUT_3D_SIZE 2 cubes\n", "NoSize"},
      {"negative size", "LUT_3D_SIZE -2\n", "NoSize"},
      {"huge size", "LUT_3D_SIZE 99999999999999999999999\n", "NoSize"},
      {"two numbers", "LUT_1D_SIZE 2\n0 0\n1 1 1\n", "BadData"},
      {"four numbers", "LUT_1D_SIZE 2\n0 0 0 0\n1 1 1\n", "BadData"},
      {"plus line ignored, count short", "LUT_1D_SIZE 2\n+0 0 0\n1 1 1\n", "BadData"},
      {"decimal comma", "LUT_1D_SIZE 2\n0,1 0,2 0,3\n1 1 1\n", "BadData"},
      {"truncated", identity_text(3).substr(0, identity_text(3).size() - 12), "BadData"},
      {"too many", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n1 1 1\n", "BadData"},
      {"shaper before cube", "LUT_1D_SIZE 2\n0 0 0\n1 1 1\n" + identity_text(2), "BadData"},
      {"domain with two numbers", "DOMAIN_MIN 0 0\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n", "BadData"},
      {"empty domain", "DOMAIN_MAX 1 0 1\nDOMAIN_MIN 0 0 0\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n", "BadData"},
      {"reversed domain", "DOMAIN_MIN 2 2 2\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n", "BadData"},
      {"infinite values", "LUT_1D_SIZE 2\n1e39 0 0\n1 1 1\n", "BadData"},
      {"nan words", "LUT_1D_SIZE 2\nnan 0 0\n1 1 1\n", "BadData"},
      {"binary junk", std::string(JUNK, sizeof JUNK - 1), "BadData"},
      {"empty", "", "NoSize"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.what;
  CubeParse p = Cube::parse("LUT_1D_SIZE 2\n0 0\n");
  ASSERT_TRUE(std::holds_alternative<CubeError>(p));
  EXPECT_NE(std::get<CubeError>(p).detail.find("line 2"), std::string::npos);
}

TEST(CubeLookup, IdentityEdgesAndClamp) {
  Cube c = parsed(identity_text(2));
  for (Vec3 in : {Vec3{0.3f, 0.7f, 0.1f}, Vec3{0.9f, 0.2f, 0.55f}, Vec3{0.5f, 0.5f, 0.5f}, Vec3{1, 0, 1}}) {
    Vec3 o = cube_lookup(c, in);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(o[k], in[k], 1e-6f);
  }
  // Beyond the domain: clamped to its ends.
  EXPECT_EQ(cube_lookup(c, {-3, 2, 0.5f}), (Vec3{0, 1, 0.5f}));
  // A non-linear 3-D cube: the top of the domain returns the last point exactly.
  Cube sq = parsed(identity_text(5));
  std::vector<Vec3> e = sq.entries;
  for (auto& v : e) v = {v[0] * v[0], v[1] * 0.5f, 1 - v[2]};
  Cube t = Cube::make("", 5, true, {0, 0, 0}, {1, 1, 1}, e);
  EXPECT_EQ(cube_lookup(t, {1, 1, 1}), e.back());
  // Tetrahedral: on the cell's main diagonal only c000 and c111 count.
  Vec3 d = cube_lookup(t, {0.1f, 0.1f, 0.1f});
  EXPECT_NEAR(d[0], 0.6f * e[0][0] + 0.4f * e[1 + 5 * (1 + 5 * 1)][0], 1e-6f);
  // 1-D: channels on their own.
  Cube one = parsed("LUT_1D_SIZE 3\n0 1 0\n0.5 0.5 0.25\n1 0 1\n");
  Vec3 o = cube_lookup(one, {0.25f, 0.75f, 1.0f});
  EXPECT_NEAR(o[0], 0.25f, 1e-6f);
  EXPECT_NEAR(o[1], 0.25f, 1e-6f);
  EXPECT_EQ(o[2], 1.0f);
}

TEST(CubeHash, Fnv1aOverContent) {
  Cube a = parsed("TITLE one\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
  Cube b = parsed("TITLE two\nLUT_1D_SIZE 2\n0 0 0\n1 1 1\n");
  EXPECT_EQ(a.hash, b.hash);  // the title takes no part
  // By hand: FNV-1a over size (8 bytes), kind, domain and entries.
  uint64_t h = 0xcbf29ce484222325ull;
  auto feed = [&](const void* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 0x100000001b3ull;
  };
  uint64_t size = 2;
  feed(&size, 8);
  uint8_t kind = 0;
  feed(&kind, 1);
  const float vals[] = {0, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1};
  feed(vals, sizeof vals);
  EXPECT_EQ(a.hash, h);
  EXPECT_NE(a.hash, 0u);
  Cube c = parsed("LUT_1D_SIZE 2\n0 0 0\n1 1 0.5\n");
  EXPECT_NE(c.hash, a.hash);
}

TEST(CubeRegistry, InsertFindAndCollisions) {
  EXPECT_EQ(cube_registry_find(0), nullptr);
  Cube a = parsed("TITLE first\nLUT_1D_SIZE 2\n0 0 0\n0.9 0.8 0.7\n");
  uint64_t id = cube_registry_insert(a);
  EXPECT_EQ(id, a.hash);
  Cube again = a;
  again.title = "second";
  EXPECT_EQ(cube_registry_insert(again), id);
  EXPECT_EQ(cube_registry_find(id)->title, "first");  // the first cube stays

  // A different table that claims the same hash (as a crafted or colliding file would) must not be served
  // as the registered one, nor replace it.
  Cube impostor = parsed("LUT_1D_SIZE 2\n1 1 1\n0 0 0\n");
  impostor.hash = id;
  uint64_t other = cube_registry_insert(impostor);
  EXPECT_NE(other, id);
  EXPECT_NE(other, 0u);
  EXPECT_EQ(cube_registry_find(id)->entries, a.entries);
  EXPECT_EQ(cube_registry_find(other)->entries, impostor.entries);
  EXPECT_EQ(cube_registry_insert(impostor), other);  // stable on a second insert
}

TEST(CubeRecord, RoundTripAndRefusals) {
  Cube c = parsed("TITLE a|b\nDOMAIN_MIN 0 -0.5 0\nDOMAIN_MAX 1 1.5 2\nLUT_1D_SIZE 3\n0 0.1 0.2\n0.3 0.4 0.5\n1 1 1\n");
  std::string rec = cube_record_text(c);
  EXPECT_EQ(rec.substr(0, rec.rfind('|')), "3|0|0 -0.5 0|1 1.5 2|a/b");
  std::optional<Cube> back = cube_from_record(rec);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->title, "a/b");
  EXPECT_EQ(back->hash, c.hash);
  EXPECT_EQ(back->entries, c.entries);

  std::string head = rec.substr(0, rec.rfind('|') + 1), data = rec.substr(rec.rfind('|') + 1);
  std::string unpadded = data;
  while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
  EXPECT_TRUE(cube_from_record(head + unpadded));
  const std::string bad[] = {
      "3|0|0 0 0|1 1 1|t",                               // five fields
      "x|0|0 0 0|1 1 1|t|" + data,                       // size not a number
      "3|0|0 0|1 1 1|t|" + data,                         // two domain numbers
      "3|0|1 1 1|1 1 1|t|" + data,                       // empty domain
      "1|0|0 0 0|1 1 1|t|" + data,                       // size out of range
      "4|0|0 0 0|1 1 1|t|" + data,                       // byte count does not match
      head + data.substr(0, 8) + "\n" + data.substr(8),  // line break inside the base64
      head + "!!!!",
  };
  for (const std::string& b : bad) EXPECT_FALSE(cube_from_record(b)) << b;
  // A non-finite decoded value is refused.
  float inf = std::numeric_limits<float>::infinity();
  uint8_t bytes[24];
  float vals[6] = {0, 0, 0, inf, 1, 1};
  std::memcpy(bytes, vals, 24);
  EXPECT_FALSE(cube_from_record("2|0|0 0 0|1 1 1|t|" + base64_encode(bytes, 24)));
}

TEST(CubeBase64, Decode) {
  EXPECT_EQ(*base64_decode_lut(""), std::vector<uint8_t>{});
  EXPECT_EQ(*base64_decode_lut(" TWFu \n"), (std::vector<uint8_t>{'M', 'a', 'n'}));
  EXPECT_EQ(*base64_decode_lut("TWE="), (std::vector<uint8_t>{'M', 'a'}));
  EXPECT_EQ(*base64_decode_lut("TWE"), (std::vector<uint8_t>{'M', 'a'}));
  EXPECT_FALSE(base64_decode_lut("TW=E"));
  EXPECT_FALSE(base64_decode_lut("TW E"));
  EXPECT_EQ(base64_encode(reinterpret_cast<const uint8_t*>("Ma"), 2), "TWE=");
}

}  // namespace
