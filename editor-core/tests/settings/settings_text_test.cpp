/*
 * Checks the text form of the settings in both directions: a Settings record goes through
 * write_settings_text, and the text comes back through read_settings_text as a record or as an
 * error with a kind, names and a position. Fixed texts pin the exact output, small hand-written
 * ones pin what the reader accepts or refuses, and seeded random records and edited texts cover
 * combinations nobody listed. The default record takes its language from the environment, so tests
 * that compare against it either set the variables through LanguageEnv or write the language
 * explicitly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <cstdlib>
#include <limits>
#include <random>

#include "settings/settings.h"
#include "settings/settings_lists.h"

namespace {

// Compared byte for byte with the writer's output, so field order, the absence of spaces and the
// ".0" on whole floats are part of the check. It holds for an English environment, because the
// default language follows the system.
const std::string DEFAULT_TEXT =
    "(lang:En,brush:(60.0,0.6,0.35),brushes:[],brush_tool:\"Brush\",marquee_ellipse:false,clone_all_layers:false,"
    "crop_ratio:Free,size:(unit:Px,canvas_unit:Px,fill:White,relative:false),liquify_mode:0,liquify_size:200.0,"
    "liquify_pressure:0.5,mixer_wet:0.5,mixer_load:0.5,mixer_mix:0.5,mixer_clean:false,mixer_all_layers:false,"
    "tone_range:1,tone_exposure:0.5,tone_protect:true,sel_mode:New,mag_width:10.0,mag_contrast:0.1,"
    "mag_frequency:57.0,bucket_tolerance:32.0,bucket_opacity:1.0,bucket_anti_alias:true,bucket_contiguous:true,"
    "bucket_all_layers:false,patch_destination:false,refine:(view:Overlay,radius:10.0,smart:true,smooth:0.0,"
    "feather:0.0,contrast:0.0,shift:0.0,decontaminate:false,amount:1.0,output:Selection,all_layers:false),"
    "content_fill:(all_layers:false,new_layer:true),feather:(side:Center,width:0.01),psd_16bit:true,"
    "export:(kind:Jpeg,quality:90,sixteen_bit:false,matte:(1.0,1.0,1.0),to_srgb:true,keep_cmyk:true),"
    "history_gb:3,autosave_minutes:2,recent:[],library_cell:180.0,library_sort:0,layers_folded:false,"
    "rulers:false,guides_hidden:false,ruler_unit:Px,layers_h:0.0,side_hidden:false,scanners:[],"
    "gradient:(shape:0,source:Swatches,colors:[(0.0,0.0,0.0,0.0,0.5),(1.0,1.0,1.0,1.0,0.5)],"
    "alphas:[(0.0,1.0,0.5),(1.0,1.0,0.5)],interp:0,mode:0,opacity:1.0,reverse:false,dither:true,"
    "transparency:true,presets:[]),check_updates:true)";

// The text of the record full() builds; a change to one needs the same change in the other. Its
// values differ from the defaults, so a field the reader ignored would show up as a mismatch.
// ReaderTolerance also cuts this text into its top-level fields and counts them.
const std::string FULL_TEXT =
    "(lang:Es,brush:(120.0,0.8,1.0),brushes:[(\"Eraser\",(120.0,0.8,1.0))],brush_tool:\"Eraser\","
    "marquee_ellipse:true,clone_all_layers:true,crop_ratio:Fixed(16,9),"
    "size:(unit:Cm,canvas_unit:Percent,fill:Secondary,relative:true),liquify_mode:3,liquify_size:55.5,"
    "liquify_pressure:0.25,mixer_wet:0.1,mixer_load:0.2,mixer_mix:0.3,mixer_clean:true,mixer_all_layers:true,"
    "tone_range:2,tone_exposure:0.75,tone_protect:false,sel_mode:Intersect,mag_width:12.0,mag_contrast:0.2,"
    "mag_frequency:80.0,bucket_tolerance:0.0,bucket_opacity:0.5,bucket_anti_alias:false,bucket_contiguous:false,"
    "bucket_all_layers:true,patch_destination:true,refine:(view:Mask,radius:250.0,smart:false,smooth:1.0,"
    "feather:100.0,contrast:0.5,shift:-1.0,decontaminate:true,amount:0.0,output:NewLayerWithMask,all_layers:true),"
    "content_fill:(all_layers:true,new_layer:false),feather:(side:Inside,width:0.005),psd_16bit:false,"
    "export:(kind:Dng,quality:100,sixteen_bit:true,matte:(0.0,0.5,1.0),to_srgb:false,keep_cmyk:false),"
    "history_gb:16,autosave_minutes:0,recent:[\"C:\\\\Photos\\\\a.psd\",\"/home/ana/\xC3\xA9.jpg\"],"
    "library_cell:240.0,library_sort:2,layers_folded:true,rulers:true,guides_hidden:true,ruler_unit:In,"
    "layers_h:321.5,side_hidden:true,scanners:[(device:\":linear\",log_sum:(0.25,-0.125,-0.5),frames:4)],"
    "gradient:(shape:3,source:Custom,colors:[(0.0,1.0,0.0,0.0,0.5)],alphas:[],interp:2,mode:25,opacity:0.5,"
    "reverse:true,dither:false,transparency:false,presets:[(name:\"Dusk \\\"B\\\"\",colors:[(0.0,0.1,0.2,0.5,0.5),"
    "(1.0,1.0,0.8,0.6,0.5)],alphas:[(0.0,1.0,0.5),(1.0,0.25,0.5)])]),check_updates:false)";

// Fixes the language so that a comparison with a text containing lang:En gives the same result on
// a machine set to Spanish.
Settings english_defaults() {
  Settings s = Settings::defaults();
  s.lang = Lang::En;
  return s;
}

// Built by plain assignment, without the reader, so that it is an independent answer to compare
// FULL_TEXT with.
Settings full() {
  Settings s;
  s.lang = Lang::Es;
  s.brush = {120.0f, 0.8f, 1.0f};
  s.brushes = {{"Eraser", {120.0f, 0.8f, 1.0f}}};
  s.brush_tool = "Eraser";
  s.marquee_ellipse = s.clone_all_layers = true;
  s.crop_ratio = CropRatio::fixed(16, 9);
  s.size = {SizeUnit::Cm, SizeUnit::Percent, Fill::Secondary, true};
  s.liquify_mode = 3;
  s.liquify_size = 55.5f;
  s.liquify_pressure = 0.25f;
  s.mixer_wet = 0.1f, s.mixer_load = 0.2f, s.mixer_mix = 0.3f;
  s.mixer_clean = s.mixer_all_layers = true;
  s.tone_range = 2;
  s.tone_exposure = 0.75f;
  s.tone_protect = false;
  s.sel_mode = SelMode::Intersect;
  s.mag_width = 12, s.mag_contrast = 0.2f, s.mag_frequency = 80;
  s.bucket_tolerance = 0, s.bucket_opacity = 0.5f;
  s.bucket_anti_alias = s.bucket_contiguous = false;
  s.bucket_all_layers = s.patch_destination = true;
  // Filled by position, in the same order as the names in the text: view, radius, smart, smooth,
  // feather, contrast, shift, decontaminate, amount, output, all_layers. Moving a member of the
  // struct would silently shift these values, since several neighbours share a type.
  s.refine = {RefineView::Mask, 250, false, 1, 100, 0.5f, -1, true, 0, RefineOutput::NewLayerWithMask, true};
  s.content_fill = {true, false};
  s.feather = {Side::Inside, 0.005f};
  s.psd_16bit = false;
  s.export_ = {Kind::Dng, 100, true, {0.0f, 0.5f, 1.0f}, false, false};
  s.history_gb = 16;
  s.autosave_minutes = 0;
  // The strings hold single backslashes and the raw UTF-8 bytes of the accented letter. In the
  // text the backslashes are doubled while the letter stays as it is.
  s.recent = {"C:\\Photos\\a.psd", "/home/ana/\xC3\xA9.jpg"};
  s.library_cell = 240;
  s.library_sort = 2;
  s.layers_folded = s.rulers = s.guides_hidden = true;
  s.ruler_unit = RulerUnit::In;
  s.layers_h = 321.5f;
  s.side_hidden = true;
  s.scanners = {ScannerCal{":linear", {0.25f, -0.125f, -0.5f}, 4}};
  GradientSettings& g = s.gradient;
  g.shape = 3;
  g.source = GradientSource::Custom;
  g.colors = {{0, 1, 0, 0, 0.5f}};
  // Empty on purpose, where the default has two stops: a list written as [] must be read as empty
  // and not be replaced by the default list.
  g.alphas = {};
  g.interp = 2;
  g.mode = 25;
  g.opacity = 0.5f;
  g.reverse = true;
  g.dither = g.transparency = false;
  g.presets = {GradientPreset{"Dusk \"B\"", {{0, 0.1f, 0.2f, 0.5f, 0.5f}, {1, 1, 0.8f, 0.6f, 0.5f}},
                              {{0, 1, 0.5f}, {1, 0.25f, 0.5f}}}};
  s.check_updates = false;
  return s;
}

// For texts that must be readable. A failure is recorded with the text and the error's name, and
// an empty record is returned so the caller can go on; gtest's ASSERT macros cannot be used in a
// function that returns a value.
Settings read_ok(const std::string& text) {
  auto r = read_settings_text(text);
  EXPECT_TRUE(r.ok()) << text << "\n-> "
                      << (r.ok() ? "" : settings_read_error_kind_name(r.error().kind));
  return r.ok() ? r.value() : Settings{};
}

// Sets the language variables for one test so that the default record's language is known.
struct LanguageEnv {
  // The earlier value of each variable, with nullopt for one that was not set, so that unset and
  // set-to-empty are restored differently.
  std::vector<std::pair<const char*, std::optional<std::string>>> saved;
  // The first three variables take precedence over LANG in the usual locale lookup, so they are
  // removed before LANG is set. The old values are copied into strings first, because the pointer
  // from getenv may not survive a later change of the environment. The environment belongs to the
  // whole process, so no other thread may be using it meanwhile.
  explicit LanguageEnv(const char* lang) {
    for (const char* v : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* old = std::getenv(v);
      saved.emplace_back(v, old ? std::optional<std::string>(old) : std::nullopt);
      ::unsetenv(v);
    }
    ::setenv("LANG", lang, 1);
  }
  // Puts back what this object found. Nested objects work because they are destroyed in reverse
  // order: in GoldenTexts the Spanish one restores en_GB first, then the outer one restores the
  // values from before the test.
  ~LanguageEnv() {
    for (auto& [v, old] : saved) {
      if (old) ::setenv(v, old->c_str(), 1);
      else ::unsetenv(v);
    }
  }
};

}  // namespace

TEST(SettingsText, GoldenTexts) {
  LanguageEnv env("en_GB.UTF-8");
  EXPECT_EQ(write_settings_text(Settings::defaults()).text, DEFAULT_TEXT);
  EXPECT_EQ(write_settings_text(full()).text, FULL_TEXT);
  // Settings::defaults() is evaluated again here, so it must run while the English environment is
  // still in force.
  EXPECT_EQ(read_ok(DEFAULT_TEXT), Settings::defaults());
  EXPECT_EQ(read_ok(FULL_TEXT), full());
  LanguageEnv es("es_ES.UTF-8");
  EXPECT_EQ(Settings::defaults().lang, Lang::Es);
  EXPECT_EQ(read_ok("()").lang, Lang::Es);  // a missing lang follows the system
}

TEST(SettingsText, FloatAndTextForms) {
  struct F {
    float v;
    const char* text;
  };
  // Floats are written in plain decimals without an exponent, with at least one digit after the
  // point: 1e20 gets its twenty zeros and 1e-7 becomes 0.0000001. The sign of zero and of NaN is
  // kept.
  const F floats[] = {{60, "60.0"},       {0.5f, "0.5"},      {0.6f, "0.6"},        {0.01f, "0.01"},
                      {-0.0f, "-0.0"},    {1e-7f, "0.0000001"}, {1e20f, "100000000000000000000.0"},
                      {std::numeric_limits<float>::infinity(), "inf"}, {-std::numeric_limits<float>::infinity(), "-inf"},
                      {std::numeric_limits<float>::quiet_NaN(), "NaN"}, {-std::numeric_limits<float>::quiet_NaN(), "-NaN"}};
  for (const F& f : floats) EXPECT_EQ(settings_form::f32(f.v), f.text);

  struct T {
    std::string in, out;
  };
  const T texts[] = {
      {"C:\\a", R"("C:\\a")"},
      {"tab\tnl\ncr\r", R"("tab\tnl\ncr\r")"},
      {std::string("nul\0x", 5), R"("nul\0x")"},
      {"\"q\" 'a'", R"("\"q\" \'a\'")"},
      {"\x01", R"("\u{1}")"},
      {"\xC2\xA0", R"("\u{a0}")"},               // no-break space (Zs)
      {"e\xCC\x81", R"("e\u{301}")"},             // combining acute (Grapheme_Extend)
      {"\xC3\xB1\xC3\xA9", "\"\xC3\xB1\xC3\xA9\""},  // printable letters as themselves
      {"\xE2\x80\x8B", R"("\u{200b}")"},          // Cf
      {"\xEE\x80\x80", R"("\u{e000}")"},          // private use
      {"\xE2\x80\xA8", R"("\u{2028}")"},          // line separator
      {"\xF0\x9F\x98\x80 ok", "\"\xF0\x9F\x98\x80 ok\""},
  };
  for (const T& t : texts) {
    std::string out;
    settings_form::append_quoted(out, t.in);
    EXPECT_EQ(out, t.out);
    Settings s;
    s.brush_tool = t.in;
    // The same string also travels through a whole record, which checks that the reader undoes
    // each of these escapes.
    EXPECT_EQ(read_ok(write_settings_text(s).text).brush_tool, t.in);
  }
}

// A recent path that is not UTF-8 is left out; everything else is saved.
TEST(SettingsText, NonUtf8RecentPathIsLeftOut) {
  Settings s = english_defaults();
  s.recent = {"/a.jpg", "/bad\xFF.jpg", "/b.jpg"};
  s.rulers = true;
  const SettingsText w = write_settings_text(s);
  // The two valid neighbours must be joined by a single comma, with no empty entry or doubled
  // comma where the bad path was.
  EXPECT_NE(w.text.find("recent:[\"/a.jpg\",\"/b.jpg\"]"), std::string::npos);
  // The writer reports the path it left out, so its caller can tell that the text is not the
  // complete record.
  EXPECT_EQ(w.skipped_paths, std::vector<std::string>{"/bad\xFF.jpg"});
  // rulers is written after recent, so reading it back shows that the text following the omitted
  // path is still well formed.
  EXPECT_TRUE(read_ok(w.text).rulers);
}

TEST(SettingsText, ReaderTolerance) {
  const Settings d = english_defaults();
  EXPECT_EQ(read_ok("(lang:En)"), d);
  EXPECT_EQ(read_ok("Settings(lang:En)"), d);
  // Block comments may nest, a comma may follow the last field, and a line comment may end at the
  // end of the text without a newline.
  EXPECT_EQ(read_ok(" // comment\n /* block /* nested */ */ ( lang : En , ) \n// end"), d);
  // Fields in reverse order.
  std::string body = FULL_TEXT.substr(1, FULL_TEXT.size() - 2);
  // Cuts the body at top-level commas. A comma inside brackets or a quoted string belongs to a
  // value, so both the nesting depth and the quote state are followed.
  std::vector<std::string> fields;
  int depth = 0;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i < body.size(); ++i) {
    const char c = body[i];
    // Steps over the character after a backslash in a string. Without this the \" in the preset
    // name "Dusk \"B\"" would flip the quote state and the cuts after it would be wrong.
    if (c == '\\' && quoted) { ++i; continue; }
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    if (c == '(' || c == '[') ++depth;
    if (c == ')' || c == ']') --depth;
    if (c == ',' && depth == 0) {
      fields.push_back(body.substr(start, i - start));
      start = i + 1;
    }
  }
  // No comma follows the last field, so the loop leaves it over and it is added here.
  fields.push_back(body.substr(start));
  // Guards the splitter itself: a wrong cut would otherwise surface as a puzzling read error
  // below. The number changes when a top-level field is added or removed.
  ASSERT_EQ(fields.size(), 48u);
  std::string reversed = "(";
  // The index is unsigned, so it is tested before being decremented and the body sees 47 down to
  // 0. The comma is left out after field 0, which now comes last.
  for (size_t i = fields.size(); i-- > 0;) reversed += fields[i] + (i ? "," : "");
  EXPECT_EQ(read_ok(reversed + ")"), full());

  // Unknown fields are skipped whatever they hold, in every record.
  Settings z = read_ok("(zoom:3,lang:En,size:(zoom:Thing(1,[2,{\"k\":'c'}]),fill:Black),presets:[(name:\"x\")],"
                       "gradient:(opacity:0.25,extra:r))");
  EXPECT_EQ(z.size.fill, Fill::Black);
  EXPECT_EQ(z.gradient.opacity, 0.25f);
  // presets belongs to the gradient record. Given at the top level it counts as an unknown field
  // and must not reach the gradient.
  EXPECT_TRUE(z.gradient.presets.empty());
  EXPECT_EQ(z.gradient.colors, GradientSettings::defaults().colors);

  // Nested records take their own defaults for missing fields.
  Settings e = read_ok("(export:(quality:80),feather:(),content_fill:(all_layers:true),"
                       "scanners:[(device:\"x\")],crop_ratio:Fixed(3,0,))");
  // Only quality was given; the other five values are the export record's own defaults.
  EXPECT_EQ(e.export_, (ExportPrefs{Kind::Jpeg, 80, false, {1, 1, 1}, true, true}));
  EXPECT_EQ(e.feather, FeatherPrefs{});
  EXPECT_EQ(e.content_fill, (ContentFillPrefs{true, true}));
  // With no frames and zero sums this entry passes the calibration check and stays in the list.
  EXPECT_EQ(e.scanners, (std::vector{ScannerCal{"x", {0, 0, 0}, 0}}));
  // The trailing comma inside Fixed(3,0,) is accepted, and a height of 0 is read as it stands.
  EXPECT_EQ(e.crop_ratio, CropRatio::fixed(3, 0));
  // Numbers in other spellings, a long recent list read whole.
  Settings n = read_ok("(liquify_size:1e1,layers_h:-.5e-1,mag_width:+3,bucket_opacity:1_0.0,library_cell:1e60,"
                       "recent:[\"1\",\"2\",\"3\",\"4\",\"5\",\"6\",\"7\",\"8\",\"9\",\"10\",\"11\",\"12\"])");
  // Accepted spellings include an exponent, a missing leading zero (-.5e-1 is -0.05), a plus sign
  // and underscores between digits (1_0.0 is 10). 1e60 is too large for a float and becomes
  // infinity instead of an error. Reading does not shorten the recent list to ten, as adding a
  // file does.
  EXPECT_EQ(n.liquify_size, 10.0f);
  EXPECT_EQ(n.layers_h, -0.05f);
  EXPECT_EQ(n.mag_width, 3.0f);
  EXPECT_EQ(n.bucket_opacity, 10.0f);
  EXPECT_TRUE(std::isinf(n.library_cell));
  EXPECT_EQ(n.recent.size(), 12u);
}

