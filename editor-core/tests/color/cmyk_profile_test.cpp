// The built-in output profile: its byte layout, and what lcms2 reads out of it.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "color/cmyk.h"

namespace {

// Checks the built-in CMYK profile from two sides. The CmykProfileBytes tests read the raw array
// at fixed offsets through small helpers that put the high byte first, as ICC files do. The
// ProfileFromLcms tests let lcms2 open the same profile and convert ink to Lab and back, and some
// also compare that with the nodes stored in the table. Here ink is a fraction where 1 is full
// ink, the reverse of the light lanes used by the conversion functions.
uint32_t be32(size_t at) {
  const auto& b = cmyk::PROFILE_BYTES;
  return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}
uint16_t be16(size_t at) { return uint16_t(cmyk::PROFILE_BYTES[at] << 8 | cmyk::PROFILE_BYTES[at + 1]); }
// Takes exactly four bytes, since signatures have no terminator; short ones are padded, so "Lab "
// keeps its space.
std::string sig(size_t at) { return std::string(reinterpret_cast<const char*>(&cmyk::PROFILE_BYTES[at]), 4); }

// Byte offsets of the two tables in the profile. The tag table test pins the same numbers, so a
// change of layout has to be made in both places.
constexpr size_t ATOB = 472, BTOA = 43476;
constexpr int BN = 33;

// Returns the ink fractions stored at one node of the Lab to CMYK table. L* runs slowest and b*
// fastest: node (16, 16, 16) is (16 * 33 + 16) * 33 + 16 = 17968, the middle one of 35937.
std::array<double, 4> btoa_node(int l, int a, int b) {
  // lut16 head 52 bytes, then 3 input curves of 256 entries.
  const size_t grid = BTOA + 52 + 3 * 256 * 2;
  const size_t node = ((size_t(l) * BN + a) * BN + b) * 4;
  std::array<double, 4> ink;
  for (int c = 0; c < 4; ++c) ink[c] = be16(grid + (node + c) * 2) / 65535.0;
  return ink;
}
// The L* a node stands for. In a version 2 table L* 100 is code 65280, not 65535, so the top node
// lies slightly above white: node 32 is 100.39, node 16 is 50.20 and node 24 is 75.29.
double node_L(int i) { return i * 65535.0 / 32.0 / 65280.0 * 100.0; }

// lcms2 handles are plain void pointers, so each kind needs its own deleter type to be closed by
// the right call.
struct Closer {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
struct Deleter {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};

// Holds one transform each way between ink and Lab, built anew for each test. The fixture closes
// the Lab profile it creates but not cmyk::profile(), which it only borrows.
class ProfileFromLcms : public ::testing::Test {
 protected:
  void SetUp() override {
    lab_.reset(cmsCreateLab4Profile(nullptr));
    // A fatal check, so that no transform is built from a null profile.
    ASSERT_NE(cmyk::profile(), nullptr);
    // Relative colorimetric measures against the paper, which is why no ink reads as L* 100 in the
    // tests below. NOCACHE turns off the memory of the last pixel.
    to_lab_.reset(cmsCreateTransform(cmyk::profile(), TYPE_CMYK_DBL, lab_.get(), TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                     cmsFLAGS_NOCACHE));
    from_lab_.reset(cmsCreateTransform(lab_.get(), TYPE_Lab_DBL, cmyk::profile(), TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                       cmsFLAGS_NOCACHE));
    ASSERT_TRUE(to_lab_ && from_lab_);
  }
  // Takes ink as fractions; the array is passed by value, so scaling it leaves the caller's copy
  // alone.
  cmsCIELab lab_of(std::array<double, 4> ink) {
    for (double& v : ink) v *= 100.0;  // lcms2 counts ink in percent
    cmsCIELab out{};
    cmsDoTransform(to_lab_.get(), ink.data(), &out, 1);
    return out;
  }
  std::array<double, 4> ink_of(cmsCIELab lab) {
    std::array<double, 4> out{};
    cmsDoTransform(from_lab_.get(), &lab, out.data(), 1);
    for (double& v : out) v /= 100.0;
    return out;
  }
  // Declared before the transforms and so destroyed after them.
  std::unique_ptr<void, Closer> lab_;
  std::unique_ptr<void, Deleter> to_lab_, from_lab_;
};

}  // namespace

TEST(CmykProfileBytes, HeaderAndTagTableHaveTheFixedLayout) {
  ASSERT_EQ(cmyk::PROFILE_BYTES.size(), 334608u);
  // The first header field is the length of the file and must equal the size of the array.
  EXPECT_EQ(be32(0), 334608u);
  EXPECT_EQ(sig(4), "none");
  EXPECT_EQ(be32(8), 0x02400000u);
  EXPECT_EQ(sig(12), "prtr");
  EXPECT_EQ(sig(16), "CMYK");
  EXPECT_EQ(sig(20), "Lab ");
  const uint16_t date[6] = {2026, 10, 14, 0, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(be16(24 + 2 * i), date[i]);
  EXPECT_EQ(sig(36), "acsp");
  for (size_t at = 40; at < 68; at += 4) EXPECT_EQ(be32(at), 0u) << at;
  // The D50 white as 16.16 fixed point: 0xF6D6 / 65536 = 0.9642, then 1.0, then 0xD32D / 65536 =
  // 0.8249.
  EXPECT_EQ(be32(68), 0xF6D6u);
  EXPECT_EQ(be32(72), 0x10000u);
  EXPECT_EQ(be32(76), 0xD32Du);
  EXPECT_EQ(sig(80), "none");
  for (size_t at = 84; at < 128; ++at) EXPECT_EQ(cmyk::PROFILE_BYTES[at], 0) << at;

  struct Row {
    const char* sig;
    uint32_t offset, size;
  };
  // The three A2B tags point at one table and the three B2A tags at another, so all these
  // rendering intents give the same colours. Tags start on multiples of four: "desc" ends at 240 +
  // 129 = 369 and the next begins at 372. The last table ends at 43476 + 291132 = 334608, the
  // length of the file.
  const Row rows[] = {{"desc", 240, 129},     {"cprt", 372, 78},      {"wtpt", 452, 20},
                      {"A2B0", 472, 43002},   {"A2B1", 472, 43002},   {"A2B2", 472, 43002},
                      {"B2A0", 43476, 291132}, {"B2A1", 43476, 291132}, {"B2A2", 43476, 291132}};
  EXPECT_EQ(be32(128), 9u);
  for (size_t i = 0; i < 9; ++i) {
    // After the count at 128, each entry takes 12 bytes: signature, offset, size. Nine of them end
    // at 132 + 108 = 240, where the first tag begins.
    EXPECT_EQ(sig(132 + 12 * i), rows[i].sig);
    EXPECT_EQ(be32(136 + 12 * i), rows[i].offset);
    EXPECT_EQ(be32(140 + 12 * i), rows[i].size);
  }
  // Padding between tags is zero.
  for (size_t at : {369u, 370u, 371u, 450u, 451u, 43474u, 43475u}) EXPECT_EQ(cmyk::PROFILE_BYTES[at], 0) << at;
}

TEST(CmykProfileBytes, TextAndWhitePointTags) {
  EXPECT_EQ(sig(240), "desc");
  // The count includes the closing zero: 38 characters and one more.
  EXPECT_EQ(be32(248), 39u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&cmyk::PROFILE_BYTES[252])),
            "Kestrava SWOP (TR001-style coated web)");
  for (size_t at = 252 + 39; at < 240 + 129; ++at) EXPECT_EQ(cmyk::PROFILE_BYTES[at], 0) << at;

