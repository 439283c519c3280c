/*
 * Writes a whole Settings value as one unbroken text of named fields in parentheses and lists in
 * brackets, and supplies the default gradient, language and settings. write_settings_text drives a
 * single Writer from the first field to the last, and write_gradient continues in that same
 * Writer, so the text comes out in the order of the calls. Strings pass through append_quoted and
 * floats through f32. The Writer keeps one comma flag for all nesting levels, so a field's name,
 * its value and the closing of its parenthesis must follow one another strictly. Recent paths that
 * are not valid UTF-8 are returned beside the text.
 */
#include <cmath>

#include "base/fmt_float.h"
#include "base/settings_text.h"
#include "base/unicode.h"
#include "platform/language.h"
#include "settings/settings.h"
#include "settings/settings_names.h"

GradientSettings GradientSettings::defaults() {
  GradientSettings g;
  g.colors = {ColorStopValues{0.0f, 0.0f, 0.0f, 0.0f, 0.5f}, ColorStopValues{1.0f, 1.0f, 1.0f, 1.0f, 0.5f}};
  g.alphas = {AlphaStopValues{0.0f, 1.0f, 0.5f}, AlphaStopValues{1.0f, 1.0f, 0.5f}};
  return g;
}

// Only the first two bytes count and case matters: "es" and "es-MX" give Es, "ES" gives En. No
// name, or one shorter than two bytes, gives En; the size test has to come before the indexing.
Lang Settings::system_lang() {
  auto name = platform::preferred_ui_language();
  return name && name->size() >= 2 && (*name)[0] == 'e' && (*name)[1] == 's' ? Lang::Es : Lang::En;
}

// Only the language is asked of the platform here; the other members keep what a plain Settings
// starts with.
Settings Settings::defaults() {
  Settings s;
  s.lang = system_lang();
  return s;
}

namespace settings_form {

// NaN is handled before the formatter is called. Its sign is read with signbit because v < 0 is
// false for every NaN.
std::string f32(float v) {
  if (std::isnan(v)) return std::signbit(v) ? "-NaN" : "NaN";
  return fmt_float::settings_f32(v);
}

// Walks the text by code point, with next_char moving pos forward. Each continue in the switch
// goes on with the while loop, so a character with a short escape never reaches the general test
// below.
void append_quoted(std::string& out, std::string_view text) {
  static const char* HEX = "0123456789abcdef";
  out.push_back('"');
  size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = settings_text::next_char(text, pos);
    switch (c) {
      case 0: out += "\\0"; continue;
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '"': out += "\\\""; continue;
      case '\'': out += "\\'"; continue;
      case '\\': out += "\\\\"; continue;
      default: break;
    }
    if (unicode::is_grapheme_extend(c) || !unicode::is_printable(c)) {
      out += "\\u{";
      // Eight hex digits are enough for any 32-bit value.
      char buf[8];
      int n = 0;
      // Digits are collected lowest first and then emitted backwards: 0x301 fills buf with 1, 0, 3
      // and is written as 301.
      for (char32_t v = c; v != 0 || n == 0; v >>= 4) buf[n++] = HEX[v & 0xF];
      while (n > 0) out.push_back(buf[--n]);
      out.push_back('}');
    } else {
      settings_text::append_utf8(out, c);
    }
  }
  out.push_back('"');
}

}  // namespace settings_form

namespace {

using settings_form::append_quoted;

struct Writer {
  std::string out;
  std::vector<std::string> skipped;
  // True when the next field needs no comma before it. One flag serves all levels, because a
  // closed parenthesis was itself the value of a field, so whatever follows it at the outer level
  // needs a comma.
  bool first = true;

