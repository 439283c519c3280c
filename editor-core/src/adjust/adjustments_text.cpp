// The editing-settings text of an adjustment layer: the key=value lines that editing presets and documents
// store. Which fields exist, their order and their keys come from the field lists (adjust_fields.h); this file
// says how each kind of value is written and read back.
#include "adjust/adjustments_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "adjust/adjust_fields.h"
#include "adjust/cube.h"
#include "base/fmt_float.h"
#include "base/numeric.h"
#include "base/settings_text.h"

namespace adjust_text {

namespace {

// File ids of the scanned stocks: position i holds the stock that id i names.
constexpr ScanFilm SCAN_FILM_IDS[36] = {
    ScanFilm::GenericColor,  ScanFilm::Portra160,      ScanFilm::Portra400,     ScanFilm::Portra800,
    ScanFilm::Ektar100,      ScanFilm::Gold200,        ScanFilm::UltraMax400,   ScanFilm::ProImage100,
    ScanFilm::Fujifilm200,   ScanFilm::Fujifilm400,    ScanFilm::Fujicolor100,  ScanFilm::Superia400,
    ScanFilm::Pro400H,       ScanFilm::Vision3_50D,    ScanFilm::Vision3_250D,  ScanFilm::Vision3_200T,
    ScanFilm::CineStill800T, ScanFilm::GenericBw,      ScanFilm::TriX400,       ScanFilm::TMax100,
    ScanFilm::GenericSlide,  ScanFilm::Velvia50,       ScanFilm::Velvia100,     ScanFilm::Provia100F,
    ScanFilm::EktachromeE100, ScanFilm::FujicolorC200, ScanFilm::SuperiaXtra400, ScanFilm::Pro160NS,
    ScanFilm::TMax400,       ScanFilm::DoubleX,        ScanFilm::Acros100II,    ScanFilm::HP5Plus,
    ScanFilm::FP4Plus,       ScanFilm::Delta3200,      ScanFilm::XP2Super,      ScanFilm::TMaxP3200,
};

}  // namespace

int scan_film_file_id(ScanFilm film) {
  for (int i = 0; i < 36; ++i)
    if (SCAN_FILM_IDS[i] == film) return i;
  return 0;
}

std::optional<ScanFilm> scan_film_from_file_id(int id) {
  if (id < 0 || id >= 36) return std::nullopt;
  return SCAN_FILM_IDS[id];
}

// The sign is taken off here because std::from_chars takes no leading "+", and it is put back at
// the end: "-2.5" is read as 2.5 and then negated.
std::optional<float> parse_float(std::string_view s) {
  bool neg = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  // One sign only, and no "nan(...)" payloads.
  if (s.empty() || s[0] == '+' || s[0] == '-' || s.find('(') != std::string_view::npos) return std::nullopt;
  float v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // The whole text has to be used up, so "1.5x" gives none. This test can come before the range
  // check because from_chars moves past an out-of-range number as well.
  if (r.ptr != s.data() + s.size()) return std::nullopt;
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the float range the value is infinite; below it, zero.
    size_t e = s.find_first_of("eE");
    // from_chars leaves v untouched when the number does not fit, so the sign of the exponent
    // picks the result: "1e60" becomes infinity and "1e-60" becomes zero.
    bool tiny = e != std::string_view::npos && e + 1 < s.size() && s[e + 1] == '-';
    v = tiny ? 0.0f : std::numeric_limits<float>::infinity();
  } else if (r.ec != std::errc()) {
    return std::nullopt;
  }
  return neg ? -v : v;
}

std::optional<float> next_finite_float(std::string_view text) {
  std::optional<float> v = parse_float(settings_text::trim(text));
  // Plain keys and grade numbers pass through here, so an infinity or a not-a-number drops the
  // entry; curve points and levels call parse_float themselves and may still see such values.
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

std::optional<std::pair<float, float>> next_curve_point(std::string_view piece) {
  // The first comma splits: in "0.5,0.2,1" the second half is "0.2,1", which parse_float refuses,
  // so the piece gives none.
  size_t comma = piece.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  std::optional<float> x = parse_float(settings_text::trim(piece.substr(0, comma)));
  std::optional<float> y = parse_float(settings_text::trim(piece.substr(comma + 1)));
  if (!x || !y) return std::nullopt;
  return std::pair<float, float>(*x, *y);
}

size_t scan_key_index(std::string_view key) {
  if (key.empty()) return 0;
  char c = key.back();
  if (c < '0' || c > '9') return 0;
  return c == '0' ? 0 : c == '1' ? 1 : 2;
}

bool grade_curves_equal(const GradeCurve& a, const GradeCurve& b) { return fields::equal(a, b); }

std::string curve_points_text(const Curve& curve) {
  std::string s;
  const size_t n = std::min<size_t>(curve.n, curve.pts.size());
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ';';
    s += fmt_float::plain_f32(curve.pts[i].x);
    s += ',';
    s += fmt_float::plain_f32(curve.pts[i].y);
  }
  return s;
}

}  // namespace adjust_text