  EXPECT_EQ(sig(372), "text");
  const std::string text(reinterpret_cast<const char*>(&cmyk::PROFILE_BYTES[380]));
  EXPECT_EQ(text.size(), 69u);
  EXPECT_EQ(cmyk::PROFILE_BYTES[380 + 69], 0);

  EXPECT_EQ(sig(452), "XYZ ");
  // The paper white, darker than D50: about 0.797, 0.830 and 0.657 in 16.16 fixed point.
  EXPECT_EQ(be32(460), 0xCC24u);
  EXPECT_EQ(be32(464), 0xD465u);
  EXPECT_EQ(be32(468), 0xA84Eu);
}

TEST(CmykProfileBytes, LutHeadsAndCurves) {
  struct Lut {
    size_t at;
    int in, out, grid;
  };
  for (const Lut& l : {Lut{ATOB, 4, 3, 9}, Lut{BTOA, 3, 4, 33}}) {
    EXPECT_EQ(sig(l.at), "mft2");
    EXPECT_EQ(cmyk::PROFILE_BYTES[l.at + 8], l.in);
    EXPECT_EQ(cmyk::PROFILE_BYTES[l.at + 9], l.out);
    EXPECT_EQ(cmyk::PROFILE_BYTES[l.at + 10], l.grid);
    // The 3 x 3 matrix must be the identity, 0x10000 being 1.0 in 16.16 fixed point.
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(be32(l.at + 12 + 4 * (3 * r + c)), r == c ? 0x10000u : 0u);
    EXPECT_EQ(be16(l.at + 48), 256);
    EXPECT_EQ(be16(l.at + 50), 256);
  }
  // AToB output curves and every BToA curve are the identity.
  const size_t atob_out = ATOB + 52 + 4 * 512 + 6561 * 3 * 2;
  // Skips the head, three input curves and the whole grid: 33^3 = 35937 nodes of four 16-bit inks.
  // The four output curves that follow end exactly at the tag's size, 291132.
  const size_t btoa_out = BTOA + 52 + 3 * 512 + 35937 * 4 * 2;
  for (int i = 0; i < 256; ++i) {
    // Entry i of an identity curve is i * 257, which spreads 0..255 over 0..65535 without
    // rounding.
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(be16(atob_out + (ch * 256 + i) * 2), i * 257);
    for (int ch = 0; ch < 3; ++ch) EXPECT_EQ(be16(BTOA + 52 + (ch * 256 + i) * 2), i * 257);
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(be16(btoa_out + (ch * 256 + i) * 2), i * 257);
  }
  // The AToB input curves carry the tone value increase aims.
  const double tvi[4][3] = {{35.3, 63.7, 84.8}, {32.1, 59.2, 81.4}, {37.7, 65.8, 85.6}, {30.2, 56.6, 78.9}};
  for (int ink = 0; ink < 4; ++ink) {
    const size_t curve = ATOB + 52 + ink * 512;
    EXPECT_EQ(be16(curve), 0);
    EXPECT_EQ(be16(curve + 255 * 2), 65535);
    for (int q = 0; q < 3; ++q) {
      // The quarter tones fall between entries: 25 % is position 63.75, so the value is entry 63
      // plus three quarters of the step to entry 64. For cyan it must come to 35.3 %.
      const double pos = (q + 1) * 0.25 * 255.0;
      const int i = int(pos);
      const double v = be16(curve + i * 2) + (pos - i) * (be16(curve + (i + 1) * 2) - be16(curve + i * 2));
      EXPECT_NEAR(v / 65535.0 * 100.0, tvi[ink][q], 0.05) << "ink " << ink << " at " << (q + 1) * 25;
    }
    // Equal neighbours are allowed, but a falling step would make a heavier tint print lighter.
    for (int i = 1; i < 256; ++i) EXPECT_GE(be16(curve + i * 2), be16(curve + (i - 1) * 2));
  }
}

