// The settings text reader: by field name, in any order, unknown fields skipped (but still well-formed),
// missing fields defaulted; any other fault fails the whole reading with its kind and position.
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>

#include "base/core_log.h"
#include "base/settings_text.h"
#include "settings/settings.h"
#include "settings/settings_lists.h"
#include "settings/settings_names.h"
#include "settings/tool_option_ranges.h"

namespace {

// Bounds the recursion between nested values, so that deeply nested text ends in an error and not
// in an exhausted stack. The 129th bracket open at once fails with TooDeep.
constexpr int MAX_DEPTH = 128;
using K = SettingsReadErrorKind;

bool ident_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool ident_char(char c) { return ident_start(c) || (c >= '0' && c <= '9'); }

// A cursor over the text. The reading methods skip leading white space, move the cursor past what
// they accept and return true; on a fault they record it in `error` and return false, which
// callers pass straight up. The text is held as a view, so it must outlive the reader, and so must
// the names that `ident` returns.
class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  std::optional<SettingsReadError> error;

  bool fail(K kind, std::string field = {}, std::string record = {}, std::string expected = {}) {
    return fail_at(i_, kind, std::move(field), std::move(record), std::move(expected));
  }
  // Returns false in every case, so that callers can write `return fail(...)`. The first failure
  // is kept and later ones are ignored, which lets outer methods report their own fault without
  // hiding the cause. Line and column are worked out here by walking from the start, so normal
  // reading need not track them: offset 4 in "ab", newline, "cd" lands on the "d", column 2.
  bool fail_at(size_t at, K kind, std::string field = {}, std::string record = {}, std::string expected = {}) {
    if (error) return false;
    SettingsReadError e;
    e.kind = kind;
    e.field = std::move(field);
    e.record = std::move(record);
    e.expected = std::move(expected);
    size_t pos = 0;
    while (pos < at && pos < s_.size()) {
      if (s_[pos] == '\n') {
        ++e.line;
        e.column = 1;
        ++pos;
      } else {
        // Steps over a whole character, so the column counts characters and not bytes.
        settings_text::next_char(s_, pos);
        ++e.column;
      }
    }
    error = std::move(e);
    return false;
  }

