#include "dng_damage.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <vector>

#include "base/numeric.h"
#include "tiff_reader.h"

namespace {

using tiff_read::Reader;

// One entry of a directory as the file holds it. Unlike the linear reader's parse, an entry whose values lie
// outside the file is kept, marked, so that it can be told as damage rather than read as no entry at all.
struct Field {
  uint16_t tag = 0;
  uint32_t type = 0;
  uint64_t count = 0;
  uint64_t at = 0;      // where the values start
  bool known = false;   // a field type of 1 to 13, whose values' size is known; others are passed over
  bool inside = false;  // every value lies in the file
};

struct Directory {
  std::vector<Field> fields;
  bool cut = false;  // the file ends before the directory does (its entries and its next-directory offset)
};

// A hostile file may name as many SubIFDs as it has bytes; a camera's DNG has a handful.
constexpr uint64_t kMaxSubIfds = 256;

Directory scan(const Reader& r, uint64_t off) {
  Directory d;
  if (!r.in(off, 2) || !r.in(off + 2, 12 * uint64_t(r.u16(off)) + 4)) {
    d.cut = true;
    return d;
  }
  const uint32_t n = r.u16(off);
  d.fields.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t e = off + 2 + 12 * uint64_t(i);
    Field f;
    f.tag = static_cast<uint16_t>(r.u16(e));
    f.type = r.u16(e + 2);
    f.count = r.u32(e + 4);
    f.known = f.type >= 1 && f.type <= 13;
    if (f.known) {
      const uint64_t bytes = f.count * tiff_read::kTypeSize[f.type];
      f.at = bytes > 4 ? r.u32(e + 8) : e + 8;
      f.inside = r.in(f.at, bytes);
    }
    d.fields.push_back(f);
  }
  return d;
}

bool has(const Directory& d, uint16_t tag) {
  return std::any_of(d.fields.begin(), d.fields.end(), [&](const Field& f) { return f.tag == tag; });
}

// The first entry of a tag whose values can be read.
const Field* find(const Directory& d, uint16_t tag) {
  for (const Field& f : d.fields)
    if (f.tag == tag && f.known && f.inside) return &f;
  return nullptr;
}

double value(const Reader& r, const Field& f, uint64_t k) {
  return tiff_read::value(r, f.type, f.at + k * tiff_read::kTypeSize[f.type]);
}

std::optional<double> first(const Reader& r, const Directory& d, uint16_t tag) {
  const Field* f = find(d, tag);
  if (!f || f->count == 0) return std::nullopt;
  return value(r, *f, 0);
}

// The first values of a tag, at most as many as any level or bit count needs.
std::vector<double> values(const Reader& r, const Directory& d, uint16_t tag) {
  constexpr uint64_t kMost = 65536;
  std::vector<double> out;
  if (const Field* f = find(d, tag))
    for (uint64_t k = 0; k < std::min(f->count, kMost); ++k) out.push_back(value(r, *f, k));
  return out;
}

// The entries that say where the raw image is and what its samples are. Another entry (a maker's note, XMP, a
// preview's) that reaches past the end is left to the readers, which pass over what they do not need.
constexpr uint16_t kRawImageTags[] = {254,   256,   257,   258,   259,   262,   273,   277,   278,   279,   284,
                                      322,   323,   324,   325,   330,   339,   33421, 33422, 50706, 50713, 50714,
                                      50715, 50716, 50717, 50829};

bool raw_image_tag(uint16_t tag) {
  return std::find(std::begin(kRawImageTags), std::end(kRawImageTags), tag) != std::end(kRawImageTags);
}

std::optional<std::string> outside(const Directory& d, const char* which) {
  for (const Field& f : d.fields)
    if (f.known && !f.inside && raw_image_tag(f.tag))
      return std::string(which) + "'s entry for tag " + std::to_string(f.tag) + " reaches past the end of the file";
  return std::nullopt;
}

bool whole(double v) { return std::isfinite(v) && v >= 0 && v == std::floor(v); }

std::string number(double v) {
  if (!std::isfinite(v)) return "not a number";
  if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<int64_t>(v));
  return std::to_string(v);
}

}  // namespace

bool white_not_above_black(std::span<const double> white, std::span<const double> black) {
  constexpr double kNone = std::numeric_limits<double>::infinity();
  double w = kNone, b = kNone;
  for (double v : white)
    if (std::isfinite(v)) w = std::min(w, v);
  for (double v : black)
    if (std::isfinite(v)) b = std::min(b, v);
  if (w == kNone) return false;
  return w <= (b == kNone ? 0.0 : b);
}

std::optional<std::string> tiff_cut_short(std::span<const uint8_t> file) {
  if (file.size() < 4) return std::nullopt;
  // TIFF's 42, and the marks Olympus ("RO", "RS") and Panasonic (0x55) put in its place.
  const uint32_t mark_le = file[2] | (file[3] << 8), mark_be = (file[2] << 8) | file[3];
  const bool little = file[0] == 'I' && file[1] == 'I' &&
                      (mark_le == 42 || mark_le == 0x4F52 || mark_le == 0x5352 || mark_le == 0x55);
  const bool big = file[0] == 'M' && file[1] == 'M' && (mark_be == 42 || mark_be == 0x4F52);
  if (!little && !big) return std::nullopt;
  if (file.size() < 8) return "the file ends inside its TIFF header";
  const Reader r{file, big};
  const uint64_t at = r.u32(4);
  if (!r.in(at, 2))
    return "the file of " + std::to_string(file.size()) + " bytes ends before its first directory at " +
           std::to_string(at);
  const uint64_t entries = r.u16(at);
  if (!r.in(at + 2, 12 * entries + 4))
    return "the file of " + std::to_string(file.size()) + " bytes ends inside its first directory of " +
           std::to_string(entries) + " entries at " + std::to_string(at);
  return std::nullopt;
}

