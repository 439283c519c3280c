/*
 * Checks the lens database from its text lines to the correction for one photo. Small tables
 * written in the tests go through LensDb::parse; cameras and lenses are then looked up by name and
 * mount, and a chosen lens is evaluated at a focal length, aperture and frame size. CAMERAS and
 * LENSES are shared between tests, and some expectations depend on the order of their rows. The
 * last test runs the same lookup on the embedded database.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "develop/lensprofile.h"

namespace {

using namespace lensprofile;

// Brackets keep token borders visible, so an empty token shows up as [] instead of vanishing from
// the comparison.
std::string joined(const std::vector<std::string>& t) {
  std::string s;
  for (const auto& x : t) s += "[" + x + "]";
  return s;
}

TEST(LensDb, LineRules) {
  const LensDb db = LensDb::parse(
      "S|first\n"
      "D|10|ptlens|0.1|0.2|0.3\n"  // before any lens: dropped
      "L|Acme|Acme 50mm f/2|A;B| 1.5 |1.5|rectilinear\n"
      "D|50|ptlens|0.1|0.2\n"       // too few values
      "D|40|poly5|0.01|0.02\n"
      "D|30|poly3|0.1|0.2|0.3\n"
      "D|35|fancy|1|2|3\n"
      "T|50|poly3|1|1|0|0|0\n"
      "T|50|poly3|1|1|0|0|0|0|0\n"
      "T|50|linear|1.0002|0.9998|7\n"
      "V|50|2.8|1000|-0.1|0.01|0\n"
      "L|Acme|Six fields|A|1|1.5\n"  // skipped: what follows belongs to the lens before
      "D|60|poly3|0.5\n"
      "L|Acme|Fish|;;C;D;|abc|1.5|fisheye_equisolid\n"
      "L|Acme|Equi|C|1|1.5|equisolid\r\n"
      "M|Acme|X;Y\n"
      "Q|ignored\n"
      "CC|x|y|z|w|1\n"
      "S|second\n");
  // A later S line replaces the identity of an earlier one.
  EXPECT_EQ(db.identity, "second");
  // Four L lines go in and three lenses come out: the one with too few fields is skipped.
  ASSERT_EQ(db.lenses.size(), 3u);
  const Lens& a = db.lenses[0];
  EXPECT_EQ(a.mounts, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(a.crop, 1.5f);
  ASSERT_EQ(a.dist.size(), 3u);  // poly3 at 30, poly5 at 40, poly3 at 60 (sorted by focal)
  EXPECT_EQ(a.dist[0].focal, 30.0f);
  // The line at 30 carries three numbers for a one-parameter model: the first becomes k1 and the
  // surplus does not reject the line.
  EXPECT_EQ(std::get<DistPoly3>(a.dist[0].model).k1, 0.1);
  EXPECT_EQ(std::get<Poly5>(a.dist[1].model).k2, 0.02);
  EXPECT_EQ(a.dist[2].focal, 60.0f);
  // The poly3 lines with five and seven numbers are both dropped, while the linear one is kept
  // despite its surplus third number.
  ASSERT_EQ(a.tca.size(), 1u);
  EXPECT_EQ(std::get<TcaLinear>(a.tca[0].model).kr, 1.0002);
  EXPECT_EQ(std::get<TcaLinear>(a.tca[0].model).kb, 0.9998);
  EXPECT_EQ(a.vig.size(), 1u);
  // Empty parts of ";;C;D;" leave no empty mount names behind.
  EXPECT_EQ(db.lenses[1].mounts, (std::vector<std::string>{"C", "D"}));
  // A crop that is not a number reads as 0 and the lens is still kept.
  EXPECT_EQ(db.lenses[1].crop, 0.0f);
  EXPECT_TRUE(db.lenses[1].fisheye);
  EXPECT_FALSE(db.lenses[2].fisheye);
  EXPECT_EQ(db.lenses[2].model, "Equi");
}

// Tokens are lower case, lose the slash of "f/4" and outer parentheses, and drop a trailing ".0".
// A separate "mm" joins the number before it, so "50.0 mm" and "50mm" compare equal, but a leading
// "mm" stays alone.
TEST(LensDb, NameTokens) {
  struct Case {
    const char* text;
    const char* tokens;
  } cases[] = {
      {"Canon EF 17-40mm f/4L USM", "[canon][ef][17-40mm][f4l][usm]"},
      {"Nikkor 85mm F1.8G (AF-S)", "[nikkor][85mm][f1.8g][af-s]"},
      {"18.0-55.0 mm f/3.5-5.6", "[18-55mm][f3.5-5.6]"},
      {"50.0 mm", "[50mm]"},
      {"mm 50", "[mm][50]"},
      {"f2.0 .0", "[f2][]"},
  };
  for (const Case& c : cases) EXPECT_EQ(joined(name_tokens(c.text)), c.tokens) << c.text;
}

const char* CAMERAS =
    "C|Sony|DSC-R1||sonyDSCR1|1.6\n"
    "C|Sony|Sony Alpha 7||Sony E|1\n"
    "C|GoPro|HD2||goProHero|6.4\n"
    "C|Nikon|E8800|Coolpix 8800|nikon8800|3.9\n"
    "C|Canon|Canon PowerShot G6||canonG3|4.8\n"
    "C|Canon|Canon EOS 6D|EOS 6D|Canon EF|1\n"
    "C|Canon|Canon EOS 60D|EOS 60D|Canon EF-S|1.6\n"
    "C|Pentax|Pentax K-x|K-x|Pentax KAF2|1.52\n";

// A model alone matches, as does the maker with the third field ("Nikon Coolpix 8800"), but "Nikon
// E8800", maker plus model, does not. "Sony" gives the first Sony row, whose third field is empty.
TEST(LensDb, FindCamera) {
  const LensDb db = LensDb::parse(CAMERAS);
  struct Case {
    const char* text;
    const char* model;
  } cases[] = {
      {"Canon EOS 6D", "Canon EOS 6D"}, {"E8800", "E8800"},   {"Nikon Coolpix 8800", "E8800"},
      {"Nikon E8800", nullptr},         {"Sony", "DSC-R1"},   {"HD2", "HD2"},
      {"GoPro HD2", nullptr},           {"", nullptr},        {"   ", nullptr},
  };
  for (const Case& c : cases) {
    const Camera* cam = find_camera(db, c.text);
    if (!c.model) {
      EXPECT_EQ(cam, nullptr) << c.text;
    } else {
      ASSERT_NE(cam, nullptr) << c.text;
      EXPECT_EQ(cam->model, c.model) << c.text;
    }
  }
}

TEST(LensDb, NamesIdentitiesAndOrder) {
  const LensDb db = LensDb::parse(
      "L|Canon|Canon EF 50mm f/1.8 STM|Canon EF|1|1.5|rectilinear\n"
      "L|Voigtländer|Nokton 25mm f/0.95 II|MFT|2|1.3333|rectilinear\n"
      "L|Acme|acme 85mm|X|1.534|1.5|rectilinear\n"
      "L|Acme|Acme 85mm|X|1|1.5|rectilinear\n");
  EXPECT_EQ(db.lenses[0].display_name(), "Canon EF 50mm f/1.8 STM");
  EXPECT_EQ(db.lenses[1].display_name(), "Voigtländer Nokton 25mm f/0.95 II");
  // The id is the 64-bit FNV-1a hash of maker, model and crop with three decimals.
  // Develop::lens_id holds such ids, so a change to the text or the hash would leave ids chosen
  // earlier matching no lens.
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : std::string("Canon|Canon EF 50mm f/1.8 STM|1.000")) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  EXPECT_EQ(db.lenses[0].id(), h);
  EXPECT_NE(db.lenses[2].id(), db.lenses[3].id());
  // The second member of each pair is the index into db.lenses, so 3 is the Acme lens of crop 1
  // and 2 the one of crop 1.534.
  const auto names = build_sorted_lens_names(db);
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0].second, 3u);  // equal names: the smaller crop first
  EXPECT_EQ(names[1].second, 2u);
  EXPECT_EQ(names[2].second, 0u);
}

// Row order matters: the matching test takes the Sony lens by its index, 4. The last two rows
// share a name and differ only in mounts and crop.
const char* LENSES =
    "L|GoPro|HD2 & compatibles|goProHero|6.4|1.3333|fisheye\n"
    "D|3|poly3|0.1\n"
    "L|Canon|PowerShot G6|canonG3|4.8|1.3333|rectilinear\n"
    "L|Canon|PowerShot G6 converter|canonG3|4.8|1.3333|rectilinear\n"
    "L|Canon|Canon EF 17-40mm f/4L USM|Canon EF|1|1.5|rectilinear\n"
    "L|Sony|FE 24-70mm f/2.8 GM|Sony E|1|1.5|rectilinear\n"
    "L|Acme|Acme 30mm f/1.4|Canon EF;Pentax KAF2|1|1.5|rectilinear\n"
    "L|Acme|Acme 30mm f/1.4|Canon EF-S;Pentax KAF2|1.534|1.5|rectilinear\n";

TEST(LensProfile, MatchingByNamesAndMounts) {
  const LensDb db = LensDb::parse(std::string(CAMERAS) + LENSES);
  // The crop is part of the answer because the two Acme lenses have the same name; five characters
  // of std::to_string turn 1.534000 into "1.534". An id of 0 leaves the choice automatic.
  auto lens_of = [&](const char* camera, const char* lens, uint64_t id = 0) -> std::string {
    ShotInfo s;
    s.camera = camera;
    s.lens = lens;
    Develop d;
    d.lens_id = id;
    auto m = lens_profile_for_shot(db, s, d);
    return m ? m->lens->model + "@" + std::to_string(m->lens->crop).substr(0, 5) : "none";
  };
  // With no lens name, or only a dash, the camera's mount decides: goProHero has one lens. canonG3
  // has two, so the PowerShot gets none.
  EXPECT_EQ(lens_of("HD2", ""), "HD2 & compatibles@6.400");
  EXPECT_EQ(lens_of("HD2", "  -  "), "HD2 & compatibles@6.400");
  EXPECT_EQ(lens_of("Canon PowerShot G6", ""), "none");
  EXPECT_EQ(lens_of("Canon EOS 6D", "EF17-40mm f/4L USM"), "none");
  EXPECT_EQ(lens_of("Canon EOS 6D", "Canon Lens"), "none");
  EXPECT_EQ(lens_of("Sony Alpha 7", "FE 24-70mm F2.8 GM"), "FE 24-70mm f/2.8 GM@1.000");
  EXPECT_EQ(lens_of("Canon EOS 6D", "Acme 30mm F1.4"), "Acme 30mm f/1.4@1.000");
  EXPECT_EQ(lens_of("Canon EOS 60D", "Acme 30mm F1.4"), "Acme 30mm f/1.4@1.534");
  // Both Acme rows list this mount, so the crop has to decide: the camera's 1.52 is 0.014 from
  // 1.534 but 0.52 from 1.
  EXPECT_EQ(lens_of("Pentax K-x", "Acme 30mm F1.4"), "Acme 30mm f/1.4@1.534");
  EXPECT_EQ(lens_of("Unknown", "Acme 30mm F1.4"), "Acme 30mm f/1.4@1.000");
  // A chosen lens wins over the automatic one, even of another mount; an unknown choice gives none.
  const uint64_t sony = db.lenses[4].id();
  EXPECT_EQ(lens_of("Canon EOS 6D", "Acme 30mm F1.4", sony), "FE 24-70mm f/2.8 GM@1.000");
  EXPECT_EQ(lens_of("Canon EOS 6D", "Acme 30mm F1.4", 12345), "none");
  ShotInfo s;
  s.camera = "Canon EOS 60D";
  s.lens = "Acme 30mm F1.4";
  auto m = lens_profile_for_shot(db, s, Develop{});
  ASSERT_TRUE(m && m->camera_crop);
  // This is the crop of the camera's row, not the 1.534 of the matched lens.
  EXPECT_EQ(*m->camera_crop, 1.6f);
}

TEST(LensProfile, EvaluationAtFocalApertureAndSize) {
  const LensDb db = LensDb::parse(
      "L|Acme|Zoom|X|1.5|1.5|rectilinear\n"
      "D|20|ptlens|0.01|0.02|0.03\n"
      "D|40|poly3|0.05\n"
      "T|20|linear|1.001|0.999\n"
      "T|40|linear|1.003|0.997\n"
      "V|20|2.8|10|-0.5|0|0\n"
      "V|20|2.8|1000|-0.3|0.1|0\n"
      "V|20|5.6|1000|-0.1|0.2|0\n");
  const Lens& l = db.lenses[0];
  // A focal length of 10 lies below the shortest calibrated one and takes the values at 20
  // unchanged.
  Profile below = Profile::evaluate(l, 1.5f, 10, 4, 6000, 4000);
  EXPECT_EQ(std::get<PtLens>(*below.dist), (PtLens{0.01, 0.02, 0.03}));
  Profile half = Profile::evaluate(l, 1.5f, 30, 4, 6000, 4000);
  EXPECT_EQ(std::get<DistPoly3>(*half.dist).k1, 0.05);  // halfway between two models: the upper one
  // Both entries are linear, so they are blended: halfway between 1.001 and 1.003 is 1.002.
  EXPECT_NEAR(std::get<TcaLinear>(*half.tca).kr, 1.002, 1e-9);
  // Vignetting at the farthest distance, f/4 between f/2.8 and f/5.6.
  const double t = (std::log2(4.0) - std::log2(2.8)) / (std::log2(5.6) - std::log2(2.8));
  ASSERT_TRUE(half.vig);
  EXPECT_NEAR((*half.vig)[0], -0.3 + t * 0.2, 1e-6);
  EXPECT_NEAR(t, 0.515, 0.001);
  // Without a known aperture (0) there is no vignetting model at all.
  EXPECT_FALSE(Profile::evaluate(l, 1.5f, 30, 0, 6000, 4000).vig);
  // 43.266615 is the diagonal of a 36 x 24 mm frame; divided by the crop it is spread over the
  // pixel diagonal. Half the short side is then 8 mm and half the diagonal 14.422 mm.
  EXPECT_NEAR(half.mm_per_px, 43.266615 / 1.5 / std::hypot(6000.0, 4000.0), 1e-12);
  EXPECT_NEAR(half.mm_per_px, 0.0040, 0.00005);
  EXPECT_NEAR(half.hugin_mm, 8.0, 0.0001);
  EXPECT_NEAR(half.vig_mm, 14.422, 0.001);
  EXPECT_NE(half.to_text(), below.to_text());
  EXPECT_NE((Amounts{1, 1, 1}).to_text(), (Amounts{1, 1, 0.5f}).to_text());
  EXPECT_NE(chain_key(1, "a"), chain_key(1, "b"));
}

TEST(LensProfile, FillTest) {
  Profile none;
  none.mm_per_px = 0.004;
  none.hugin_mm = 8;
  // Half a pixel beyond the frame's half size still counts as inside: 100.5 passes, 100.6 below
  // does not.
  const std::vector<std::pair<double, double>> inside = {{100, 50}, {-100.5, 50.5}, {0, 0}};
  EXPECT_TRUE(lens_points_inside(inside, 1.0, none, 1.0f, 100, 50));
  EXPECT_FALSE(lens_points_inside({{100.6, 0}}, 1.0, none, 1.0f, 100, 50));
  Profile barrel = none;
  barrel.dist = Poly5{0.05, 0};
  barrel.mm_per_px = 8.0 / 1000.0;  // radius 1 at 1000 px
  const std::vector<std::pair<double, double>> corners = {{3000, 2000}, {-3000, -2000}};
  // The corner has r² = 9 + 4 = 13, so its source lies 1 + 0.05 * 13 = 1.65 times as far out, at x
  // = 4950. A scale of 2 halves the point first: r² = 3.25 and x = 1500 * 1.1625 = 1744, inside.
  // An amount of 0 leaves the corner where it is.
  EXPECT_FALSE(lens_points_inside(corners, 1.0, barrel, 1.0f, 3000, 2000));
  EXPECT_TRUE(lens_points_inside(corners, 2.0, barrel, 1.0f, 3000, 2000));
  EXPECT_TRUE(lens_points_inside(corners, 1.0, barrel, 0.0f, 3000, 2000));
  EXPECT_TRUE(lens_points_inside({{0, 0}}, 1e-3, barrel, 1.0f, 0, 0));
}

TEST(LensDb, EmbeddedDataLoads) {
  const LensDb& db = ensure_lens_db();
  // Lower bounds let the embedded table grow, but its first lens is pinned by name and model
  // below.
  ASSERT_GT(db.lenses.size(), 1000u);
  ASSERT_GT(db.cameras.size(), 500u);
  EXPECT_EQ(db.identity.size(), 40u);
  const Lens& first = db.lenses[0];
  EXPECT_EQ(first.model, "Schneider 28mm Digitar f/2.8");
  ASSERT_EQ(first.dist.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<PtLens>(first.dist[0].model));
  EXPECT_EQ(first.dist[0].focal, 28.0f);
  EXPECT_EQ(ensure_sorted_lens_names().size(), db.lenses.size());
  ShotInfo s;
  s.camera = "Canon EOS 6D";
  s.lens = "Canon EF 16-35mm f/2.8L USM";
  auto m = lens_profile_for_shot(s, Develop{});
  ASSERT_TRUE(m);
  EXPECT_EQ(m->lens->model, "Canon EF 16-35mm f/2.8L USM");
  // Bytes that are not gzip data give an empty text; the length 8 leaves out the literal's
  // terminator.
  EXPECT_EQ(gunzip_text(reinterpret_cast<const uint8_t*>("not gzip"), 8), "");
}

}  // namespace