  void open() {
    out.push_back('(');
    first = true;
  }
  void close() {
    out.push_back(')');
    // Without this an empty inner group would leave the flag set, and the next outer field would
    // lose its comma: open, field a, open, close, field b must give (a:(),b:
    first = false;
  }
  // Starts a field: the separating comma, the name and the colon.
  void field(const char* name) {
    if (!first) out.push_back(',');
    first = false;
    out += name;
    out.push_back(':');
  }
  void b(bool v) { out += v ? "true" : "false"; }
  void u(uint64_t v) { out += std::to_string(v); }
  void f(float v) { out += settings_form::f32(v); }
  template <size_t N>
  void group(const std::array<float, N>& a) {
    // The commas here come from the index, not from first, so a group can be a field's value or a
    // list item without disturbing the field commas.
    out.push_back('(');
    for (size_t i = 0; i < N; ++i) {
      if (i) out.push_back(',');
      f(a[i]);
    }
    out.push_back(')');
  }
  // The items in brackets, separated by commas, each written by item.
  template <class Items, class Item>
  void list(const Items& items, Item item) {
    out.push_back('[');
    // A local flag is needed because item may call open, field and close, which all change first.
    bool any = false;
    for (const auto& x : items) {
      if (any) out.push_back(',');
      any = true;
      item(x);
    }
    out.push_back(']');
  }
  template <size_t N>
  void stops(const std::vector<std::array<float, N>>& all) {
    list(all, [this](const std::array<float, N>& a) { group(a); });
  }
  void text(std::string_view s) { append_quoted(out, s); }
};

// Expects the caller to have just written the field name; the opening parenthesis is the start of
// that field's value.
void write_gradient(Writer& w, const GradientSettings& g) {
  using namespace settings_names;
  w.open();
  // The comma operator runs field before the value is written. Assignment binds tighter than the
  // comma, so the same holds for the lines that use out +=.
  w.field("shape"), w.u(g.shape);
  w.field("source"), w.out += SOURCE[static_cast<size_t>(g.source)];
  w.field("colors"), w.stops(g.colors);
  w.field("alphas"), w.stops(g.alphas);
  w.field("interp"), w.u(g.interp);
  w.field("mode"), w.u(g.mode);
  w.field("opacity"), w.f(g.opacity);
  w.field("reverse"), w.b(g.reverse);
  w.field("dither"), w.b(g.dither);
  w.field("transparency"), w.b(g.transparency);
  w.field("presets");
  w.list(g.presets, [&w](const GradientPreset& p) {
    // open resets the comma flag for each preset, so name gets no comma; the commas between
    // presets come from list.
    w.open();
    w.field("name"), w.text(p.name);
    w.field("colors"), w.stops(p.colors);
    w.field("alphas"), w.stops(p.alphas);
    w.close();
  });
  w.close();
}

}  // namespace

