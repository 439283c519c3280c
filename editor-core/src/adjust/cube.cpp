/*
 * Reads colour lookup tables from .cube text, looks colours up in them and keeps them in a
 * process-wide registry. Both Cube::parse and cube_from_record check size, domain and entry count
 * before they call Cube::make, which adds a hash of the content; the lookup relies on those
 * checks. cube_registry_insert files a table under that hash or the next usable id, and
 * cube_registry_find returns it, with one lock around the shared list. cube_record_text and
 * cube_from_record turn a table into a single line of text and back, with the entries as base64 of
 * their raw bits.
 */
#include "adjust/cube.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>

#include "base/fmt_float.h"
#include "base/settings_text.h"
#include "color/space.h"

namespace {

// Length of the white-space character at p (0 when none): ASCII and the Unicode spaces in UTF-8.
size_t space_len(std::string_view s, size_t p) {
  unsigned char c = static_cast<unsigned char>(s[p]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  if (c == 0xc2 && p + 1 < s.size()) {
    unsigned char d = static_cast<unsigned char>(s[p + 1]);
    return (d == 0x85 || d == 0xa0) ? 2 : 0;
  }
  if ((c == 0xe1 || c == 0xe2 || c == 0xe3) && p + 2 < s.size()) {
    unsigned char d = static_cast<unsigned char>(s[p + 1]), e = static_cast<unsigned char>(s[p + 2]);
    if (c == 0xe1 && d == 0x9a && e == 0x80) return 3;  // U+1680
    if (c == 0xe2 && d == 0x80 && (e <= 0x8a || e == 0xa8 || e == 0xa9 || e == 0xaf)) return 3;
    if (c == 0xe2 && d == 0x81 && e == 0x9f) return 3;  // U+205F
    if (c == 0xe3 && d == 0x80 && e == 0x80) return 3;  // U+3000
  }
  return 0;
}

std::string_view trim(std::string_view s) {
  size_t b = 0;
  while (b < s.size()) {
    size_t n = space_len(s, b);
    if (!n) break;
    b += n;
  }
  s.remove_prefix(b);
  // Trailing: scan forward and remember where the last non-space run ended.
  size_t end = 0, p = 0;
  // A backward walk could not tell from a last byte alone whether it ends a multi-byte space.
  while (p < s.size()) {
    size_t n = space_len(s, p);
    if (n) {
      p += n;
    } else {
      ++p;
      end = p;
    }
  }
  return s.substr(0, end);
}

template <class F>
void split_ws(std::string_view s, F&& token) {
  size_t p = 0, start = std::string_view::npos;
  while (p < s.size()) {
    size_t n = space_len(s, p);
    if (n) {
      if (start != std::string_view::npos) token(s.substr(start, p - start));
      start = std::string_view::npos;
      p += n;
    } else {
      if (start == std::string_view::npos) start = p;
      ++p;
    }
  }
  if (start != std::string_view::npos) token(s.substr(start));
}

// A decimal float token: optional sign, digits with an optional point, optional exponent. Nothing else.
std::optional<float> read_decimal(std::string_view t) {
  if (t.empty()) return std::nullopt;
  size_t i = 0;
  if (t[0] == '+' || t[0] == '-') i = 1;
  size_t digits = 0;
  size_t j = i;
  while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j, ++digits;
  if (j < t.size() && t[j] == '.') {
    ++j;
    while (j < t.size() && t[j] >= '0' && t[j] <= '9') ++j, ++digits;
  }
  // At least one digit is needed: "5." and ".5" pass, "." does not. Checking the form by hand also
  // keeps out "inf" and "nan", which from_chars would accept.
  if (!digits) return std::nullopt;
  if (j < t.size() && (t[j] == 'e' || t[j] == 'E')) {
    size_t k = j + 1;
    if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
    size_t ed = 0;
    while (k < t.size() && t[k] >= '0' && t[k] <= '9') ++k, ++ed;
    if (!ed) return std::nullopt;
    j = k;
  }
  if (j != t.size()) return std::nullopt;
  std::string_view body = t;
  if (body[0] == '+') body.remove_prefix(1);
  float v = 0;
  auto r = std::from_chars(body.data(), body.data() + body.size(), v, std::chars_format::general);
  // Out-of-range tokens read as infinity (not a number here); from_chars reports them as errors.
  if (r.ec != std::errc() || r.ptr != body.data() + body.size()) return std::nullopt;
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

std::optional<uint64_t> read_size(std::string_view t) {
  t = trim(t);
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  uint64_t v = 0;
  auto r = std::from_chars(t.data(), t.data() + t.size(), v, 10);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
  return v;
}

uint64_t largest_size(bool is_3d) { return is_3d ? 129u : 65536u; }

// Two entries per axis are the least that cube_lookup can interpolate between; it also computes
// size - 2, which would wrap for 1.
bool size_in_range(uint64_t size, bool is_3d) { return size >= 2 && size <= largest_size(is_3d); }

CubeError too_large(uint64_t size, bool is_3d, std::string detail) {
  CubeError e{CubeError::Kind::NoSize, std::move(detail)};
  e.over_size = size;
  e.over_3d = is_3d;
  return e;
}

// Call this after size_in_range: the largest 3D size gives 129 * 129 * 129 = 2146689, while an
// unchecked size could overflow the product.
uint64_t entry_count(uint64_t size, bool is_3d) { return is_3d ? size * size * size : size; }

void fnv(uint64_t& h, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  for (size_t i = 0; i < n; ++i) {
    h ^= b[i];
    h *= 0x100000001b3ull;
  }
}

void fnv_le64(uint64_t& h, uint64_t v) {
  uint8_t b[8];
  // Bytes are taken lowest first by shifting, so the hash does not depend on the machine's byte
  // order.
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(v >> (8 * i));
  fnv(h, b, 8);
}

void fnv_f32(uint64_t& h, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                  static_cast<uint8_t>(u >> 24)};
  fnv(h, b, 4);
}

CubeError fail(CubeError::Kind k, std::string detail) { return CubeError{k, std::move(detail)}; }

bool same_content(const Cube& a, const Cube& b) {
  // Compares bits and not values, in line with the hash: 0.0 and -0.0 differ. The title is left
  // out, so tables that differ by name alone count as one.
  if (a.size != b.size || a.is_3d != b.is_3d || a.entries.size() != b.entries.size()) return false;
  auto bits = [](const float* p, size_t n, const float* q) { return std::memcmp(p, q, n * sizeof(float)) == 0; };
  return bits(a.domain_min.data(), 3, b.domain_min.data()) && bits(a.domain_max.data(), 3, b.domain_max.data()) &&
         (a.entries.empty() || bits(a.entries[0].data(), a.entries.size() * 3, b.entries[0].data()));
}

// The lock guards the list. Tables are added but not taken out again, so an id stays valid for the
// rest of the run.
struct Registry {
  std::mutex lock;
  std::vector<std::shared_ptr<const Cube>> cubes;
};

Registry& registry() {
  static Registry r;
  return r;
}

constexpr char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

uint64_t cube_hash(uint64_t size, bool is_3d, const Vec3& dmin, const Vec3& dmax, const std::vector<Vec3>& entries) {
  // Ids in stored grade lines come from this hash, so changing what goes in, or in which order,
  // would part them from their tables.
  uint64_t h = 0xcbf29ce484222325ull;
  fnv_le64(h, size);
  uint8_t k = is_3d ? 1 : 0;
  fnv(h, &k, 1);
  for (float f : dmin) fnv_f32(h, f);
  for (float f : dmax) fnv_f32(h, f);
  for (const Vec3& e : entries)
    for (float f : e) fnv_f32(h, f);
  // Zero is kept free to mean no table: cube_registry_find answers it with null, and write_grade
  // writes no lut line for it.
  return h == 0 ? 1 : h;
}

Cube Cube::make(std::string title, uint64_t size, bool is_3d, Vec3 dmin, Vec3 dmax, std::vector<Vec3> entries) {
  Cube c;
  c.title = std::move(title);
  c.size = size;
  c.is_3d = is_3d;
  c.domain_min = dmin;
  c.domain_max = dmax;
  c.entries = std::move(entries);
  c.hash = cube_hash(c.size, c.is_3d, c.domain_min, c.domain_max, c.entries);
  return c;
}

std::optional<Vec3> parse_floats(std::string_view text) {
  Vec3 out{};
  int n = 0;
  bool over = false;
  split_ws(text, [&](std::string_view t) {
    // Tokens that are no numbers are skipped, so "0 0 0 # note" still gives three values, while
    // two or four numbers give none.
    if (auto v = read_decimal(t)) {
      if (n < 3)
        out[n] = *v;
      else
        over = true;
      ++n;
    }
  });
  if (n != 3 || over) return std::nullopt;
  return out;
}

CubeParse Cube::parse(std::string_view text) {
  std::string title;
  uint64_t size = 0;
  bool is_3d = true;
  Vec3 dmin{0, 0, 0}, dmax{1, 1, 1};
  std::vector<Vec3> entries;
  size_t line_no = 0;
  size_t pos = 0;
  // Runs up to and including pos == size, so a last line without a line break is read too; the
  // jump to size + 1 ends the loop.
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    std::string_view line = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    pos = nl == std::string_view::npos ? text.size() + 1 : nl + 1;
    ++line_no;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    size_t ws = 0;
    while (ws < line.size() && !space_len(line, ws)) ++ws;
    std::string_view key = line.substr(0, ws);
    std::string_view rest = ws < line.size() ? line.substr(ws + space_len(line, ws)) : std::string_view{};
    const std::string where = "line " + std::to_string(line_no);
    if (key == "TITLE") {
      std::string_view t = trim(rest);
      while (!t.empty() && t.front() == '"') t.remove_prefix(1);
      while (!t.empty() && t.back() == '"') t.remove_suffix(1);
      // The title is shown and written back out: bytes that are no UTF-8 become U+FFFD rather than passing on.
      title.clear();
      for (size_t i = 0; i < t.size();) settings_text::append_utf8(title, settings_text::next_char(t, i));
    } else if (key == "DOMAIN_MIN" || key == "DOMAIN_MAX") {
      auto v = parse_floats(rest);
      if (!v) return fail(CubeError::Kind::BadData, where + ": " + std::string(key) + " needs three numbers");
      (key == "DOMAIN_MIN" ? dmin : dmax) = *v;
    } else if (key == "LUT_3D_SIZE" || key == "LUT_1D_SIZE") {
      auto v = read_size(rest);
      if (!v) return fail(CubeError::Kind::NoSize, where + ": unreadable size");
      size = *v;
      is_3d = key == "LUT_3D_SIZE";
    } else if (key == "LUT_1D_INPUT_RANGE" || key == "LUT_3D_INPUT_RANGE") {
      std::vector<float> vals;
      split_ws(rest, [&](std::string_view t) {
        if (auto v = read_decimal(t)) vals.push_back(*v);
      });
      if (vals.size() == 2) {
        dmin = {vals[0], vals[0], vals[0]};
        dmax = {vals[1], vals[1], vals[1]};
      }
    } else if ((line[0] >= '0' && line[0] <= '9') || line[0] == '-' || line[0] == '.') {
      auto v = parse_floats(line);
      if (!v) return fail(CubeError::Kind::BadData, where + ": a data line needs three numbers");
      // More lines than the largest table can hold cannot become a valid cube; stop before holding them. When
      // the size named so far is past the largest one, that size is why.
      if (entries.size() >= 129ull * 129 * 129) {
        if (size > largest_size(is_3d))
          return too_large(size, is_3d, where + ": too many data lines for any table, size " + std::to_string(size));
        return fail(CubeError::Kind::BadData, where + ": too many data lines");
      }
      entries.push_back(*v);
    }
  }
  // Tested before the general range check, so that the error carries the size and the kind.
  if (size > largest_size(is_3d)) return too_large(size, is_3d, "size " + std::to_string(size) + " out of range");
  if (!size_in_range(size, is_3d))
    return fail(CubeError::Kind::NoSize, size == 0 ? "no size" : "size " + std::to_string(size) + " out of range");
  uint64_t want = entry_count(size, is_3d);
  // LUT_3D_SIZE 2 needs 8 data lines, LUT_1D_SIZE 2 needs 2.
  if (entries.size() != want)
    return fail(CubeError::Kind::BadData,
                std::to_string(entries.size()) + " entries, expected " + std::to_string(want));
  // cube_lookup divides by max minus min per channel, so each difference must be greater than
  // zero.
  for (int c = 0; c < 3; ++c)
    if (!std::isfinite(dmin[c]) || !std::isfinite(dmax[c]) || !(dmin[c] < dmax[c]))
      return fail(CubeError::Kind::BadData, "empty or reversed domain");
  return make(std::move(title), size, is_3d, dmin, dmax, std::move(entries));
}

Vec3 tetrahedral(const Vec3* e, uint64_t n, const uint64_t idx[3], const float f[3]) {
  auto at = [&](int dr, int dg, int db) -> const Vec3& {
    // Red runs fastest, then green, then blue. Each idx may be at most n - 2, so that the corner
    // one step further exists.
    return e[(idx[0] + dr) + n * ((idx[1] + dg) + n * (idx[2] + db))];
  };
  const float fr = f[0], fg = f[1], fb = f[2];
  float f1, f2, f3;
  const Vec3 *A, *B;
  // The cell is split into six tetrahedra by the order of the three fractions. f1 to f3 are the
  // fractions from largest to smallest; A is one step along the axis of the largest, and B adds
  // the step of the second. For 0.7, 0.2, 0.5 this picks A = (1,0,0) and B = (1,0,1) with weights
  // 0.3, 0.2, 0.3 and 0.2, which add up to 1.
  if (fr > fg) {
    if (fg > fb) {
      f1 = fr, f2 = fg, f3 = fb, A = &at(1, 0, 0), B = &at(1, 1, 0);
    } else if (fr > fb) {
      f1 = fr, f2 = fb, f3 = fg, A = &at(1, 0, 0), B = &at(1, 0, 1);
    } else {
      f1 = fb, f2 = fr, f3 = fg, A = &at(0, 0, 1), B = &at(1, 0, 1);
    }
  } else {
    if (fb > fg) {
      f1 = fb, f2 = fg, f3 = fr, A = &at(0, 0, 1), B = &at(0, 1, 1);
    } else if (fb > fr) {
      f1 = fg, f2 = fb, f3 = fr, A = &at(0, 1, 0), B = &at(0, 1, 1);
    } else {
      f1 = fg, f2 = fr, f3 = fb, A = &at(0, 1, 0), B = &at(1, 1, 0);
    }
  }
  const Vec3& c000 = at(0, 0, 0);
  const Vec3& c111 = at(1, 1, 1);
  Vec3 out;
  for (int k = 0; k < 3; ++k)
    out[k] = (1.0f - f1) * c000[k] + (f1 - f2) * (*A)[k] + (f2 - f3) * (*B)[k] + f3 * c111[k];
  return out;
}

Vec3 cube_lookup(const Cube& c, const Vec3& in) {
  float f[3];
  uint64_t idx[3];
  const float top = static_cast<float>(c.size - 1);
  for (int k = 0; k < 3; ++k) {
    float t = (in[k] - c.domain_min[k]) / (c.domain_max[k] - c.domain_min[k]);
    // fmax returns the other operand for a not-a-number, so such input lands on the lower end of
    // the domain; values outside the domain are held at its ends.
    t = std::fmin(std::fmax(t, 0.0f), 1.0f) * top;
    uint64_t i = static_cast<uint64_t>(t);
    // At the upper end of a 33-entry axis t is 32; i drops to 31 and the fraction becomes 1, so
    // the entry after i still exists.
    if (i > c.size - 2) i = c.size - 2;
    idx[k] = i;
    f[k] = t - static_cast<float>(i);
  }
  const auto& e = c.entries;
  if (!c.is_3d) {
    Vec3 out;
    // A 1D table is three curves side by side: each channel reads its own component at its own
    // index.
    for (int k = 0; k < 3; ++k) out[k] = e[idx[k]][k] + (e[idx[k] + 1][k] - e[idx[k]][k]) * f[k];
    return out;
  }
  return tetrahedral(e.data(), c.size, idx, f);
}

uint64_t cube_registry_insert(std::shared_ptr<const Cube> cube) {
  if (!cube) return 0;
  Registry& r = registry();
  std::lock_guard g(r.lock);
  // The hash names the content; a different table that happens to share it must not be served in its place,
  // so it takes the next id that is free or already holds the same content.
  uint64_t id = cube->hash;
  for (;;) {
    const Cube* found = nullptr;
    for (const auto& c : r.cubes)
      if (c->hash == id) {
        found = c.get();
        break;
      }
    if (!found) break;
    // The same content keeps its first id, and the new table is dropped along with its title.
    if (same_content(*found, *cube)) return id;
    if (++id == 0) id = 1;
  }
  if (id != cube->hash) {
    // The stored table is const and may be shared, so the id is changed on a copy. Callers need
    // the returned id, which can differ from cube->hash.
    auto copy = std::make_shared<Cube>(*cube);
    copy->hash = id;
    cube = std::move(copy);
  }
  r.cubes.push_back(std::move(cube));
  return id;
}

uint64_t cube_registry_insert(Cube cube) { return cube_registry_insert(std::make_shared<const Cube>(std::move(cube))); }

std::shared_ptr<const Cube> cube_registry_find(uint64_t id) {
  if (id == 0) return nullptr;
  Registry& r = registry();
  // The shared pointer returned keeps the table alive after the lock is released.
  std::lock_guard g(r.lock);
  for (const auto& c : r.cubes)
    if (c->hash == id) return c;
  return nullptr;
}

std::string base64_encode(const uint8_t* data, size_t len) {
  std::string s;
  s.reserve((len + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < len; i += 3) {
    uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
    s += B64[v >> 18];
    s += B64[(v >> 12) & 63];
    s += B64[(v >> 6) & 63];
    s += B64[v & 63];
  }
  if (i < len) {
    // One byte left gives two digits and "==", two bytes give three digits and "=".
    uint32_t v = uint32_t(data[i]) << 16;
    if (i + 1 < len) v |= uint32_t(data[i + 1]) << 8;
    s += B64[v >> 18];
    s += B64[(v >> 12) & 63];
    s += i + 1 < len ? B64[(v >> 6) & 63] : '=';
    s += '=';
  }
  return s;
}

std::optional<std::vector<uint8_t>> base64_decode_lut(std::string_view text) {
  text = trim(text);
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  std::vector<uint8_t> out;
  out.reserve(text.size() * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (char ch : text) {
    int v;
    if (ch >= 'A' && ch <= 'Z')
      v = ch - 'A';
    else if (ch >= 'a' && ch <= 'z')
      v = ch - 'a' + 26;
    else if (ch >= '0' && ch <= '9')
      v = ch - '0' + 52;
    else if (ch == '+')
      v = 62;
    else if (ch == '/')
      v = 63;
    else
      return std::nullopt;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    // Digits are gathered until a byte is full. In "QUI", Q and U give 16 * 64 + 20 = 1044 in 12
    // bits, so the byte is 1044 >> 4 = 65 and 4 stays for the next round. Bits left at the end are
    // dropped.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
      acc &= (1u << bits) - 1;
    }
  }
  return out;
}

std::string cube_record_text(const Cube& c) {
  std::string s = std::to_string(c.size);
  s += c.is_3d ? "|1|" : "|0|";
  for (int k = 0; k < 3; ++k) {
    if (k) s += ' ';
    s += fmt_float::plain_f32(c.domain_min[k]);
  }
  s += '|';
  for (int k = 0; k < 3; ++k) {
    if (k) s += ' ';
    s += fmt_float::plain_f32(c.domain_max[k]);
  }
  s += '|';
  // Bars separate the six fields, so one in the title would shift the data that follows.
  for (char ch : c.title) s += ch == '|' ? '/' : ch;
  s += '|';
  std::vector<uint8_t> bytes;
  bytes.reserve(c.entries.size() * 12);
  for (const Vec3& e : c.entries)
    for (float f : e) {
      uint32_t u;
      std::memcpy(&u, &f, 4);
      // Entries are stored as raw bits, lowest byte first, so they come back exactly.
      for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(u >> (8 * b)));
    }
  s += base64_encode(bytes.data(), bytes.size());
  return s;
}

std::optional<Cube> cube_from_record(std::string_view rec) {
  std::string_view f[6];
  for (int i = 0; i < 5; ++i) {
    size_t bar = rec.find('|');
    if (bar == std::string_view::npos) return std::nullopt;
    f[i] = rec.substr(0, bar);
    rec.remove_prefix(bar + 1);
  }
  f[5] = rec;
  auto size = read_size(f[0]);
  if (!size) return std::nullopt;
  bool is_3d = f[1] == "1";
  auto dmin = parse_floats(f[2]);
  auto dmax = parse_floats(f[3]);
  // The size is checked before entry_count and the allocation below, so a huge number in the text
  // can neither overflow the product nor ask for that much memory.
  if (!dmin || !dmax || !size_in_range(*size, is_3d)) return std::nullopt;
  for (int k = 0; k < 3; ++k)
    if (!((*dmin)[k] < (*dmax)[k])) return std::nullopt;
  auto bytes = base64_decode_lut(f[5]);
  const uint64_t count = entry_count(*size, is_3d);
  if (!bytes || bytes->size() != count * 12) return std::nullopt;
  std::vector<Vec3> entries(count);
  for (uint64_t i = 0; i < count; ++i)
    for (int k = 0; k < 3; ++k) {
      const uint8_t* p = bytes->data() + i * 12 + k * 4;
      uint32_t u = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
      float v;
      std::memcpy(&v, &u, 4);
      if (!std::isfinite(v)) return std::nullopt;
      entries[i][k] = v;
    }
  // make hashes the content again, so the id does not come from the record text.
  return Cube::make(std::string(f[4]), *size, is_3d, *dmin, *dmax, std::move(entries));
}