// Values that index tables never leave their ranges, whatever a hand-edited file holds.
TEST(SettingsText, TableIndicesAreClamped) {
  Settings s = read_ok("(liquify_mode:99,tone_range:7,library_sort:255,gradient:(shape:9,interp:7,mode:26))");
  // Most of these stop at their largest valid index. The blend mode is the exception: 26 falls
  // back to mode 0, while 25 is read unchanged in GoldenTexts.
  EXPECT_EQ(s.liquify_mode, LIQUIFY_MODE_MAX);
  EXPECT_EQ(s.tone_range, TONE_RANGE_MAX);
  EXPECT_EQ(s.library_sort, LIBRARY_SORT_MAX);
  EXPECT_EQ(s.gradient.shape, GRADIENT_SHAPE_MAX);
  EXPECT_EQ(s.gradient.interp, GRADIENT_INTERP_MAX);
  EXPECT_EQ(s.gradient.mode, 0u);
}

TEST(SettingsText, RefusalsCarryKindNamesAndPosition) {
  using K = SettingsReadErrorKind;
  // One refused text with the full error expected for it. An empty string means the error must
  // leave that name empty. Lines and columns count from 1, so an error at the end of a text points
  // one column past its last character: the 11 characters of "(zoom:(1,2)" give column 12.
  struct Case {
    std::string text;
    K kind;
    const char* field;
    const char* record;
    const char* expected;
    size_t line, column;
  };
  // A tuple that is too short is WrongLength at its closing bracket, column 21 in
  // "(crop_ratio:Fixed(16))". One that is too long is a Syntax error at the first extra element,
  // column 23 in "(crop_ratio:Fixed(1,2,3))". Unterminated strings and comments are reported where
  // they open, not where the text runs out.
  const Case cases[] = {
      {"", K::Eof, "", "", "", 1, 1},
      {" // only a comment", K::Eof, "", "", "", 1, 19},
      {"Config()", K::WrongRecordName, "", "Settings", "", 1, 1},
      {"(rulers:true,\nrulers:true)", K::DuplicateField, "rulers", "Settings", "", 2, 1},
      {"(export:(quality:1,quality:2))", K::DuplicateField, "quality", "Prefs", "", 1, 20},
      {"(scanners:[(frames:1,frames:1)])", K::DuplicateField, "frames", "ScannerCal", "", 1, 22},
      {"(lang:en)", K::UnknownVariant, "", "Lang", "", 1, 7},
      {"(size:(fill:Grey))", K::UnknownVariant, "", "Fill", "", 1, 13},
      {"(crop_ratio:Fixed(16))", K::WrongLength, "", "", "tuple variant CropRatio::Fixed with 2 elements", 1, 21},
      {"(crop_ratio:Fixed(1,2,3))", K::Syntax, "", "", "", 1, 23},
      {"(crop_ratio:Fixed(-1,2))", K::IntegerOutOfRange, "", "", "", 1, 19},
      {"(brush:(1.0,2.0))", K::WrongLength, "", "", "a tuple of size 3", 1, 16},
      {"(export:(matte:(1,1,1,1)))", K::Syntax, "", "", "", 1, 23},
      {"(brushes:[(\"a\")])", K::WrongLength, "", "", "a tuple of size 2", 1, 15},
      {"(gradient:(colors:[(1,2,3)]))", K::WrongLength, "", "", "an array of length 5", 1, 26},
      {"(export:(quality:300))", K::IntegerOutOfRange, "", "", "", 1, 18},
      {"(history_gb:1.5)", K::WrongKind, "", "", "", 1, 13},
      {"(rulers:1)", K::WrongKind, "", "", "", 1, 9},
      {"(brush_tool:Brush)", K::WrongKind, "", "", "", 1, 13},
      {"(recent:\"a\")", K::WrongKind, "", "", "", 1, 9},
      {"(export:Other(quality:80))", K::WrongRecordName, "", "Prefs", "", 1, 9},
      {"(gradient:(presets:[(name:\"x\",colors:[])]))", K::MissingField, "alphas", "Preset", "", 1, 41},
      {"(gradient:(presets:[(alphas:[],colors:[])]))", K::MissingField, "name", "Preset", "", 1, 42},
      {"(zoom:(1,2)", K::Eof, "", "", "", 1, 12},
      {"(zoom:(1,[2)))", K::Syntax, "", "", "", 1, 12},
      {"(brush_tool:\"abc)", K::UnterminatedString, "", "", "", 1, 13},
      {"(brush_tool:\"a\\q\")", K::BadEscape, "", "", "", 1, 15},
      {"(brush_tool:\"\\u{d800}\")", K::BadEscape, "", "", "", 1, 14},
      {"(lang:En /* open", K::UnterminatedComment, "", "", "", 1, 10},
      {"(lang:En) x", K::TrailingCharacters, "", "", "", 1, 11},
      {"(lang:En)(", K::TrailingCharacters, "", "", "", 1, 10},
      {"(brush_tool:\"\xFF\")", K::InvalidUtf8, "", "", "", 1, 14},
      {"(lang En)", K::Syntax, "", "", "", 1, 7},
      {"(\"lang\":En)", K::Syntax, "", "", "", 1, 2},
  };
  for (const Case& c : cases) {
    auto r = read_settings_text(c.text);
    // Stops the test if the text was read after all, since the result then holds no error for the
    // lines below to inspect.
    ASSERT_FALSE(r.ok()) << c.text;
    const SettingsReadError& e = r.error();
    EXPECT_EQ(e.kind, c.kind) << c.text << " -> " << settings_read_error_kind_name(e.kind);
    EXPECT_EQ(e.field, c.field) << c.text;
    EXPECT_EQ(e.record, c.record) << c.text;
    EXPECT_EQ(e.expected, c.expected) << c.text;
    EXPECT_EQ(e.line, c.line) << c.text;
    EXPECT_EQ(e.column, c.column) << c.text;
  }
  // The brackets sit in an unknown field, so skipped values count towards the nesting limit too.
  // The limit lies somewhere between the 120 levels accepted below and the 200 refused here.
  std::string deep = "(zoom:" + std::string(200, '[') + std::string(200, ']') + ")";
  auto r = read_settings_text(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, K::TooDeep);
  EXPECT_TRUE(read_settings_text("(zoom:" + std::string(120, '[') + std::string(120, ']') + ")").ok());
}