SettingsText write_settings_text(const Settings& s) {
  using namespace settings_names;
  Writer w;
  // Only spares reallocations while the text grows; longer text still fits.
  w.out.reserve(2048);
  w.open();
  // The remainder keeps the index at 0 or 1 whatever number the enum holds, so an unexpected 2 is
  // written as entry 0. The other lookups below with a remainder work alike.
  w.field("lang"), w.out += LANG[static_cast<size_t>(s.lang) % 2];
  w.field("brush"), w.group(s.brush);
  w.field("brushes");
  // A kept brush is a pair without field names, so its parentheses are pushed directly instead of
  // through open and close.
  w.list(s.brushes, [&w](const auto& brush) {
    w.out.push_back('(');
    w.text(brush.first);
    w.out.push_back(',');
    w.group(brush.second);
    w.out.push_back(')');
  });
  w.field("brush_tool"), w.text(s.brush_tool);
  w.field("marquee_ellipse"), w.b(s.marquee_ellipse);
  w.field("clone_all_layers"), w.b(s.clone_all_layers);
  w.field("crop_ratio");
  w.out += CROP[static_cast<size_t>(s.crop_ratio.tag) % 3];
  // Only the Fixed tag carries numbers: 16 by 9 is written as its name followed by (16,9). The
  // other tags are the bare name.
  if (s.crop_ratio.tag == CropRatio::Tag::Fixed) {
    w.out.push_back('(');
    w.u(s.crop_ratio.width);
    w.out.push_back(',');
    w.u(s.crop_ratio.height);
    w.out.push_back(')');
  }
  w.field("size");
  w.open();
  w.field("unit"), w.out += SIZE_UNIT[static_cast<size_t>(s.size.unit) % 4];
  w.field("canvas_unit"), w.out += SIZE_UNIT[static_cast<size_t>(s.size.canvas_unit) % 4];
  w.field("fill"), w.out += FILL[static_cast<size_t>(s.size.fill) % 5];
  w.field("relative"), w.b(s.size.relative);
  w.close();
  w.field("liquify_mode"), w.u(s.liquify_mode);
  w.field("liquify_size"), w.f(s.liquify_size);
  w.field("liquify_pressure"), w.f(s.liquify_pressure);
  w.field("mixer_wet"), w.f(s.mixer_wet);
  w.field("mixer_load"), w.f(s.mixer_load);
  w.field("mixer_mix"), w.f(s.mixer_mix);
  w.field("mixer_clean"), w.b(s.mixer_clean);
  w.field("mixer_all_layers"), w.b(s.mixer_all_layers);
  w.field("tone_range"), w.u(s.tone_range);
  w.field("tone_exposure"), w.f(s.tone_exposure);
  w.field("tone_protect"), w.b(s.tone_protect);
  w.field("sel_mode"), w.out += SEL_MODE[static_cast<size_t>(s.sel_mode) % 4];
  w.field("mag_width"), w.f(s.mag_width);
  w.field("mag_contrast"), w.f(s.mag_contrast);
  w.field("mag_frequency"), w.f(s.mag_frequency);
  w.field("bucket_tolerance"), w.f(s.bucket_tolerance);
  w.field("bucket_opacity"), w.f(s.bucket_opacity);
  w.field("bucket_anti_alias"), w.b(s.bucket_anti_alias);
  w.field("bucket_contiguous"), w.b(s.bucket_contiguous);
  w.field("bucket_all_layers"), w.b(s.bucket_all_layers);
  w.field("patch_destination"), w.b(s.patch_destination);
  w.field("refine");
  w.open();
  w.field("view"), w.out += VIEW[static_cast<size_t>(s.refine.view) % 4];
  w.field("radius"), w.f(s.refine.radius);
  w.field("smart"), w.b(s.refine.smart);
  w.field("smooth"), w.f(s.refine.smooth);
  w.field("feather"), w.f(s.refine.feather);
  w.field("contrast"), w.f(s.refine.contrast);
  w.field("shift"), w.f(s.refine.shift);
  w.field("decontaminate"), w.b(s.refine.decontaminate);
  w.field("amount"), w.f(s.refine.amount);
  w.field("output"), w.out += OUTPUT[static_cast<size_t>(s.refine.output) % 3];
  w.field("all_layers"), w.b(s.refine.all_layers);
  w.close();
  w.field("content_fill");
  w.open();
  w.field("all_layers"), w.b(s.content_fill.all_layers);
  w.field("new_layer"), w.b(s.content_fill.new_layer);
  w.close();
  w.field("feather");
  w.open();
  w.field("side"), w.out += SIDE[static_cast<size_t>(s.feather.side) % 3];
  w.field("width"), w.f(s.feather.width);
  w.close();
  w.field("psd_16bit"), w.b(s.psd_16bit);
  w.field("export");
  w.open();
  w.field("kind"), w.out += KIND[static_cast<size_t>(s.export_.kind) % 6];
  w.field("quality"), w.u(s.export_.quality);
  w.field("sixteen_bit"), w.b(s.export_.sixteen_bit);
  w.field("matte"), w.group(s.export_.matte);
  w.field("to_srgb"), w.b(s.export_.to_srgb);
  w.field("keep_cmyk"), w.b(s.export_.keep_cmyk);
  w.close();
  w.field("history_gb"), w.u(s.history_gb);
  w.field("autosave_minutes"), w.u(s.autosave_minutes);
  w.field("recent");
  w.out.push_back('[');
  // Tracks commas by paths written, not paths visited. If the second of three is skipped, the
  // result is still ["a","c"]; list would not do here, as it adds the comma before it calls item.
  bool first_path = true;
  for (const std::string& p : s.recent) {
    // A path that is not UTF-8 cannot become text: it is left out and everything else is saved.
    if (!settings_text::valid_utf8(p)) {
      // Keeps the original bytes, so the caller can tell which paths were left out.
      w.skipped.push_back(p);
      continue;
    }
    if (!first_path) w.out.push_back(',');
    first_path = false;
    w.text(p);
  }
  w.out.push_back(']');
  w.field("library_cell"), w.f(s.library_cell);
  w.field("library_sort"), w.u(s.library_sort);
  w.field("layers_folded"), w.b(s.layers_folded);
  w.field("rulers"), w.b(s.rulers);
  w.field("guides_hidden"), w.b(s.guides_hidden);
  w.field("ruler_unit"), w.out += RULER_UNIT[static_cast<size_t>(s.ruler_unit) % 3];
  w.field("layers_h"), w.f(s.layers_h);
  w.field("side_hidden"), w.b(s.side_hidden);
  w.field("scanners");
  w.list(s.scanners, [&w](const auto& scanner) {
    w.open();
    w.field("device"), w.text(scanner.device);
    w.field("log_sum"), w.group(scanner.log_sum);
    w.field("frames"), w.u(scanner.frames);
    w.close();
  });
  w.field("gradient");
  write_gradient(w, s.gradient);
  w.field("check_updates"), w.b(s.check_updates);
  w.close();
  // Both members are moved out, so w must not be used after this.
  return SettingsText{std::move(w.out), std::move(w.skipped)};
}