TEST_F(ProfileFromLcms, ParsesAsVersion2OutputProfile) {
  cmsHPROFILE p = cmyk::profile();
  EXPECT_EQ(cmsGetDeviceClass(p), cmsSigOutputClass);
  EXPECT_EQ(cmsGetColorSpace(p), cmsSigCmykData);
  EXPECT_EQ(cmsGetPCS(p), cmsSigLabData);
  EXPECT_NEAR(cmsGetProfileVersion(p), 2.4, 1e-9);
  char name[64] = {};
  cmsGetProfileInfoASCII(p, cmsInfoDescription, "en", "US", name, sizeof name);
  EXPECT_STREQ(name, "Kestrava SWOP (TR001-style coated web)");
}

TEST_F(ProfileFromLcms, AtoBReproducesTheAimsWithinDeltaE) {
  struct Row {
    std::array<double, 4> ink;
    double L, a, b;
  };
  const Row rows[] = {
      {{0, 0, 0, 0}, 100.0, 0.0, 0.0},   {{1, 0, 0, 0}, 59.2, -39.0, -44.9},  {{0, 1, 0, 0}, 50.2, 74.9, -3.2},
      {{0, 0, 1, 0}, 91.1, -4.9, 88.9},  {{0, 0, 0, 1}, 20.5, 0.6, -0.1},     {{0, 0, 0, .5}, 62.1, 0.2, 0.0},
      {{.5, 0, 0, 0}, 75.5, -21.2, -26.4}, {{0, 1, 1, 0}, 50.1, 68.8, 45.3},  {{1, 0, 1, 0}, 55.6, -65.2, 29.3},
      {{1, 1, 0, 0}, 27.3, 21.7, -45.2}, {{1, 1, 1, 0}, 25.7, 2.0, 0.1},      {{1, 1, 1, 1}, 9.0, 0.2, 0.0},
  };
  for (const Row& r : rows) {
    const cmsCIELab got = lab_of(r.ink);
    const cmsCIELab want{r.L, r.a, r.b};
    // The distance is plain Euclidean in Lab; 1.5 leaves room for 16-bit storage and for lcms2's
    // interpolation.
    EXPECT_LE(cmsDeltaE(&got, &want), 1.5) << r.ink[0] << " " << r.ink[1] << " " << r.ink[2] << " " << r.ink[3]
                                           << " -> " << got.L << " " << got.a << " " << got.b;
  }
}

