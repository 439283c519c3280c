// Text forms of settings records: they are cache keys and file content, so they are checked to the byte.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "adjust/adjustments.h"
#include "base/fmt_float.h"

namespace {

// This is the expected key text of a default-constructed Grade. It stays on one line because the
// comparison is byte for byte, so a line break inside the raw string would count as a difference.
// Curves with n: 0 still list their twelve points, and the warp table lists 12 x 3 x 3 numbers, so
// the text has the same fields whether or not they are in use.
const char* const DEFAULT_GRADE = R"(Grade { lift: Wheel { x: 0.0, y: 0.0, master: 0.0 }, gamma: Wheel { x: 0.0, y: 0.0, master: 0.0 }, gain: Wheel { x: 0.0, y: 0.0, master: 0.0 }, offset: Wheel { x: 0.0, y: 0.0, master: 0.0 }, shadows: Zone { x: 0.0, y: 0.0, exposure: 0.0, saturation: 0.0 }, midtones: Zone { x: 0.0, y: 0.0, exposure: 0.0, saturation: 0.0 }, highlights: Zone { x: 0.0, y: 0.0, exposure: 0.0, saturation: 0.0 }, low_range: -1.5, high_range: 1.5, contrast: 0.0, pivot: 0.0, saturation: 0.0, density: 0.0, curves: [GradeCurve { n: 0, pts: [(0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0)] }, GradeCurve { n: 0, pts: [(0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0)] }, GradeCurve { n: 0, pts: [(0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0)] }, GradeCurve { n: 0, pts: [(0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0)] }, GradeCurve { n: 0, pts: [(0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0)] }], warp: [[[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]], [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]], [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]], [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]], [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]], [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]], [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]], [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]], [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]], [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]], [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]], [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]]], harmony: Off, harmony_hue: 55.0, harmony_strength: 0.5, skin: 0.6, mix: 1.0, lut: LutRef { id: 0, mix: 1.0, srgb: true }, qualifier: Qualifier { on: false, hue: 40.0, hue_width: 180.0, chroma: (0.0, 1.0), lum: (0.0, 1.0), soft: 0.35, invert: false } })";
// The Grade text above is embedded here in full, so a changed Grade default has to be edited in
// both constants. Curve differs from GradeCurve: its default has n: 2 with the points (0, 0) and
// (1, 1), the identity, where a default GradeCurve has n: 0. The slots beyond n are written as
// zeros.
const char* const DEFAULT_ADJUSTMENTS = R"(Adjustments { exposure: 0.0, contrast: 0.0, highlights: 0.0, shadows: 0.0, whites: 0.0, blacks: 0.0, temperature: 0.0, tint: 0.0, vibrance: 0.0, saturation: 0.0, film: Film { stock: None, strength: 1.0, grain: 1.0, format: Small, exposure: 0.0, halation: 1.0, filter: None, daylight: false }, scan: None, curves: Curves { curves: [Curve { n: 2, pts: [(0.0, 0.0), (1.0, 1.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0)] }, Curve { n: 2, pts: [(0.0, 0.0), (1.0, 1.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0)] }, Curve { n: 2, pts: [(0.0, 0.0), (1.0, 1.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0)] }, Curve { n: 2, pts: [(0.0, 0.0), (1.0, 1.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0)] }, Curve { n: 2, pts: [(0.0, 0.0), (1.0, 1.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0)] }] }, levels: Levels { levels: [Level { black: 0.0, white: 1.0, gamma: 1.0, out_black: 0.0, out_white: 1.0 }, Level { black: 0.0, white: 1.0, gamma: 1.0, out_black: 0.0, out_white: 1.0 }, Level { black: 0.0, white: 1.0, gamma: 1.0, out_black: 0.0, out_white: 1.0 }, Level { black: 0.0, white: 1.0, gamma: 1.0, out_black: 0.0, out_white: 1.0 }, Level { black: 0.0, white: 1.0, gamma: 1.0, out_black: 0.0, out_white: 1.0 }] }, grade: Grade { lift: Wheel { x: 0.0, y: 0.0, master: 0.0 }, gamma: Wheel { x: 0.0, y: 0.0, master: 0.0 }, gain: Wheel { x: 0.0, y: 0.0, master: 0.0 }, offset: Wheel { x: 0.0, y: 0.0, master: 0.0 }, shadows: Zone { x: 0.0, y: 0.0, exposure: 0.0, saturation: 0.0 }, midtones: Zone { x: 0.0, y: 0.0, exposure: 0.0, saturation: 0.0 }, highlights: Zone { x: 0.0, y: 0.0, exposure: 0.0, saturation: 0.0 }, low_range: -1.5, high_range: 1.5, contrast: 0.0, pivot: 0.0, saturation: 0.0, density: 0.0, curves: [GradeCurve { n: 0, pts: [(0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0)] }, GradeCurve { n: 0, pts: [(0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0)] }, GradeCurve { n: 0, pts: [(0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0)] }, GradeCurve { n: 0, pts: [(0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0)] }, GradeCurve { n: 0, pts: [(0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0), (0.0, 0.0)] }], warp: [[[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]], [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]], [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]], [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]], [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]], [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]], [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]], [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]], [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]], [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]], [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]], [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, 0.0, 0.0]]], harmony: Off, harmony_hue: 55.0, harmony_strength: 0.5, skin: 0.6, mix: 1.0, lut: LutRef { id: 0, mix: 1.0, srgb: true }, qualifier: Qualifier { on: false, hue: 40.0, hue_width: 180.0, chroma: (0.0, 1.0), lum: (0.0, 1.0), soft: 0.35, invert: false } } })";

TEST(AdjustText, DebugFloatForm) {
  struct Case {
    float v;
    const char* text;
  } cases[] = {
      {0.0f, "0.0"},         {-0.0f, "-0.0"},       {1.0f, "1.0"},         {0.5f, "0.5"},
      {-1.5f, "-1.5"},       {55.0f, "55.0"},       {0.35f, "0.35"},       {0.6f, "0.6"},
      {0.1f, "0.1"},         {0.00005f, "5e-5"},    {0.0001f, "0.0001"},   {1e-5f, "1e-5"},
      {1.5e-7f, "1.5e-7"},   {-2.5e-5f, "-2.5e-5"}, {1e16f, "1e16"},       {1.5e17f, "1.5e17"},
      {1e15f, "1000000000000000.0"}, {123456.79f, "123456.79"},        {16777216.0f, "16777216.0"},
      {3.4028235e38f, "3.4028235e38"}, {1.0e-45f, "1e-45"},
      {std::numeric_limits<float>::quiet_NaN(), "NaN"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
  };
  // Texts are compared here, not numbers, so the NaN row can be checked like the others although
  // NaN is unequal to itself.
  for (const Case& c : cases) EXPECT_EQ(fmt_float::debug_f32(c.v), c.text) << c.text;
}

// Both forms avoid exponents, even for 1e-7 and 1e16, and keep the sign of negative zero. They
// differ in whole numbers: 5500 is "5500" in the plain form and "5500.0" in the settings form.
// Values with a fraction look the same in both.
TEST(AdjustText, PlainAndSettingsFloatForms) {
  struct Case {
    float v;
    const char* plain;
    const char* settings;
  } cases[] = {
      {0.5f, "0.5", "0.5"},           {2.0f, "2", "2.0"},          {-0.25f, "-0.25", "-0.25"},
      {5500.0f, "5500", "5500.0"},    {1e-7f, "0.0000001", "0.0000001"}, {-0.0f, "-0", "-0.0"},
      {1e16f, "10000000000000000", "10000000000000000.0"}, {0.1f, "0.1", "0.1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fmt_float::plain_f32(c.v), c.plain);
    EXPECT_EQ(fmt_float::settings_f32(c.v), c.settings);
  }
  // The double overloads must keep double precision. Passed through a float, 0.1 would come out as
  // 0.10000000149011612.
  EXPECT_EQ(fmt_float::plain_f64(0.1), "0.1");
  EXPECT_EQ(fmt_float::debug_f64(0.1), "0.1");
}

// The walk starts at the smallest normal float and stops below 2^127. The step 0x00731a5b is a
// little less than 0x00800000, the distance between one power of two and the next, so successive
// values climb through the exponents while their fraction bits keep changing. That gives 282
// positive values; zero, negatives and subnormals are not part of this loop.
TEST(AdjustText, ShortestFormReadsBack) {
  // Every form reads back to the same float; walk a spread of bit patterns.
  for (uint32_t bits = 0x00800000u; bits < 0x7f000000u; bits += 0x00731a5bu) {
    float v;
    // Copying the bytes reinterprets the bit pattern without breaking the aliasing rules, as a
    // pointer cast would. It relies on float being four bytes.
    std::memcpy(&v, &bits, 4);
    for (const std::string& s : {fmt_float::debug_f32(v), fmt_float::plain_f32(v)}) {
      // The comparison is exact, with no tolerance, because a text that loses one bit would no
      // longer stand for the same setting. strtof follows the C locale's decimal point, so the
      // test expects a locale that uses a full stop.
      EXPECT_EQ(std::strtof(s.c_str(), nullptr), v) << s;
    }
  }
}

// Whole texts are compared, so adding, renaming or reordering a field, or changing a default or
// the spacing, fails here. Such a change also changes the keys and content built from these texts.
TEST(AdjustText, DefaultRecordsAreExact) {
  EXPECT_EQ(Grade{}.key_text(), DEFAULT_GRADE);
  EXPECT_EQ(Adjustments{}.key_text(), DEFAULT_ADJUSTMENTS);
}

// Starting from defaults, a few fields of different kinds are changed, and fragments are searched
// together with their neighbours. A value written under the wrong name or in the wrong place is
// therefore not found.
TEST(AdjustText, FieldsShowWhereTheyChange) {
  Adjustments a;
  // Below 0.0001, so the key text has to show the exponent form 5e-5.
  a.exposure = 0.00005f;
  // The stock is optional: unset it reads None, set it reads Some(Vision3_200T). The filter and
  // format are plain enums and appear as bare names.
  a.film.stock = FilmStock::Vision3_200T;
  a.film.filter = FilmFilter::Orange;
  a.film.format = FilmFormat::Large;
  a.curves.curves[1] = Curve::set_points({{0, 0}, {0.5f, 0.7f}, {1, 1}});
  a.grade.harmony = Harmony::SplitComplementary;
  // The largest 64-bit unsigned value. A detour through a float or a signed integer would change
  // its digits.
  a.grade.lut.id = 18446744073709551615ull;
  a.grade.qualifier.chroma = {0.25f, 1.0f};
  const std::string t = a.key_text();
  // rfind with position 0 can match only at the very start, so this tests a prefix without
  // scanning the rest of the text.
  EXPECT_EQ(t.rfind("Adjustments { exposure: 5e-5, contrast: 0.0,", 0), 0u);
  // The fragment runs on to "scan: None, " to fix the order of film and scan as well as the film
  // fields.
  EXPECT_NE(t.find("film: Film { stock: Some(Vision3_200T), strength: 1.0, grain: 1.0, format: Large, exposure: 0.0, "
                   "halation: 1.0, filter: Orange, daylight: false }, scan: None, "),
            std::string::npos);
  // Three points give n: 3, and the zero slot that follows shows that unused places are written
  // too.
  EXPECT_NE(t.find("Curve { n: 3, pts: [(0.0, 0.0), (0.5, 0.7), (1.0, 1.0), (0.0, 0.0),"), std::string::npos);
  EXPECT_NE(t.find("harmony: SplitComplementary,"), std::string::npos);
  EXPECT_NE(t.find("LutRef { id: 18446744073709551615, mix: 1.0, srgb: true }"), std::string::npos);
  EXPECT_NE(t.find("chroma: (0.25, 1.0)"), std::string::npos);
}

TEST(AdjustText, ScanIsWrittenInsideSome) {
  Adjustments a;
  Scan s;
  s.film = ScanFilm::Vision3_50D;
  s.lab = ScanLab::Noritsu;
  s.base = {0.25f, 0.5f, 1.0f};
  a.scan = s;
  const std::string t = a.key_text();
  // The expected text ends with the start of the curves field, so an extra scan field after whites
  // would be noticed.
  EXPECT_NE(t.find("scan: Some(Scan { film: Vision3_50D, lab: Noritsu, linear: false, base: [0.25, 0.5, 1.0], "
                   "reads: [1.0, 1.0, 1.0], gain: [1.0, 1.0, 1.0], offset: [0.0, 0.0, 0.0], anchor: 0.0, "
                   "brightness: 0.0, contrast: 0.0, warmth: 0.0, tint: 0.0, dark: -99.0, bright: -99.0, blacks: 0.0, "
                   "whites: 0.0 }), curves: "),
            std::string::npos);
  EXPECT_FALSE(a.is_default());
}

// The two questions differ: is_default covers the whole record, while differs_from_default leaves
// the scan out.
TEST(AdjustText, DiffersFromDefaultIgnoresTheScan) {
  Adjustments a;
  EXPECT_FALSE(a.differs_from_default());
  a.exposure = 0.01f;
  EXPECT_TRUE(a.differs_from_default());
  // Setting the value back makes the answer false again, so the answer depends on the current
  // values and not on whether an edit took place.
  a.exposure = 0.0f;
  EXPECT_FALSE(a.differs_from_default());
  // A film-scan conversion alone is nothing to reset, while the record is no longer the default one.
  a.scan = Scan{};
  a.scan->base = {0.25f, 0.5f, 1.0f};
  EXPECT_FALSE(a.is_default());
  EXPECT_FALSE(a.differs_from_default());
  // A present scan must not hide a change elsewhere: contrast alone turns the answer to true.
  a.contrast = 0.2f;
  EXPECT_TRUE(a.differs_from_default());
}

TEST(AdjustText, EqualityAndDefault) {
  Adjustments a;
  EXPECT_TRUE(a.is_default());
  a.grade.curves[2].pts[11].y = 0.5f;  // beyond n: still part of the record and its text
  EXPECT_FALSE(a.is_default());
  EXPECT_NE(a.key_text(), Adjustments{}.key_text());
  Adjustments b;
  b.contrast = -0.0f;
  EXPECT_TRUE(b == Adjustments{});  // floats compare as numbers
  b.contrast = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(b == b);
}

}  // namespace