namespace {

// Produces random records and edit choices from one seeded engine, so a failure repeats on the
// same build. The standard does not fix how the distribution maps engine output to numbers, so
// another standard library may give different records for the same seed.
struct Gen {
  std::mt19937_64 rng;
  explicit Gen(uint64_t seed) : rng(seed) {}
  // The upper bound is included. Callers pass the largest valid value or index, not a count: u(1)
  // has two outcomes, and an array index needs size - 1.
  uint64_t u(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n)(rng); }
  bool b() { return u(1) == 1; }
  // Six of the eight equally likely draws pick edge cases: both zeros, the infinities, subnormals,
  // values near the largest float, and whole numbers from -1000000 to 1000000. The other two take
  // arbitrary bit patterns.
  float f() {
    switch (u(7)) {
      case 0: return 0.0f;
      case 1: return -0.0f;
      case 2: return std::numeric_limits<float>::infinity() * (b() ? 1 : -1);
      case 3: return std::numeric_limits<float>::denorm_min() * static_cast<float>(u(1000));
      case 4: return std::numeric_limits<float>::max() / static_cast<float>(1 + u(3));
      case 5: return static_cast<float>(static_cast<int64_t>(u(2000000)) - 1000000);
      default: {
        uint32_t bits = static_cast<uint32_t>(u(0xFFFFFFFF));
        float v;
        std::memcpy(&v, &bits, 4);
        // NaN is replaced because it does not compare equal to itself, which would make a correct
        // round trip look like a failure.
        return std::isnan(v) ? 0.5f : v;
      }
    }
  }
  std::string text() {
    // Pieces that are likely to upset quoting: escapes, brackets, separators, comment openers and
    // characters that do not print. Each is valid UTF-8 on its own, so any joining of them is too,
    // and no recent path made from them is skipped by the writer.
    static const char* const PIECES[] = {"a", "Z", " ", "\\", "\"", "'", "\n", "\t", "\r", "",
                                         "\x01", "\x7f", "\xC3\xB1", "\xC2\xA0", "e\xCC\x81", "\xE2\x80\x8B",
                                         "\xF0\x9F\x98\x80", "\xEF\xBF\xBD", "{", "}", "(", ")", ",", ":", "//", "/*"};
    std::string s;
    const size_t n = u(8);
    for (size_t i = 0; i < n; ++i) {
      const size_t k = u(std::size(PIECES) - 1);
      // Index 9 stands for a NUL byte, which cannot be appended as a C string. The number is tied
      // to the position in PIECES and must follow if pieces are inserted before it.
      if (k == 9) s.push_back('\0');
      else s += PIECES[k];
    }
    return s;
  }
  template <size_t N>
  std::array<float, N> fs() {
    std::array<float, N> a;
    for (float& v : a) v = f();
    return a;
  }