  // White space and comments ("//" to the end of the line, "/* */" nested).
  bool ws() {
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
        ++i_;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
        // Kept so that an unterminated comment is reported where it opens, not at the end of the
        // text.
        const size_t start = i_;
        i_ += 2;
        int level = 1;
        while (level > 0) {
          // A closing mark needs two characters, so with fewer left the comment cannot end.
          if (i_ + 1 >= s_.size()) {
            i_ = s_.size();
            return fail_at(start, K::UnterminatedComment);
          }
          if (s_[i_] == '*' && s_[i_ + 1] == '/') --level, i_ += 2;
          else if (s_[i_] == '/' && s_[i_ + 1] == '*') ++level, i_ += 2;
          else ++i_;
        }
      } else {
        break;
      }
    }
    return true;
  }

  bool at_end() const { return i_ >= s_.size(); }
  // Skips white space even when the answer is no. False can also mean that a comment was
  // unterminated; the error is then recorded and the cursor is at the end, so a following `expect`
  // fails too and the first error stands.
  bool peek(char c) { return ws() && i_ < s_.size() && s_[i_] == c; }
  bool expect(char c) {
    if (!ws()) return false;
    if (i_ >= s_.size()) return fail(K::Eof);
    if (s_[i_] != c) return fail(K::Syntax);
    ++i_;
    return true;
  }
  // Counts one more open bracket. Whoever enters must call `leave` on the way out when the group
  // was read; after a failure the count no longer matters, since reading stops.
  bool enter() {
    if (++depth_ > MAX_DEPTH) return fail(K::TooDeep);
    return true;
  }
  void leave() { --depth_; }

  // Gives an empty view when no name starts here; the cursor then stands on whatever does, past
  // the white space.
  std::string_view ident() {
    if (!ws() || i_ >= s_.size() || !ident_start(s_[i_])) return {};
    const size_t start = i_;
    while (i_ < s_.size() && ident_char(s_[i_])) ++i_;
    return s_.substr(start, i_ - start);
  }

  // A failure for a value of the wrong kind, or the end of the text.
  bool wrong_kind() {
    // The result is ignored because a fault in a comment is already recorded, and the failure
    // below would not replace it.
    ws();
    return fail(i_ >= s_.size() ? K::Eof : K::WrongKind);
  }

  bool read_bool(bool& out) {
    if (!ws()) return false;
    // Taken before the word is read, so that the error points at its start. The whole identifier
    // is compared, so "trueish" is refused and not read as true followed by a remainder.
    const size_t at = i_;
    std::string_view id = ident();
    if (id == "true") out = true;
    else if (id == "false") out = false;
    else return fail_at(at, at >= s_.size() ? K::Eof : K::WrongKind);
    return true;
  }

  // A number token: sign, digits, point, exponent. Empty when none stands here.
  std::string_view number_token() {
    // Skips no white space itself and leaves the cursor alone when it finds no number, so the
    // caller's error points at the value. Underscores may separate digits, but at least one real
    // digit is needed: "_" or "-." gives an empty token.
    const size_t start = i_;
    size_t j = i_;
    if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) ++j;
    bool digits = false;
    while (j < s_.size() && ((s_[j] >= '0' && s_[j] <= '9') || s_[j] == '_')) digits = digits || s_[j] != '_', ++j;
    if (j < s_.size() && s_[j] == '.') {
      ++j;
      while (j < s_.size() && ((s_[j] >= '0' && s_[j] <= '9') || s_[j] == '_')) digits = digits || s_[j] != '_', ++j;
    }
    if (!digits) return {};
    if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
      // The exponent is taken only when a digit follows it. In "1e" the token is "1" and the "e"
      // stays for the caller, which then meets an unexpected character.
      size_t k = j + 1;
      if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
      if (k < s_.size() && s_[k] >= '0' && s_[k] <= '9') {
        while (k < s_.size() && s_[k] >= '0' && s_[k] <= '9') ++k;
        j = k;
      }
    }
    i_ = j;
    return s_.substr(start, j - start);
  }

  // Reads a whole number of at most `max` and writes `out` only on success. "1_000" gives 1000;
  // "5.0" is the wrong kind although its value is whole; a minus sign is out of range, even in
  // "-0".
  bool read_u(uint64_t max, uint64_t& out) {
    if (!ws()) return false;
    const size_t at = i_;
    std::string_view tok = number_token();
    if (tok.empty()) return wrong_kind();
    std::string digits;
    for (char c : tok)
      if (c != '_') digits.push_back(c);
    if (digits.find_first_of(".eE") != std::string::npos) return fail_at(at, K::WrongKind);
    if (digits[0] == '-') return fail_at(at, K::IntegerOutOfRange);
    std::string_view d = digits;
    // from_chars accepts no leading plus sign, so it is removed first.
    if (d[0] == '+') d.remove_prefix(1);
    uint64_t v = 0;
    auto r = std::from_chars(d.data(), d.data() + d.size(), v, 10);
    if (r.ec == std::errc::result_out_of_range || (r.ec == std::errc() && v > max))
      return fail_at(at, K::IntegerOutOfRange);
    if (r.ec != std::errc() || r.ptr != d.data() + d.size()) return fail_at(at, K::Syntax);
    out = v;
    return true;
  }
  template <class T>
  bool read_uint(T& out) {
    uint64_t v = 0;
    // The limit of the target type is checked before the cast, so 300 for an 8-bit field is an
    // error and does not wrap to 44.
    if (!read_u(std::numeric_limits<T>::max(), v)) return false;
    out = static_cast<T>(v);
    return true;
  }

  bool read_f32(float& out) {
    if (!ws()) return false;
    const size_t at = i_;
    bool neg = false;
    size_t j = i_;
    if (j < s_.size() && (s_[j] == '+' || s_[j] == '-')) neg = s_[j] == '-', ++j;
    // The words for infinity and not-a-number.
    for (std::string_view w : {std::string_view("inf"), std::string_view("NaN")}) {
      // The word must end here: "inf" is matched in "inf," but not in "info", which goes on to the
      // number token and fails as the wrong kind.
      if (s_.substr(j, w.size()) == w && (j + w.size() >= s_.size() || !ident_char(s_[j + w.size()]))) {
        i_ = j + w.size();
        out = w == "inf" ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN();
        if (neg) out = -out;
        return true;
      }
    }
    std::string_view tok = number_token();
    if (tok.empty()) return wrong_kind();
    std::string t;
    for (char c : tok)
      if (c != '_') t.push_back(c);
    std::string_view v = t;
    if (v[0] == '+') v.remove_prefix(1);
    float f = 0;
    auto r = std::from_chars(v.data(), v.data() + v.size(), f, std::chars_format::general);
    // from_chars leaves `f` unchanged when the value does not fit, so a value has to be chosen:
    // 1e60 becomes infinity and 1e-60 becomes zero. Neither is an error for the reader.
    if (r.ec == std::errc::result_out_of_range) {
      // Beyond the float range: infinite; below it: zero of its sign.
      const size_t e = v.find_first_of("eE");
      const bool tiny = e != std::string_view::npos && e + 1 < v.size() && v[e + 1] == '-';
      f = tiny ? 0.0f : std::numeric_limits<float>::infinity();
      if (neg) f = -f;
    } else if (r.ec != std::errc() || r.ptr != v.data() + v.size()) {
      return fail_at(at, K::Syntax);
    }
    out = f;
    return true;
  }

  // Replaces `out` with the unescaped contents. Bytes are copied one at a time, which keeps
  // multi-byte characters whole because no byte inside a UTF-8 sequence equals a quote or a
  // backslash. Line breaks may stand in a string as they are.
  bool read_string(std::string& out) {
    if (!ws()) return false;
    if (i_ >= s_.size()) return fail(K::Eof);
    if (s_[i_] != '"') return fail(K::WrongKind);
    const size_t start = i_++;
    out.clear();
    while (true) {
      if (i_ >= s_.size()) return fail_at(start, K::UnterminatedString);
      const char c = s_[i_++];
      if (c == '"') return true;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (i_ >= s_.size()) return fail_at(start, K::UnterminatedString);
      // The position of the backslash, where a bad escape is reported.
      const size_t esc = i_ - 1;
      switch (s_[i_++]) {
        case '"': out.push_back('"'); break;
        case '\'': out.push_back('\''); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case '0': out.push_back('\0'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          if (i_ >= s_.size() || s_[i_] != '{') return fail_at(esc, K::BadEscape);
          const size_t close = s_.find('}', i_);
          if (close == std::string_view::npos || close == i_ + 1 || close - i_ - 1 > 6) return fail_at(esc, K::BadEscape);
          uint32_t cp = 0;
          for (size_t k = i_ + 1; k < close; ++k) {
            const char h = s_[k];
            const int d = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                          : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
            if (d < 0) return fail_at(esc, K::BadEscape);
            cp = cp * 16 + static_cast<uint32_t>(d);
          }
          // Surrogates and numbers above 0x10FFFF are no characters and have no valid UTF-8 form.
          if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return fail_at(esc, K::BadEscape);
          settings_text::append_utf8(out, cp);
          i_ = close + 1;
          break;
        }
        default: return fail_at(esc, K::BadEscape);
      }
    }
  }

  // One complete value of any form, discarded.
  bool skip_value() {
    // Chooses the form by the first character and recurses through `skip_group` for nested values.
    // Strings and numbers go through the ordinary readers, so a malformed value in an unknown
    // field still fails the reading.
    if (!ws()) return false;
    if (i_ >= s_.size()) return fail(K::Eof);
    const char c = s_[i_];
    if (c == '"') {
      std::string tmp;
      return read_string(tmp);
    }
    if (c == '\'') {
      const size_t start = i_++;
      // After an escape the cursor may pass the end of the text by one; the next test uses >=, so
      // nothing is read there.
      if (i_ < s_.size() && s_[i_] == '\\') i_ += 2;
      else if (i_ < s_.size()) settings_text::next_char(s_, i_);
      if (i_ >= s_.size() || s_[i_] != '\'') return fail_at(start, K::Syntax);
      ++i_;
      return true;
    }
    if (c == '(') return skip_group('(', ')');
    if (c == '[') return skip_group('[', ']');
    if (c == '{') return skip_group('{', '}');
    if (c == '+' || c == '-' || c == '.' || (c >= '0' && c <= '9')) {
      float f;
      return read_f32(f);
    }
    // A bare word such as true, inf or a variant name, optionally followed by its contents, as in
    // "Fixed(3, 2)".
    if (ident_start(c)) {
      ident();
      if (peek('(')) return skip_group('(', ')');
      // `peek` also gives false after an unterminated comment, so the error decides whether the
      // word was skipped.
      return !error;
    }
    return fail(K::Syntax);
  }

  // "(" / "[" / "{" entries separated by commas, each a value or "name: value" / "key: value".
  bool skip_group(char open, char close) {
    // The caller has already seen the opening bracket, so it is passed without a test.
    ++i_;
    if (!enter()) return false;
    while (true) {
      if (!ws()) return false;
      if (peek(close)) break;
      // In parentheses an entry may or may not carry a name, which shows only at the colon. In
      // "(a: 1, b)" the colon makes "a" a name; "b" has none, so the cursor goes back and "b" is
      // skipped as a value.
      const size_t save = i_;
      if (open == '(' && !ident().empty() && peek(':')) {
        ++i_;
      } else {
        i_ = save;
        if (!skip_value()) return false;
        // In braces the value just skipped was a key, so a colon and a second value must follow.
        // In the other brackets it was the whole entry.
        if (open == '{') {
          if (!expect(':')) return false;
        } else {
          goto separator;
        }
      }
      if (!skip_value()) return false;
    separator:
      // After a comma the loop tests for the closing bracket again, so a trailing comma is
      // accepted.
      if (peek(',')) {
        ++i_;
        continue;
      }
      if (!expect(close)) return false;
      leave();
      return true;
    }
    ++i_;
    leave();
    return true;
  }

  // One known field of a record: the name to match and the action that reads its value into place.
  // The actions hold references to their targets, so a table is built for a single record and used
  // while those targets stay put.
  struct Field {
    std::string_view name;
    std::function<bool()> read;
    // Set when the field is met. It catches duplicates, and after the record a caller can use it
    // to demand required fields.
    bool given = false;
  };

  // An optional record name, then "(" fields ")".
  bool record(std::string_view name, std::vector<Field>& fields) {
    // Reads fields in any order by looking each name up in the table. Fields that never appear are
    // not touched or reported, so the caller must put default values in the targets first, and
    // check `given` where a field is required.
    if (!ws()) return false;
    const size_t at = i_;
    std::string_view given_name = ident();
    if (!given_name.empty() && given_name != name) return fail_at(at, K::WrongRecordName, {}, std::string(name));
    if (i_ >= s_.size()) return fail(K::Eof);
    if (given_name.empty() && s_[i_] != '(') return fail(K::WrongKind);
    if (!expect('(') || !enter()) return false;
    while (true) {
      if (!ws()) return false;
      if (peek(')')) break;
      // Kept because the cursor is past the name and its colon by the time a duplicate is found.
      const size_t name_at = i_;
      std::string_view fname = ident();
      if (fname.empty()) return i_ >= s_.size() ? fail(K::Eof) : fail(K::Syntax);
      if (!expect(':')) return false;
      Field* f = nullptr;
      for (Field& x : fields)
        if (x.name == fname) f = &x;
      // An unknown name is not remembered, so it may appear twice without an error, while a second
      // known one fails as a duplicate.
      if (!f) {
        if (!skip_value()) return false;
      } else if (f->given) {
        return fail_at(name_at, K::DuplicateField, std::string(fname), std::string(name));
      } else {
        f->given = true;
        if (!f->read()) return false;
      }
      if (peek(',')) {
        ++i_;
        continue;
      }
      if (!expect(')')) return false;
      leave();
      return true;
    }
    ++i_;
    leave();
    return true;
  }

  template <size_t N>
  bool enumeration(const std::array<std::string_view, N>& names, const char* enum_name, size_t& out) {
    // Looks the name up and gives its position in the table: "Subtract" in SEL_MODE gives 2. `out`
    // is written only when a name matches.
    if (!ws()) return false;
    const size_t at = i_;
    std::string_view id = ident();
    if (id.empty()) return wrong_kind();
    for (size_t k = 0; k < N; ++k)
      if (names[k] == id) {
        out = k;
        return true;
      }
    return fail_at(at, K::UnknownVariant, {}, enum_name);
  }
  template <class E, size_t N>
  bool enum_field(const std::array<std::string_view, N>& names, const char* enum_name, E& out) {
    size_t k = 0;
    if (!enumeration(names, enum_name, k)) return false;
    // Correct only while the table lists the names in the order of the enumerators.
    out = static_cast<E>(k);
    return true;
  }

  // N values in parentheses; fewer fail with the expectation text, more at the missing ")".
  template <class F>
  bool group(size_t n, const char* expectation, F&& value) {
    // Calls `value` with 0 to n - 1 for the positions of a fixed-size group. With n = 3, "(1, 2)"
    // fails with WrongLength at the closing parenthesis.
    if (!ws()) return false;
    if (i_ >= s_.size()) return fail(K::Eof);
    if (s_[i_] != '(') return fail(K::WrongKind);
    ++i_;
    if (!enter()) return false;
    for (size_t k = 0; k < n; ++k) {
      if (k > 0) {
        if (peek(')')) return fail(K::WrongLength, {}, {}, expectation);
        if (!expect(',')) return false;
      }
      // Also catches a group that stops after a comma: "(1, 2, )" has the separator but no third
      // value.
      if (peek(')')) return fail(K::WrongLength, {}, {}, expectation);
      if (!value(k)) return false;
    }
    // One trailing comma may follow the last value. In "(1, 2, 3, 4)" it is passed here and the 4
    // then fails as a syntax error where ")" was due.
    if (peek(',')) ++i_;
    if (!expect(')')) return false;
    leave();
    return true;
  }
  template <size_t N>
  bool floats(std::array<float, N>& a, const char* expectation) {
    return group(N, expectation, [&](size_t k) { return read_f32(a[k]); });
  }

  template <class F>
  bool list(F&& element) {
    // The element action appends its own entry and reads into it, so this method needs no
    // knowledge of the container. An empty list and a trailing comma are both accepted.
    if (!ws()) return false;
    if (i_ >= s_.size()) return fail(K::Eof);
    if (s_[i_] != '[') return fail(K::WrongKind);
    ++i_;
    if (!enter()) return false;
    while (true) {
      if (peek(']')) break;
      // The error is tested first because `peek` gives plain false when a comment is unterminated;
      // without the test an element would be added and read for nothing.
      if (error || !element()) return false;
      if (peek(',')) {
        ++i_;
        continue;
      }
      if (!expect(']')) return false;
      leave();
      return true;
    }
    ++i_;
    leave();
    return !error;
  }

  // Called once the outermost record is read; nothing but white space and comments may remain.
  bool finish() {
    if (!ws()) return false;
    if (i_ < s_.size()) return fail(K::TrailingCharacters);
    return true;
  }

 private:
  std::string_view s_;
  // A byte offset into the text, not a character count.
  size_t i_ = 0;
  int depth_ = 0;
};

