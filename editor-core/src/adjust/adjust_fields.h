/*
 * Ties text names to member pointers in one compile-time tuple per settings record, for generic
 * code to walk. Adjustments compares, hashes and spells itself out through these lists, and Film
 * compares through its own; a record held inside another has a list of its own. A member missing
 * from its list would drop out of all of these, so two settings that differ only there would count
 * as equal and share a cache key. Renaming a member breaks the build here, while changing a quoted
 * name compiles and silently changes the texts.
 */
#pragma once
// The field lists of the adjustment layer's settings records (record_fields.h). Their order is the order of
// the cache-key text and of the editing-settings text; the names are the cache-key text's names and, behind
// "film." and "scan.", the editing text's keys.
#include "adjust/adjustments.h"
#include "adjust/record_fields.h"

// One overloaded name over functions that are named differently per enum, so a template can ask
// for a value's text without knowing which enum it holds.
inline const char* name_of(FilmStock s) { return film_stock_name(s); }
inline const char* name_of(FilmFormat f) { return film_format_name(f); }
inline const char* name_of(FilmFilter f) { return film_filter_name(f); }
inline const char* name_of(Harmony h) { return harmony_name(h); }
inline const char* name_of(ScanFilm f) { return scan_film_name(f); }
inline const char* name_of(ScanLab l) { return scan_lab_name(l); }