namespace {

using adjust_text::parse_float;
using fields::is_array;

void line(std::string& s, std::string_view key, std::string_view value) {
  s += key;
  s += '=';
  s += value;
  s += '\n';
}

// ---- one value of a field --------------------------------------------------------------------------------------

std::string value_text(float v, uint16_t) { return fmt_float::plain_f32(v); }
std::string value_text(bool v, uint16_t) { return v ? "1" : "0"; }
std::string value_text(const std::optional<FilmStock>& v, uint16_t) {
  return v ? std::to_string(static_cast<int>(*v)) : "-1";
}
// Goes through the id table and not the enum's own code, so reordering the enumerators does not
// change stored text.
std::string value_text(ScanFilm v, uint16_t) { return std::to_string(adjust_text::scan_film_file_id(v)); }
// Other enums: their code; a byte beyond the named values is written as the last one.
template <class E>
  requires std::is_enum_v<E>
std::string value_text(E v, uint16_t limit) {
  unsigned code = static_cast<unsigned>(v);
  return std::to_string(code < limit ? code : limit - 1u);
}

// A finite value read into a field.
void read_value(float& field, float v, uint16_t) { field = v; }
void read_value(bool& field, float v, uint16_t) { field = v != 0.0f; }
void read_value(std::optional<FilmStock>& field, float v, uint16_t limit) {
  if (v < 0.0f || !(v < static_cast<float>(limit)))
    field.reset();
  else
    field = static_cast<FilmStock>(sat_u32(v));
}
void read_value(ScanFilm& field, float v, uint16_t) {
  std::optional<ScanFilm> f = v < 0.0f ? std::nullopt : adjust_text::scan_film_from_file_id(sat_i32(v));
  field = f.value_or(ScanFilm::GenericColor);
}
template <class E>
  requires std::is_enum_v<E>
void read_value(E& field, float v, uint16_t limit) {
  // Reading and writing treat a code past the limit differently: here it becomes value 0, while
  // value_text writes the last named value.
  field = v >= 0.0f && v < static_cast<float>(limit) ? static_cast<E>(sat_u32(v)) : static_cast<E>(0);
}

// ---- the grade's numbers ---------------------------------------------------------------------------------------

// Every number of the grade line in field order: counts, enum indices and flags travel as floats.
template <class T>
void append_numbers(std::string& s, const T& v) {
  // append_numbers, take_numbers and number_count walk the same field list and must skip and
  // recurse alike; if one of them treated a field differently, later numbers would land in the
  // wrong fields. HEADER fields stay out because write_grade puts the LUT id in front itself.
  if constexpr (fields::Described<T>) {
    fields::for_each(v, [&](const auto& fd, const auto& m) {
      if (!(fd.flags & fields::HEADER)) append_numbers(s, m);
    });
  } else if constexpr (is_array<T>::value) {
    for (const auto& e : v) append_numbers(s, e);
  } else {
    s += ',';
    if constexpr (std::is_same_v<T, float>)
      s += fmt_float::plain_f32(v);
    else if constexpr (std::is_same_v<T, bool>)
      s += v ? '1' : '0';
    else
      s += fmt_float::plain_f32(static_cast<float>(static_cast<uint64_t>(v)));
  }
}

// Takes the numbers back in the same order: counts truncated into 0..limit, enum indices beyond the named
// values giving the first, flags true from one half.
template <class T>
void take_numbers(T& v, const float*& p, uint16_t limit = 0) {
  // p is shared through the recursion and moves on by one per number. Nothing here checks for the
  // end, so the caller must hold at least grade_number_count() numbers.
  if constexpr (fields::Described<T>) {
    fields::for_each_mut(v, [&](const auto& fd, auto& m) {
      if (!(fd.flags & fields::HEADER)) take_numbers(m, p, fd.limit);
    });
  } else if constexpr (is_array<T>::value) {
    // Elements get the default limit 0, under which a count or an enum would read as 0, so arrays
    // need elements that are floats, flags or records bringing their own limits.
    for (auto& e : v) take_numbers(e, p);
  } else {
    // For a count the limit itself is allowed, for an enum it is not: with limit 12 a count of 15
    // becomes 12, and enum index 12 becomes 0.
    const float x = *p++;
    if constexpr (std::is_same_v<T, float>)
      v = x;
    else if constexpr (std::is_same_v<T, bool>)
      v = x >= 0.5f;
    else if constexpr (std::is_enum_v<T>)
      read_value(v, x, limit);
    else
      v = static_cast<T>(std::min<uint64_t>(sat_u64(x), limit));
  }
}

template <class T>
size_t number_count(const T& v) {
  size_t n = 0;
  if constexpr (fields::Described<T>) {
    fields::for_each(v, [&](const auto& fd, const auto& m) {
      if (!(fd.flags & fields::HEADER)) n += number_count(m);
    });
  } else if constexpr (is_array<T>::value) {
    for (const auto& e : v) n += number_count(e);
  } else {
    n = 1;
  }
  return n;
}

}  // namespace