using namespace settings_names;

bool read_gradient(Reader& r, GradientSettings& g) {
  // Starts from the defaults again, so fields absent from the record have known values. The two
  // stop lists are cleared only when their field is given; the listed stops then replace the
  // default ones instead of adding to them.
  g = GradientSettings::defaults();
  auto color_stops = [&](std::vector<ColorStopValues>& out) {
    out.clear();
    return r.list([&] { return r.floats(out.emplace_back(), "an array of length 5"); });
  };
  auto alpha_stops = [&](std::vector<AlphaStopValues>& out) {
    out.clear();
    return r.list([&] { return r.floats(out.emplace_back(), "an array of length 3"); });
  };
  std::vector<Reader::Field> f = {
      {"shape", [&] { return r.read_uint(g.shape); }},
      {"source", [&] { return r.enum_field(SOURCE, "Source", g.source); }},
      {"colors", [&] { return color_stops(g.colors); }},
      {"alphas", [&] { return alpha_stops(g.alphas); }},
      {"interp", [&] { return r.read_uint(g.interp); }},
      {"mode", [&] { return r.read_uint(g.mode); }},
      {"opacity", [&] { return r.read_f32(g.opacity); }},
      {"reverse", [&] { return r.read_bool(g.reverse); }},
      {"dither", [&] { return r.read_bool(g.dither); }},
      {"transparency", [&] { return r.read_bool(g.transparency); }},
      {"presets", [&] {
         g.presets.clear();
         return r.list([&] {
           // The reference holds while this preset is read, since the list next grows when the
           // following element starts. The field table is rebuilt for each preset because its
           // actions refer to this `p` and its `given` marks must start unset.
           GradientPreset& p = g.presets.emplace_back();
           std::vector<Reader::Field> pf = {
               {"name", [&] { return r.read_string(p.name); }},
               {"colors", [&] { return color_stops(p.colors); }},
               {"alphas", [&] { return alpha_stops(p.alphas); }},
           };
           if (!r.record("Preset", pf)) return false;
           // A preset must have its three fields, unlike the preferences around it. The first one
           // missing in table order is named, and the position is just after the preset's closing
           // parenthesis.
           for (const auto& x : pf)
             if (!x.given) return r.fail(K::MissingField, std::string(x.name), "Preset");
           return true;
         });
       }},
  };
  return r.record("Prefs", f);
}

