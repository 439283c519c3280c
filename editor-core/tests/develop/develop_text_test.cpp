/*
 * Pins the text form of the develop settings: what to_text writes, what parse accepts, and that
 * one undoes the other. Develop covers the whole record and hands black and white, masks and
 * geometry to Bw, rawmask and GeomOp, whose text rules are tested separately. Reading is
 * forgiving: unknown or malformed lines are skipped and most out-of-range numbers are clamped. The
 * golden strings fix the order and spelling of the lines, so a change there affects settings that
 * were already saved.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "develop/develop.h"
#include "base/settings_text.h"

namespace {

// A default record writes these lines and no others. Optional groups such as dehaze, hsl, bw and
// masks are absent until they are used.
const char* const DEFAULT_TEXT =
    "temperature=0\ntint=0\nexposure=0\ncontrast=0\nhighlights_ev=0\nshadows_ev=0\nwhites=0\nblacks=0\n"
    "texture=0\nclarity=0\nnoise_luma=0\nnoise_color=0.25\nsharpen=0.75\nsharpen_radius=1\ncapture=0\n"
    "capture_radius=0\nvignette=0\ndistortion=0\nca_red=0\nca_blue=0\nlens_distortion=1\nlens_vignetting=1\n"
    "lens_ca=1\nvibrance=0\nsaturation=0\nlook=standard\nlens_profile=0\nlens_id=0\nca_auto=0\n"
    "fringe_purple=0\nfringe_purple_hue=305\nfringe_purple_range=70\nfringe_green=0\nfringe_green_hue=145\n"
    "fringe_green_range=60\nfringe_reach=4\nprocess=1\n";

// The list is shared and immutable, so copies of a record can point to the same masks. A record
// without masks has a null list rather than an empty one.
rawmask::Masks masks_of(std::vector<rawmask::Mask> list) {
  return rawmask::Masks{std::make_shared<const std::vector<rawmask::Mask>>(std::move(list))};
}

// Every kind of field set away from its default, within the reading ranges.
Develop busy() {
  Develop d;
  d.temperature = 5500;
  d.tint = -12.5f;
  d.exposure = 1.0f / 3.0f;
  // Negative zero is set on purpose, because its sign has to survive the text.
  d.contrast = -0.0f;
  d.highlights = 2;
  d.shadows = 0.1f;
  d.dehaze = 15;
  d.noise_luma = 0.2f;
  d.capture = 1;
  d.capture_radius = 0.4f;
  d.ca_auto = true;
  d.ca_red = -3;
  d.defringe.purple = {20, 300, 75};
  d.defringe.reach = 6;
  d.lens_profile = true;
  // The largest 64-bit value, which a detour through a floating-point number would change.
  d.lens_id = 18446744073709551615ull;
  d.look = Look::Monochrome;
  d.hsl[0][2] = 5;
  d.hsl[0][0] = -7;
  // Small enough that common number formatting would switch to an exponent, which this format does
  // not use.
  d.hsl[7][1] = 0.0000001f;
  d.scan = true;
  d.dust = true;
  d.process = 4;
  // Starts from a preset, so the golden text also contains its orange filter at strength 50
  // although neither is set here.
  Bw bw = Bw::of_kind(BwKind::Portrait);
  bw.emulsion = Emulsion::TriX400;
  bw.mix[1] = 30;
  bw.mix[7] = -20;
  bw.points = {{40, 10}, {330, -100}};
  bw.reach = -5;
  bw.grade = 2.5f;
  bw.split = std::pair<float, float>(-0.5f, 1);
  bw.zones[0] = 0.25f;
  bw.zones[10] = -1;
  bw.toner = Toner::SepiaSelenium;
  bw.toning = 30;
  bw.paper_tone = 8;
  d.bw = bw;
  rawmask::Mask sky;
  // Contains the characters that separate fields in a mask line, and the percent sign that escapes
  // them.
  sky.name = "a:b;c=d%e";
  sky.amount = 0.5f;
  // Slot 2 is written as exposure and slot 14 as filter. Slots left at 0 are not written.
  sky.local.values[2] = -1.5f;
  sky.local.values[14] = 40;
  rawmask::Part lin;
  // The tag says which shape member is in use: 0 linear, 1 radial, 2 brush.
  lin.shape.tag = 0;
  lin.shape.linear = {{0.5f, 0}, {0.5f, 0.4f}};
  rawmask::Part rad;
  rad.shape.tag = 1;
  rad.shape.radial = {{0.3f, 0.6f}, {0.2f, 0.1f}, 0.75f, 0.25f};
  rad.mode = rawmask::PartMode::Subtract;
  rad.invert = true;
  sky.parts = {lin, rad};
  rawmask::Mask face;
  // Switched off and without a name, so both must be written out explicitly.
  face.on = false;
  rawmask::Part brush;
  brush.shape.tag = 2;
  rawmask::Stroke st;
  // These coordinates have at most five decimals, the precision points are stored with, so they
  // can come back equal.
  st.points = {{0.1f, 0.2f}, {0.12346f, -0.5f}};
  st.r = 0.05f;
  st.feather = 0.5f;
  st.flow = 1;
  st.density = 0.8f;
  st.erase = true;
  st.automatic = true;
  brush.shape.brush.strokes = std::make_shared<const std::vector<rawmask::Stroke>>(std::vector{st});
  brush.mode = rawmask::PartMode::Intersect;
  face.parts = {brush};
  d.masks = masks_of({sky, face});
  return d;
}

// The order of the lines carries meaning: a part belongs to the mask above it and a stroke to the
// brush part above it. The hue lines follow the family and channel order, not the order of the
// assignments in busy().
const char* const BUSY_TEXT =
    "temperature=5500\ntint=-12.5\nexposure=0.33333334\ncontrast=-0\nhighlights_ev=2\nshadows_ev=0.1\nwhites=0\n"
    "blacks=0\ntexture=0\nclarity=0\nnoise_luma=0.2\nnoise_color=0.25\nsharpen=0.75\nsharpen_radius=1\n"
    "capture=1\ncapture_radius=0.4\nvignette=0\ndistortion=0\nca_red=-3\nca_blue=0\nlens_distortion=1\n"
    "lens_vignetting=1\nlens_ca=1\nvibrance=0\nsaturation=0\ndehaze=15\nhsl_red_h=-7\nhsl_red_l=5\n"
    "hsl_magenta_s=0.0000001\nlook=mono\nlens_profile=1\nlens_id=18446744073709551615\nca_auto=1\n"
    "fringe_purple=20\nfringe_purple_hue=300\nfringe_purple_range=75\nfringe_green=0\nfringe_green_hue=145\n"
    "fringe_green_range=60\nfringe_reach=6\nprocess=4\nscan=1\ndust=1\n"
    "bw=portrait\nbw_emulsion=trix400\nbw_filter=orange\nbw_filter_strength=50\nbw_mix_orange=30\n"
    "bw_mix_magenta=-20\nbw_points=40:10,330:-100\nbw_reach=-5\nbw_grade=2.5\nbw_split=-0.5:1\n"
    "bw_zones=0.25,0,0,0,0,0,0,0,0,0,-1\nbw_toner=sepia_selenium\nbw_toning=30\nbw_toning_reach=50\n"
    "bw_paper_tone=8\n"
    "mask=name:a%3Ab%3Bc%3Dd%25e;on:1;amount:0.5;exposure:-1.5;filter:40\n"
    "mask_part=linear;a:0.5,0;b:0.5,0.4;mode:add;invert:0\n"
    "mask_part=radial;c:0.3,0.6;r:0.2,0.1;angle:0.75;feather:0.25;mode:sub;invert:1\n"
    "mask=name:;on:0;amount:1\n"
    "mask_part=brush;mode:and;invert:0\n"
    "mask_stroke=r:0.05;feather:0.5;flow:1;density:0.8;erase:1;auto:1;p:0.1,0.2 0.12346,-0.5\n";

}  // namespace

TEST(DevelopText, DefaultRecordAndEmptyText) {
  EXPECT_EQ(Develop{}.to_text(), DEFAULT_TEXT);
  // Empty text and the written defaults have to lead to the same record, so an absent line means
  // its default.
  const Develop empty = Develop::parse("");
  EXPECT_EQ(empty, Develop{});
  EXPECT_EQ(empty.noise_color, 0.25f);
  EXPECT_EQ(empty.look, Look::Standard);
  EXPECT_EQ(empty.process, 1);
  EXPECT_FALSE(empty.bw);
  EXPECT_FALSE(empty.masks.list);
  EXPECT_EQ(Develop::parse(DEFAULT_TEXT), Develop{});
}

TEST(DevelopText, BusyRecordGoldenAndRoundTrip) {
  const Develop d = busy();
  const std::string text = d.to_text();
  EXPECT_EQ(text, BUSY_TEXT);
  const Develop back = Develop::parse(text);
  EXPECT_EQ(back, d);
  // Equality cannot show this, since -0 == 0 holds for floats; the sign bit has to be looked at.
  EXPECT_TRUE(std::signbit(back.contrast)) << "-0 reads back as negative zero";
  EXPECT_EQ(back.to_text(), text);
  // The fringe view is not stored.
  Develop viewing = d;
  // The view flag is set but must leave no trace in the text, so reading gives it back switched
  // off.
  viewing.defringe.view = true;
  EXPECT_EQ(viewing.to_text(), text);
  EXPECT_FALSE(Develop::parse(viewing.to_text()).defringe.view);
}

// Covers single lines and combinations that clamp, wrap, convert older names or are ignored. A
// number that cannot be read or is not finite leaves the value read before it in place, so tint=7
// survives three bad lines after it.
TEST(DevelopText, ReadingClampsAndIgnores) {
  struct Case {
    // The older names convert while reading: highlights=0.5 becomes 0.75 EV, whites_ev=0.75
    // becomes 50, and fringe=0.3 becomes a red shift of 20 and a blue shift of -20. A valid
    // highlights_ev wins over highlights in either order.
    const char* text;
    std::function<bool(const Develop&)> ok;
  };
  // Some results are not plain clamping. A capture radius of 0.1 rises to the smallest working
  // radius of 0.4, while a negative one turns it off. Hues wrap, so 725 becomes 5. process=7 is
  // cut to 4, but 256 counts as unreadable and gives 1, and a lens id past 64 bits gives 0.
  // lens_profile=1 also turns on ca_auto unless a ca_auto line says otherwise.
  const Case cases[] = {
      {"exposure=12", [](const Develop& d) { return d.exposure == 10; }},
      {"temperature=-5", [](const Develop& d) { return d.temperature == 0; }},
      {"tint=7\ntint=NaN\ntint=inf\ntint=x", [](const Develop& d) { return d.tint == 7; }},
      {"exposure=1e1", [](const Develop& d) { return d.exposure == 10; }},
      {"exposure=+.5", [](const Develop& d) { return d.exposure == 0.5f; }},
      {"capture_radius=0.1", [](const Develop& d) { return d.capture_radius == 0.4f; }},
      {"capture_radius=1\ncapture_radius=-1", [](const Develop& d) { return d.capture_radius == 0; }},
      {"highlights=0.5", [](const Develop& d) { return d.highlights == 0.75f; }},
      {"highlights_ev=2\nhighlights=0.5", [](const Develop& d) { return d.highlights == 2; }},
      {"highlights=0.5\nhighlights_ev=2", [](const Develop& d) { return d.highlights == 2; }},
      {"highlights=0.5\nhighlights_ev=x", [](const Develop& d) { return d.highlights == 0.75f; }},
      {"whites_ev=0.75", [](const Develop& d) { return d.whites == 50; }},
      {"whites_ev=0.75\nwhites=10", [](const Develop& d) { return d.whites == 10; }},
      {"blacks_ev=-9", [](const Develop& d) { return d.blacks == -100; }},
      {"fringe=0.3",
       [](const Develop& d) { return std::fabs(d.ca_red - 20) < 1e-4f && std::fabs(d.ca_blue + 20) < 1e-4f; }},
      {"lens_profile=1", [](const Develop& d) { return d.ca_auto && d.lens_profile; }},
      {"lens_profile=1\nca_auto=0", [](const Develop& d) { return !d.ca_auto; }},
      {"ca_auto=true", [](const Develop& d) { return !d.ca_auto; }},
      {"look=Vivid", [](const Develop& d) { return d.look == Look::Standard; }},
      {"look=mono", [](const Develop& d) { return d.look == Look::Monochrome; }},
      {"process=0", [](const Develop& d) { return d.process == 1; }},
      {"process=x", [](const Develop& d) { return d.process == 1; }},
      {"process=7", [](const Develop& d) { return d.process == 4; }},
      {"process=+3", [](const Develop& d) { return d.process == 3; }},
      {"process=256", [](const Develop& d) { return d.process == 1; }},
      {"lens_id=-5", [](const Develop& d) { return d.lens_id == 0; }},
      {"lens_id=18446744073709551615", [](const Develop& d) { return d.lens_id == 18446744073709551615ull; }},
      {"lens_id=18446744073709551616", [](const Develop& d) { return d.lens_id == 0; }},
      {"hsl_red_h=150", [](const Develop& d) { return d.hsl[0][0] == 100; }},
      {"hsl_red_x=5\nhsl_pink_h=5\nhsl_red=5",
       [](const Develop& d) { return d.hsl == std::array<std::array<float, 3>, 8>{}; }},
      {"fringe_green_hue=-30\nfringe_purple_hue=725",
       [](const Develop& d) { return d.defringe.green.hue == 330 && d.defringe.purple.hue == 5; }},
      {"fringe_purple_range=2\nfringe_reach=40",
       [](const Develop& d) { return d.defringe.purple.range == 10 && d.defringe.reach == 12; }},
      {"  exposure  =  2 \r\nscan=1\r\n", [](const Develop& d) { return d.exposure == 2 && d.scan; }},
      {"unknown=5\nno equals sign\n=3\nexposure", [](const Develop& d) { return d == Develop{}; }},
      {"Exposure=3", [](const Develop& d) { return d.exposure == 0; }},
      {"bw_filter=red\nbw_mix_red=10", [](const Develop& d) { return !d.bw; }},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.ok(Develop::parse(c.text))) << c.text;
}

TEST(DevelopText, OptionalLinesAndNumberForms) {
  Develop d;
  // Setting an optional value to 0 is the same as leaving it alone: neither dehaze nor the hsl
  // line may appear.
  d.dehaze = 0;
  d.hsl[3][1] = 0;
  // The writer does not clamp. 100 goes out as it is, although the reader would limit it to 10.
  d.exposure = 100;
  d.tint = 1e-7f;
  d.contrast = 1.0f / 3.0f;
  d.clarity = 0.1f;
  const std::string t = d.to_text();
  EXPECT_EQ(t.find("dehaze"), std::string::npos);
  EXPECT_EQ(t.find("hsl_"), std::string::npos);
  EXPECT_NE(t.find("\nexposure=100\n"), std::string::npos);
  EXPECT_NE(t.find("\ntint=0.0000001\n"), std::string::npos);
  // Floats are written with just enough digits to read back as the same value: eight for a third,
  // one for 0.1.
  EXPECT_NE(t.find("\ncontrast=0.33333334\n"), std::string::npos);
  EXPECT_NE(t.find("\nclarity=0.1\n"), std::string::npos);
  EXPECT_EQ(t.find("e-"), std::string::npos) << "never an exponent";
  // Each line break character becomes one space, so a carriage return with a line feed leaves two.
  EXPECT_EQ(settings_text::flatten_line_breaks("a\r\nb\nc"), "a  b c");
}

TEST(DevelopText, BlackAndWhite) {
  // Naming the kind alone must bring the full preset, because the checks below find its filter and
  // toning without any line for them.
  const std::optional<Bw> portrait = Bw::parse("bw=portrait");
  ASSERT_TRUE(portrait);
  EXPECT_EQ(*portrait, Bw::of_kind(BwKind::Portrait));
  EXPECT_EQ(portrait->filter, BwFilter::Orange);
  EXPECT_EQ(portrait->emulsion, Emulsion::Pan);
  EXPECT_EQ(portrait->filter_strength, 50);
  EXPECT_EQ(portrait->toning, 100);
  EXPECT_EQ(portrait->toning_reach, 50);
  // Grade and split stay unset, which is different from holding a value of 0.
  EXPECT_FALSE(portrait->grade || portrait->split);

  struct Case {
    const char* text;
    // The lists have rules of their own. Points stop at 16, wrap their hue and skip junk, and a
    // second bw_points line replaces the first. Zones need exactly 11 readable numbers: 10 or 12
    // are ignored, but twelve entries with one unreadable x still count as 11. A final zone of 3
    // is then cut to 1.
    std::function<bool(const Bw&)> ok;
  };
  // The kind is applied before the other lines wherever it stands, so bw_filter=red survives a
  // later bw=sensor. The first bw line wins, and an unknown kind becomes classic.
  const Case cases[] = {
      {"bw=ortho\nbw_filter=red", [](const Bw& b) { return b.filter == BwFilter::Red && b.emulsion == Emulsion::Ortho; }},
      {"bw_filter=red\nbw=sensor", [](const Bw& b) { return b.filter == BwFilter::Red && b.emulsion == Emulsion::Sensor; }},
      {"bw=sky\nbw_filter=violet", [](const Bw& b) { return b.filter == BwFilter::Red; }},
      {"bw=unknown", [](const Bw& b) { return b.kind == BwKind::Classic && b.filter == BwFilter::Yellow; }},
      {"bw=hard\nbw=sky", [](const Bw& b) { return b.kind == BwKind::Hard; }},
      {"bw=classic\nbw_points=400:10,-30:200,junk",
       [](const Bw& b) { return b.points == std::vector<std::pair<float, float>>{{40, 10}, {330, 100}}; }},
      {"bw=classic\nbw_points=1:1,2:2,3:3,4:4,5:5,6:6,7:7,8:8,9:9,10:10,11:11,12:12,13:13,14:14,15:15,16:16,17:17",
       [](const Bw& b) { return b.points.size() == 16 && b.points.back().first == 16; }},
      {"bw=classic\nbw_points=1:1\nbw_points=junk", [](const Bw& b) { return b.points.empty(); }},
      {"bw=classic\nbw_zones=1,1,1,1,1,1,1,1,1,1", [](const Bw& b) { return b.zones[0] == 0; }},
      {"bw=classic\nbw_zones=1,1,1,1,1,1,1,1,1,1,1,1", [](const Bw& b) { return b.zones[0] == 0; }},
      {"bw=classic\nbw_zones=0.5,0,0,0,0,x,0,0,0,0,0,3",
       [](const Bw& b) { return b.zones[0] == 0.5f && b.zones[10] == 1; }},
      {"bw=classic\nbw_split=3:-0.5",
       [](const Bw& b) { return b.split == std::optional<std::pair<float, float>>({2.0f, -0.5f}); }},
      {"bw=classic\nbw_split=1", [](const Bw& b) { return !b.split; }},
      {"bw=classic\nbw_grade=9", [](const Bw& b) { return b.grade == 5.0f; }},
      {"bw=classic\nbw_toner=none\nbw_mix_teal=5", [](const Bw& b) { return b == Bw::of_kind(BwKind::Classic); }},
  };
  for (const Case& c : cases) {
    std::optional<Bw> b = Bw::parse(c.text);
    ASSERT_TRUE(b) << c.text;
    EXPECT_TRUE(c.ok(*b)) << c.text;
  }

  // Toning is only written with a toner, so without one it reads back at its defaults.
  Bw untoned = Bw::of_kind(BwKind::Classic);
  // Toner is left unset, so both values are lost in the text by design and the defaults of 100 and
  // 50 return.
  untoned.toning = 30;
  untoned.toning_reach = 10;
  const std::optional<Bw> back = Bw::parse(untoned.to_text());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->toning, 100);
  EXPECT_EQ(back->toning_reach, 50);
}

TEST(DevelopText, MaskLines) {
  const Develop named = Develop::parse("mask=name:a%3Ab%3Bc%3Dd%25e;on:1;amount:1");
  ASSERT_TRUE(named.masks.list);
  EXPECT_EQ((*named.masks.list)[0].name, "a:b;c=d%e");
  rawmask::Mask m;
  m.name = "a:b;c=d%e";
  Develop with_mask;
  with_mask.masks = masks_of({m});
  // The writer has to produce the same escapes the reader took above, or names would break the
  // line into extra fields.
  EXPECT_NE(with_mask.to_text().find("\nmask=name:a%3Ab%3Bc%3Dd%25e;on:1;amount:1\n"),
            std::string::npos);

  struct Case {
    const char* text;
    // The check receives the mask list itself, so the loop has to make sure that a list exists
    // before calling it.
    std::function<bool(const std::vector<rawmask::Mask>&)> ok;
  };
  using Ms = std::vector<rawmask::Mask>;
  // An incomplete or unknown escape stays as it stands, and %+9 reads as a tab because a sign is
  // accepted before the digit. An unreadable amount keeps 1, and 7 is cut to 1. Local exposure 6
  // becomes 4 and contrast -150 becomes -100. A linear part with a coordinate of 150, a radial one
  // without a centre and an unknown shape are dropped, and of two modes the first counts.
  const Case cases[] = {
      {"mask=name:%41%42", [](const Ms& v) { return v[0].name == "AB"; }},
      {"mask=name:x%", [](const Ms& v) { return v[0].name == "x%"; }},
      {"mask=name:%+9%zz", [](const Ms& v) { return v[0].name == "\t%zz"; }},
      {"mask=on:no", [](const Ms& v) { return v[0].on; }},
      {"mask=on:0", [](const Ms& v) { return !v[0].on; }},
      {"mask=amount:x", [](const Ms& v) { return v[0].amount == 1; }},
      {"mask=amount:7", [](const Ms& v) { return v[0].amount == 1; }},
      {"mask=exposure:6;contrast:-150;tint:x",
       [](const Ms& v) { return v[0].local.values[2] == 4 && v[0].local.values[3] == -100 && v[0].local.values[1] == 0; }},
      {"mask=\nmask_part=radial;c:0.5,0.5;r:0.2,-0.1",
       [](const Ms& v) {
         // The radius given as -0.1 comes back as 0.1, so its sign is discarded. Angle, feather,
         // mode and invert were not in the text and show their defaults.
         const rawmask::Part& p = v[0].parts[0];
         return p.shape.tag == 1 && p.shape.radial.radii == rawmask::Point{0.2f, 0.1f} && p.shape.radial.angle == 0 &&
                p.shape.radial.feather == 0.5f && p.mode == rawmask::PartMode::Add && !p.invert;
       }},
      {"mask=\nmask_part=linear;a:0,0;b:150,0\nmask_part=radial;r:0.1,0.1\nmask_part=blob;a:0,0",
       [](const Ms& v) { return v[0].parts.empty(); }},
      {"mask=\nmask_part=linear;a:0,0;b:1,1;mode:sub;mode:and;invert:1",
       [](const Ms& v) { return v[0].parts[0].mode == rawmask::PartMode::Subtract && v[0].parts[0].invert; }},
      {"mask=\nmask_part=linear;a:0,0;b:1,1\nmask_stroke=r:1;p:0,0", [](const Ms& v) { return v[0].parts.size() == 1; }},
      {"mask=\nmask_part=brush\nmask_stroke=r:1;p:0.1,0.2 0.3,x\nmask_stroke=r:0;p:0,0\nmask_stroke=r:1\n"
       "mask_stroke=r:1;flow:x;p:0,0\nmask_stroke=r:30;p:0,0",
       [](const Ms& v) {
         // Five strokes go in and the last survives, its radius cut from 30 to 10. The others fall
         // to a bad point, a radius of 0, missing points and an unreadable flow: one bad field
         // discards the whole stroke.
         const auto& s = *v[0].parts[0].shape.brush.strokes;
         return s.size() == 1 && s[0].r == 10 && s[0].feather == 0.5f && s[0].flow == 1 && s[0].density == 1;
       }},
  };
  for (const Case& c : cases) {
    const Develop d = Develop::parse(c.text);
    ASSERT_TRUE(d.masks.list) << c.text;
    EXPECT_TRUE(c.ok(*d.masks.list)) << c.text;
  }
  EXPECT_FALSE(Develop::parse("mask_part=linear;a:0,0;b:1,1").masks.list) << "a part before any mask";

  // Points come back rounded to five decimals; a stroke past the point limit keeps the first 20000.
  EXPECT_EQ(rawmask::compact_float(0.25f), "0.25");
  EXPECT_EQ(rawmask::compact_float(1.0f), "1");
  EXPECT_EQ(rawmask::compact_float(0.123456f), "0.12346");
  EXPECT_EQ(rawmask::compact_float(0.0f), "0");
  rawmask::Mask painted;
  rawmask::Part brush;
  brush.shape.tag = 2;
  rawmask::Stroke st{{{0.1234567f, -0.25f}}, 1, 0.5f, 1, 1, false, false};
  brush.shape.brush.strokes = std::make_shared<const std::vector<rawmask::Stroke>>(std::vector{st});
  painted.parts = {brush};
  Develop with_stroke;
  with_stroke.masks = masks_of({painted});
  const Develop rounded = Develop::parse(with_stroke.to_text());
  // 0.1234567 was rounded to 0.12346 when it was written, so this value does not come back as it
  // was set.
  const rawmask::Point p0 = (*rounded.masks.list)[0].parts[0].shape.brush.strokes->at(0).points[0];
  EXPECT_EQ(p0, (rawmask::Point{0.12346f, -0.25f}));
  // The first point differs from the 20000 appended after it, which makes 20001 in total. The last
  // one is the point that has to go.
  std::string many = "mask=\nmask_part=brush\nmask_stroke=r:1;p:0.1234567,0";
  for (int i = 0; i < 20000; ++i) many += " 0.5,0.5";
  const Develop big = Develop::parse(many);
  const auto& strokes = *(*big.masks.list)[0].parts[0].shape.brush.strokes;
  ASSERT_EQ(strokes.size(), 1u);
  EXPECT_EQ(strokes[0].points.size(), 20000u);
  EXPECT_EQ(strokes[0].points[19999], (rawmask::Point{0.5f, 0.5f}));

  // Limits: the 65th mask and the 33rd part are dropped; later parts attach to the last mask read.
  std::string lots;
  for (int i = 0; i < 65; ++i) lots += "mask=name:m" + std::to_string(i) + "\n";
  // The names run from m0 to m64 and m64 is refused, so the parts attach to m63. Of the 40
  // offered, 32 stay.
  for (int i = 0; i < 40; ++i) lots += "mask_part=linear;a:0,0;b:1,1\n";
  const Develop limited = Develop::parse(lots);
  ASSERT_EQ(limited.masks.list->size(), 64u);
  EXPECT_EQ(limited.masks.list->back().name, "m63");
  EXPECT_EQ(limited.masks.list->back().parts.size(), 32u);
}

TEST(DevelopText, GeometryLines) {
  struct Case {
    const char* text;
    std::optional<GeomOp> want;
  };
  GeomOp cropto;
  cropto.kind = GeomOp::Kind::CropTo;
  cropto.crop_to = {10, 20, 1, 1000000, 0.1f};
  // A switch counts as on for any number but 0, so 0.5 turns the picture. Fractions are cut toward
  // zero, 10.9 to 10 and -3.9 to -3. Crop positions start at 0, sizes at 1, and whole-number
  // values end at 1000000, while a shift may be negative. A wrong count of numbers, a capital
  // letter or a non-finite value rejects the line.
  const Case cases[] = {
      {"rotate 1", GeomOp::rotate(true)},
      {"rotate 0.5", GeomOp::rotate(true)},
      {"rotate 0", GeomOp::rotate(false)},
      {"rotate", std::nullopt},
      {"rotate 1 1", std::nullopt},
      {"Rotate 1", std::nullopt},
      {"  flip \t 1  ", GeomOp::flip(true)},
      {"crop -5 10.9 2000000 40", GeomOp::crop_rect(0, 10, 1000000, 40)},
      {"scale 0 0", GeomOp::scale(1, 1)},
      {"scale 12.7 3", GeomOp::scale(12, 3)},
      {"shift -3.9 2000000", GeomOp::shift(-3, 1000000)},
      {"cropto 10 20 0.5 3000000 0.1", cropto},
      {"warp 1 2 3 4 5 6 7 8", std::nullopt},
      {"warp 1 2 3 4 5 6 7 8 9 10", std::nullopt},
      {"warp 1 2 3 4 5 6 7 8 inf", std::nullopt},
      {"warp 1 2 3 4 5 6 7 8 x", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(GeomOp::parse(c.text), c.want) << c.text;

  GeomOp warp;
  warp.kind = GeomOp::Kind::Warp;
  // Warp holds doubles, so a third needs sixteen digits, and 1e-9 has to be written out in full.
  warp.warp = {1.0, 0.1, -0.0, 1e-9, 1.0 / 3.0, 12345.678, 0, 0, 1};
  GeomOp turned;
  turned.kind = GeomOp::Kind::CropTo;
  turned.crop_to = {100.5f, 200.25f, 50, 60, -0.3f};
  const GeomOp ops[] = {GeomOp::rotate(false), GeomOp::flip(true), GeomOp::crop_rect(1, 2, 300, 400),
                        GeomOp::shift(-7, 9),  GeomOp::scale(640, 480), warp, turned};
  for (const GeomOp& g : ops) {
    const std::string t = g.to_text();
    // An operation must fit on one line, since a line break would split it when it is read.
    EXPECT_EQ(t.find_first_of("\n"), std::string::npos) << t;
    EXPECT_EQ(t.find("e-"), std::string::npos) << t;
    EXPECT_EQ(GeomOp::parse(t), g) << t;
  }
  EXPECT_EQ(GeomOp::shift(-7, 9).to_text(), "shift -7 9");
  // Checks the text itself because comparing the operations cannot tell -0 from 0.
  EXPECT_EQ(warp.to_text(), "warp 1 0.1 -0 0.000000001 0.3333333333333333 12345.678 0 0 1");
}

// Values that used to change on their way through the text: each now reads back as written, and a second
// write gives the same text.
TEST(DevelopText, TextFormsReadBackAsWritten) {
  // The blanks at either end include a no-break space, an em space and an ideographic space. The
  // last byte of the accented letter would name a whitespace code point if it were read alone, so
  // blanks have to be judged by character and not by byte.
  for (const std::string& name : {std::string(" lead"), std::string("tail "), std::string("\t both \xC2\xA0"),
                                 std::string("   "), std::string("\xC3\x85 x \xC3\x85"),
                                 std::string("\xE2\x80\x83" "em spaces\xE3\x80\x80")}) {
    rawmask::Mask m;
    m.name = name;
    Develop d;
    d.masks = masks_of({m});
    const Develop back = Develop::parse(d.to_text());
    ASSERT_TRUE(back.masks.list) << name;
    EXPECT_EQ((*back.masks.list)[0].name, name);
    // A second write must give the same text, so saving again does not slowly change a name.
    EXPECT_EQ(back.to_text(), d.to_text());
  }
  // An escaped UTF-8 sequence reads as its character; a lone escaped byte as the code point it names.
  EXPECT_EQ((*Develop::parse("mask=name:%E2%80%83x%C3").masks.list)[0].name, "\xE2\x80\x83x\xC3\x83");
  // A hue a hair below 0 is the hue 0, not 360 (which used to be written and then read as 0).
  const Develop hue = Develop::parse("fringe_purple_hue=-0.00001\n");
  // Near 360 neighbouring floats are about 0.00003 apart, so 360 - 0.00001 rounds to 360 itself
  // and has to be folded back to 0.
  EXPECT_EQ(hue.defringe.purple.hue, 0.0f);
  EXPECT_EQ(Develop::parse(hue.to_text()).defringe.purple.hue, 0.0f);
  // A crop position beyond the float range stays a finite number that the reader takes back.
  auto op = GeomOp::parse("cropto 1e300 -1e300 10 10 1e300");
  ASSERT_TRUE(op);
  // 1e300 lies far above the largest float, about 3.4e38, and a plain conversion would give
  // infinity.
  EXPECT_TRUE(std::isfinite(op->crop_to.center_x) && std::isfinite(op->crop_to.center_y) &&
              std::isfinite(op->crop_to.angle));
  auto again = GeomOp::parse(op->to_text());
  ASSERT_TRUE(again);
  // The value must also survive being written without an exponent, as a long row of digits.
  EXPECT_EQ(*again, *op);
}