TEST_F(ProfileFromLcms, BtoANeutralAxisFollowsTheRecipes) {
  struct Row {
    int node;
    std::array<double, 4> ink;
  };
  const Row rows[] = {
      {32, {0, 0, 0, 0}},          {30, {5.9, 3.8, 3.0, 0}},     {26, {19.0, 13.1, 10.4, 0}},
      {24, {25.9, 18.6, 14.7, 0}}, {22, {30.3, 22.3, 17.6, 4}},  {20, {35.2, 26.5, 21.0, 8}},
      {16, {43.5, 34.2, 27.3, 20}}, {12, {47.7, 38.3, 31.0, 40}}, {8, {33.0, 23.9, 20.5, 76}},
      {6, {25.9, 17.2, 16.5, 88}}, {2, {57.4, 47.9, 43.6, 88}},  {0, {70.4, 62.5, 61.4, 92}},
  };
  // The a* and b* of node 16: 32767.5 / 256 - 128 = -0.002. Asking for exactly this value makes
  // lcms2 land on the node instead of blending it with its neighbours.
  const double ab = 16 * 65535.0 / 32.0 / 256.0 - 128.0;
  for (const Row& r : rows) {
    // The same recipe is checked as stored and as lcms2 reads it, so a wrong axis order or Lab
    // scale fails even where the stored inks are right.
    const std::array<double, 4> stored = btoa_node(r.node, 16, 16);
    const std::array<double, 4> read = ink_of({node_L(r.node), ab, ab});
    for (int c = 0; c < 4; ++c) {
      EXPECT_NEAR(stored[c] * 100.0, r.ink[c], 2.0) << "node " << r.node << " ink " << c;
      EXPECT_NEAR(read[c] * 100.0, r.ink[c], 2.0) << "node " << r.node << " ink " << c;
    }
  }
}