  // Values stay within what the reader returns unchanged; an index above its maximum would be
  // clamped and the comparison would fail. Enum bounds are written as numbers, so a new enumerator
  // is not drawn until its bound is raised. Braced initialisers draw from left to right, but the
  // order of draws between function arguments, as in emplace_back, is up to the compiler.
  Settings settings() {
    Settings s;
    s.lang = static_cast<Lang>(u(1));
    s.brush = fs<3>();
    for (size_t i = u(3); i > 0; --i) s.brushes.emplace_back(text(), fs<3>());
    s.brush_tool = text();
    s.marquee_ellipse = b(), s.clone_all_layers = b();
    s.crop_ratio = CropRatio{static_cast<CropRatio::Tag>(u(2)), 0, 0};
    // Width and height stay 0 unless the tag is Fixed, because a ratio written as a bare name such
    // as Free has no place for them and they would be lost.
    if (s.crop_ratio.tag == CropRatio::Tag::Fixed)
      s.crop_ratio.width = static_cast<uint32_t>(u(0xFFFFFFFF)), s.crop_ratio.height = static_cast<uint32_t>(u(9));
    s.size = {static_cast<SizeUnit>(u(3)), static_cast<SizeUnit>(u(3)), static_cast<Fill>(u(4)), b()};
    s.liquify_mode = u(LIQUIFY_MODE_MAX);
    s.liquify_size = f(), s.liquify_pressure = f(), s.mixer_wet = f(), s.mixer_load = f(), s.mixer_mix = f();
    s.mixer_clean = b(), s.mixer_all_layers = b();
    s.tone_range = u(TONE_RANGE_MAX);
    s.tone_exposure = f();
    s.tone_protect = b();
    s.sel_mode = static_cast<SelMode>(u(3));
    s.mag_width = f(), s.mag_contrast = f(), s.mag_frequency = f(), s.bucket_tolerance = f(), s.bucket_opacity = f();
    s.bucket_anti_alias = b(), s.bucket_contiguous = b(), s.bucket_all_layers = b(), s.patch_destination = b();
    s.refine = {static_cast<RefineView>(u(3)), f(), b(), f(), f(), f(), f(), b(), f(),
                static_cast<RefineOutput>(u(2)), b()};
    s.content_fill = {b(), b()};
    s.feather = {static_cast<Side>(u(2)), f()};
    s.psd_16bit = b();
    s.export_ = {static_cast<Kind>(u(5)), static_cast<uint8_t>(u(255)), b(), fs<3>(), b(), b()};
    s.history_gb = static_cast<uint32_t>(u(0xFFFFFFFF));
    s.autosave_minutes = static_cast<uint32_t>(u(10));
    // Up to twelve entries, more than the ten the recent list is held to when files are added,
    // because neither writing nor reading shortens it.
    for (size_t i = u(12); i > 0; --i) s.recent.push_back(text());
    s.library_cell = f();
    s.library_sort = static_cast<uint8_t>(u(LIBRARY_SORT_MAX));
    s.layers_folded = b(), s.rulers = b(), s.guides_hidden = b();
    s.ruler_unit = static_cast<RulerUnit>(u(2));
    s.layers_h = f();
    s.side_hidden = b();
    for (size_t i = u(3); i > 0; --i) {
      // Half of them as calibrating gives them (mean logarithms within ln 0.7 .. ln 1.4), half any floats.
      const auto frames = static_cast<uint32_t>(u(100));
      std::array<float, 3> sums = fs<3>();
      // The mean logarithm runs from -0.35 to 0.33, slightly inside the accepted -0.3567 to
      // 0.3365, so rounding in the product with the frame count cannot push an intended valid
      // entry out of range.
      if (b())
        for (float& v : sums) v = static_cast<float>(frames) * (-0.35f + 0.68f * static_cast<float>(u(1000)) / 1000.0f);
      s.scanners.push_back({text(), sums, frames});
    }
    GradientSettings& g = s.gradient;
    g.shape = u(GRADIENT_SHAPE_MAX);
    g.source = static_cast<GradientSource>(u(2));
    // A new record already holds the default stops. They are cleared so that the number of stops
    // is random too and can be zero.
    g.colors.clear();
    for (size_t i = u(4); i > 0; --i) g.colors.push_back(fs<5>());
    g.alphas.clear();
    for (size_t i = u(4); i > 0; --i) g.alphas.push_back(fs<3>());
    g.interp = u(GRADIENT_INTERP_MAX);
    g.mode = u(BLEND_MODE_MAX);
    g.opacity = f();
    g.reverse = b(), g.dither = b(), g.transparency = b();
    for (size_t i = u(3); i > 0; --i) {
      GradientPreset p{text(), {}, {}};
      for (size_t k = u(3); k > 0; --k) p.colors.push_back(fs<5>());
      for (size_t k = u(3); k > 0; --k) p.alphas.push_back(fs<3>());
      g.presets.push_back(p);
    }
    s.check_updates = b();
    return s;
  }
};

}  // namespace

