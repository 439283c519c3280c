// The raw panel's rules without drawing: value texts byte for byte, slider ranges from the decode's headroom,
// the temperature and capture radius rules, the clipping view, white-balance labels, treatment switches, the
// reset settings, fringe picks and the lens chooser's search.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "develop/decoded_raw.h"
#include "develop/develop_defaults.h"
#include "develop/lensprofile.h"
#include "develop/text_words.h"
#include "kit/i18n.h"
#include "features/develop/panel/develop_edit.h"
#include "features/develop/panel/fringes.h"
#include "features/develop/panel/lens_section.h"
#include "features/develop/panel/panel_rows.h"
#include "features/develop/panel/raw_panel.h"
#include "kit/develop_value_texts.h"
#include "settings/settings.h"

namespace {

using namespace rawui;

// The signs are compared as bytes, and two kinds of minus are in use: signed_text(-12) gives an
// ASCII hyphen, while minus_signed_text(-12) gives these three UTF-8 bytes and then "12". An
// expectation written with the wrong one fails although it looks nearly the same on screen.
const std::string M = "\xE2\x88\x92";  // U+2212
constexpr uint8_t EN = static_cast<uint8_t>(Lang::En), ES = static_cast<uint8_t>(Lang::Es);

// Sets just the two fields that the range rules are tested on: the white level of each channel,
// and whether camera colour data is there at all. A default CameraColor is enough for the latter,
// since the cases vary only its presence, not its content.
std::shared_ptr<DecodedRaw> decode_with_headroom(std::array<float, 3> white, bool colour_data = true) {
  auto d = std::make_shared<DecodedRaw>();
  d->white = white;
  if (colour_data) d->camera_color = CameraColor{};
  return d;
}

}  // namespace

