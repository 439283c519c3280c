#pragma once
// Fixtures for the raw tests: a small TIFF/DNG builder (CFA mosaics of any 2 x 2 or 6 x 6 layout, and
// hand-made linear DNGs for the reader's variants), synthetic scenes with known full-colour truth, and
// helpers to run LibRaw's own tools on the same files.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "demosaic.h"

namespace rawtest {

using Bytes = std::vector<uint8_t>;

// One IFD entry: tag, TIFF type and its values (encoded little-endian by the builder).
struct Entry {
  uint16_t tag;
  uint16_t type;
  std::vector<double> values;                 // numbers (rationals as value x 10000 / 10000)
  std::vector<std::pair<int64_t, int64_t>> rationals;  // used for types 5 and 10 when not empty
  Bytes raw;                                  // used when not empty (BYTE, ASCII, UNDEFINED)
};

inline Entry ent(uint16_t tag, uint16_t type, std::vector<double> v) { return {tag, type, std::move(v), {}, {}}; }
inline Entry ascii(uint16_t tag, const std::string& s) {
  Entry e{tag, 2, {}, {}, Bytes(s.begin(), s.end())};
  e.raw.push_back(0);
  return e;
}
inline Entry srat(uint16_t tag, std::vector<double> v) {
  Entry e{tag, 10, {}, {}, {}};
  for (double x : v) e.rationals.push_back({std::llround(x * 10000), 10000});
  return e;
}
inline Entry rat(uint16_t tag, std::vector<double> v) {
  Entry e{tag, 5, {}, {}, {}};
  for (double x : v) e.rationals.push_back({std::llround(x * 1000000), 1000000});
  return e;
}

// Builds a single-IFD little-endian TIFF (optionally big-endian) whose data blocks are appended after the IFD;
// an entry whose tag is 273 or 324 gets the block offsets, 279 or 325 their lengths.
inline Bytes build_tiff(std::vector<Entry> entries, const std::vector<Bytes>& blocks, bool big = false,
                        uint16_t offsets_tag = 273, uint16_t counts_tag = 279) {
  auto size_of = [](uint16_t t) -> size_t {
    static const size_t s[14] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return t < 14 ? s[t] : 1;
  };
  std::vector<double> offs(blocks.size(), 0), lens;
  for (const auto& b : blocks) lens.push_back(double(b.size()));
  bool has_offsets = false;
  for (auto& e : entries) {
    if (e.tag == offsets_tag) {
      e.values = offs;
      has_offsets = true;
    }
    if (e.tag == counts_tag && e.values.empty()) e.values = lens;
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
  auto count_of = [](const Entry& e) -> size_t {
    if (!e.raw.empty()) return e.raw.size();
    if (!e.rationals.empty()) return e.rationals.size();
    return e.values.size();
  };
  auto encode = [&](const Entry& e) {
    Bytes out;
    auto put = [&](uint64_t v, size_t n) {
      for (size_t i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * (big ? n - 1 - i : i))));
    };
    if (!e.raw.empty()) return e.raw;
    if (!e.rationals.empty()) {
      for (auto [n, d] : e.rationals) {
        put(uint32_t(n), 4);
        put(uint32_t(d), 4);
      }
      return out;
    }
    for (double v : e.values) {
      switch (e.type) {
        case 1: case 2: case 6: case 7: put(uint64_t(int64_t(v)), 1); break;
        case 3: case 8: put(uint64_t(int64_t(v)), 2); break;
        case 4: case 9: case 13: put(uint64_t(int64_t(v)), 4); break;
        case 11: {
          float f = float(v);
          uint32_t b;
          std::memcpy(&b, &f, 4);
          put(b, 4);
          break;
        }
        case 12: {
          uint64_t b;
          std::memcpy(&b, &v, 8);
          put(b, 8);
          break;
        }
      }
    }
    return out;
  };
  for (int pass = 0; pass < 2; ++pass) {
    size_t ifd_len = 6 + 12 * entries.size();
    size_t value_len = 0;
    for (auto& e : entries) {
      size_t n = count_of(e) * size_of(e.type);
      if (n > 4) value_len += n + (n & 1);
    }
    size_t pos = 8 + ifd_len + value_len;
    for (size_t i = 0; i < blocks.size(); ++i) {
      offs[i] = double(pos);
      pos += blocks[i].size() + (blocks[i].size() & 1);
    }
    if (has_offsets)
      for (auto& e : entries)
        if (e.tag == offsets_tag) e.values = offs;
  }
  Bytes out;
  auto put = [&](uint64_t v, size_t n) {
    for (size_t i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * (big ? n - 1 - i : i))));
  };
  out.push_back(big ? 'M' : 'I');
  out.push_back(big ? 'M' : 'I');
  put(42, 2);
  put(8, 4);
  put(entries.size(), 2);
  size_t value_pos = 8 + 6 + 12 * entries.size();
  std::vector<Bytes> values;
  for (auto& e : entries) {
    Bytes v = encode(e);
    put(e.tag, 2);
    put(e.type, 2);
    put(count_of(e), 4);
    if (v.size() <= 4) {
      Bytes pad = v;
      pad.resize(4, 0);
      out.insert(out.end(), pad.begin(), pad.end());
    } else {
      put(value_pos, 4);
      value_pos += v.size() + (v.size() & 1);
      values.push_back(std::move(v));
    }
  }
  put(0, 4);
  for (auto& v : values) {
    out.insert(out.end(), v.begin(), v.end());
    if (v.size() & 1) out.push_back(0);
  }
  for (const auto& b : blocks) {
    out.insert(out.end(), b.begin(), b.end());
    if (b.size() & 1) out.push_back(0);
  }
  return out;
}