TEST_F(ProfileFromLcms, NoBtoANodeExceedsTheInkLimit) {
  // Counted in the stored 16-bit codes: not even one code over 300 % (rounding the inks one by one once put a
  // node at 300.0015 %).
  uint32_t highest = 0;
  for (int l = 0; l < BN; ++l)
    for (int a = 0; a < BN; ++a)
      for (int b = 0; b < BN; ++b) {
        const auto ink = btoa_node(l, a, b);
        uint32_t codes = 0;
        // Undoes the division in btoa_node to get the whole 16-bit codes back, so the sum is exact
        // integer arithmetic.
        for (double v : ink) codes += static_cast<uint32_t>(std::lround(v * 65535.0));
        highest = std::max(highest, codes);
      }
  // 300 % is three full inks, 3 * 65535 = 196605 codes.
  EXPECT_LE(highest, 3u * 65535u);
  EXPECT_GT(highest, 5u * 65535u / 2u);  // the shadows do use a rich black
}

TEST_F(ProfileFromLcms, NeutralAxisIsMonotoneAndSmooth) {
  double prev_k = -1, prev_L = 1e9;
  std::array<double, 4> d1_prev{};
  // Walks from the lightest node to the darkest, so the prev values always belong to the next
  // lighter node.
  for (int l = BN - 1; l >= 0; --l) {
    const auto ink = btoa_node(l, 16, 16);
    // Black only grows toward the shadows, and never above L* 75.
    EXPECT_GE(ink[3] + 1e-6, prev_k) << "node " << l;
    // Node 24 at L* 75.29 is just under this bound and is left out; node 25 at 78.43 is the first
    // that must have no black at all.
    if (node_L(l) > 75.3) {
      EXPECT_EQ(ink[3], 0.0) << "node " << l;
    }
    prev_k = ink[3];
    // What the node prints gets darker node by node and stays neutral.
    const cmsCIELab printed = lab_of(ink);
    EXPECT_LT(printed.L, prev_L) << "node " << l;
    prev_L = printed.L;
    EXPECT_LT(std::hypot(printed.a, printed.b), 1.0) << "node " << l;
    // Covers nodes 6 (18.82) to 31 (97.25). Node 32 stands for 100.39, which no print reaches, and
    // the nodes below 6 need only keep getting darker and stay neutral.
    if (node_L(l) >= 18.8 && node_L(l) <= 100.0) {
      EXPECT_NEAR(printed.L, node_L(l), 0.3) << "node " << l;
    }
    // No ink jumps: the change from one node to the next moves gradually.
    if (l < BN - 2) {
      const auto next = btoa_node(l + 1, 16, 16);
      for (int c = 0; c < 4; ++c) {
        const double d1 = ink[c] - next[c];
        EXPECT_LT(std::fabs(d1), 0.13) << "node " << l << " ink " << c;
        // Bounds the change of the step, which catches kinks that the step limit lets through. The
        // previous step starts at zero, so the first one checked, from node 31 to 30, must itself
        // be below 0.09.
        EXPECT_LT(std::fabs(d1 - d1_prev[c]), 0.09) << "node " << l << " ink " << c;
        d1_prev[c] = d1;
      }
    }
  }
}

TEST_F(ProfileFromLcms, InGamutLabRoundTripsThroughBothTables) {
  // Colours inside the print gamut come back through BToA then AToB.
  const cmsCIELab samples[] = {{80, 0, 0},    {60, 20, 10}, {45, -20, -20}, {70, -10, 40},
                               {35, 10, -15}, {55, 30, 30}, {85, 5, 20},    {30, 0, 0}};
  for (const cmsCIELab& s : samples) {
    // Lab to ink, then ink to Lab: the two tables are stored separately, and this shows that they
    // agree with each other.
    const cmsCIELab back = lab_of(ink_of(s));
    EXPECT_LT(cmsDeltaE(&back, &s), 1.0) << s.L << " " << s.a << " " << s.b;
  }
}