size_t adjust_text::grade_number_count() {
  static const size_t n = number_count(Grade{});
  return n;
}

namespace {

// ---- lines of the nested records ------------------------------------------------------------------------------

bool curve_is_identity(const Curve& c) {
  const size_t n = std::min<size_t>(c.n, c.pts.size());
  // A curve without points counts as identity, so to_text leaves it out and parse keeps the
  // default curve for that channel.
  if (n == 0) return true;
  // The points must also span the range: a diagonal from 0.1,0.1 to 0.9,0.9 is no identity and
  // gets written. The negated comparisons make a not-a-number fail the test too.
  if (!(c.pts[0].x < 1e-4f) || !(c.pts[n - 1].x > 0.9999f)) return false;
  for (size_t i = 0; i < n; ++i)
    if (!(std::fabs(c.pts[i].x - c.pts[i].y) < 1e-4f)) return false;
  return true;
}

bool level_is_default(const Level& l) {
  return std::fabs(l.black) < 1e-5f && std::fabs(l.white - 1.0f) < 1e-5f && std::fabs(l.gamma - 1.0f) < 1e-5f &&
         std::fabs(l.out_black) < 1e-5f && std::fabs(l.out_white - 1.0f) < 1e-5f;
}

void write_scan(std::string& s, const Scan& scan) {
  auto scalars = [&](uint8_t place) {
    fields::for_each(scan, [&](const auto& fd, const auto& v) {
      if constexpr (!is_array<std::decay_t<decltype(v)>>::value)
        if (fd.flags & place) line(s, std::string("scan.") + fd.name, value_text(v, fd.limit));
    });
  };
  auto triples = [&](uint8_t place) {
    for (size_t i = 0; i < 3; ++i)
      fields::for_each(scan, [&](const auto& fd, const auto& v) {
        if constexpr (is_array<std::decay_t<decltype(v)>>::value)
          if (fd.flags & place) line(s, std::string("scan.") + fd.name + std::to_string(i), value_text(v[i], 0));
      });
  };
  // The flags set the order of the lines: early scalars, channel triples, late scalars, then the
  // reads. A field with none of these flags is not written.
  scalars(fields::EARLY);
  triples(fields::TRIPLE);
  scalars(fields::LATE);
  if (!(scan.reads[0] == 1.0f && scan.reads[1] == 1.0f && scan.reads[2] == 1.0f)) triples(fields::READS);
}

void write_grade(std::string& s, const Grade& g) {
  if (g == Grade{}) return;
  std::string v = "2,";
  char hex[17];
  auto r = std::to_chars(hex, hex + sizeof hex, g.lut.id, 16);
  v.append(hex, r.ptr);
  append_numbers(v, g);
  line(s, "grade", v);
  // The table itself travels on a second line. If the registry does not hold the id, just the id
  // in the grade line is kept.
  if (g.lut.id != 0)
    if (std::shared_ptr<const Cube> cube = cube_registry_find(g.lut.id)) line(s, "lut", cube_record_text(*cube));
}

// ---- reading ---------------------------------------------------------------------------------------------------

template <class F>
void split(std::string_view text, char at, F&& piece) {
  // Calls piece at least once: "a,,b" gives three pieces, a trailing separator adds an empty one,
  // and empty text gives a single empty piece. read_grade counts on this when it looks at
  // pieces[0].
  size_t start = 0;
  for (;;) {
    size_t end = text.find(at, start);
    piece(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return;
    start = end + 1;
  }
}

// The index after a key's stem ("curve3" gives 3): decimal digits with an optional "+", 0 to 4.
std::optional<size_t> channel_index(std::string_view key, std::string_view stem) {
  if (key.substr(0, stem.size()) != stem) return std::nullopt;
  std::optional<uint64_t> i = settings_text::read_u64(key.substr(stem.size()));
  // parse uses the index unchecked on curves and levels, so both must hold at least five entries.
  // A key such as "curve7" gives none and goes on to the other key tests.
  if (!i || *i > 4) return std::nullopt;
  return static_cast<size_t>(*i);
}

std::optional<Curve> read_curve(std::string_view value) {
  std::vector<std::pair<float, float>> points;
  bool ok = true;
  split(value, ';', [&](std::string_view piece) {
    std::optional<std::pair<float, float>> p = adjust_text::next_curve_point(piece);
    // One unreadable piece rejects the whole line, since leaving out a point would change the
    // curve's shape; an empty value fails too, because its single piece has no comma.
    if (!p) ok = false;
    else if (ok) points.push_back(*p);
  });
  if (!ok) return std::nullopt;
  return Curve::set_points(points);
}

std::optional<Level> read_level(std::string_view value) {
  std::vector<float> v;
  bool ok = true;
  split(value, ',', [&](std::string_view piece) {
    std::optional<float> x = parse_float(settings_text::trim(piece));
    if (!x) ok = false;
    else v.push_back(*x);
  });
  if (!ok || v.size() != 5) return std::nullopt;
  // parse_float lets infinities and not-a-numbers through, so they are replaced with the default
  // of their position before the clamping.
  auto fin = [](float x, float otherwise) { return std::isfinite(x) ? x : otherwise; };
  auto clamp = [](float x, float lo, float hi) { return std::fmin(std::fmax(x, lo), hi); };
  Level l;
  // Black is limited first because white's lower bound depends on it. Black 1 becomes 253/255,
  // which leaves white room for its gap of 2/255; black 0.5 with white 0.3 gives white about
  // 0.508. The output pair has no such order, so out_black may exceed out_white.
  l.black = clamp(fin(v[0], 0), 0, 253.0f / 255.0f);
  l.white = clamp(fin(v[1], 1), l.black + 2.0f / 255.0f, 1);
  l.gamma = clamp(fin(v[2], 1), 0.1f, 9.99f);
  l.out_black = clamp(fin(v[3], 0), 0, 1);
  l.out_white = clamp(fin(v[4], 1), 0, 1);
  return l;
}

std::optional<Grade> read_grade(std::string_view value) {
  std::vector<std::string_view> pieces;
  split(value, ',', [&](std::string_view p) { pieces.push_back(p); });
  size_t next = 1;
  Grade g;
  if (pieces[0] == "2") {
    if (pieces.size() < 2) return std::nullopt;
    std::string_view id = settings_text::trim(pieces[1]);
    if (!id.empty() && id[0] == '+') id.remove_prefix(1);
    uint64_t v = 0;
    auto r = std::from_chars(id.data(), id.data() + id.size(), v, 16);
    if (id.empty() || r.ec != std::errc() || r.ptr != id.data() + id.size()) return std::nullopt;
    g.lut.id = v;
    next = 2;
  } else if (pieces[0] != "1") {
    return std::nullopt;
  }
  std::vector<float> numbers;
  numbers.reserve(pieces.size() - next);
  for (size_t i = next; i < pieces.size(); ++i) {
    std::optional<float> x = adjust_text::next_finite_float(pieces[i]);
    if (!x) return std::nullopt;
    numbers.push_back(*x);
  }
  // Too few numbers refuse the line, because take_numbers reads without a bound. Extra numbers are
  // ignored, though they must be finite as well.
  if (numbers.size() < adjust_text::grade_number_count()) return std::nullopt;
  const float* p = numbers.data();
  take_numbers(g, p);
  return g;
}

// Registers the LUT a "lut" line carries; a line failing any check registers nothing.
void read_lut(std::string_view value) {
  std::string_view f[6];
  size_t n = 0;
  split(value, '|', [&](std::string_view piece) {
    // Pieces past the sixth are counted but not kept, and the record is put together again from
    // the first six. cube_from_record would otherwise take the rest for base64 and refuse it.
    if (n < 6) f[n] = piece;
    ++n;
  });
  if (n < 6 || !settings_text::read_u64(f[0])) return;
  std::string record;
  for (size_t i = 0; i < 6; ++i) {
    if (i) record += '|';
    record += f[i];
  }
  if (std::optional<Cube> cube = cube_from_record(record)) cube_registry_insert(std::move(*cube));
}

// A plain key with a finite value: a slider, a film field behind "film." or a scan field behind "scan." (a key
// beginning with "scan." makes the scan record first). Other keys are ignored.
void read_plain(Adjustments& a, std::string_view key, float v) {
  bool done = false;
  fields::for_each_mut(a, [&](const auto& fd, auto& m) {
    if constexpr (std::is_same_v<std::decay_t<decltype(m)>, float>)
      if (!done && key == fd.name) {
        m = v;
        done = true;
      }
  });
  if (done) return;
  if (key.substr(0, 5) == "film.") {
    const std::string_view rest = key.substr(5);
    fields::for_each_mut(a.film, [&](const auto& fd, auto& m) {
      if (!done && rest == fd.name) {
        read_value(m, v, fd.limit);
        done = true;
      }
    });
  } else if (key.substr(0, 5) == "scan.") {
    if (!a.scan) a.scan = Scan{};
    const std::string_view rest = key.substr(5);
    fields::for_each_mut(*a.scan, [&](const auto& fd, auto& m) {
      if (done) return;
      if constexpr (is_array<std::decay_t<decltype(m)>>::value) {
        // A channel triple: any key that begins with its name, the channel from the key's last character.
        if (rest.substr(0, std::strlen(fd.name)) == fd.name) {
          // "scan.gain2" stores into channel 2. As the match is by prefix, a scalar whose name
          // begins with a triple's name would be caught by the triple if that comes first in the
          // list.
          m[adjust_text::scan_key_index(key)] = v;
          done = true;
        }
      } else if (rest == fd.name) {
        read_value(m, v, fd.limit);
        done = true;
      }
    });
  }
}

}  // namespace

std::string Adjustments::to_text() const {
  std::string s;
  s.reserve(1024);
  // The field list gives the order, and the type of each field picks the branch that writes it.
  // Sliders and film fields always get a line; a missing scan, identity curves, default levels and
  // a default grade get none.
  fields::for_each(*this, [&](const auto& fd, const auto& v) {
    using M = std::decay_t<decltype(v)>;
    if constexpr (std::is_same_v<M, float>) {
      line(s, fd.name, value_text(v, 0));
    } else if constexpr (std::is_same_v<M, Film>) {
      fields::for_each(v, [&](const auto& ff, const auto& fv) {
        line(s, std::string("film.") + ff.name, value_text(fv, ff.limit));
      });
    } else if constexpr (std::is_same_v<M, std::optional<Scan>>) {
      if (v) write_scan(s, *v);
    } else if constexpr (std::is_same_v<M, Curves>) {
      for (size_t i = 0; i < v.curves.size(); ++i)
        if (!curve_is_identity(v.curves[i]))
          line(s, "curve" + std::to_string(i), adjust_text::curve_points_text(v.curves[i]));
    } else if constexpr (std::is_same_v<M, Levels>) {
      for (size_t i = 0; i < v.levels.size(); ++i) {
        const Level& l = v.levels[i];
        if (level_is_default(l)) continue;
        std::string t;
        // The values are written in the field order of Level, and read_level takes them by
        // position, so that order is part of the format.
        fields::for_each(l, [&](const auto&, float x) {
          if (!t.empty()) t += ',';
          t += fmt_float::plain_f32(x);
        });
        line(s, "level" + std::to_string(i), t);
      }
    } else {
      static_assert(std::is_same_v<M, Grade>);
      write_grade(s, v);
    }
  });
  return s;
}

Adjustments Adjustments::parse(std::string_view text) {
  // Starts from the defaults, and a line whose value cannot be read changes nothing, so keys
  // missing from the text keep their default. If a key repeats, the last readable value replaces
  // earlier ones.
  Adjustments a;
  settings_text::for_each_key_value(text, [&](std::string_view key, std::string_view value) {
    // The table goes to the shared registry and not into a, so the order of the lut and grade
    // lines does not matter.
    if (key == "lut") {
      read_lut(value);
    } else if (key == "grade") {
      if (std::optional<Grade> g = read_grade(value)) a.grade = *g;
    } else if (std::optional<size_t> i = channel_index(key, "curve")) {
      if (std::optional<Curve> c = read_curve(value)) a.curves.curves[*i] = *c;
    } else if (std::optional<size_t> j = channel_index(key, "level")) {
      if (std::optional<Level> l = read_level(value)) a.levels.levels[*j] = *l;
    } else if (std::optional<float> v = adjust_text::next_finite_float(value)) {
      read_plain(a, key, *v);
    }
  });
  return a;
}