// Builds one table for the outermost record and lets `record` drive it. Nested records build
// tables of their own inside the actions. A field absent from the text keeps what `s` held on
// entry, so the caller passes in the defaults.
bool read_all(Reader& r, Settings& s) {
  std::vector<Reader::Field> f = {
      {"lang", [&] { return r.enum_field(LANG, "Lang", s.lang); }},
      {"brush", [&] { return r.floats(s.brush, "a tuple of size 3"); }},
      {"brushes", [&] {
         // Cleared when the field is given, so the list in the text replaces what was there, even
         // when it is empty.
         s.brushes.clear();
         return r.list([&] {
           auto& e = s.brushes.emplace_back();
           // An entry is a name and its three values, as in ("Brush", (1, 2, 3)); `k` tells which
           // part is due.
           return r.group(2, "a tuple of size 2", [&](size_t k) {
             return k == 0 ? r.read_string(e.first) : r.floats(e.second, "a tuple of size 3");
           });
         });
       }},
      {"brush_tool", [&] { return r.read_string(s.brush_tool); }},
      {"marquee_ellipse", [&] { return r.read_bool(s.marquee_ellipse); }},
      {"clone_all_layers", [&] { return r.read_bool(s.clone_all_layers); }},
      {"crop_ratio", [&] {
         size_t k = 0;
         if (!r.enumeration(CROP, "CropRatio", k)) return false;
         // The sizes start at zero, and only Fixed reads them from the text: "Fixed(3, 2)" gives
         // width 3 and height 2, while "Free" ends at the name with no parentheses.
         s.crop_ratio = CropRatio{static_cast<CropRatio::Tag>(k), 0, 0};
         if (s.crop_ratio.tag != CropRatio::Tag::Fixed) return true;
         return r.group(2, "tuple variant CropRatio::Fixed with 2 elements", [&](size_t i) {
           return r.read_uint(i == 0 ? s.crop_ratio.width : s.crop_ratio.height);
         });
       }},
      {"size", [&] {
         // Given but incomplete records take the missing values from SizePrefs{}; with the whole
         // field absent, the value already in the settings stays. The other nested preferences
         // below work the same way.
         s.size = SizePrefs{};
         std::vector<Reader::Field> g = {
             {"unit", [&] { return r.enum_field(SIZE_UNIT, "Unit", s.size.unit); }},
             {"canvas_unit", [&] { return r.enum_field(SIZE_UNIT, "Unit", s.size.canvas_unit); }},
             {"fill", [&] { return r.enum_field(FILL, "Fill", s.size.fill); }},
             {"relative", [&] { return r.read_bool(s.size.relative); }},
         };
         return r.record("Prefs", g);
       }},
      {"liquify_mode", [&] { return r.read_uint(s.liquify_mode); }},
      {"liquify_size", [&] { return r.read_f32(s.liquify_size); }},
      {"liquify_pressure", [&] { return r.read_f32(s.liquify_pressure); }},
      {"mixer_wet", [&] { return r.read_f32(s.mixer_wet); }},
      {"mixer_load", [&] { return r.read_f32(s.mixer_load); }},
      {"mixer_mix", [&] { return r.read_f32(s.mixer_mix); }},
      {"mixer_clean", [&] { return r.read_bool(s.mixer_clean); }},
      {"mixer_all_layers", [&] { return r.read_bool(s.mixer_all_layers); }},
      {"tone_range", [&] { return r.read_uint(s.tone_range); }},
      {"tone_exposure", [&] { return r.read_f32(s.tone_exposure); }},
      {"tone_protect", [&] { return r.read_bool(s.tone_protect); }},
      {"sel_mode", [&] { return r.enum_field(SEL_MODE, "SelMode", s.sel_mode); }},
      {"mag_width", [&] { return r.read_f32(s.mag_width); }},
      {"mag_contrast", [&] { return r.read_f32(s.mag_contrast); }},
      {"mag_frequency", [&] { return r.read_f32(s.mag_frequency); }},
      {"bucket_tolerance", [&] { return r.read_f32(s.bucket_tolerance); }},
      {"bucket_opacity", [&] { return r.read_f32(s.bucket_opacity); }},
      {"bucket_anti_alias", [&] { return r.read_bool(s.bucket_anti_alias); }},
      {"bucket_contiguous", [&] { return r.read_bool(s.bucket_contiguous); }},
      {"bucket_all_layers", [&] { return r.read_bool(s.bucket_all_layers); }},
      {"patch_destination", [&] { return r.read_bool(s.patch_destination); }},
      {"refine", [&] {
         RefinePrefs& p = s.refine;
         // Assigned through the reference, so `p` still names the field in the settings that the
         // actions below write to.
         p = RefinePrefs{};
         std::vector<Reader::Field> g = {
             {"view", [&] { return r.enum_field(VIEW, "View", p.view); }},
             {"radius", [&] { return r.read_f32(p.radius); }},
             {"smart", [&] { return r.read_bool(p.smart); }},
             {"smooth", [&] { return r.read_f32(p.smooth); }},
             {"feather", [&] { return r.read_f32(p.feather); }},
             {"contrast", [&] { return r.read_f32(p.contrast); }},
             {"shift", [&] { return r.read_f32(p.shift); }},
             {"decontaminate", [&] { return r.read_bool(p.decontaminate); }},
             {"amount", [&] { return r.read_f32(p.amount); }},
             {"output", [&] { return r.enum_field(OUTPUT, "Output", p.output); }},
             {"all_layers", [&] { return r.read_bool(p.all_layers); }},
         };
         return r.record("Prefs", g);
       }},
      {"content_fill", [&] {
         s.content_fill = ContentFillPrefs{};
         std::vector<Reader::Field> g = {
             {"all_layers", [&] { return r.read_bool(s.content_fill.all_layers); }},
             {"new_layer", [&] { return r.read_bool(s.content_fill.new_layer); }},
         };
         return r.record("Prefs", g);
       }},
      {"feather", [&] {
         s.feather = FeatherPrefs{};
         std::vector<Reader::Field> g = {
             {"side", [&] { return r.enum_field(SIDE, "Side", s.feather.side); }},
             {"width", [&] { return r.read_f32(s.feather.width); }},
         };
         return r.record("Prefs", g);
       }},
      {"psd_16bit", [&] { return r.read_bool(s.psd_16bit); }},
      {"export", [&] {
         ExportPrefs& p = s.export_;
         p = ExportPrefs{};
         std::vector<Reader::Field> g = {
             {"kind", [&] { return r.enum_field(KIND, "Kind", p.kind); }},
             {"quality", [&] { return r.read_uint(p.quality); }},
             {"sixteen_bit", [&] { return r.read_bool(p.sixteen_bit); }},
             {"matte", [&] { return r.floats(p.matte, "an array of length 3"); }},
             {"to_srgb", [&] { return r.read_bool(p.to_srgb); }},
             {"keep_cmyk", [&] { return r.read_bool(p.keep_cmyk); }},
         };
         return r.record("Prefs", g);
       }},
      {"history_gb", [&] { return r.read_uint(s.history_gb); }},
      {"autosave_minutes", [&] { return r.read_uint(s.autosave_minutes); }},
      {"recent", [&] {
         s.recent.clear();
         return r.list([&] { return r.read_string(s.recent.emplace_back()); });
       }},
      {"library_cell", [&] { return r.read_f32(s.library_cell); }},
      {"library_sort", [&] { return r.read_uint(s.library_sort); }},
      {"layers_folded", [&] { return r.read_bool(s.layers_folded); }},
      {"rulers", [&] { return r.read_bool(s.rulers); }},
      {"guides_hidden", [&] { return r.read_bool(s.guides_hidden); }},
      {"ruler_unit", [&] { return r.enum_field(RULER_UNIT, "Unit", s.ruler_unit); }},
      {"layers_h", [&] { return r.read_f32(s.layers_h); }},
      {"side_hidden", [&] { return r.read_bool(s.side_hidden); }},
      {"scanners", [&] {
         s.scanners.clear();
         return r.list([&] {
           // Missing fields are no error here, unlike in a gradient preset. Whether sums and frame
           // count fit together cannot be judged until both are read, as they may come in either
           // order, so that waits for the end of the reading.
           ScannerCal& c = s.scanners.emplace_back();
           std::vector<Reader::Field> g = {
               {"device", [&] { return r.read_string(c.device); }},
               {"log_sum", [&] { return r.floats(c.log_sum, "an array of length 3"); }},
               {"frames", [&] { return r.read_uint(c.frames); }},
           };
           return r.record("ScannerCal", g);
         });
       }},
      {"gradient", [&] { return read_gradient(r, s.gradient); }},
      {"check_updates", [&] { return r.read_bool(s.check_updates); }},
  };
  return r.record("Settings", f);
}

