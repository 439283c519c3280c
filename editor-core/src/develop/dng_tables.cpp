/*
 * Reads colour tables out of a TIFF-structured byte span and stores them in a CameraColor. The
 * directory reader checks the header and keeps the entries whose data lies inside the file; the
 * value reader then turns an entry into floats, and the map reader combines a dimensions, a data
 * and an optional encoding entry into one checked table. The directory holds only a view of the
 * bytes, so they must outlive it, while finished tables own their values. Malformed input gives an
 * empty result or a skipped entry.
 */
#include "develop/dng_tables.h"

#include <cmath>
#include <cstring>

namespace {

// Bytes per value, indexed by TIFF type; slot 0 is a placeholder, so callers check for 1 to 12
// first.
constexpr uint64_t TYPE_SIZE[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};

// Does no bounds check: the caller must ensure that at + bytes lies within f. Bytes 01 02 give
// 0x0102 when big is set and 0x0201 otherwise.
uint64_t read_uint(std::span<const uint8_t> f, uint64_t at, int bytes, bool big) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    const uint64_t b = f[at + static_cast<uint64_t>(i)];
    v |= big ? b << (8 * (bytes - 1 - i)) : b << (8 * i);
  }
  return v;
}

}  // namespace

const TiffEntry* TiffDirectory::find(uint16_t tag) const {
  // With duplicate tags the first one wins. The pointer goes into entries, so changing that vector
  // can invalidate it.
  for (const TiffEntry& e : entries)
    if (e.tag == tag) return &e;
  return nullptr;
}

std::optional<TiffDirectory> read_first_directory(std::span<const uint8_t> f) {
  if (f.size() < 8) return std::nullopt;
  TiffDirectory d;
  d.file = f;
  if (f[0] == 'I' && f[1] == 'I')
    d.big_endian = false;
  else if (f[0] == 'M' && f[1] == 'M')
    d.big_endian = true;
  else
    return std::nullopt;
  if (read_uint(f, 2, 2, d.big_endian) != 42) return std::nullopt;
  const uint64_t dir = read_uint(f, 4, 4, d.big_endian);
  // Offsets and sizes are computed in 64 bits, so no sum can wrap.
  if (dir + 2 > f.size()) return std::nullopt;
  const uint64_t count = std::min<uint64_t>(read_uint(f, dir, 2, d.big_endian), 4096);
  for (uint64_t k = 0; k < count; ++k) {
    const uint64_t at = dir + 2 + 12 * k;
    // Later entries lie even further on, so a cut-off directory ends here and keeps what was read.
    if (at + 12 > f.size()) break;
    TiffEntry e;
    e.tag = static_cast<uint16_t>(read_uint(f, at, 2, d.big_endian));
    e.type = static_cast<uint16_t>(read_uint(f, at + 2, 2, d.big_endian));
    e.count = static_cast<uint32_t>(read_uint(f, at + 4, 4, d.big_endian));
    if (e.type < 1 || e.type > 12) continue;
    const uint64_t size = static_cast<uint64_t>(e.count) * TYPE_SIZE[e.type];
    // Up to 4 bytes sit in the entry itself, larger data behind an offset: two 16-bit values are
    // inline, three (6 bytes) are not.
    e.data_offset = size >= 5 ? read_uint(f, at + 8, 4, d.big_endian) : at + 8;
    if (e.data_offset + size > f.size()) continue;
    d.entries.push_back(e);
  }
  return d;
}