std::optional<std::string> dng_raw_damage(std::span<const uint8_t> file) {
  if (file.size() < 8 || file[0] != file[1] || (file[0] != 'I' && file[0] != 'M')) return std::nullopt;
  const Reader r{file, file[0] == 'M'};
  if (r.u16(2) != 42) return std::nullopt;
  const Directory ifd0 = scan(r, r.u32(4));
  if (ifd0.cut || !has(ifd0, 50706)) return std::nullopt;
  if (auto why = outside(ifd0, "the first directory")) return why;

  // The raw image: IFD 0 or the first SubIFD that is a full-size colour filter array or linear raw image,
  // the two kinds of raw image a DNG holds.
  auto qualifies = [&](const Directory& d) {
    auto kind = first(r, d, 254);
    auto photometric = first(r, d, 262);
    if (has(d, 254) && !(kind && *kind == 0)) return false;
    return photometric && (*photometric == 32803 || *photometric == 34892);
  };
  std::optional<Directory> sub;
  const Directory* raw = qualifies(ifd0) ? &ifd0 : nullptr;
  bool sub_cut = false;
  if (!raw)
    if (const Field* subs = find(ifd0, 330))
      for (uint64_t k = 0; k < std::min(subs->count, kMaxSubIfds) && !raw; ++k) {
        sub = scan(r, sat_u64(value(r, *subs, k)));
        sub_cut = sub_cut || sub->cut;
        if (!sub->cut && qualifies(*sub)) raw = &*sub;
      }
  if (!raw) {
    if (sub_cut) return std::string("a directory the first one names lies past the end of the file");
    return std::nullopt;
  }
  if (raw != &ifd0)
    if (auto why = outside(*raw, "the raw image's directory")) return why;

  auto wv = first(r, *raw, 256), hv = first(r, *raw, 257);
  if (!wv || !hv || !whole(*wv) || !whole(*hv) || *wv < 1 || *hv < 1) return "the raw image has no size";
  const double spp = first(r, *raw, 277).value_or(1);
  if (!whole(spp) || spp < 1 || spp > 8) return "the raw image has " + number(spp) + " samples a pixel";
  for (double b : values(r, *raw, 258))
    if (!whole(b) || b < 1 || b > 32) return "the raw image has samples of " + number(b) + " bits";
  const uint64_t width = sat_u64(*wv), height = sat_u64(*hv);
  // The blocks the image needs: tiles when the tile size is given, else strips. No array in a file holds more
  // than 2^32 values, so a count past that is data that is not there.
  uint64_t blocks = 0;
  const Field *offsets = nullptr, *counts = nullptr;
  auto twv = first(r, *raw, 322), thv = first(r, *raw, 323);
  if (twv && thv) {
    if (!whole(*twv) || !whole(*thv) || *twv < 1 || *thv < 1) return "the raw image's tiles have no size";
    const uint64_t tw = sat_u64(*twv), th = sat_u64(*thv);
    const uint64_t across = (width - 1) / tw + 1, down = (height - 1) / th + 1;
    if (__builtin_mul_overflow(across, down, &blocks)) blocks = UINT64_MAX;
    offsets = find(*raw, 324);
    counts = find(*raw, 325);
  } else {
    double rps = std::min(first(r, *raw, 278).value_or(double(height)), double(height));
    if (!std::isfinite(rps) || rps < 1) rps = double(height);
    blocks = (height - 1) / sat_u64(rps) + 1;
    offsets = find(*raw, 273);
    counts = find(*raw, 279);
  }
  if (!offsets || !counts || offsets->count < blocks || counts->count < blocks)
    return "the raw image's data is not in the file";
  const double compression = first(r, *raw, 259).value_or(1);
  const bool jpeg = compression == 7 || compression == 34892;
  for (uint64_t b = 0; b < blocks; ++b) {
    const double o = value(r, *offsets, b), n = value(r, *counts, b);
    if (!std::isfinite(o) || !std::isfinite(n) || o < 0 || n < 1 || o + n > double(file.size()))
      return "the raw image's data reaches past the end of the file";
    const uint64_t at = static_cast<uint64_t>(o);
    if (jpeg && (n < 2 || file[at] != 0xFF || file[at + 1] != 0xD8)) return "the raw image's JPEG data is not JPEG";
  }
  const std::vector<double> white = values(r, *raw, 50717), black = values(r, *raw, 50714);
  if (white_not_above_black(white, black)) {
    double w = std::numeric_limits<double>::infinity();
    for (double v : white)
      if (std::isfinite(v)) w = std::min(w, v);
    return "the raw image's white level " + number(w) + " is not above its black level";
  }
  return std::nullopt;
}

std::optional<std::string> raw_file_damage(std::span<const uint8_t> file) {
  if (auto why = tiff_cut_short(file)) return why;
  return dng_raw_damage(file);
}
