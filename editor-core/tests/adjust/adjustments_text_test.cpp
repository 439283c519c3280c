// The editing-settings text of adjustment layers: exact lines, what the reader takes, clamps and refuses, the
// LUT carried inside, and round trips over random records and texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>

#include "adjust/adjustments.h"
#include "adjust/adjustments_text.h"
#include "adjust/cube.h"

namespace {

// Ten sliders and eight film lines are written even at their defaults. Enums and flags are stored
// as numbers, with film.stock=-1 for no stock. Scan, curve, level, grade and LUT lines do not
// appear for a default record.
const char* const DEFAULT_TEXT =
    "exposure=0\ncontrast=0\nhighlights=0\nshadows=0\nwhites=0\nblacks=0\ntemperature=0\ntint=0\nvibrance=0\n"
    "saturation=0\nfilm.stock=-1\nfilm.strength=1\nfilm.grain=1\nfilm.format=0\nfilm.exposure=0\n"
    "film.halation=1\nfilm.filter=0\nfilm.daylight=0\n";

// Builds a run of equal values with a comma before each one, so numbers(3) is ",0,0,0" and a count
// of 0 gives an empty string. The leading comma lets runs be joined to each other or put after a
// prefix such as "grade=2,0" without further separators.
std::string numbers(size_t count, const char* value = "0") {
  std::string s;
  for (size_t i = 0; i < count; ++i) {
    s += ',';
    s += value;
  }
  return s;
}

// The 279 numbers of the default grade, spelled out field by field.
std::string default_grade_numbers() {
  // Four wheels of three numbers, three zones of four, then low_range, high_range, contrast,
  // pivot, saturation and density: 30 numbers, at indices 0 to 29. GradeLines below addresses
  // numbers by index, so the order here matters.
  std::string s = numbers(12) + numbers(12) + ",-1.5,1.5,0,0,0,0";
  // A curve takes 25 numbers, its count and then twelve x,y pairs whatever the count is. The five
  // counts sit at indices 30, 55, 80, 105 and 130.
  for (int c = 0; c < 5; ++c) s += numbers(1 + 24);
  // The warp table, 12 x 3 x 3 numbers, fills indices 155 to 262, so harmony follows at 263.
  s += numbers(108);
  s += ",0,55,0.5,0.6,1";      // harmony, harmony_hue, harmony_strength, skin, mix
  s += ",1,1";                 // LUT mix, LUT srgb
  s += ",0,40,180,0,1,0,1,0.35,0";  // qualifier
  return s;
}

// Makes a 2 x 2 x 2 LUT whose first channel changes fastest: entry 5 is (1 + shift, 0, 1).
// Different shifts give different contents, which keeps the LUTs of separate tests apart in the
// registry they share. The title contains '|', the character that separates the fields of a record
// text.
Cube small_cube(float shift) {
  std::vector<std::array<float, 3>> e;
  for (int i = 0; i < 8; ++i)
    e.push_back({float(i & 1) + shift, float((i >> 1) & 1), float(i >> 2)});
  return Cube::make("Warm|look", 2, true, {0, 0, 0}, {1, 1, 1}, e);
}

TEST(EditText, DefaultSettingsAreTheEighteenFixedLines) {
  EXPECT_EQ(Adjustments{}.to_text(), DEFAULT_TEXT);
  EXPECT_EQ(Adjustments::parse(DEFAULT_TEXT), Adjustments{});
  // Empty text gives the default record, because the reader starts from defaults and lets lines
  // replace single values.
  EXPECT_EQ(Adjustments::parse(""), Adjustments{});
}

// Sets fields of each line type, then compares the whole output, so the order of the lines is
// fixed along with their content. The same text is read back afterwards.
TEST(EditText, EveryKindOfLineExactly) {
  Adjustments a;
  a.exposure = 0.5f;
  a.contrast = -0.25f;
  // Settings text avoids exponents, so this is written as 0.0000001.
  a.tint = 1e-7f;
  a.film.stock = FilmStock::Vision3_200T;
  a.film.format = FilmFormat::Large;
  a.film.filter = FilmFilter::Green;
  a.film.daylight = true;
  Scan sc;
  sc.film = ScanFilm::FujicolorC200;
  sc.lab = ScanLab::Neutral;
  sc.linear = true;
  sc.base = {0.1f, 0.2f, 0.3f};
  sc.reads = {1, 0.9f, 1};
  sc.gain = {2, 1, 1};
  sc.dark = -99;
  a.scan = sc;
  a.curves.curves[0] = Curve::set_points({{0, 0.1f}, {1, 1}});
  a.curves.curves[2] = Curve::set_points({{0, 0}, {0.5f, 0.5f}, {1, 1}});  // an identity: not written
  a.levels.levels[3] = Level{0.1f, 0.9f, 2, 0, 1};
  a.grade.lift.x = 0.25f;
  a.grade.curves[1].n = 2;
  // Point 0 stays (0, 0). With a count of 2, this second point is the last one in use.
  a.grade.curves[1].pts[1] = {0.5f, -0.5f};
  a.grade.harmony = Harmony::Triad;
  a.grade.qualifier.on = true;
  const Cube cube = small_cube(0);
  // The LUT has to be in the registry before to_text runs, since the "lut" line is written from
  // what the registry holds under this id.
  a.grade.lut.id = cube_registry_insert(cube);

  std::string grade = "grade=2,";
  // Sixteen hex digits for a 64-bit id plus the terminating zero. The id is written in lower case
  // without leading zeros.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(a.grade.lut.id));
  grade += hex;
  // 0.25 for lift.x and eleven zeros make up the twelve wheel numbers; the zones and the six
  // single values follow.
  grade += ",0.25" + numbers(11) + numbers(12) + ",-1.5,1.5,0,0,0,0";
  grade += numbers(25);
  // Curve 1 takes 25 numbers again: the count 2, two points, and 20 zeros for the ten unused
  // points.
  grade += ",2,0,0,0.5,-0.5" + numbers(20);
  grade += numbers(25 * 3) + numbers(108);
  // Harmony Triad has code 5. The fourth 1 after 0.6 is the qualifier's on flag, behind mix, LUT
  // mix and LUT srgb.
  grade += ",5,55,0.5,0.6,1,1,1,1,40,180,0,1,0,1,0.35,0\n";

  // The base, gain and offset lines are grouped by channel, while the three reads lines come
  // together at the end of the scan block.
  const std::string expected = std::string(
      "exposure=0.5\ncontrast=-0.25\nhighlights=0\nshadows=0\nwhites=0\nblacks=0\ntemperature=0\n"
      "tint=0.0000001\nvibrance=0\nsaturation=0\n"
      "film.stock=23\nfilm.strength=1\nfilm.grain=1\nfilm.format=2\nfilm.exposure=0\nfilm.halation=1\n"
      "film.filter=4\nfilm.daylight=1\n"
      "scan.film=25\nscan.lab=2\nscan.linear=1\nscan.anchor=0\nscan.brightness=0\nscan.contrast=0\n"
      "scan.warmth=0\nscan.tint=0\n"
      "scan.base0=0.1\nscan.gain0=2\nscan.offset0=0\nscan.base1=0.2\nscan.gain1=1\nscan.offset1=0\n"
      "scan.base2=0.3\nscan.gain2=1\nscan.offset2=0\n"
      "scan.dark=-99\nscan.bright=-99\nscan.blacks=0\nscan.whites=0\n"
      "scan.reads0=1\nscan.reads1=0.9\nscan.reads2=1\n"
      "curve0=0,0.1;1,1\n"
      "level3=0.1,0.9,2,0,1\n") +
      grade + "lut=" + cube_record_text(cube) + "\n";
  EXPECT_EQ(a.to_text(), expected);
  Adjustments back = a;
  // The identity on curve 2 was left out of the text, so it comes back as the default two-point
  // curve and not as the three points set above. The expected record is adjusted for that.
  back.curves.curves[2] = Curve{};
  EXPECT_EQ(Adjustments::parse(expected), back);

  // Reads all exactly 1: no reads lines at all.
  a.scan->reads = {1, 1, 1};
  EXPECT_EQ(a.to_text().find("scan.reads"), std::string::npos);
  // A LUT id the registry does not hold: the grade keeps it, no "lut" line.
  a.grade.lut.id = 0x1234;
  const std::string t = a.to_text();
  EXPECT_NE(t.find("grade=2,1234,0.25,"), std::string::npos);
  EXPECT_EQ(t.find("lut="), std::string::npos);
  // The id survives without its LUT, so a record keeps its reference even when the registry cannot
  // resolve it.
  EXPECT_EQ(Adjustments::parse(t).grade.lut.id, 0x1234u);
}

// Codes are cut to whole numbers, so 23.9 selects stock 23 and format 2.9 selects Large. Codes
// outside the range give no stock, the Small format or no filter; -0.5 is no stock either, not
// stock 0. An unreadable value leaves the earlier line in force. Daylight is on for 0.001 but off
// for -0, which equals zero.
TEST(EditText, PlainValuesAndEnumCodes) {
  struct Case {
    const char* text;
    std::optional<FilmStock> stock;
    FilmFormat format;
    FilmFilter filter;
    bool daylight;
  } cases[] = {
      {"film.stock=23.9", FilmStock::Vision3_200T, FilmFormat::Small, FilmFilter::None, false},
      {"film.stock=24", std::nullopt, FilmFormat::Small, FilmFilter::None, false},
      {"film.stock=-0.5", std::nullopt, FilmFormat::Small, FilmFilter::None, false},
      {"film.stock=2\nfilm.stock=x", FilmStock::Gold200, FilmFormat::Small, FilmFilter::None, false},
      {"film.filter=7\nfilm.format=2.9", std::nullopt, FilmFormat::Large, FilmFilter::None, false},
      {"film.filter=3\nfilm.format=-1", std::nullopt, FilmFormat::Small, FilmFilter::Red, false},
      {"film.format=3", std::nullopt, FilmFormat::Small, FilmFilter::None, false},
      {"film.daylight=0.001", std::nullopt, FilmFormat::Small, FilmFilter::None, true},
      {"film.daylight=1\nfilm.daylight=-0", std::nullopt, FilmFormat::Small, FilmFilter::None, false},
  };
  for (const Case& c : cases) {
    Adjustments a = Adjustments::parse(c.text);
    EXPECT_EQ(a.film.stock, c.stock) << c.text;
    EXPECT_EQ(a.film.format, c.format) << c.text;
    EXPECT_EQ(a.film.filter, c.filter) << c.text;
    EXPECT_EQ(a.film.daylight, c.daylight) << c.text;
  }

  // Sliders are stored unchanged; blanks and CR LF do not matter; exponents are read; non-finite values,
  // unknown keys and lines without "=" are skipped; later lines win.
  Adjustments a = Adjustments::parse(
      "  exposure =  1e1 \r\ncontrast=+.5\nshadows=5.\nwhites=inf\nwhites=NaN\nblacks=1e40\nblacks=-1e-50\n"
      "mode=adjust\nvibrance\nsaturation=3\nsaturation=-250\nfilm.strength=9\nfilm.grain=abc\nExposure=4\n");
  // The later "Exposure=4" does not replace the 10 because keys are case-sensitive.
  EXPECT_EQ(a.exposure, 10.0f);
  EXPECT_EQ(a.contrast, 0.5f);
  EXPECT_EQ(a.shadows, 5.0f);
  EXPECT_EQ(a.whites, 0.0f);
  // -1e-50 is too small for a float and becomes negative zero. Since -0.0 == 0.0, the sign needs
  // its own check.
  EXPECT_TRUE(a.blacks == 0.0f && std::signbit(a.blacks));
  // No limit is applied to sliders on reading, so values far outside the usual range are kept, as
  // is the strength of 9 below.
  EXPECT_EQ(a.saturation, -250.0f);
  EXPECT_EQ(a.film.strength, 9.0f);
  EXPECT_EQ(a.film.grain, 1.0f);
}

// The channel comes from the end of the key: 7 is capped to channel 2, and a character that is no
// digit means channel 0.
TEST(EditText, ScanKeys) {
  EXPECT_EQ(adjust_text::scan_key_index("scan.gain7"), 2u);
  EXPECT_EQ(adjust_text::scan_key_index("scan.gain1"), 1u);
  EXPECT_EQ(adjust_text::scan_key_index("scan.offsetx"), 0u);

  // The same rule seen through the reader. scan.base has no digit and sets channel 0, and
  // scan.readsA1 still counts as a reads key for channel 1. Channels that are not named keep the
  // defaults of a fresh scan record.
  Adjustments a = Adjustments::parse("scan.gain7=3\nscan.offsetx=0.5\nscan.base=0.25\nscan.readsA1=0.5\n");
  ASSERT_TRUE(a.scan);
  EXPECT_EQ(a.scan->gain, (std::array<float, 3>{1, 1, 3}));
  EXPECT_EQ(a.scan->offset, (std::array<float, 3>{0.5f, 0, 0}));
  EXPECT_EQ(a.scan->base, (std::array<float, 3>{0.25f, 0, 0}));
  EXPECT_EQ(a.scan->reads, (std::array<float, 3>{1, 0.5f, 1}));

  // A "scan." key that names nothing still makes a default scan record; one with a bad value does not.
  EXPECT_EQ(Adjustments::parse("scan.nothing=1").scan, Scan{});
  // The value is checked before the record is created, so a line that cannot be read does not turn
  // a plain record into a scan.
  EXPECT_FALSE(Adjustments::parse("scan.anchor=x").scan);

  // Film codes outside the range fall back to GenericColor and lab codes to Frontier. Fractions
  // are cut, so 12.5 is film 12 and 2.2 is lab 2, and a nonzero linear value, negative ones
  // included, switches it on.
  struct Case {
    const char* text;
    ScanFilm film;
    ScanLab lab;
    bool linear;
  } cases[] = {
      {"scan.film=25", ScanFilm::FujicolorC200, ScanLab::Frontier, false},
      {"scan.film=99", ScanFilm::GenericColor, ScanLab::Frontier, false},
      {"scan.film=-3", ScanFilm::GenericColor, ScanLab::Frontier, false},
      {"scan.film=12.5\nscan.lab=1", ScanFilm::Pro400H, ScanLab::Noritsu, false},
      {"scan.film=35\nscan.lab=3\nscan.linear=-2", ScanFilm::TMaxP3200, ScanLab::Frontier, true},
      {"scan.lab=2.2\nscan.linear=0", ScanFilm::GenericColor, ScanLab::Neutral, false},
  };
  for (const Case& c : cases) {
    Adjustments s = Adjustments::parse(c.text);
    // Stops the test before the lines below dereference an empty optional.
    ASSERT_TRUE(s.scan) << c.text;
    EXPECT_EQ(s.scan->film, c.film) << c.text;
    EXPECT_EQ(s.scan->lab, c.lab) << c.text;
    EXPECT_EQ(s.scan->linear, c.linear) << c.text;
  }
  // Every stock's file id reads back as that stock.
  for (int id = 0; id < 36; ++id) {
    std::optional<ScanFilm> f = adjust_text::scan_film_from_file_id(id);
    ASSERT_TRUE(f);
    // The two mappings must be inverses over the ids 0 to 35. An id that moved to another stock
    // would change the meaning of text already written.
    EXPECT_EQ(adjust_text::scan_film_file_id(*f), id);
  }
}

TEST(EditText, CurveAndLevelLines) {
  EXPECT_EQ(Adjustments::parse("curve0=0,0.1;1,1").curves.curves[0], Curve::set_points({{0, 0.1f}, {1, 1}}));
  // A plus sign in the index and blanks around the numbers are accepted.
  EXPECT_EQ(Adjustments::parse("curve+4= 0 , 0.2 ; 1,1 ").curves.curves[4], Curve::set_points({{0, 0.2f}, {1, 1}}));
  // A single point gives the identity; a non-finite point is dropped, not the line.
  const std::string earlier = "curve1=0,0.3;1,1\n";
  // Unlike the refused lines below, a line with one point takes effect: it replaces the earlier
  // curve by the identity.
  EXPECT_EQ(Adjustments::parse(earlier + "curve1=0.2,0.8").curves.curves[1], Curve{});
  EXPECT_EQ(Adjustments::parse(earlier + "curve1=0,0.1;0.5,inf;1,1").curves.curves[1],
            Curve::set_points({{0, 0.1f}, {1, 1}}));
  // Refused lines leave the earlier curve.
  for (const char* bad : {"curve1=0,0;x,0.5;1,1", "curve1=", "curve1=0,0;1,1;", "curve1=0,0;0.5", "curve1=0,0,1;1,1"})
    EXPECT_EQ(Adjustments::parse(earlier + bad).curves.curves[1], Curve::set_points({{0, 0.3f}, {1, 1}})) << bad;
  // Indices beyond 4 or not decimal are no curve at all.
  for (const char* bad : {"curve5=0,0.5;1,1", "curve=0,0.5;1,1", "curve-1=0,0.5;1,1", "curve0x=0,0.5;1,1"})
    EXPECT_EQ(Adjustments::parse(bad).curves, Curves{}) << bad;

  // Limits the rows trace: black is at most 253/255, white at least black + 2/255 and at most 1,
  // gamma between 0.1 and 9.99, outputs between 0 and 1. In the first row white 0.05 lies below
  // black 0.1 and becomes 0.1 + 2/255, about 0.108, and gamma 20 becomes 9.99. Non-finite values
  // take the default of their field. Four or six numbers, or one that is unreadable, refuse the
  // line and leave the default level.
  struct Case {
    const char* text;
    Level level;
  } cases[] = {
      {"level2=0.1,0.05,20,0,1", {0.1f, 0.1f + 2.0f / 255.0f, 9.99f, 0, 1}},
      {"level2=1,2,0,-1,7", {253.0f / 255.0f, 1, 0.1f, 0, 1}},
      {"level2=nan,inf,-inf,nan,nan", {0, 1, 1, 0, 1}},
      {"level2= 0.2 ,0.8,1.5,0.1,0.9", {0.2f, 0.8f, 1.5f, 0.1f, 0.9f}},
      {"level2=0.1,0.05,20,0", {}},
      {"level2=0.1,0.5,2,0,1,1", {}},
      {"level2=0.1,x,2,0,1", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Adjustments::parse(c.text).levels.levels[2], c.level) << c.text;
  // Valid numbers with an index beyond the last level change nothing.
  EXPECT_EQ(Adjustments::parse("level7=0.1,0.5,2,0,1").levels, Levels{});
}

TEST(EditText, GradeLines) {
  // 30 numbers before the curves, 5 x 25 for them, 108 for the warp table and 16 after it make
  // 279.
  EXPECT_EQ(adjust_text::grade_number_count(), 279u);
  const std::string base = default_grade_numbers();
  auto grade_of = [](const std::string& line) { return Adjustments::parse(line).grade; };
  EXPECT_EQ(grade_of("grade=2,0" + base), Grade{});

  Grade lifted;
  lifted.lift.x = 0.5f;
  // substr(2) drops the leading ",0" of lift.x, and ",0.5" takes its place.
  const std::string lifted_numbers = ",0.5" + base.substr(2);
  // Form 1 has no LUT id, so the numbers follow the version directly. Form 2 puts a hex id between
  // them.
  EXPECT_EQ(grade_of("grade=1" + lifted_numbers), lifted);
  Grade with_id = lifted;
  with_id.lut.id = 0xABCDEF0123456789ull;
  // Blanks, a plus sign and lower-case digits are accepted in the id, though not blanks around the
  // version, as the refusals below show.
  EXPECT_EQ(grade_of("grade=2, +abcdef0123456789 " + lifted_numbers), with_id);
  EXPECT_EQ(grade_of("grade=2,0" + lifted_numbers + ",7,8,9"), lifted);  // surplus numbers are ignored

  // Refusals leave the default grade.
  const std::string short_line = "grade=2,0" + lifted_numbers.substr(0, lifted_numbers.rfind(','));
  // The cases are an unknown version, blanks around the version, form 2 without its id, one number
  // too few, a last number that is NaN or unreadable, a negative id, and an id of 17 hex digits,
  // which exceeds 64 bits. Cutting two characters removes the final ",0" so that another value can
  // take its place. One bad number refuses the whole line, not just its own field.
  for (const std::string& bad :
       {"grade=3,0" + lifted_numbers, "grade= 2 ,0" + lifted_numbers, "grade=2" + lifted_numbers, short_line,
        "grade=2,0" + lifted_numbers.substr(0, lifted_numbers.size() - 2) + ",NaN",
        "grade=2,0" + lifted_numbers.substr(0, lifted_numbers.size() - 2) + ",x",
        "grade=2,-5" + lifted_numbers, "grade=2,10000000000000000" + lifted_numbers})
    EXPECT_EQ(grade_of(bad), Grade{}) << bad.substr(0, 40);

  // Counts truncate and cap at 12, the harmony index beyond the named ones is Off, flags need one half.
  auto with = [&](size_t index, const char* value) {
    std::string s = "grade=2,0";
    for (size_t i = 0; i < 279; ++i) {
      s += ',';
      if (i == index) {
        s += value;
      } else {
        // Take the default's own number at this place.
        size_t pos = 0;
        // Steps past i + 1 commas, which leaves pos at the first character of number i. The
        // leading comma of base makes this hold for i = 0 too.
        for (size_t k = 0; k <= i; ++k) pos = base.find(',', pos) + 1;
        // For the last number find returns npos, and the resulting huge length makes substr run to
        // the end of the string.
        s += base.substr(pos, base.find(',', pos) - pos);
      }
    }
    return grade_of(s);
  };
  // Index 30 is the count of curve 0 and 55 that of curve 1. A count above 12 would point past the
  // twelve stored points, hence the cap.
  EXPECT_EQ(with(30, "12.7").curves[0].n, 12u);
  EXPECT_EQ(with(55, "40").curves[1].n, 12u);
  EXPECT_EQ(with(30, "-3").curves[0].n, 0u);
  EXPECT_EQ(with(263, "9").harmony, Harmony::Off);
  // 4.5 is cut to 4, SplitComplementary.
  EXPECT_EQ(with(263, "4.5").harmony, Harmony::SplitComplementary);
  EXPECT_FALSE(with(270, "0.49").qualifier.on);
  EXPECT_TRUE(with(278, "0.5").qualifier.invert);
  // Index 269 is the LUT's srgb flag. Its default is true, so a false result shows that the 0.2
  // was read and rounded down.
  EXPECT_FALSE(with(269, "0.2").lut.srgb);
}

TEST(EditText, LutLines) {
  const Cube good = small_cube(0.125f);
  const std::string record = cube_record_text(good);
  // The refusal checks below mean something only if the LUT is not registered yet. The shift of
  // 0.125 keeps it distinct from the LUT inserted by the earlier test.
  ASSERT_FALSE(cube_registry_find(good.hash));
  // Checks that refuse a line: a size of 1, 130 in three dimensions, an empty domain axis, data too short,
  // fewer than six fields, a size that is not plain digits, a domain without three numbers.
  const std::string data = record.substr(record.rfind('|') + 1);
  for (const std::string& bad :
       {"1|1|0 0 0|1 1 1|t|" + data, "130|1|0 0 0|1 1 1|t|" + data, "2|1|0 0 0|1 0 1|t|" + data,
        "2|1|0 0 0|1 1 1|t|" + data.substr(16), "2|1|0 0 0|1 1 1|" + data, "2 |1|0 0 0|1 1 1|t|" + data, "2|1|0 0|1 1 1|t|" + data}) {
    // The returned record is not needed; the effect under test is what reading the line does to
    // the registry.
    Adjustments::parse("lut=" + bad);
    EXPECT_FALSE(cube_registry_find(good.hash)) << bad.substr(0, 30);
  }
  // A valid line (with a seventh field ignored) registers the LUT; a second preset carrying it adds nothing.
  Adjustments::parse("lut=" + record + "|extra");
  std::shared_ptr<const Cube> first = cube_registry_find(good.hash);
  ASSERT_TRUE(first);
  // The '|' of the title comes back as '/', because a '|' inside it would be taken as a field
  // separator.
  EXPECT_EQ(first->title, "Warm/look");
  EXPECT_EQ(first->entries, good.entries);
  Adjustments::parse("mode=adjust\nlut=" + record + "\n");
  // Comparing pointers shows that the first object stays in place, so holders of it and later
  // lookups share one LUT.
  EXPECT_EQ(cube_registry_find(good.hash), first);
}

// Random settings within the reader's clamps.
Adjustments random_settings(std::mt19937& rng) {
  std::uniform_real_distribution<float> any(-300, 300), unit(0, 1);
  std::uniform_int_distribution<int> coin(0, 3);
  // Leaves about three values in four at zero, so the records mix default and changed fields.
  auto maybe = [&](float v) { return coin(rng) == 0 ? v : 0.0f; };
  Adjustments a;
  for (float* f : {&a.exposure, &a.contrast, &a.highlights, &a.shadows, &a.whites, &a.blacks, &a.temperature,
                   &a.tint, &a.vibrance, &a.saturation})
    *f = maybe(any(rng));
  if (coin(rng)) a.film.stock = static_cast<FilmStock>(std::uniform_int_distribution<int>(0, 23)(rng));
  a.film.strength = unit(rng);
  a.film.grain = any(rng);
  a.film.format = static_cast<FilmFormat>(coin(rng) % 3);
  a.film.exposure = maybe(any(rng));
  a.film.filter = static_cast<FilmFilter>(std::uniform_int_distribution<int>(0, 4)(rng));
  a.film.daylight = coin(rng) == 1;
  if (coin(rng) == 0) {
    Scan s;
    s.film = static_cast<ScanFilm>(std::uniform_int_distribution<int>(0, 35)(rng));
    s.lab = static_cast<ScanLab>(coin(rng) % 3);
    s.linear = coin(rng) == 2;
    for (auto* t : {&s.base, &s.gain, &s.offset})
      for (float& v : *t) v = maybe(any(rng));
    if (coin(rng) == 0) s.reads = {unit(rng), unit(rng), unit(rng)};
    for (float* f : {&s.anchor, &s.brightness, &s.contrast, &s.warmth, &s.tint, &s.dark, &s.bright, &s.blacks, &s.whites})
      *f = maybe(any(rng));
    a.scan = s;
  }
  for (Curve& c : a.curves.curves)
    if (coin(rng) == 0) {
      // The curve starts at 0.5 or higher and ends below 0.5, so it cannot be the identity. An
      // identity is not written and would read back as the default curve, which may differ in its
      // points. Up to twenty inner points are added in random order, leaving set_points to arrange
      // them.
      std::vector<std::pair<float, float>> pts = {{0, 0.5f + 0.5f * unit(rng)}, {1, unit(rng) * 0.5f}};
      for (int i = std::uniform_int_distribution<int>(0, 20)(rng); i > 0; --i) pts.push_back({unit(rng), unit(rng)});
      c = Curve::set_points(pts);
    }
  for (Level& l : a.levels.levels)
    if (coin(rng) == 0) {
      l.black = unit(rng) * 0.9f;
      // The gap of at least 0.01 exceeds the reader's minimum of 2/255, about 0.0078, and black
      // stays below 0.9. Together with a gamma between 0.1 and 9.9 this means that reading changes
      // none of these values.
      l.white = std::fmin(l.black + 0.01f + unit(rng) * 0.5f, 1.0f);
      l.gamma = 0.1f + unit(rng) * 9.8f;
      l.out_black = unit(rng);
      l.out_white = unit(rng);
    }
  if (coin(rng) != 0) {
    Grade& g = a.grade;
    for (Wheel* w : {&g.lift, &g.gamma, &g.gain, &g.offset}) *w = {maybe(any(rng)), maybe(unit(rng)), maybe(unit(rng))};
    g.midtones.saturation = maybe(any(rng));
    g.contrast = maybe(unit(rng));
    for (GradeCurve& c : g.curves)
      if (coin(rng) == 0) {
        // The count is independent of the points: the twelve are filled even for a count of 0,
        // because the grade line carries them regardless.
        c.n = std::uniform_int_distribution<uint64_t>(0, 12)(rng);
        for (GradePoint& p : c.pts) p = {unit(rng), any(rng)};
      }
    g.warp[3][1][2] = maybe(any(rng));
    g.harmony = static_cast<Harmony>(std::uniform_int_distribution<int>(0, 6)(rng));
    // A 32-bit random number shifted by 20 gives ids of up to 52 bits, so the hex id is tested
    // beyond 32 bits.
    g.lut = {coin(rng) == 0 ? uint64_t{rng()} << 20 : 0, unit(rng), coin(rng) != 0};
    g.qualifier = {coin(rng) == 0, any(rng), any(rng), {unit(rng), unit(rng)}, {unit(rng), unit(rng)}, unit(rng),
                   coin(rng) == 0};
  }
  return a;
}

TEST(EditText, RandomRecordsRoundTrip) {
  // The fixed seed repeats the same records with a given standard library, so a failure can be
  // reproduced.
  std::mt19937 rng(7);
  for (int i = 0; i < 500; ++i) {
    const Adjustments a = random_settings(rng);
    const std::string text = a.to_text();
    const Adjustments back = Adjustments::parse(text);
    ASSERT_EQ(back, a) << text;
    // Equality treats 0.0 and -0.0 as the same, so the key text is compared as a stricter check.
    // Writing the text again must also give identical bytes.
    EXPECT_EQ(back.key_text(), a.key_text());
    EXPECT_EQ(back.to_text(), text);
  }
}

TEST(EditText, WritingWhatWasReadIsStable) {
  // Texts cut, spliced and sprinkled with junk from random records: one pass through the reader settles them.
  std::mt19937 rng(11);
  // There are twenty entries, matching the test what < 20 below; adding one means changing that
  // limit and the upper bound of 22.
  const char* junk[] = {"\n", "=", ",", ";", "|", "x", "-", "9", "1e39", "nan", " ", "\r", "curve3=", "level1=",
                        "scan.", "grade=1", "lut=2|0|", "+", "0.5", "film.stock="};
  for (int i = 0; i < 400; ++i) {
    std::string t = random_settings(rng).to_text();
    for (int k = std::uniform_int_distribution<int>(0, 12)(rng); k > 0; --k) {
      // The position may equal the length, which is valid for both insert and erase. It is drawn
      // anew in each round because the text changes length.
      size_t at = std::uniform_int_distribution<size_t>(0, t.size())(rng);
      // 0 to 19 insert a junk entry, 20 erases up to 40 characters, and 21 and 22 copy up to 60
      // characters from an earlier place.
      int what = std::uniform_int_distribution<int>(0, 22)(rng);
      if (what < 20)
        t.insert(at, junk[what]);
      else if (what == 20)
        t.erase(at, std::uniform_int_distribution<size_t>(0, 40)(rng));
      else
        t.insert(at, t.substr(at / 2, 60));
    }
    const std::string once = Adjustments::parse(t).to_text();
    // The damaged text is not compared, as the reader may drop or clamp parts of it. Once written
    // out, though, reading and writing again must not change a byte.
    ASSERT_EQ(Adjustments::parse(once).to_text(), once) << t;
  }
}

TEST(EditText, EqualityAndHashFollowTheFields) {
  Adjustments a, b;
  b.grade.qualifier.soft = 0.35f;
  b.contrast = -0.0f;
  EXPECT_EQ(a, b);
  // Equal records need equal hashes, so the hash cannot depend on the sign of a zero.
  EXPECT_EQ(a.content_hash(), b.content_hash());
  b.grade.curves[3].pts[11].x = 0.5f;  // beyond the count: still a field
  EXPECT_NE(a, b);
  EXPECT_NE(a.content_hash(), b.content_hash());
  EXPECT_TRUE(adjust_text::grade_curves_equal(a.grade.curves[3], a.grade.curves[3]));
  EXPECT_FALSE(adjust_text::grade_curves_equal(a.grade.curves[3], b.grade.curves[3]));
  Adjustments s;
  s.scan = Scan{};
  // A default scan is not the same as no scan, for equality and for the hash.
  EXPECT_NE(s, a);
  EXPECT_NE(s.content_hash(), a.content_hash());
  s.scan->reads[1] = std::numeric_limits<float>::quiet_NaN();
  // The NaN sits inside the optional scan, so this shows that equality compares the scan's own
  // fields too.
  EXPECT_NE(s, s);
}

}  // namespace
