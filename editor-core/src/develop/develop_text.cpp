// Text forms of the development settings, their black-and-white part, masks and geometry edits.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "develop/develop.h"
#include "base/fmt_float.h"
#include "base/settings_text.h"

using settings_text::for_each_key_value;
using settings_text::read_f32;
using settings_text::read_f64;
using settings_text::read_flag;
using settings_text::trim;

namespace {

// The position is the slot in Bw::mix and in Develop::hsl, for the writer and the reader alike, so
// a new order would move stored values to other colours.
constexpr const char* COLOUR_NAMES[8] = {"red", "orange", "yellow", "green", "aqua", "blue", "purple", "magenta"};
// In this table and the four after it the position is the enumerator's value: the writer indexes
// by it and the reader casts the found position straight back. A new enumerator needs its word at
// the same place.
constexpr const char* LOOK_NAMES[6] = {"neutral", "standard", "vivid", "portrait", "landscape", "mono"};
constexpr const char* KIND_NAMES[11] = {"classic",  "rich",   "hard",     "sky",      "landscape", "portrait",
                                        "ortho",    "infrared", "high_key", "low_key", "sensor"};
constexpr const char* EMULSION_NAMES[14] = {"pan",      "ortho",     "eye",     "sensor",   "tmax100",
                                            "trix400",  "tmax400",   "tmaxp3200", "doublex", "acros100",
                                            "hp5",      "fp4",       "delta3200", "xp2"};
constexpr const char* FILTER_NAMES[6] = {"none", "yellow", "orange", "red", "green", "blue"};
constexpr const char* TONER_NAMES[9] = {"none",   "sepia",    "selenium",  "gold",     "sepia_selenium",
                                        "copper", "platinum", "palladium", "cyanotype"};
// Runs parallel to Local::values and to LOCAL_LIMIT below; the three must keep one order.
constexpr const char* LOCAL_NAMES[15] = {"temperature", "tint",    "exposure",   "contrast", "highlights",
                                         "shadows",     "whites",  "blacks",     "texture",  "clarity",
                                         "saturation",  "sharpness", "noise",    "dehaze",   "filter"};
// Used for writing only. read_part spells out "sub" and "and" itself, so a changed word has to
// change there too.
constexpr const char* PART_MODE_NAMES[3] = {"add", "sub", "and"};

// An exact, case-sensitive match. Unknown words give none rather than a default, so the caller can
// choose between keeping the field and falling back.
template <size_t N>
std::optional<size_t> find_name(const char* const (&names)[N], std::string_view v) {
  for (size_t i = 0; i < N; ++i)
    if (v == names[i]) return i;
  return std::nullopt;
}

// The value goes out as it is. A line break inside it would start a new entry, which is why mask
// names go through append_escaped_name.
void line(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out += '=';
  out += value;
  out += '\n';
}
void line_f(std::string& out, std::string_view key, float v) { line(out, key, fmt_float::plain_f32(v)); }

// An infinity lands on a bound, but a NaN fails both comparisons and comes out unchanged.
float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

// Nearest f32; magnitudes beyond its range become infinite rather than undefined.
float to_f32(double v) {
  constexpr double top = static_cast<double>(std::numeric_limits<float>::max());
  if (v > top) return std::numeric_limits<float>::infinity();
  if (v < -top) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

// Degrees brought into 0..360, a negative remainder lifted by a turn.
float wrap_hue(float v) {
  // fmod keeps the sign of its first argument: 725 gives 5, while -30 stays -30 and needs the turn
  // added to become 330.
  float h = std::fmod(v, 360.0f);
  if (h < 0.0f) h += 360.0f;
  // A tiny negative remainder lifted by a turn rounds to 360 itself, which is the same hue as 0 and would
  // otherwise be written as 360 and read back as 0.
  return h >= 360.0f ? 0.0f : h;
}

// Reads a float key into `field` with a clamp; unusable values leave it.
bool set_clamped(float& field, std::string_view value, float lo, float hi) {
  std::optional<float> v = read_f32(value);
  // The result tells whether the field was written; Develop::parse needs it to know that a
  // highlights_ev line was usable.
  if (!v) return false;
  field = clampf(*v, lo, hi);
  return true;
}

// ---- masks ----------------------------------------------------------------------------------------------------

constexpr float LOCAL_LIMIT[15] = {100, 100, 4, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100};

// Splits the name into leading white space, body and trailing white space. The ends are escaped
// character by character, the body only where a character has a meaning in the text: " a;b"
// becomes "%20a%3Bb". unescape_name is the inverse.
void append_escaped_name(std::string& out, std::string_view name) {
  // White space at either end would be trimmed away by the reader: such characters are written escaped (above
  // U+00FF as the escapes of their UTF-8 bytes, which the reader joins again). Ends are found by characters.
  std::vector<std::pair<size_t, char32_t>> chars;  // byte offset, character
  // next_char moves pos past the character it returns, which is what advances this loop.
  for (size_t pos = 0; pos < name.size();) {
    const size_t at = pos;
    chars.emplace_back(at, settings_text::next_char(name, pos));
  }
  auto escapable = [](char32_t c) { return settings_text::is_space(c); };
  // The tail stops at lead, so a name of nothing but white space is escaped once: lead covers it
  // all, and the body and the tail are empty.
  size_t lead = 0, tail = chars.size();
  while (lead < chars.size() && escapable(chars[lead].second)) ++lead;
  while (tail > lead && escapable(chars[tail - 1].second)) --tail;
  // From character index to byte offset; an index past the last character stands for the end of
  // the name.
  const size_t body_begin = lead < chars.size() ? chars[lead].first : name.size();
  const size_t body_end = tail < chars.size() ? chars[tail].first : name.size();
  static const char* HEX = "0123456789ABCDEF";
  auto escape = [&](char32_t c) {
    std::string bytes;
    // Up to U+00FF the code itself is the one escaped value, so U+00A0 is written %A0. Above that
    // every UTF-8 byte gets its own escape: U+2003 is written %E2%80%83.
    if (c <= 0xFF) bytes.push_back(static_cast<char>(c));
    else settings_text::append_utf8(bytes, c);
    for (unsigned char b : bytes) {
      out += '%';
      out += HEX[(b >> 4) & 0xF];
      out += HEX[b & 0xF];
    }
  };
  for (size_t k = 0; k < lead; ++k) escape(chars[k].second);
  // Going byte by byte is enough here: the bytes of a multi-byte UTF-8 character are all 0x80 or
  // higher and can't match one of the cases.
  for (size_t i = body_begin; i < body_end; ++i) {
    const char c = name[i];
    // A raw ";" would end the field and a raw line break the whole entry. A raw "%" would make a
    // name like "%41" come back as "A", so it is written "%2541".
    switch (c) {
      case '\n': out += "%0A"; break;
      case '\r': out += "%0D"; break;
      case '%': out += "%25"; break;
      case ':': out += "%3A"; break;
      case ';': out += "%3B"; break;
      case '=': out += "%3D"; break;
      default: out += c;
    }
  }
  for (size_t k = tail; k < chars.size(); ++k) escape(chars[k].second);
}

// Takes both letter cases, though the writer uses capitals; -1 marks any other character, and
// callers test the sign.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Lenient by design of its fallthrough: a "%" that doesn't start a readable escape is copied as an
// ordinary character, so "50%" stays "50%".
std::string unescape_name(std::string_view v) {
  std::string out;
  size_t i = 0;
  while (i < v.size()) {
    if (v[i] == '%' && i + 2 < v.size()) {
      // Two characters that read as a hexadecimal number: two digits, or "+" and one digit.
      int code = -1;
      int hi = hex_digit(v[i + 1]), lo = hex_digit(v[i + 2]);
      // For "%3B" this is 3 * 16 + 11 = 59, the semicolon.
      if (hi >= 0 && lo >= 0) code = hi * 16 + lo;
      else if (v[i + 1] == '+' && lo >= 0) code = lo;
      // A lead byte followed by escaped continuation bytes that together form one UTF-8 character is that
      // character (the writer escapes white space above U+00FF this way).
      if (code >= 0xC2 && code <= 0xF4 && hi >= 0 && lo >= 0) {
        // The lead byte gives the length of the character: 0xE2 asks for three bytes, 0xC3 for
        // two.
        const size_t need = code >= 0xF0 ? 4 : code >= 0xE0 ? 3 : 2;
        std::string bytes(1, static_cast<char>(code));
        size_t j = i + 3;
        // Gathers continuation bytes that are escaped themselves; a raw byte ends the run. The
        // position goes into j, so that i still points at the lead escape if the bytes don't form
        // a character.
        while (bytes.size() < need && j + 2 < v.size() && v[j] == '%' && hex_digit(v[j + 1]) >= 0 &&
               hex_digit(v[j + 2]) >= 0) {
          bytes.push_back(static_cast<char>(hex_digit(v[j + 1]) * 16 + hex_digit(v[j + 2])));
          j += 3;
        }
        size_t pos = 0;
        // All needed bytes must be there and decode as one character that uses them up. Otherwise
        // control falls to the single escape below: "%C3x" lacks its second byte and becomes
        // U+00C3 followed by "x".
        if (bytes.size() == need && settings_text::next_char(bytes, pos) != 0xFFFD && pos == need) {
          out += bytes;
          i = j;
          continue;
        }
      }
      if (code >= 0) {
        // A lone escape is a code point, not a raw byte: %A0 becomes U+00A0, which takes two bytes
        // in the result. Appending the byte itself would leave invalid UTF-8.
        settings_text::append_utf8(out, static_cast<char32_t>(code));
        i += 3;
        continue;
      }
    }
    out += v[i];
    ++i;
  }
  return out;
}

// Nesting is carried by line order alone: a mask line, then its parts, each brush part followed by
// its strokes. MaskReader attaches a line to the latest mask and part, so the order can't change.
// A null list writes nothing.
void append_masks(std::string& out, const rawmask::Masks& masks) {
  if (!masks.list) return;
  for (const rawmask::Mask& m : *masks.list) {
    out += "mask=name:";
    append_escaped_name(out, m.name);
    out += ";on:";
    out += m.on ? '1' : '0';
    out += ";amount:";
    out += fmt_float::plain_f32(m.amount);
    for (size_t k = 0; k < 15; ++k) {
      // Zero, and -0.0 with it, is what the reader assumes for a missing adjustment, so it is left
      // out.
      if (m.local.values[k] == 0.0f) continue;
      out += ';';
      out += LOCAL_NAMES[k];
      out += ':';
      out += fmt_float::plain_f32(m.local.values[k]);
    }
    out += '\n';
    for (const rawmask::Part& p : m.parts) {
      out += "mask_part=";
      const rawmask::Shape& s = p.shape;
      // Each field starts with its own ";", so the shape word has to be written before the first
      // call: "linear;a:0.1,0.2;b:0.5,0.5".
      auto pt = [&](const char* name, float x, float y) {
        out += ';';
        out += name;
        out += ':';
        out += fmt_float::plain_f32(x);
        out += ',';
        out += fmt_float::plain_f32(y);
      };
      if (s.tag == 0) {
        out += "linear";
        pt("a", s.linear.a.x, s.linear.a.y);
        pt("b", s.linear.b.x, s.linear.b.y);
      } else if (s.tag == 1) {
        out += "radial";
        pt("c", s.radial.center.x, s.radial.center.y);
        pt("r", s.radial.radii.x, s.radial.radii.y);
        out += ";angle:" + fmt_float::plain_f32(s.radial.angle);
        out += ";feather:" + fmt_float::plain_f32(s.radial.feather);
      } else {
        out += "brush";
      }
      out += ";mode:";
      // A mode above 2 is written as "and" instead of reading past the table.
      out += PART_MODE_NAMES[std::min<size_t>(static_cast<size_t>(p.mode), 2)];
      out += ";invert:";
      out += p.invert ? '1' : '0';
      out += '\n';
      // Comes after the line break of the part, since strokes have lines of their own. A brush
      // with a null list writes just its part line and is read back with an empty list.
      if (s.tag == 2 && s.brush.strokes) {
        for (const rawmask::Stroke& st : *s.brush.strokes) {
          out += "mask_stroke=r:" + fmt_float::plain_f32(st.r);
          out += ";feather:" + fmt_float::plain_f32(st.feather);
          out += ";flow:" + fmt_float::plain_f32(st.flow);
          out += ";density:" + fmt_float::plain_f32(st.density);
          out += ";erase:";
          out += st.erase ? '1' : '0';
          out += ";auto:";
          out += st.automatic ? '1' : '0';
          out += ";p:";
          // Coordinates are rounded to five decimals, unlike the radius and the other numbers of
          // the stroke: 0.1234567 is stored as 0.12346.
          for (size_t i = 0; i < st.points.size(); ++i) {
            if (i) out += ' ';
            out += rawmask::compact_float(st.points[i].x);
            out += ',';
            out += rawmask::compact_float(st.points[i].y);
          }
          out += '\n';
        }
      }
    }
  }
}

// Calls f(name, value) for each ";"-separated piece holding ":", both trimmed; pieces without ":" are skipped.
template <class F>
void for_each_field(std::string_view v, F&& f) {
  size_t start = 0;
  // The "<=" lets start reach the end of the text, after a closing ";" or for empty input. The
  // piece is then empty, has no colon and is skipped.
  while (start <= v.size()) {
    size_t end = v.find(';', start);
    std::string_view piece = v.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Splits at the first colon, so any later one stays part of the value.
    size_t colon = piece.find(':');
    if (colon != std::string_view::npos) f(trim(piece.substr(0, colon)), trim(piece.substr(colon + 1)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

// Two finite numbers "x,y", each of magnitude below 100.
std::optional<rawmask::Point> read_point(std::string_view v) {
  size_t comma = v.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::optional<float> x = read_f32(trim(v.substr(0, comma))), y = read_f32(trim(v.substr(comma + 1)));
  // Negated "less than" tests, because a NaN fails every comparison and is refused this way as
  // well.
  if (!x || !y || !(std::fabs(*x) < 100.0f) || !(std::fabs(*y) < 100.0f)) return std::nullopt;
  return rawmask::Point{*x, *y};
}

// Masks as they are read: stroke lists stay private to the reader until the text ends.
struct MaskReader {
  // Grows in step with strokes: read_mask appends to both, read_part appends to the last entry of
  // both. So back() means the same mask and the same part in the two lists, and finish can use one
  // pair of indices.
  std::vector<rawmask::Mask> masks;
  // Kept apart because a Brush holds its strokes behind a pointer to const, through which none can
  // be added.
  std::vector<std::vector<std::vector<rawmask::Stroke>>> strokes;  // [mask][part]

  void read_mask(std::string_view v) {
    if (masks.size() >= rawmask::MAX_MASKS) return;
    rawmask::Mask m;
    for_each_field(v, [&](std::string_view name, std::string_view value) {
      if (name == "name") {
        // Unescaped here, after the line has been split at ";", so that an escaped semicolon in
        // the name isn't taken for a separator.
        m.name = unescape_name(value);
      } else if (name == "on") {
        // Anything but "0" leaves the mask on, whereas invert, erase and auto need exactly "1". An
        // odd value thus gives the default in all four.
        m.on = value != "0";
      } else if (name == "amount") {
        std::optional<float> a = read_f32(value);
        // An unreadable amount means full strength, not zero.
        m.amount = a ? clampf(*a, 0.0f, 1.0f) : 1.0f;
      } else if (auto k = find_name(LOCAL_NAMES, name)) {
        // The limit is the same on both sides of zero: "exposure:9" becomes 4 and "tint:-200"
        // becomes -100. An unreadable number leaves the adjustment at 0.
        set_clamped(m.local.values[*k], value, -LOCAL_LIMIT[*k], LOCAL_LIMIT[*k]);
      }
    });
    masks.push_back(std::move(m));
    strokes.emplace_back();
  }

  void read_part(std::string_view v) {
    // A part line before the first mask line has nothing to belong to and is dropped.
    if (masks.empty() || masks.back().parts.size() >= rawmask::MAX_PARTS) return;
    size_t semi = v.find(';');
    // Without a ";" the count is npos and the whole value is the word.
    std::string_view word = trim(v.substr(0, semi));
    std::string_view rest = semi == std::string_view::npos ? std::string_view{} : v.substr(semi + 1);
    // None tells a missing field from an empty one. The views point into v and are used within
    // this call only.
    std::optional<std::string_view> a, b, c, r, angle, feather, mode, invert;
    // The first of repeated fields counts here, while a repeated name in a mask line or radius in
    // a stroke line replaces the one before.
    auto first = [](std::optional<std::string_view>& slot, std::string_view value) {
      if (!slot) slot = value;
    };
    if (semi != std::string_view::npos) {
      for_each_field(rest, [&](std::string_view name, std::string_view value) {
        if (name == "a") first(a, value);
        else if (name == "b") first(b, value);
        else if (name == "c") first(c, value);
        else if (name == "r") first(r, value);
        else if (name == "angle") first(angle, value);
        else if (name == "feather") first(feather, value);
        else if (name == "mode") first(mode, value);
        else if (name == "invert") first(invert, value);
      });
    }
    rawmask::Part part;
    if (word == "linear") {
      std::optional<rawmask::Point> pa = a ? read_point(*a) : std::nullopt, pb = b ? read_point(*b) : std::nullopt;
      // There is no default position: if either point is missing or unreadable the whole part is
      // dropped.
      if (!pa || !pb) return;
      part.shape.tag = 0;
      part.shape.linear = {*pa, *pb};
    } else if (word == "radial") {
      std::optional<rawmask::Point> pc = c ? read_point(*c) : std::nullopt, pr = r ? read_point(*r) : std::nullopt;
      if (!pc || !pr) return;
      part.shape.tag = 1;
      part.shape.radial.center = *pc;
      // The sign is ignored and the size has a floor, so neither radius is zero or negative:
      // "-0.3,0" becomes 0.3 and 0.0001.
      part.shape.radial.radii = {std::max(std::fabs(pr->x), 0.0001f), std::max(std::fabs(pr->y), 0.0001f)};
      std::optional<float> an = angle ? read_f32(*angle) : std::nullopt;
      // Taken without a range or a wrap; a missing or unreadable angle is 0.
      part.shape.radial.angle = an ? *an : 0.0f;
      std::optional<float> fe = feather ? read_f32(*feather) : std::nullopt;
      // A missing feather reads as 0.5, not as the 0 a fresh Radial holds.
      part.shape.radial.feather = fe ? clampf(*fe, 0.0f, 1.0f) : 0.5f;
    } else if (word == "brush") {
      part.shape.tag = 2;
      // An empty list for now; finish puts the collected strokes in its place.
      part.shape.brush.strokes = std::make_shared<const std::vector<rawmask::Stroke>>();
    } else {
      // Leaving before the two appends below keeps masks and strokes in step when a shape word is
      // unknown.
      return;
    }
    // A missing or unknown mode adds.
    part.mode = !mode              ? rawmask::PartMode::Add
                : *mode == "sub" ? rawmask::PartMode::Subtract
                : *mode == "and" ? rawmask::PartMode::Intersect
                                 : rawmask::PartMode::Add;
    part.invert = invert && *invert == "1";
    masks.back().parts.push_back(std::move(part));
    // Linear and radial parts get an empty entry too, or the part index would no longer fit both
    // lists.
    strokes.back().emplace_back();
  }

  void read_stroke(std::string_view v) {
    if (masks.empty() || masks.back().parts.empty()) return;
    const rawmask::Part& last = masks.back().parts.back();
    std::vector<rawmask::Stroke>& list = strokes.back().back();
    // Stroke lines after a linear or radial part are ignored, as are those beyond the limit for
    // one brush.
    if (last.shape.tag != 2 || list.size() >= rawmask::MAX_STROKES) return;
    rawmask::Stroke st;
    // What a missing field means. The record's own defaults are 0, with which a stroke lacking
    // flow or density would have none. The radius stays 0, so a stroke without "r" is refused at
    // the end.
    st.feather = 0.5f;
    st.flow = 1.0f;
    st.density = 1.0f;
    // A return inside the callback ends one field, not the line. The flag carries the refusal past
    // the remaining fields to the test after the loop.
    bool ok = true;
    for_each_field(v, [&](std::string_view name, std::string_view value) {
      if (!ok) return;
      if (name == "p") {
        st.points.clear();
        size_t pos = 0;
        // At the limit reading stops and the points so far are kept; the stroke isn't refused for
        // its length.
        while (pos < value.size() && st.points.size() < rawmask::MAX_STROKE_POINTS) {
          // Pieces are separated by runs of white space.
          size_t end = pos;
          // Steps by whole characters, since white space can be several bytes long in UTF-8; end
          // moves on only past a character that belongs to the piece.
          while (end < value.size()) {
            size_t next = end;
            if (settings_text::is_space(settings_text::next_char(value, next))) break;
            end = next;
          }
          if (end > pos) {
            std::optional<rawmask::Point> p = read_point(value.substr(pos, end - pos));
            // One bad point refuses the stroke; leaving it out would join its neighbours by a line
            // that wasn't drawn.
            if (!p) {
              ok = false;
              return;
            }
            st.points.push_back(*p);
          }
          pos = end;
          // Together with the piece above this takes at least one character each time round, so
          // the outer loop ends.
          while (pos < value.size()) {
            size_t next = pos;
            if (!settings_text::is_space(settings_text::next_char(value, next))) break;
            pos = next;
          }
        }
      } else if (name == "r") {
        std::optional<float> x = read_f32(value);
        // The sign is dropped and the size capped: "-0.02" gives 0.02 and "50" gives 10.
        if (!x) ok = false;
        else st.r = std::min(std::fabs(*x), 10.0f);
      } else if (name == "feather" || name == "flow" || name == "density") {
        std::optional<float> x = read_f32(value);
        if (!x) {
          ok = false;
          return;
        }
        float& field = name == "feather" ? st.feather : name == "flow" ? st.flow : st.density;
        field = clampf(*x, 0.0f, 1.0f);
      } else if (name == "erase") {
        st.erase = value == "1";
      } else if (name == "auto") {
        st.automatic = value == "1";
      }
    });
    // A stroke needs at least one point and a radius above 0; the negated test refuses a NaN
    // radius too.
    if (!ok || st.points.empty() || !(st.r > 0.0f)) return;
    list.push_back(std::move(st));
  }

  // Moves the collected lists out, so it is to be called once, after the last line. Without masks
  // the list stays null, which compares equal to an empty one.
  rawmask::Masks finish() {
    if (masks.empty()) return {};
    for (size_t m = 0; m < masks.size(); ++m)
      for (size_t p = 0; p < masks[m].parts.size(); ++p)
        if (masks[m].parts[p].shape.tag == 2)
          masks[m].parts[p].shape.brush.strokes =
              std::make_shared<const std::vector<rawmask::Stroke>>(std::move(strokes[m][p]));
    return rawmask::Masks{std::make_shared<const std::vector<rawmask::Mask>>(std::move(masks))};
  }
};

}  // namespace

std::string rawmask::compact_float(float value) {
  // Room enough for any float: the largest has 39 digits, and sign, point, five decimals and the
  // end mark bring it to 47.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.5f", static_cast<double>(value));
  std::string s(buf);
  // An infinity or NaN prints without a point and must not be trimmed. Otherwise 0.50000 becomes
  // 0.5 and 3.00000 becomes 3; without the test for the point, the zeros of a whole number would
  // be at risk.
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  if (s.empty() || s == "-") return "0";
  return s;
}

// ---- black and white ------------------------------------------------------------------------------------------

Bw Bw::of_kind(BwKind kind) {
  // Both tables follow the order of BwKind: Portrait, at 5, gets the orange filter at strength 50.
  // Ortho and Sensor have no filter, yet their strength stays 100.
  static constexpr BwFilter filters[11] = {BwFilter::Yellow, BwFilter::Yellow, BwFilter::Yellow, BwFilter::Red,
                                           BwFilter::Orange, BwFilter::Orange, BwFilter::None,   BwFilter::Red,
                                           BwFilter::Yellow, BwFilter::Orange, BwFilter::None};
  static constexpr float strengths[11] = {100, 50, 100, 100, 100, 50, 100, 100, 50, 100, 100};
  // Keeps a value outside the enumeration from reading past the tables.
  size_t k = std::min<size_t>(static_cast<size_t>(kind), 10);
  Bw b;
  b.kind = static_cast<BwKind>(k);
  b.filter = filters[k];
  b.emulsion = kind == BwKind::Ortho ? Emulsion::Ortho : kind == BwKind::Sensor ? Emulsion::Sensor : Emulsion::Pan;
  b.filter_strength = strengths[k];
  return b;
}

// Bw::parse starts from of_kind and not from here, so "bw=landscape" alone reads with the mixer at
// zero. The preset's mixer values survive in a text through their own bw_mix_ lines.
Bw Bw::for_kind(BwKind kind) {
  Bw b = of_kind(kind);
  switch (b.kind) {
    // Slots in the order of COLOUR_NAMES: green at 20 here, red and orange for the portrait,
    // yellow, green, aqua and a darkening blue for infrared.
    case BwKind::Landscape: b.mix = {0, 0, 0, 20, 0, 0, 0, 0}; break;
    case BwKind::Portrait: b.mix = {15, 10, 0, 0, 0, 0, 0, 0}; break;
    case BwKind::Infrared: b.mix = {0, 0, 60, 100, 30, -40, 0, 0}; break;
    default: break;
  }
  return b;
}

// Emulsion, filter and strength are written even when unchanged, because their defaults depend on
// the kind. Most of the rest has a fixed default and is left out while it holds it.
void Bw::append_text(std::string& out) const {
  auto name = [](const auto& names, auto v) {
    size_t i = static_cast<size_t>(v);
    // A value outside the enumeration is written as the first word of its table.
    return i < std::size(names) ? names[i] : names[0];
  };
  line(out, "bw", name(KIND_NAMES, kind));
  line(out, "bw_emulsion", name(EMULSION_NAMES, emulsion));
  line(out, "bw_filter", name(FILTER_NAMES, filter));
  line_f(out, "bw_filter_strength", filter_strength);
  for (size_t i = 0; i < 8; ++i)
    if (mix[i] != 0.0f) line_f(out, std::string("bw_mix_") + COLOUR_NAMES[i], mix[i]);
  if (!points.empty()) {
    std::string v;
    for (size_t i = 0; i < points.size(); ++i) {
      if (i) v += ',';
      v += fmt_float::plain_f32(points[i].first) + ':' + fmt_float::plain_f32(points[i].second);
    }
    line(out, "bw_points", v);
  }
  if (reach != 0.0f) line_f(out, "bw_reach", reach);
  if (skin != 0.0f) line_f(out, "bw_skin", skin);
  // Tests for presence, not for zero: a grade of 0 is a setting and differs from none.
  if (grade) line_f(out, "bw_grade", *grade);
  if (split) line(out, "bw_split", fmt_float::plain_f32(split->first) + ':' + fmt_float::plain_f32(split->second));
  // One zone off zero writes all eleven, since the reader takes a full row or nothing.
  if (std::any_of(zones.begin(), zones.end(), [](float z) { return z != 0.0f; })) {
    std::string v;
    for (size_t i = 0; i < zones.size(); ++i) {
      if (i) v += ',';
      v += fmt_float::plain_f32(zones[i]);
    }
    line(out, "bw_zones", v);
  }
  // Without a toner its strength and reach aren't stored, so changed values go back to 100 and 50
  // when the text is read.
  if (toner != Toner::None) {
    line(out, "bw_toner", name(TONER_NAMES, toner));
    line_f(out, "bw_toning", toning);
    line_f(out, "bw_toning_reach", toning_reach);
  }
  if (paper_tone != 0.0f) line_f(out, "bw_paper_tone", paper_tone);
}

std::string Bw::to_text() const {
  std::string s;
  append_text(s);
  return s;
}

// Goes over the text twice. The first pass finds the kind, whose values are the starting point;
// the second lays the bw_ lines over them. A bw_ line therefore counts even when it stands above
// the "bw" line.
std::optional<Bw> Bw::parse(std::string_view text) {
  std::optional<Bw> out;
  for_each_key_value(text, [&](std::string_view key, std::string_view value) {
    // The first "bw" line decides, and an unknown kind there reads as classic instead of none.
    if (!out && key == "bw") {
      std::optional<size_t> k = find_name(KIND_NAMES, value);
      out = of_kind(static_cast<BwKind>(k.value_or(0)));
    }
  });
  if (!out) return out;
  Bw& b = *out;
  for_each_key_value(text, [&](std::string_view key, std::string_view value) {
    if (key.substr(0, 3) != "bw_") return;
    if (key == "bw_emulsion") {
      // An unknown word keeps the emulsion that came with the kind; the filter below works the
      // same way.
      if (auto i = find_name(EMULSION_NAMES, value)) b.emulsion = static_cast<Emulsion>(*i);
    } else if (key == "bw_filter") {
      if (auto i = find_name(FILTER_NAMES, value)) b.filter = static_cast<BwFilter>(*i);
    } else if (key == "bw_filter_strength") {
      set_clamped(b.filter_strength, value, 0, 100);
    } else if (key.substr(0, 7) == "bw_mix_") {
      if (auto i = find_name(COLOUR_NAMES, key.substr(7))) set_clamped(b.mix[*i], value, -100, 100);
    } else if (key == "bw_points") {
      std::vector<std::pair<float, float>> pts;
      size_t start = 0;
      // Pieces without a colon or with an unreadable number are skipped and don't count towards
      // the 16: "370:20,x,40:150" gives the points (10, 20) and (40, 100).
      while (start <= value.size() && pts.size() < 16) {
        size_t end = value.find(',', start);
        std::string_view piece =
            value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        size_t colon = piece.find(':');
        if (colon != std::string_view::npos) {
          std::optional<float> h = read_f32(trim(piece.substr(0, colon))), v = read_f32(trim(piece.substr(colon + 1)));
          if (h && v) pts.emplace_back(wrap_hue(*h), clampf(*v, -100, 100));
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
      }
      // Replaces the list even when no piece was usable, so a later line can empty it.
      b.points = std::move(pts);
    } else if (key == "bw_reach") {
      set_clamped(b.reach, value, -100, 100);
    } else if (key == "bw_skin") {
      set_clamped(b.skin, value, 0, 100);
    } else if (key == "bw_grade") {
      if (std::optional<float> g = read_f32(value)) b.grade = clampf(*g, -1, 5);
    } else if (key == "bw_split") {
      size_t colon = value.find(':');
      if (colon == std::string_view::npos) return;
      std::optional<float> x = read_f32(trim(value.substr(0, colon))), y = read_f32(trim(value.substr(colon + 1)));
      // Both numbers or neither: with one unreadable half the split stays as it was.
      if (x && y) b.split = std::pair<float, float>(clampf(*x, -2, 2), clampf(*y, -2, 2));
    } else if (key == "bw_zones") {
      std::vector<float> zs;
      size_t start = 0;
      while (start <= value.size()) {
        size_t end = value.find(',', start);
        std::string_view piece =
            value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (std::optional<float> z = read_f32(trim(piece))) zs.push_back(*z);
        if (end == std::string_view::npos) break;
        start = end + 1;
      }
      // A line with ten readable numbers leaves the zones as they were, since it doesn't tell
      // which one is missing.
      if (zs.size() == 11)
        for (size_t i = 0; i < 11; ++i) b.zones[i] = clampf(zs[i], -1, 1);
    } else if (key == "bw_toner") {
      if (auto i = find_name(TONER_NAMES, value)) b.toner = static_cast<Toner>(*i);
    } else if (key == "bw_toning") {
      set_clamped(b.toning, value, 0, 100);
    } else if (key == "bw_toning_reach") {
      set_clamped(b.toning_reach, value, 0, 100);
    } else if (key == "bw_paper_tone") {
      set_clamped(b.paper_tone, value, -100, 100);
    }
  });
  return out;
}

// ---- development settings -------------------------------------------------------------------------------------

namespace {

// The development's sliders in the order of the text, with the range a read value is clamped to. All are written
// on every text but dehaze, which only when set; highlights_ev and capture_radius have readings of their own.
struct Slider {
  const char* key;
  // A pointer to member, so that one table serves both to_text and parse; a new plain slider needs
  // a row here and no further code.
  float Develop::*field;
  float lo, hi;
  // For a setting that is left out of the text at 0, which is then also what a missing key must
  // mean.
  bool only_when_set = false;
};
// The ranges of highlights_ev and capture_radius have no effect on reading, because parse handles
// these two keys before it searches the table.
constexpr Slider SLIDERS[] = {
    {"temperature", &Develop::temperature, 0, 50000},  {"tint", &Develop::tint, -150, 150},
    {"exposure", &Develop::exposure, -10, 10},          {"contrast", &Develop::contrast, -100, 100},
    {"highlights_ev", &Develop::highlights, 0, 12.5f},  {"shadows_ev", &Develop::shadows, 0, 3.3f},
    {"whites", &Develop::whites, -100, 100},            {"blacks", &Develop::blacks, -100, 100},
    {"texture", &Develop::texture, -100, 100},          {"clarity", &Develop::clarity, -100, 100},
    {"noise_luma", &Develop::noise_luma, 0, 1},         {"noise_color", &Develop::noise_color, 0, 1},
    {"sharpen", &Develop::sharpen, 0, 1.5f},            {"sharpen_radius", &Develop::sharpen_radius, 0.5f, 3},
    {"capture", &Develop::capture, 0, 2},               {"capture_radius", &Develop::capture_radius, 0.4f, 2},
    {"vignette", &Develop::vignette, -1, 1},            {"distortion", &Develop::distortion, -1, 1},
    {"ca_red", &Develop::ca_red, -100, 100},            {"ca_blue", &Develop::ca_blue, -100, 100},
    {"lens_distortion", &Develop::lens_distortion, 0, 2}, {"lens_vignetting", &Develop::lens_vignetting, 0, 2},
    {"lens_ca", &Develop::lens_ca, 0, 2},               {"vibrance", &Develop::vibrance, -100, 100},
    {"saturation", &Develop::saturation, -100, 100},    {"dehaze", &Develop::dehaze, -100, 100, true},
};


// The fringe keys of the development's Defringe record, in the order of the text.
struct FringeKey {
  const char* key;
  // Two steps into the record: first which fringe of the Defringe, then which number of that
  // Fringe. There is no range in the row, as parse chooses it by the second pointer.
  Fringe Defringe::*fringe;
  float Fringe::*field;
};
constexpr FringeKey FRINGE[] = {
    {"fringe_purple", &Defringe::purple, &Fringe::amount},   {"fringe_purple_hue", &Defringe::purple, &Fringe::hue},
    {"fringe_purple_range", &Defringe::purple, &Fringe::range}, {"fringe_green", &Defringe::green, &Fringe::amount},
    {"fringe_green_hue", &Defringe::green, &Fringe::hue},    {"fringe_green_range", &Defringe::green, &Fringe::range},
};

}  // namespace

std::string Develop::to_text() const {
  std::string s;
  s.reserve(1024);
  for (const Slider& k : SLIDERS)
    if (!k.only_when_set || this->*k.field != 0.0f) line_f(s, k.key, this->*k.field);
  static constexpr char COMPONENTS[3] = {'h', 's', 'l'};
  // The key names colour and component: hsl[4][1] is "hsl_aqua_s". Zeros are left out.
  for (size_t c = 0; c < 8; ++c)
    for (size_t k = 0; k < 3; ++k)
      if (hsl[c][k] != 0.0f) line_f(s, std::string("hsl_") + COLOUR_NAMES[c] + '_' + COMPONENTS[k], hsl[c][k]);
  size_t look_index = static_cast<size_t>(look);
  // A look outside the enumeration is written as "standard", which is also how the reader takes an
  // unknown word.
  line(s, "look", LOOK_NAMES[look_index < 6 ? look_index : 1]);
  line(s, "lens_profile", lens_profile ? "1" : "0");
  line(s, "lens_id", std::to_string(lens_id));
  // Must be written when off as well: without this line the reader takes the value of lens_profile
  // instead.
  line(s, "ca_auto", ca_auto ? "1" : "0");
  for (const FringeKey& f : FRINGE) line_f(s, f.key, defringe.*f.fringe.*f.field);
  line_f(s, "fringe_reach", defringe.reach);
  line(s, "process", std::to_string(process));
  if (scan) line(s, "scan", "1");
  if (dust) line(s, "dust", "1");
  if (bw) bw->append_text(s);
  append_masks(s, masks);
  return s;
}

// Lays the lines over the field defaults in text order, so a later line replaces an earlier one
// for most keys. Whatever depends on the presence of another line is settled after the loop.
Develop Develop::parse(std::string_view text) {
  Develop d;
  bool saw_ca_auto = false;
  bool saw_highlights_ev = false;
  std::optional<float> legacy_highlights;
  MaskReader masks;

  for_each_key_value(text, [&](std::string_view key, std::string_view value) {
    // Has to stand before the slider loop, which knows this key too and would return without
    // setting the flag. The flag is set for a readable value only, so a broken line still lets the
    // old key count.
    if (key == "highlights_ev") {
      if (set_clamped(d.highlights, value, 0, 12.5f)) saw_highlights_ev = true;
      return;
    }
    // Also ahead of the loop, whose clamp would turn a stored 0 into 0.4 and so switch the setting
    // on.
    if (key == "capture_radius") {
      // Off at 0 or below, else at least 0.4.
      if (std::optional<float> v = read_f32(value)) d.capture_radius = *v <= 0.0f ? 0.0f : clampf(*v, 0.4f, 2);
      return;
    }
    for (const Slider& k : SLIDERS)
      if (key == k.key) {
        set_clamped(d.*k.field, value, k.lo, k.hi);
        return;
      }
    for (const FringeKey& f : FRINGE)
      if (key == f.key) {
        std::optional<float> v = read_f32(value);
        if (!v) return;
        float& field = d.defringe.*f.fringe.*f.field;
        // The rule follows the field: a hue wraps round, so -20 becomes 340; an amount is held to
        // 0..100; what remains is the range, held to 10..180.
        field = f.field == &Fringe::hue ? wrap_hue(*v) : f.field == &Fringe::amount ? clampf(*v, 0, 100)
                                                                                     : clampf(*v, 10, 180);
        return;
      }
    if (key == "highlights") {
      // The old scale's 1 stands for 1.5 stops, so 0.6 becomes 0.9. Set aside because a
      // highlights_ev line may still follow.
      if (std::optional<float> v = read_f32(value)) legacy_highlights = 1.5f * clampf(*v, 0, 1);
    } else if (key == "whites_ev" || key == "blacks_ev") {
      // An older key in stops, where 1.5 is the full 100 of today's slider: 0.75 becomes 50. With
      // both keys in a text the later line wins.
      if (std::optional<float> v = read_f32(value))
        (key == "whites_ev" ? d.whites : d.blacks) = clampf(*v / 1.5f * 100.0f, -100, 100);
    } else if (key == "fringe") {
      if (std::optional<float> v = read_f32(value)) {
        // The old single value moves red and blue by equal and opposite amounts: 0.5 becomes about
        // 33.3 for red and -33.3 for blue.
        d.ca_red = clampf(*v, -1, 1) * 66.66667f;
        d.ca_blue = -d.ca_red;
      }
    } else if (key == "fringe_reach") {
      set_clamped(d.defringe.reach, value, 1, 12);
    } else if (key.substr(0, 4) == "hsl_") {
      std::string_view rest = key.substr(4);
      // The component is what follows the last underscore: "red_h" splits into "red" and "h".
      size_t us = rest.rfind('_');
      if (us == std::string_view::npos) return;
      std::string_view comp = rest.substr(us + 1);
      std::optional<size_t> c = find_name(COLOUR_NAMES, rest.substr(0, us));
      int k = comp == "h" ? 0 : comp == "s" ? 1 : comp == "l" ? 2 : -1;
      if (c && k >= 0) set_clamped(d.hsl[*c][static_cast<size_t>(k)], value, -100, 100);
    } else if (key == "ca_auto") {
      d.ca_auto = read_flag(value);
      saw_ca_auto = true;
    } else if (key == "lens_profile") {
      d.lens_profile = read_flag(value);
    } else if (key == "scan") {
      d.scan = read_flag(value);
    } else if (key == "dust") {
      d.dust = read_flag(value);
    } else if (key == "look") {
      d.look = static_cast<Look>(find_name(LOOK_NAMES, value).value_or(1));
    } else if (key == "process") {
      std::optional<uint64_t> p = settings_text::read_u64(value);
      // Unreadable, 0 or above 255 means the first process, while 5 to 255 means the highest known
      // one: "9" gives 4 but "300" gives 1.
      d.process = !p || *p > 255 || *p == 0 ? 1 : static_cast<uint8_t>(std::min<uint64_t>(*p, 4));
    } else if (key == "lens_id") {
      d.lens_id = settings_text::read_u64(value).value_or(0);
    } else if (key == "mask") {
      // These three calls share the reader's state and depend on the lines coming in text order.
      masks.read_mask(value);
    } else if (key == "mask_part") {
      masks.read_part(value);
    } else if (key == "mask_stroke") {
      masks.read_stroke(value);
    }
  });
  // The old 0..1 highlight slider counts only when the text has no highlight recovery in stops at all.
  if (!saw_highlights_ev && legacy_highlights) d.highlights = *legacy_highlights;
  // Decided after the loop because lens_profile may stand on any line. A text without the ca_auto
  // key has the correction on exactly when the lens profile is.
  if (!saw_ca_auto) d.ca_auto = d.lens_profile;
  // The view switch has no key in the text, so a development that was read starts with it off.
  d.defringe.view = false;
  d.masks = masks.finish();
  // Reads the full text again by itself; the loop above passes over the bw lines.
  d.bw = Bw::parse(text);
  return d;
}

// ---- geometry edits -------------------------------------------------------------------------------------------

std::string GeomOp::to_text() const {
  std::string s;
  switch (kind) {
    // Each edit is its word and then bare numbers, in the order and count that parse expects for
    // that word.
    case Kind::Rotate: return flag ? "rotate 1" : "rotate 0";
    case Kind::Flip: return flag ? "flip 1" : "flip 0";
    case Kind::Crop:
      return "crop " + std::to_string(crop.x0) + ' ' + std::to_string(crop.y0) + ' ' + std::to_string(crop.x1) +
             ' ' + std::to_string(crop.y1);
    case Kind::CropTo:
      s = "cropto";
      for (float v : {crop_to.center_x, crop_to.center_y, crop_to.width, crop_to.height, crop_to.angle})
        s += ' ' + fmt_float::plain_f32(v);
      return s;
    case Kind::Shift: return "shift " + std::to_string(dx) + ' ' + std::to_string(dy);
    case Kind::Warp:
      s = "warp";
      for (double v : warp) s += ' ' + fmt_float::plain_f64(v);
      return s;
    case Kind::Scale: return "scale " + std::to_string(width) + ' ' + std::to_string(height);
  }
  // A kind outside the enumeration gives an empty line, which parse reads as no edit.
  return s;
}

// Splits at white space: the first piece is the word, the others must all be numbers. The word and
// the exact count of numbers then choose the edit, so "crop 0 0 10" is none.
std::optional<GeomOp> GeomOp::parse(std::string_view text) {
  std::string_view word;
  std::vector<double> nums;
  size_t pos = 0;
  bool first = true;
  while (pos < text.size()) {
    size_t start = pos;
    while (pos < text.size()) {
      size_t next = pos;
      if (settings_text::is_space(settings_text::next_char(text, next))) break;
      pos = next;
    }
    if (pos > start) {
      std::string_view piece = text.substr(start, pos - start);
      if (first) {
        word = piece;
        first = false;
      } else {
        std::optional<double> v = read_f64(piece);
        // One piece that isn't a number refuses the line, whatever the word.
        if (!v) return std::nullopt;
        nums.push_back(*v);
      }
    }
    while (pos < text.size()) {
      size_t next = pos;
      if (!settings_text::is_space(settings_text::next_char(text, next))) break;
      pos = next;
    }
  }
  // Clamped before the cast, since converting a double outside the integer's range is undefined.
  // Fractions are cut off: "-5" gives 0 and "12.9" gives 12.
  auto size_of = [](double v) { return static_cast<uint64_t>(std::clamp(v, 0.0, 1000000.0)); };
  GeomOp g;
  // Any number but 0 sets the flag.
  if (word == "rotate" && nums.size() == 1) return rotate(nums[0] != 0.0);
  if (word == "flip" && nums.size() == 1) return flip(nums[0] != 0.0);
  if (word == "crop" && nums.size() == 4)
    return crop_rect(size_of(nums[0]), size_of(nums[1]), size_of(nums[2]), size_of(nums[3]));
  if (word == "cropto" && nums.size() == 5) {
    g.kind = Kind::CropTo;
    // Finite, so that the edit is written as a number that reads back (an infinity would be refused).
    constexpr float top = std::numeric_limits<float>::max();
    g.crop_to.center_x = clampf(to_f32(nums[0]), -top, top);
    g.crop_to.center_y = clampf(to_f32(nums[1]), -top, top);
    // At least 1 in either direction, so the crop can't be empty or turned inside out.
    g.crop_to.width = clampf(to_f32(nums[2]), 1.0f, 1000000.0f);
    g.crop_to.height = clampf(to_f32(nums[3]), 1.0f, 1000000.0f);
    g.crop_to.angle = clampf(to_f32(nums[4]), -top, top);
    return g;
  }
  // Negative distances are allowed here, up to a million either way, and the cast cuts towards
  // zero: -2.7 becomes -2.
  if (word == "shift" && nums.size() == 2)
    return shift(static_cast<int64_t>(std::clamp(nums[0], -1000000.0, 1000000.0)),
                 static_cast<int64_t>(std::clamp(nums[1], -1000000.0, 1000000.0)));
  if (word == "warp" && nums.size() == 9) {
    g.kind = Kind::Warp;
    // The nine numbers are taken as they are, without a clamp; the count tested above is what
    // makes the copy fit the array.
    std::copy(nums.begin(), nums.end(), g.warp.begin());
    return g;
  }
  // size_of can give 0, and a side of 0 is raised to 1: "scale 0 50" becomes 1 by 50.
  if (word == "scale" && nums.size() == 2)
    return scale(std::max<uint64_t>(size_of(nums[0]), 1), std::max<uint64_t>(size_of(nums[1]), 1));
  // Also the way out for empty text, whose word is empty, and for a known word with the wrong
  // count of numbers.
  return std::nullopt;
}