std::optional<std::vector<float>> tag_values_f32(const TiffDirectory& d, const TiffEntry& e) {
  if (e.type < 1 || e.type > 12 || e.type == 2) return std::nullopt;
  const uint64_t sz = TYPE_SIZE[e.type];
  const uint64_t end = e.data_offset + static_cast<uint64_t>(e.count) * sz;
  if (end > d.file.size()) return std::nullopt;
  std::vector<float> out;
  out.reserve(e.count);
  const bool be = d.big_endian;
  // Integers above 2^24 may be rounded, as a float has 24 bits of precision.
  for (uint64_t i = 0; i < e.count; ++i) {
    const uint64_t at = e.data_offset + i * sz;
    float v = 0.0f;
    switch (e.type) {
      case 1: case 7: v = static_cast<float>(d.file[at]); break;
      case 6: v = static_cast<float>(static_cast<int8_t>(d.file[at])); break;
      case 3: v = static_cast<float>(read_uint(d.file, at, 2, be)); break;
      case 8: v = static_cast<float>(static_cast<int16_t>(read_uint(d.file, at, 2, be))); break;
      case 4: v = static_cast<float>(read_uint(d.file, at, 4, be)); break;
      case 9: v = static_cast<float>(static_cast<int32_t>(read_uint(d.file, at, 4, be))); break;
      case 5: {
        const double n = static_cast<double>(read_uint(d.file, at, 4, be)), q = static_cast<double>(read_uint(d.file, at + 4, 4, be));
        // A zero denominator yields 0 rather than infinity or NaN, so it passes the later
        // finiteness check.
        v = q == 0 ? 0.0f : static_cast<float>(n / q);
        break;
      }
      case 10: {
        const double n = static_cast<int32_t>(read_uint(d.file, at, 4, be)), q = static_cast<int32_t>(read_uint(d.file, at + 4, 4, be));
        v = q == 0 ? 0.0f : static_cast<float>(n / q);
        break;
      }
      case 11: {
        const uint32_t b = static_cast<uint32_t>(read_uint(d.file, at, 4, be));
        std::memcpy(&v, &b, 4);
        break;
      }
      case 12: {
        const uint64_t b = read_uint(d.file, at, 8, be);
        double x;
        std::memcpy(&x, &b, 8);
        v = static_cast<float>(x);
        break;
      }
      default: return std::nullopt;
    }
    out.push_back(v);
  }
  return out;
}

std::optional<HueSatMap> read_hue_sat_map(const TiffDirectory& d, uint16_t dims_tag, uint16_t data_tag, uint16_t enc_tag) {
  const TiffEntry* de = d.find(dims_tag);
  if (!de) return std::nullopt;
  auto dims = tag_values_f32(d, *de);
  if (!dims || dims->size() < 2) return std::nullopt;
  auto to_count = [](float v) -> uint64_t {
    // The negated test also sends NaN to 0. Values close to 2^64 saturate below, because
    // converting an out-of-range float to an integer is undefined.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.8e19f) return UINT64_MAX;
    return static_cast<uint64_t>(v);
  };
  HueSatMap m;
  m.hues = to_count((*dims)[0]);
  m.sats = to_count((*dims)[1]);
  // A missing or zero third dimension counts as one layer.
  m.vals = dims->size() >= 3 ? std::max<uint64_t>(to_count((*dims)[2]), 1) : 1;
  const TiffEntry* data_e = d.find(data_tag);
  if (!data_e) return std::nullopt;
  auto data = tag_values_f32(d, *data_e);
  if (!data) return std::nullopt;
  if (const TiffEntry* ee = d.find(enc_tag)) {
    auto enc = tag_values_f32(d, *ee);
    m.srgb = enc && !enc->empty() && (*enc)[0] == 1.0f;
  }
  if (m.sats < 2 || m.hues == 0) return std::nullopt;
  unsigned __int128 total = static_cast<unsigned __int128>(m.hues) * m.sats;
  // Checking before the second multiplication keeps that product within 128 bits.
  if (total > UINT64_MAX) return std::nullopt;
  total *= m.vals;
  if (total > UINT64_MAX || total > 0x100000) return std::nullopt;
  const uint64_t n = static_cast<uint64_t>(total);
  // Three floats per cell: 90 x 30 x 1 needs 8100. Surplus values are ignored.
  if (data->size() < 3 * n) return std::nullopt;
  m.entries.resize(n);
  for (uint64_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) {
      const float v = (*data)[3 * i + c];
      if (!std::isfinite(v)) return std::nullopt;
      m.entries[i][c] = v;
    }
  }
  return m;
}

void attach_dng_tables(CameraColor& cc, std::span<const uint8_t> file) {
  auto dir = read_first_directory(file);
  if (!dir || !dir->find(50706)) return;
  auto a = read_hue_sat_map(*dir, 50937, 50938, 51107);
  auto b = read_hue_sat_map(*dir, 50937, 50939, 51107);
  auto c = read_hue_sat_map(*dir, 50981, 50982, 51108);
  // With no table found cc stays untouched; otherwise all three fields are assigned, so an absent
  // table replaces whatever was there.
  if (!a && !b && !c) return;
  cc.hue_sat_map1 = std::move(a);
  cc.hue_sat_map2 = std::move(b);
  cc.look_table = std::move(c);
}