TEST(RawValueTexts, WriteEachKindOfValueByteForByte) {
  struct Case {
    std::string got, want;
  };
  // Taken from the translation table, so the cases below check how the text is put together and
  // keep passing when the wording is changed.
  const std::string automatic(i18n::tr(EN, "raw.capture.auto"));
  // The rows sit at the edges of each format. Stops round to two decimals before the sign is
  // chosen: 0.004 becomes 0.00 and prints as "0 EV", while 0.006 becomes "+0.01 EV". A scale
  // prints its distance from 1, so 1.0025 gives +0.25 % and 0.999 gives -0.10 %. The automatic
  // radius is added only for a blur whose last field is true; 1.1 and 1.5 then give the single
  // figure 1.3 px.
  const Case cases[] = {
      {kelvin_text(5500.4f), "5500 K"},
      {signed_text(-12), "-12"},
      {signed_text(0), "+0"},
      {signed_text(37), "+37"},
      {minus_signed_text(-12), M + "12"},
      {minus_signed_text(0), "+0"},
      {ev_text(0.5f), "+0.50 EV"},
      {ev_text(-1.25f), M + "1.25 EV"},
      {stops_text(0.004f), "0 EV"},
      {stops_text(-0.004f), "0 EV"},
      {stops_text(0.006f), "+0.01 EV"},
      {recovery_text(0), "0 EV"},
      {recovery_text(2.5f), M + "2.50 EV"},
      {percent_text(0.75f), "75 %"},
      {percent_text(1.0f), "100 %"},
      {pixels_text(1.0f), "1.0 px"},
      {radius_or_auto_text(0, "auto"), "auto"},
      {radius_or_auto_text(0.4f, "auto"), "0.40 px"},
      {percent_signed_text(0), "0"},
      {percent_signed_text(-0.004f), "-0"},
      {percent_signed_text(0.25f), "+25"},
      {signed_or_zero_text(0), "0"},
      {signed_or_zero_text(-3), "-3"},
      {paper_grade_text(-1), "00"},
      {paper_grade_text(-0.9f), M + "0.9"},
      {paper_grade_text(2.5f), "2.5"},
      {scale_percent_text(1.0025f, EN), "+0.25 %"},
      {scale_percent_text(1.0025f, ES), "+0,25 %"},
      {scale_percent_text(0.999f, EN), "-0.10 %"},
      {capture_auto_text(EN, Blur{1.1f, 1.5f, 0.0f, true}), automatic + " \xC2\xB7 1.3 px"},
      {capture_auto_text(EN, Blur{1.1f, 1.5f, 0.0f, false}), automatic},
      {capture_auto_text(EN, std::nullopt), automatic},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

// The parser returns an empty optional for a text it refuses, which is different from returning 0,
// the stored value for "as shot". In "5.500" the point groups thousands and gives 5500, while the
// comma in "5500,4" marks a decimal that is dropped from the whole kelvin result.
TEST(RawValueTexts, TypedTemperatureReadsDecimalsAndGroupsAndRefusesTheRest) {
  struct Case {
    const char* text;
    std::optional<float> want;
  };
  for (const Case& c : {Case{"5500", 5500.0f}, Case{"5.500", 5500.0f}, Case{"5500,4", 5500.0f}, Case{"nan", {}},
                        Case{"inf", {}}, Case{"", {}}, Case{"warm", {}}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(temperature_text_parser(c.text), c.want);
  }
}

TEST(RawPanelRules, RangesFollowTheHeadroomOfTheDecode) {
  struct Case {
    std::shared_ptr<DecodedRaw> decoded;
    float exposure, highlights;
  };
  // The highlight figures fit 2.5 plus log2 of the smallest white level, which is taken as at
  // least 1. For {4, 8, 6} that is 2.5 + 2 = 4.5, for {8, 8, 8} it is 2.5 + 3 = 5.5, and 0.5
  // counts as 1 and adds nothing. Exposure goes from 5 to 10 in the two cases with headroom. A
  // null decode, absent colour data or a NaN level gives the plain ranges of 5 and 2.5.
  const Case cases[] = {
      {nullptr, 5.0f, 2.5f},
      {decode_with_headroom({4, 8, 6}), 10.0f, 4.5f},
      {decode_with_headroom({1, 1, 1}), 5.0f, 2.5f},
      {decode_with_headroom({0.5f, 4, 4}), 5.0f, 2.5f},  // clamped up to 1
      {decode_with_headroom({8, 8, 8}), 10.0f, 5.5f},
      {decode_with_headroom({8, 8, 8}, false), 5.0f, 2.5f},  // no camera colour data
      {decode_with_headroom({NAN, 8, 8}), 5.0f, 2.5f},
  };
  for (const Case& c : cases) {
    // The exposure range is one of two fixed numbers and is compared exactly. The highlight range
    // is calculated, so it gets the few units of rounding that EXPECT_FLOAT_EQ allows.
    EXPECT_EQ(exposure_range(c.decoded.get()), c.exposure);
    EXPECT_FLOAT_EQ(highlight_range(c.decoded.get()), c.highlights);
  }
}

// A stored temperature of 0 means "as shot". The panel then shows the shot's own value rounded,
// here 5499.6 as 5500, and that rounding must not find its way into the settings when nobody moved
// the slider.
TEST(RawPanelRules, TemperatureShowsTheShotRoundedAndWritesOnlyRealMoves) {
  const float shot = 5499.6f;
  EXPECT_EQ(temperature_shown(0, shot), 5500.0f);
  EXPECT_EQ(temperature_shown(6100, shot), 6100.0f);
  struct Case {
    float stored, slider, want;
  };
  // In the first row the stored 0 is shown as 5500, and 5500.4 is less than a kelvin away, so 0
  // stays. In the third the slider goes from 5600 to 5500, which is a real move, but 5500 is the
  // rounded shot temperature, so 0 is written and not 5500.
  for (const Case& c : {Case{0, 5500.4f, 0},      // typing the shown value back writes nothing
                        Case{0, 5600, 5600},      // a move writes the value
                        Case{5600, 5500, 0},      // back to the shot's own temperature: as shot
                        Case{5600, 5600.5f, 5600},  // half a kelvin is no move
                        Case{15000, 15000, 15000}}) {  // a stored value beyond the slider is kept as it is
    Develop d;
    d.temperature = c.stored;
    // The third argument is the value shown before the move. It has to be worked out from the old
    // stored value, because the rule compares the slider with it to tell a move from a redraw.
    take_temperature(d, c.slider, temperature_shown(c.stored, shot), shot);
    EXPECT_EQ(d.temperature, c.want) << c.stored << " -> " << c.slider;
  }
}

TEST(RawPanelRules, CaptureRadiusSnapsBelowTheFirstManualRadius) {
  // Radius 0 stands for automatic and 0.4 is the smallest manual radius, so nothing between them
  // may come out. The split is at 0.2, which itself goes up: 0.15 becomes 0, while 0.2 and 0.25
  // become 0.4. From 0.4 on, a value passes unchanged.
  for (auto [in, out] : {std::pair{0.15f, 0.0f}, {0.25f, 0.4f}, {0.2f, 0.4f}, {0.0f, 0.0f}, {0.4f, 0.4f},
                         {1.3f, 1.3f}})
    EXPECT_EQ(snap_capture_radius(in), out) << in;
}

TEST(RawPanelRules, ClippingViewFollowsAltAndTheSliderHeld) {
  struct Case {
    bool alt;
    LightSliders held;
    ClipView want;
  };
  LightSliders blacks, whites, shadows, exposure, highlights, none;
  // One chained assignment sets a different flag in each of five separate structs; none is left
  // with no flag, for the case of Alt pressed with no slider held.
  blacks.blacks = whites.whites = shadows.shadows = exposure.exposure = highlights.highlights = true;
  LightSliders blacks_and_whites = blacks;
  blacks_and_whites.whites = true;
  // Without Alt there is no clipping view, whichever slider is held. With it, blacks and shadows
  // show the dark end, and whites, exposure and highlights the bright end. When blacks and whites
  // are both held, the dark end wins, so the order of the checks matters.
  for (const Case& c : {Case{false, blacks, ClipView::None}, Case{true, blacks, ClipView::Shadows},
                        Case{true, whites, ClipView::Highlights}, Case{true, shadows, ClipView::Shadows},
                        Case{true, exposure, ClipView::Highlights}, Case{true, highlights, ClipView::Highlights},
                        Case{true, none, ClipView::None}, Case{true, blacks_and_whites, ClipView::Shadows}})
    EXPECT_EQ(clip_view(c.alt, c.held), c.want);
}

TEST(RawPanelRules, WhiteBalanceLabelNamesPresetsByTemperatureOnly) {
  struct Case {
    float temperature, tint;
    bool is_auto;
    std::string_view want;
  };
  // A preset matches on the exact temperature: 5500 is daylight even with a tint of 20, but 5501
  // is custom. Tint counts only when the temperature is 0, where a tint of 5 turns "as shot" into
  // custom. The automatic flag comes before the presets, as the last row shows with 5500.
  for (const Case& c : {Case{5500, 20, false, "raw.wb.daylight"}, Case{0, 5, false, "raw.wb.custom"},
                        Case{0, 0, false, "raw.wb.shot"}, Case{6500, 0, false, "raw.wb.cloudy"},
                        Case{7500, 0, false, "raw.wb.shade"}, Case{2850, 0, false, "raw.wb.tungsten"},
                        Case{3800, 0, false, "raw.wb.fluorescent"}, Case{5501, 0, false, "raw.wb.custom"},
                        Case{5500, 0, true, "raw.wb.auto"}}) {
    Develop d;
    d.temperature = c.temperature;
    d.tint = c.tint;
    EXPECT_EQ(white_balance_label(d, c.is_auto), c.want) << c.temperature << " " << c.tint;
  }
}

TEST(RawPanelRules, AutomaticWhiteMatchesOnlyItsOwnTemperatureAndTint) {
  // The white of 5000 K on the locus, tint 0.
  const Chromaticity white = xy_from_temperature_tint(5000.0f, 0.0f);
  // The white goes through the same conversion back from xy that a match needs, so the expected
  // numbers carry the same rounding errors. Using 5000 and 0 directly would make the test depend
  // on how exact the round trip is.
  const TemperatureTint back = temperature_tint_from_xy(white.x, white.y);
  const float t = std::round(back.temperature);
  Develop d;
  d.temperature = t;
  d.tint = back.tint - 2.0f;  // relative to a shot tint of 2
  EXPECT_TRUE(is_auto_white_balance(std::pair{white.x, white.y}, 2.0f, d));
  EXPECT_FALSE(is_auto_white_balance(std::nullopt, 2.0f, d)) << "no automatic white found";
  Develop moved = d;
  moved.temperature = t + 1.0f;
  EXPECT_FALSE(is_auto_white_balance(std::pair{white.x, white.y}, 2.0f, moved));
  Develop tinted = d;
  // The tint has a tolerance below 0.1: this small step is enough to lose the match, just as one
  // whole kelvin is in the case before.
  tinted.tint += 0.1f;
  EXPECT_FALSE(is_auto_white_balance(std::pair{white.x, white.y}, 2.0f, tinted));
  Develop shot = d;
  shot.temperature = 0;
  EXPECT_FALSE(is_auto_white_balance(std::pair{white.x, white.y}, 2.0f, shot)) << "as shot is never automatic";
}

TEST(RawPanelRules, TreatmentSwitchesBetweenColourAndBlackAndWhite) {
  // Black and white can come from two places, the Monochrome look or a set bw. With this look,
  // switching to black and white must leave bw empty, and switching to colour must replace the
  // look, since clearing bw alone would leave the photo monochrome.
  Develop mono_look;
  mono_look.look = Look::Monochrome;
  Develop d = mono_look;
  set_treatment(d, true);
  EXPECT_FALSE(d.bw) << "already black and white: nothing changes";
  set_treatment(d, false);
  EXPECT_EQ(d.look, Look::Standard);
  EXPECT_FALSE(d.bw);

  Develop colour;
  // For a colour look only bw is touched. Vivid stays stored under the black and white treatment,
  // so switching back to colour brings it back instead of Standard.
  colour.look = Look::Vivid;
  set_treatment(colour, true);
  // ASSERT rather than EXPECT, because the next line dereferences the optional.
  ASSERT_TRUE(colour.bw);
  EXPECT_EQ(*colour.bw, Bw::of_kind(BwKind::Classic));
  EXPECT_EQ(colour.look, Look::Vivid);
  set_treatment(colour, false);
  EXPECT_FALSE(colour.bw);
  EXPECT_EQ(colour.look, Look::Vivid);
}

TEST(RawPanelRules, ResetKeepsScanDustAndProcessAndDropsMasksAndBlackAndWhite) {
  Develop d = develop_default();
  EXPECT_EQ(d.process, 4);
  EXPECT_TRUE(d.lens_profile && d.ca_auto);
  EXPECT_EQ(d.capture, 1.0f);
  EXPECT_TRUE(reset_develop(d) == d) << "the defaults are their own reset";

  // Each changed field belongs to one of two groups. Scan, dust and process must survive the
  // reset, while exposure, black and white and masks must go. The process is set to 2, not the
  // default 4, so that a reset to the default would be noticed.
  Develop edited = d;
  edited.exposure = 1.5f;
  edited.scan = true;
  edited.dust = true;
  edited.process = 2;
  edited.bw = Bw::of_kind(BwKind::Hard);
  edited.masks.list = std::make_shared<const std::vector<rawmask::Mask>>(1);
  const Develop r = reset_develop(edited);
  EXPECT_EQ(r.exposure, 0.0f);
  EXPECT_TRUE(r.scan && r.dust);
  EXPECT_EQ(r.process, 2);
  EXPECT_FALSE(r.bw);
  // No list and an empty list both mean that there are no masks, so either result is accepted.
  EXPECT_TRUE(!r.masks.list || r.masks.list->empty());
  EXPECT_TRUE(masks_differ(edited, r));
}

TEST(RawPanelRules, ProcessUpdateIsOfferedForOldProcessesAndOldNoiseOnly) {
  struct Case {
    uint8_t process;
    bool bw;
    Look look;
    float noise_luma, noise_color;
    bool want;
  };
  // Processes 0 and 1 get the offer even with no noise reduction, 2 and 4 do not get it even with
  // some. Process 3 depends on the settings: colour noise of 0.25 on a colour photo brings the
  // offer, zero noise does not, and neither does luminance noise of 0.5 on a photo that is black
  // and white by bw or by look.
  for (const Case& c : {Case{0, false, Look::Standard, 0, 0, true}, Case{1, true, Look::Standard, 0, 0, true},
                        Case{2, false, Look::Standard, 0.5f, 0.5f, false}, Case{4, false, Look::Standard, 1, 1, false},
                        Case{3, false, Look::Standard, 0, 0.25f, true}, Case{3, false, Look::Standard, 0, 0, false},
                        Case{3, true, Look::Standard, 0.5f, 0, false},
                        Case{3, false, Look::Monochrome, 0.5f, 0, false}}) {
    Develop d;
    d.process = c.process;
    if (c.bw) d.bw = Bw{};
    d.look = c.look;
    d.noise_luma = c.noise_luma;
    d.noise_color = c.noise_color;
    // Cast to int because a uint8_t streamed into the message would print as a character.
    EXPECT_EQ(process_update_offered(d), c.want) << int(c.process);
  }
}

// An empty string or a zero marks an unknown entry. It goes together with its separator or line
// break, so a shot with only a camera and a shutter gives two lines with no stray dots. Short
// exposures read as fractions, 1/250 s, and long ones in seconds, 2.0 s.
TEST(RawPanelRules, ShotInformationLeavesOutWhatIsUnknown) {
  ShotInfo s;
  s.camera = "Cam X";
  EXPECT_EQ(shot_info_text(s), "Cam X");
  s.lens = "50mm F1.8";
  s.iso = 400;
  s.shutter = 1.0f / 250.0f;
  s.aperture = 2.8f;
  s.focal = 50;
  EXPECT_EQ(shot_info_text(s), "Cam X\n50mm F1.8\nISO 400  \xC2\xB7  1/250 s  \xC2\xB7  f/2.8  \xC2\xB7  50 mm");
  s.lens.clear();
  s.iso = 0;
  s.shutter = 2.0f;
  s.aperture = s.focal = 0;
  EXPECT_EQ(shot_info_text(s), "Cam X\n2.0 s");
}

TEST(FringePick, TheNearerFringeTakesThePickedHue) {
  struct Case {
    float hue;
    float purple_range, purple_amount;
    float want_purple_hue, want_green_hue, want_purple_range, want_purple_amount, want_green_amount;
  };
  // Purple at 305, green at 145: half-way is 45 (or 225) degrees from each.
  for (const Case& c : {Case{300, 70, 0, 300, 145, 70, 60, 0}, Case{150, 70, 0, 305, 150, 70, 0, 60},
                        Case{45, 70, 0, 45, 145, 70, 60, 0},    // a tie goes to purple
                        Case{225, 70, 0, 225, 145, 70, 60, 0},  // the other tie too
                        Case{-60, 90, 25, 300, 145, 70, 25, 0},  // wraps; a wide range narrows, an amount stays
                        Case{310, 20, 0, 310, 145, 30, 60, 0}}) {
    Defringe d;
    d.purple.range = c.purple_range;
    d.purple.amount = c.purple_amount;
    d.reach = 6;
    // The picked hue moves the nearer fringe and switches it on: 300 is 5 degrees from purple, so
    // purple takes it and its amount goes from 0 to 60. An amount already in use, such as 25, is
    // kept. The purple range is brought within 30 to 70, so 90 becomes 70 and 20 becomes 30. The
    // other fringe and the reach stay as they were.
    defringe_pick_hue(d, c.hue);
    SCOPED_TRACE(c.hue);
    EXPECT_FLOAT_EQ(d.purple.hue, c.want_purple_hue);
    EXPECT_FLOAT_EQ(d.green.hue, c.want_green_hue);
    EXPECT_EQ(d.purple.range, c.want_purple_range);
    EXPECT_EQ(d.purple.amount, c.want_purple_amount);
    EXPECT_EQ(d.green.amount, c.want_green_amount);
    EXPECT_EQ(d.reach, 6.0f);
  }
}

TEST(FringePick, HueOfTheMostColourfulPixelAndNoneOnGrey) {
  // 81 pixels make a full 9 by 9 pick window, the size that the window test gets away from the
  // borders.
  const std::vector<std::array<float, 3>> grey(81, {0.5f, 0.5f, 0.5f});
  EXPECT_FALSE(fringe_hue_of(grey));
  EXPECT_FALSE(fringe_hue_of({}));
  // A purple fringe pixel among greys and a faint green one.
  std::vector<std::array<float, 3>> edge = grey;
  // The channels of this pixel lie 0.55 apart, those of the faint green one only 0.05, so the
  // purple must win although it comes later in the list.
  edge[40] = {0.62f, 0.25f, 0.80f};
  edge[10] = {0.48f, 0.53f, 0.48f};
  const std::optional<float> purple = fringe_hue_of(edge);
  ASSERT_TRUE(purple);
  // A band, not an exact angle. The plain HSV hue of this pixel would be about 280, outside the
  // band, so these hues are not HSV angles and must not be replaced by them.
  EXPECT_GT(*purple, 290.0f);
  EXPECT_LT(*purple, 330.0f);
  std::vector<std::array<float, 3>> green_edge = grey;
  green_edge[3] = {0.20f, 0.70f, 0.30f};
  const std::optional<float> green = fringe_hue_of(green_edge);
  ASSERT_TRUE(green);
  EXPECT_GT(*green, 120.0f);
  EXPECT_LT(*green, 160.0f);
  std::vector<std::array<float, 3>> with_nan = grey;
  // The NaN stands first, where a search that starts from the first pixel would take it up and
  // then keep it, as comparisons with NaN are false.
  with_nan[0] = {NAN, 0.5f, 0.5f};
  EXPECT_FALSE(fringe_hue_of(with_nan)) << "a NaN colour is never kept";
}

TEST(FringePick, WindowIsCutAtTheBorders) {
  struct Case {
    float x, y;
    std::optional<std::array<uint64_t, 4>> want;
  };
  // The window reaches four pixels to each side of the pixel under the point, and its end is
  // exclusive: 50 gives 46 to 55, nine pixels. At 2.7 the pixel is 2, so the start is cut to 0 and
  // the end is 7. A point at -0.5 must be refused, though truncating it would give pixel 0, and
  // 100 is already past the last pixel, 99.
  for (const Case& c : {Case{50, 50, std::array<uint64_t, 4>{46, 46, 55, 55}},
                        Case{2.7f, 1, std::array<uint64_t, 4>{0, 0, 7, 6}},
                        Case{98, 99.5f, std::array<uint64_t, 4>{94, 95, 100, 100}}, Case{-0.5f, 3, std::nullopt},
                        Case{100, 3, std::nullopt}, Case{NAN, 3, std::nullopt}}) {
    const std::optional<PickWindow> w = fringe_pick_window(c.x, c.y, 100, 100);
    // Stops here when only one side has a value, so the comparison below never dereferences an
    // empty optional.
    ASSERT_EQ(w.has_value(), c.want.has_value()) << c.x << "," << c.y;
    if (w) {
      // The extra parentheses keep the commas in the braces from being read as separate macro
      // arguments.
      EXPECT_EQ((std::array<uint64_t, 4>{w->x0, w->y0, w->x1, w->y1}), *c.want);
    }
  }
}

TEST(LensChooser, SearchNeedsEveryWordAndListsAtMost150) {
  // The words may stand anywhere in the name, and case is ignored. A search of blanks holds no
  // words, so there is nothing to fail and every name matches.
  EXPECT_TRUE(lens_name_matches("50 1.8", "Canon EF 50mm f/1.8 STM"));
  EXPECT_TRUE(lens_name_matches("  ", "anything"));
  EXPECT_TRUE(lens_name_matches("CANON ef", "Canon EF 50mm"));
  EXPECT_FALSE(lens_name_matches("50 1.4", "Canon EF 50mm f/1.8 STM"));

  bool more = false;
  const std::vector<LensEntry> all = lens_entries(EN, "", 150, more);
  ASSERT_EQ(all.size(), 150u) << "the database holds more than 150 lenses";
  EXPECT_TRUE(more);
  // The flag still holds true from the call before, so this also checks that lens_entries clears
  // it when the list is complete.
  const std::vector<LensEntry> some = lens_entries(EN, "50 1.8", 150, more);
  ASSERT_FALSE(some.empty());
  EXPECT_FALSE(more);
  for (const LensEntry& e : some) {
    // Only the part before the first separator is the lens name. Searching the whole label could
    // find "50" or "1.8" in the crop text and hide a wrong match.
    const std::string name = text_words::lower(e.label.substr(0, e.label.find("  \xC2\xB7  ")));
    EXPECT_NE(name.find("50"), std::string::npos) << e.label;
    EXPECT_NE(name.find("1.8"), std::string::npos) << e.label;
    EXPECT_NE(e.label.find("measured at crop "), std::string::npos);
  }
}

TEST(LensChooser, IdsTellApartCropsAndAreNeverZero) {
  const lensprofile::LensDb& db = lensprofile::ensure_lens_db();
  std::set<uint64_t> ids;
  size_t distinct_records = 0;
  std::set<std::tuple<std::string, std::string, float>> seen;
  for (const lensprofile::Lens& l : db.lenses) {
    EXPECT_NE(l.id(), 0u);
    ids.insert(l.id());
    // The database may hold the same maker, model and crop more than once. Such records count once
    // here, so equal totals below mean that repeated records share an id and that no two different
    // lenses collide.
    if (seen.insert({l.maker, l.model, l.crop}).second) ++distinct_records;
  }
  EXPECT_EQ(ids.size(), distinct_records);
  lensprofile::Lens a, b;
  a.maker = b.maker = "Maker";
  a.model = b.model = "Model 50mm";
  a.crop = 1.0f;
  b.crop = 1.5f;
  EXPECT_NE(a.id(), b.id());
  EXPECT_EQ(a.display_name(), "Maker Model 50mm");
  // The lower-case "maker" shows that the check for a maker already in the model ignores case.
  a.model = "maker 50mm";
  EXPECT_EQ(a.display_name(), "maker 50mm") << "the model names its maker already";
}