// Fields that index tables are brought into their ranges, keeping what the users of each would show.
void clamp_indices(Settings& s) {
  // An index past the end becomes the last valid one, so a number out of range does not cost the
  // user the other settings.
  s.liquify_mode = std::min(s.liquify_mode, LIQUIFY_MODE_MAX);
  s.tone_range = std::min(s.tone_range, TONE_RANGE_MAX);
  s.library_sort = std::min(s.library_sort, LIBRARY_SORT_MAX);
  s.gradient.shape = std::min(s.gradient.shape, GRADIENT_SHAPE_MAX);
  s.gradient.interp = std::min(s.gradient.interp, GRADIENT_INTERP_MAX);
  // Falls back to 0 and not to the maximum, which would pick an unrelated blend mode.
  if (s.gradient.mode > BLEND_MODE_MAX) s.gradient.mode = 0;  // painted as Normal
  mend_tool_options(s);
}

}  // namespace

// Gives either complete settings or the first error, never a half-read result. The stages depend
// on their order: the encoding is checked before parsing, the defaults are in place before fields
// overwrite them, and values are mended only when the whole text has been read.
Result<Settings, SettingsReadError> read_settings_text(std::string_view text) {
  Reader r(text);
  if (!settings_text::valid_utf8(text)) {
    SettingsReadError e;
    e.kind = K::InvalidUtf8;
    size_t pos = 0;
    while (pos < text.size()) {
      const size_t before = pos;
      // The replacement character is also a legal character, so its length tells the cases apart:
      // a real one takes three bytes in UTF-8, while a single byte consumed marks a faulty
      // sequence.
      if (settings_text::next_char(text, pos) == 0xFFFD && pos - before == 1) {
        r.fail_at(before, K::InvalidUtf8);
        break;
      }
    }
    return fail(*r.error);
  }
  Settings s = Settings::defaults();
  if (!read_all(r, s) || !r.finish()) {
    // Makes sure that an error exists before it is dereferenced below.
    if (!r.error) r.fail(K::Syntax);
    return fail(*r.error);
  }
  clamp_indices(s);
  // A calibration no frame could have given (infinite or out-of-range factors) would tint every later scan of
  // that scanner: it is left out, and said so in the log.
  for (std::string device : drop_invalid_scanner_calibrations(s.scanners)) {
    for (char& c : device)
      if (static_cast<unsigned char>(c) < 0x20) c = '?';  // one log line whatever the file holds
    core_log("settings: the scanner calibration of \"" + device + "\" is not valid and was dropped");
  }
  return s;
}

const char* settings_read_error_kind_name(SettingsReadErrorKind k) {
  // Indexed by the number of the kind, so the order must follow the enumeration.
  static const char* const NAMES[] = {"Syntax",         "Eof",           "InvalidUtf8",    "UnterminatedString",
                                      "UnterminatedComment", "BadEscape", "TrailingCharacters", "TooDeep",
                                      "WrongRecordName", "DuplicateField", "MissingField",  "UnknownVariant",
                                      "WrongLength",    "WrongKind",     "IntegerOutOfRange"};
  const auto i = static_cast<size_t>(k);
  // A number beyond the table gives "?" instead of reading past its end.
  return i < std::size(NAMES) ? NAMES[i] : "?";
}