// A CFA layout: 2 x 2 (Bayer) or 6 x 6 (X-Trans), colours 0 R, 1 G, 2 B.
struct Layout {
  int period;
  std::array<uint8_t, 36> bytes;  // row-major 6 x 6 (a 2 x 2 layout repeated)
  uint8_t at(size_t x, size_t y) const { return bytes[(y % 6) * 6 + (x % 6)]; }
};
inline Layout bayer_rggb() {
  Layout l{2, {}};
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) l.bytes[y * 6 + x] = (y % 2 == 0) ? (x % 2 == 0 ? 0 : 1) : (x % 2 == 0 ? 1 : 2);
  return l;
}
inline Layout xtrans() {
  static const char* rows[6] = {"GGRGGB", "GGBGGR", "BRGRBG", "GGBGGR", "GGRGGB", "RBGBRG"};
  Layout l{6, {}};
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) l.bytes[y * 6 + x] = rows[y][x] == 'R' ? 0 : rows[y][x] == 'G' ? 1 : 2;
  return l;
}

// An uncompressed 16-bit CFA DNG of the given mosaic (black 0, white 65535, identity colour matrix and a
// neutral as-shot white, so that LibRaw's pipeline hands the mosaic through unscaled).
inline Bytes cfa_dng(const std::vector<uint16_t>& mosaic, size_t w, size_t h, const Layout& layout) {
  Bytes data(mosaic.size() * 2);
  for (size_t i = 0; i < mosaic.size(); ++i) {
    data[2 * i] = uint8_t(mosaic[i]);
    data[2 * i + 1] = uint8_t(mosaic[i] >> 8);
  }
  const int n = layout.period;
  std::vector<double> pattern;
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) pattern.push_back(layout.at(x, y));
  std::vector<Entry> e = {
      ent(254, 4, {0}), ent(256, 4, {double(w)}), ent(257, 4, {double(h)}), ent(258, 3, {16}), ent(259, 3, {1}),
      ent(262, 3, {32803}), ent(273, 4, {}), ent(274, 3, {1}), ent(277, 3, {1}), ent(278, 4, {double(h)}),
      ent(279, 4, {}), ent(284, 3, {1}), ent(33421, 3, {double(n), double(n)}), ent(33422, 1, pattern),
      ascii(271, "Kestrava"), ascii(272, "Synthetic CFA"), ent(50706, 1, {1, 4, 0, 0}), ent(50710, 1, {0, 1, 2}),
      ent(50711, 3, {1}), ascii(50708, "Kestrava Synthetic CFA"), ent(50714, 4, {0}), ent(50717, 4, {65535}),
      srat(50721, {1, 0, 0, 0, 1, 0, 0, 0, 1}), rat(50728, {1, 1, 1}), ent(50778, 3, {21})};
  // BYTE pattern values: pass as raw bytes so that they are not re-encoded.
  for (auto& en : e)
    if (en.tag == 33422 || en.tag == 50706 || en.tag == 50710) {
      for (double v : en.values) en.raw.push_back(uint8_t(v));
      en.values.clear();
    }
  return build_tiff(e, {data});
}