// read(write(x)) == x over random records (less the scanner calibrations no frame could give), and a text read
// and written again does not change any more.
TEST(SettingsText, RandomRecordsRoundTrip) {
  Gen gen(20261214);
  for (int i = 0; i < 500; ++i) {
    const Settings s = gen.settings();
    const SettingsText w = write_settings_text(s);
    ASSERT_TRUE(w.skipped_paths.empty());
    auto back = read_settings_text(w.text);
    ASSERT_TRUE(back.ok()) << w.text << " -> " << settings_read_error_kind_name(back.error().kind) << " at "
                           << back.error().column;
    // Everything comes back but the scanner calibrations no frame could have given, which reading drops.
    Settings want = s;
    // The expected record goes through the same filter the reader applies, so this test does not
    // judge which calibrations are valid; it checks that nothing else is lost.
    drop_invalid_scanner_calibrations(want.scanners);
    ASSERT_EQ(back.value(), want) << w.text;
    // Comparing the texts adds to the comparison of records: -0.0 and 0.0 are equal as floats but
    // are written differently, so a lost sign shows up here.
    ASSERT_EQ(write_settings_text(back.value()).text, write_settings_text(want).text);
  }
}

// Random edits of a valid text: whatever reads, writes a text that reads back to the same record and text.
TEST(SettingsText, EditedTextsSettleAfterOnePass) {
  Gen gen(7);
  int read_count = 0;
  for (int i = 0; i < 2000; ++i) {
    std::string t = write_settings_text(gen.settings()).text;
    // One to four edits, each erasing up to five characters, inserting one or overwriting one. At
    // most twenty characters go, far fewer than a written record has, so the text does not become
    // empty and size() - 1 does not wrap.
    for (size_t k = gen.u(3) + 1; k > 0; --k) {
      const size_t at = gen.u(t.size() - 1);
      switch (gen.u(2)) {
        case 0: t.erase(at, 1 + gen.u(4)); break;
        // Inserted characters come from the format's own alphabet, so many edits get past the
        // first checks of the reader. The literal has 31 characters, and index 31 picks its
        // terminating NUL.
        case 1: t.insert(at, 1, " ,:()[]\"\\0123456789-.eEnaNifx/*"[gen.u(31)]); break;
        default: t[at] = static_cast<char>(gen.u(255)); break;
      }
    }
    auto r = read_settings_text(t);
    // Refusing an edited text is a valid outcome; the property concerns the texts that are still
    // readable.
    if (!r.ok()) continue;
    ++read_count;
    const std::string once = write_settings_text(r.value()).text;
    auto again = read_settings_text(once);
    ASSERT_TRUE(again.ok()) << once;
    // The texts are compared and not the records, because an edit can produce a NaN, which would
    // make two identical records unequal.
    EXPECT_EQ(write_settings_text(again.value()).text, once);
  }
  // Without this the test would also pass if the reader refused every edited text and the checks
  // in the loop were not reached.
  EXPECT_GT(read_count, 0);
}