namespace fields {

// A specialisation has to be declared before anything instantiates Describe for that type, so code
// that walks a record includes this header first. Inner records stand ahead of the ones that hold
// them for the same reason.
template <>
struct Describe<Wheel> {
  static constexpr const char* name = "Wheel";
  static constexpr auto list = std::tuple{field("x", &Wheel::x), field("y", &Wheel::y), field("master", &Wheel::master)};
};

template <>
struct Describe<Zone> {
  static constexpr const char* name = "Zone";
  static constexpr auto list = std::tuple{field("x", &Zone::x), field("y", &Zone::y),
                                          field("exposure", &Zone::exposure), field("saturation", &Zone::saturation)};
};

// The record name is empty here and for CurvePoint, unlike the other records. The two point types
// have the same fields but need separate lists, since a member pointer belongs to one class.
template <>
struct Describe<GradePoint> {
  static constexpr const char* name = "";
  static constexpr auto list = std::tuple{field("x", &GradePoint::x), field("y", &GradePoint::y)};
};

// The count stands before the points, as in Curve, but with its own limit: 12 here, 16 there.
template <>
struct Describe<GradeCurve> {
  static constexpr const char* name = "GradeCurve";
  static constexpr auto list = std::tuple{field("n", &GradeCurve::n, 0, 12), field("pts", &GradeCurve::pts)};
};

template <>
struct Describe<LutRef> {
  static constexpr const char* name = "LutRef";
  static constexpr auto list =
      std::tuple{field("id", &LutRef::id, HEADER), field("mix", &LutRef::mix), field("srgb", &LutRef::srgb)};
};

// The whole record is also copied into Prepared by prepare_adjustment, beside the baked grid.
template <>
struct Describe<Qualifier> {
  static constexpr const char* name = "Qualifier";
  static constexpr auto list = std::tuple{
      field("on", &Qualifier::on),           field("hue", &Qualifier::hue),   field("hue_width", &Qualifier::hue_width),
      field("chroma", &Qualifier::chroma, PAIR), field("lum", &Qualifier::lum, PAIR), field("soft", &Qualifier::soft),
      field("invert", &Qualifier::invert)};
};

// mix counts here like any other field, so two intensities give different settings keys. The baked
// grids are shared across intensities all the same, because prepare_adjustment sets mix to 1
// before it asks for a grid.
template <>
struct Describe<Grade> {
  static constexpr const char* name = "Grade";
  static constexpr auto list = std::tuple{
      field("lift", &Grade::lift),
      field("gamma", &Grade::gamma),
      field("gain", &Grade::gain),
      field("offset", &Grade::offset),
      field("shadows", &Grade::shadows),
      field("midtones", &Grade::midtones),
      field("highlights", &Grade::highlights),
      field("low_range", &Grade::low_range),
      field("high_range", &Grade::high_range),
      field("contrast", &Grade::contrast),
      field("pivot", &Grade::pivot),
      field("saturation", &Grade::saturation),
      field("density", &Grade::density),
      field("curves", &Grade::curves),
      field("warp", &Grade::warp),
      field("harmony", &Grade::harmony, 0, 7),
      field("harmony_hue", &Grade::harmony_hue),
      field("harmony_strength", &Grade::harmony_strength),
      field("skin", &Grade::skin),
      field("mix", &Grade::mix),
      field("lut", &Grade::lut),
      field("qualifier", &Grade::qualifier)};
};

template <>
struct Describe<CurvePoint> {
  static constexpr const char* name = "";
  static constexpr auto list = std::tuple{field("x", &CurvePoint::x), field("y", &CurvePoint::y)};
};

// The 16 matches curve_identity in adjust_prepare.cpp, which treats a count outside 1..16 as an
// identity curve. The two limits have to change together.
template <>
struct Describe<Curve> {
  static constexpr const char* name = "Curve";
  static constexpr auto list = std::tuple{field("n", &Curve::n, 0, 16), field("pts", &Curve::pts)};
};

// A single field still makes a one-element tuple, so this record is walked like the others. That
// holds as long as field() does not itself return a tuple, which std::tuple{...} would copy
// instead of wrapping.
template <>
struct Describe<Curves> {
  static constexpr const char* name = "Curves";
  static constexpr auto list = std::tuple{field("curves", &Curves::curves)};
};

// level_neutral in adjust_prepare.cpp tests these same five fields. A sixth would need a test
// there too, or a level that changes only the new field would be skipped as neutral.
template <>
struct Describe<Level> {
  static constexpr const char* name = "Level";
  static constexpr auto list =
      std::tuple{field("black", &Level::black), field("white", &Level::white), field("gamma", &Level::gamma),
                 field("out_black", &Level::out_black), field("out_white", &Level::out_white)};
};

template <>
struct Describe<Levels> {
  static constexpr const char* name = "Levels";
  static constexpr auto list = std::tuple{field("levels", &Levels::levels)};
};

// The flags do not follow the order: EARLY fields stand both before and after base, reads, gain
// and offset. Grouping the list by flag would therefore reorder the key text.
template <>
struct Describe<Scan> {
  static constexpr const char* name = "Scan";
  static constexpr auto list = std::tuple{
      field("film", &Scan::film, EARLY),
      field("lab", &Scan::lab, EARLY, 3),
      field("linear", &Scan::linear, EARLY),
      field("base", &Scan::base, TRIPLE),
      field("reads", &Scan::reads, READS),
      field("gain", &Scan::gain, TRIPLE),
      field("offset", &Scan::offset, TRIPLE),
      field("anchor", &Scan::anchor, EARLY),
      field("brightness", &Scan::brightness, EARLY),
      field("contrast", &Scan::contrast, EARLY),
      field("warmth", &Scan::warmth, EARLY),
      field("tint", &Scan::tint, EARLY),
      field("dark", &Scan::dark, LATE),
      field("bright", &Scan::bright, LATE),
      field("blacks", &Scan::blacks, LATE),
      field("whites", &Scan::whites, LATE)};
};

// stock is an optional, and without one prepare_adjustment builds no film whatever the other
// fields say. They still count in comparisons, so a changed grain without a stock is not the
// default record.
template <>
struct Describe<Film> {
  static constexpr const char* name = "Film";
  static constexpr auto list = std::tuple{
      field("stock", &Film::stock, 0, FILM_STOCK_COUNT),
      field("strength", &Film::strength),
      field("grain", &Film::grain),
      field("format", &Film::format, 0, 3),
      field("exposure", &Film::exposure),
      field("halation", &Film::halation),
      field("filter", &Film::filter, 0, 5),
      field("daylight", &Film::daylight)};
};

// The root of the walk. scan is an optional whose presence alone makes the record differ from the
// default, even if every value inside it is a default one.
template <>
struct Describe<Adjustments> {
  static constexpr const char* name = "Adjustments";
  static constexpr auto list = std::tuple{
      field("exposure", &Adjustments::exposure),
      field("contrast", &Adjustments::contrast),
      field("highlights", &Adjustments::highlights),
      field("shadows", &Adjustments::shadows),
      field("whites", &Adjustments::whites),
      field("blacks", &Adjustments::blacks),
      field("temperature", &Adjustments::temperature),
      field("tint", &Adjustments::tint),
      field("vibrance", &Adjustments::vibrance),
      field("saturation", &Adjustments::saturation),
      field("film", &Adjustments::film),
      field("scan", &Adjustments::scan),
      field("curves", &Adjustments::curves),
      field("levels", &Adjustments::levels),
      field("grade", &Adjustments::grade)};
};

}  // namespace fields