// A scene of known full-colour truth: a smooth colour field with hard-edged shapes at several angles,
// thin lines and fine stripes; values stay within 0.02 .. 0.7 so that no scaling step touches them.
inline std::array<float, 3> scene(double x, double y, double w, double h) {
  double u = x / w, v = y / h;
  std::array<double, 3> c = {0.30 + 0.15 * std::sin(6.0 * u + 1.0), 0.35 + 0.12 * std::cos(5.0 * v),
                             0.28 + 0.10 * std::sin(4.0 * (u + v))};
  auto paint = [&](double r, double g, double b) { c = {r, g, b}; };
  // A rotated rectangle, a disc, a triangle-ish wedge.
  double cx = u - 0.3, cy = v - 0.35, a = 0.4;
  double rx = cx * std::cos(a) + cy * std::sin(a), ry = -cx * std::sin(a) + cy * std::cos(a);
  if (std::fabs(rx) < 0.15 && std::fabs(ry) < 0.08) paint(0.62, 0.12, 0.08);
  if ((u - 0.7) * (u - 0.7) + (v - 0.3) * (v - 0.3) < 0.02) paint(0.08, 0.45, 0.6);
  if (v > 0.6 && u > 0.15 && u < 0.45 && (v - 0.6) > std::fabs(u - 0.3)) paint(0.55, 0.55, 0.1);
  // An axis-aligned block for zipper checks.
  if (u > 0.55 && u < 0.85 && v > 0.6 && v < 0.85) paint(0.6, 0.6, 0.6);
  // Fine stripes at a slant (moderate frequency).
  if (u > 0.05 && u < 0.25 && v > 0.05 && v < 0.25) {
    double s = std::sin((x * 0.9 + y * 0.35) * 0.55);
    c = {0.3 + 0.2 * s, 0.3 + 0.2 * s, 0.3 + 0.2 * s};
  }
  return {float(c[0]), float(c[1]), float(c[2])};
}

struct Scene {
  size_t w, h;
  std::vector<std::array<float, 3>> truth;  // on the 1.0 = 65535 scale, quantised to 16-bit steps
  std::vector<uint16_t> mosaic16;
  Plane mosaic;                              // mosaic16 / 65535
};

inline Scene make_scene(size_t w, size_t h, const Layout& layout,
                        const std::function<std::array<float, 3>(double, double, double, double)>& f = scene) {
  Scene s{w, h, {}, {}, {}};
  s.truth.resize(w * h);
  s.mosaic16.resize(w * h);
  s.mosaic.resize(w * h);
  for (size_t y = 0; y < h; ++y)
    for (size_t x = 0; x < w; ++x) {
      auto t = f(double(x), double(y), double(w), double(h));
      std::array<float, 3> q;
      for (int c = 0; c < 3; ++c) q[c] = float(std::lround(t[c] * 65535.0f)) / 65535.0f;
      s.truth[y * w + x] = q;
      uint16_t v = uint16_t(std::lround(q[layout.at(x, y)] * 65535.0f));
      s.mosaic16[y * w + x] = v;
      s.mosaic[y * w + x] = float(v) / 65535.0f;
    }
  return s;
}

// PSNR (dB, peak 1.0) over the interior at least `margin` pixels from every edge.
template <class Get>
double psnr(const Scene& s, Get get, size_t margin) {
  double se = 0;
  size_t n = 0;
  for (size_t y = margin; y + margin < s.h; ++y)
    for (size_t x = margin; x + margin < s.w; ++x)
      for (int c = 0; c < 3; ++c) {
        double d = double(get(x, y, c)) - double(s.truth[y * s.w + x][c]);
        se += d * d;
        ++n;
      }
  return 10.0 * std::log10(1.0 / (se / double(n)));
}

inline std::filesystem::path temp_dir() {
  auto d = std::filesystem::temp_directory_path() / ("kestrava-raw-" + std::to_string(::getpid()));
  std::filesystem::create_directories(d);
  return d;
}
inline void write_file(const std::filesystem::path& p, const Bytes& b) {
  std::ofstream f(p, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}
inline Bytes read_file(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Runs a command (fixed arguments built by the tests), capturing standard output and error together.
inline int run(const std::string& cmd, std::string* output = nullptr) {
  std::string full = cmd + " 2>&1";
  FILE* p = popen(full.c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int rc = pclose(p);
  if (output) *output = out;
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// A 16-bit binary PPM as dcraw_emu writes it.
struct Ppm {
  size_t w = 0, h = 0;
  std::vector<uint16_t> rgb;
};
inline bool read_ppm16(const std::filesystem::path& p, Ppm& out) {
  Bytes b = read_file(p);
  size_t pos = 0;
  auto token = [&]() {
    while (pos < b.size() && (isspace(b[pos]) || b[pos] == '#')) {
      if (b[pos] == '#')
        while (pos < b.size() && b[pos] != '\n') ++pos;
      else
        ++pos;
    }
    std::string t;
    while (pos < b.size() && !isspace(b[pos])) t += char(b[pos++]);
    return t;
  };
  if (token() != "P6") return false;
  out.w = std::stoul(token());
  out.h = std::stoul(token());
  if (std::stoul(token()) != 65535) return false;
  ++pos;
  if (b.size() < pos + out.w * out.h * 6) return false;
  out.rgb.resize(out.w * out.h * 3);
  for (size_t i = 0; i < out.rgb.size(); ++i) out.rgb[i] = uint16_t((b[pos + 2 * i] << 8) | b[pos + 2 * i + 1]);
  return true;
}

}  // namespace rawtest
