/*
 * Reads linear DNG files straight from their TIFF structure into a `RawDecode`, without LibRaw.
 * `read_linear_dng` checks the header, picks the directory that describes the full image, bounds
 * its sizes and hands over to the float or the integer reader by sample format. Each of those
 * checks the layout against the file, fills the metadata, returns there if no pixels are wanted,
 * and otherwise decodes on several threads. An empty result covers both a file of another kind and
 * a damaged one, so callers learn no reason from it.
 */
#include "linear.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/numeric.h"
#include "dng_damage.h"
#include "linear_format.h"
#include "platform/memory.h"
#include "raster/pool.h"
#include "tiff_reader.h"

namespace {

// Values of every numeric type are held as doubles, which keep 32-bit integers exact. Float tags
// can carry NaN or infinity, so users must test a value before casting it to an integer.
struct TiffTag {
  uint16_t tag;
  std::vector<double> values;
};
using IfdTags = std::vector<TiffTag>;

using tiff_read::Reader;
using tiff_read::kTypeSize;

// Reads one directory into memory. Anything lying outside the file fails the whole directory,
// while an entry of unknown type or with too many values is dropped as if absent.
std::optional<IfdTags> parse_ifd(const Reader& r, uint64_t off) {
  if (!r.in(off, 2)) return std::nullopt;
  const uint32_t count = r.u16(off);
  if (count > 4096) return std::nullopt;
  IfdTags tags;
  uint64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // A 2-byte count comes first, then 12 bytes an entry: entry 2 starts at `off` + 26.
    const uint64_t e = off + 2 + 12 * uint64_t(i);
    if (!r.in(e, 8)) return std::nullopt;
    const uint16_t tag = static_cast<uint16_t>(r.u16(e));
    const uint32_t type = r.u16(e + 2);
    const uint32_t n = r.u32(e + 4);
    if (type < 1 || type > 13 || n > 65536) continue;
    total += n;
    // Entries may all point at the same bytes, so file size does not bound memory: 4096 entries of
    // 65536 values would take 2 GiB as doubles. This cap holds a directory to 8 MiB of them.
    if (total > 1048576) return std::nullopt;
    const uint64_t bytes = uint64_t(n) * kTypeSize[type];
    uint64_t voff = e + 8;
    // Up to four bytes sit in the entry itself, more are reached through an offset: two 16-bit
    // values are inline, three are not.
    if (bytes > 4) {
      if (!r.in(e + 8, 4)) return std::nullopt;
      voff = r.u32(e + 8);
    }
    if (!r.in(voff, bytes)) return std::nullopt;
    TiffTag t{tag, {}};
    t.values.reserve(n);
    for (uint32_t k = 0; k < n; ++k) {
      const uint64_t p = voff + uint64_t(k) * kTypeSize[type];
      t.values.push_back(tiff_read::value(r, type, p));
    }
    tags.push_back(std::move(t));
  }
  return tags;
}

// With duplicate tags the first one wins. The pointer is good only while the directory stays alive
// and unchanged.
const TiffTag* find(const IfdTags& ifd, uint16_t tag) {
  for (const auto& t : ifd)
    if (t.tag == tag) return &t;
  return nullptr;
}
std::optional<double> first(const IfdTags& ifd, uint16_t tag) {
  const TiffTag* t = find(ifd, tag);
  if (!t || t->values.empty()) return std::nullopt;
  return t->values[0];
}
// NaN fails too, as its comparisons are false. Zero passes, so callers that need at least 1 test
// for that themselves.
bool whole(double v) { return std::isfinite(v) && v >= 0 && v == std::floor(v); }

// Latin-1 bytes up to the first zero, as UTF-8, trimmed of white space.
std::string read_ascii_tag(const IfdTags& ifd, uint16_t tag) {
  const TiffTag* t = find(ifd, tag);
  if (!t) return {};
  std::string s;
  for (double v : t->values) {
    // NaN ends the text like a zero byte, and clamping keeps the cast to int in range.
    int b = std::isnan(v) ? 0 : static_cast<int>(std::clamp(v, 0.0, 255.0));
    if (b == 0) break;
    if (b < 0x80) {
      s += static_cast<char>(b);
    } else {
      // Latin-1 values from 0x80 up take two bytes in UTF-8: 0xE9 becomes C3 A9.
      s += static_cast<char>(0xC0 | (b >> 6));
      s += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  size_t a = 0, z = s.size();
  while (a < z && ws(s[a])) ++a;
  while (z > a && ws(s[z - 1])) --z;
  return s.substr(a, z - a);
}

// `m` holds the white balance multipliers, scaled so that the largest is 1.
struct Colour {
  DngColourData data;
  std::array<float, 3> m{1, 1, 1};
};

// Gathers both sets of matrices and derives the multipliers from the shot's neutral. Without a
// usable first colour matrix there is no colour at all, and the readers refuse a file with three
// or more channels.
std::optional<Colour> read_dng_colour(const IfdTags& ifd0) {
  Colour out;
  const TiffTag* cm1 = find(ifd0, 50721);
  // A colour matrix has a row of three for each colour plane, so 9 values mean 3 planes and 12
  // mean 4. The first nine values are the first three planes, which is why the copy below needs no
  // stride.
  const size_t planes = cm1 ? cm1->values.size() / 3 : 3;
  Mat3* cms[2] = {&out.data.colour_matrix1, &out.data.colour_matrix2};
  Mat3* cals[2] = {&out.data.calibration1, &out.data.calibration2};
  Mat3* fms[2] = {&out.data.forward_matrix1, &out.data.forward_matrix2};
  uint16_t* ills[2] = {&out.data.illuminant1, &out.data.illuminant2};
  const uint16_t cm_tags[2] = {50721, 50722}, cal_tags[2] = {50723, 50724}, fm_tags[2] = {50964, 50965},
                 ill_tags[2] = {50778, 50779};
  for (int s = 0; s < 2; ++s) {
    const TiffTag* cm = find(ifd0, cm_tags[s]);
    for (auto& row : *cms[s]) row.fill(0);
    if (cm && planes >= 3 && cm->values.size() >= 3 * planes)
      for (int i = 0; i < 9; ++i) (*cms[s])[i / 3][i % 3] = static_cast<float>(cm->values[i]);
    const TiffTag* cal = find(ifd0, cal_tags[s]);
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) (*cals[s])[r][c] = r == c ? 1.0f : 0.0f;
    if (cal) {
      // Calibration is square, so its side is the root of the count. With 16 values the side is 4
      // and row `r` starts at 4 * `r`; only the upper left 3 x 3 is kept. Fewer than 9 values
      // leave the identity.
      size_t k = static_cast<size_t>(std::floor(std::sqrt(double(cal->values.size()))));
      if (k >= 3 && cal->values.size() >= k * k)
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) (*cals[s])[r][c] = static_cast<float>(cal->values[r * k + c]);
    }
    const TiffTag* fm = find(ifd0, fm_tags[s]);
    for (auto& row : *fms[s]) row.fill(0);
    if (fm) {
      // A forward matrix has three rows of `p` planes, so rows are `p` apart: with 12 values row 1
      // starts at index 4, and the fourth column is dropped.
      size_t p = fm->values.size() / 3;
      if (p >= 3 && fm->values.size() >= 3 * p)
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) (*fms[s])[r][c] = static_cast<float>(fm->values[r * p + c]);
    }
    auto ill = first(ifd0, ill_tags[s]);
    *ills[s] = ill && !std::isnan(*ill) ? static_cast<uint16_t>(std::floor(std::clamp(*ill, 0.0, 65535.0))) : 0;
  }
  bool any = false;
  for (auto& row : out.data.colour_matrix1)
    for (float v : row)
      if (v != 0.0f) any = true;
  if (!any) return std::nullopt;
  const TiffTag* ab = find(ifd0, 50727);
  out.data.analog_balance = {1, 1, 1};
  if (ab && ab->values.size() >= 3 && ab->values[0] > 0 && ab->values[1] > 0 && ab->values[2] > 0)
    for (int i = 0; i < 3; ++i) out.data.analog_balance[i] = static_cast<float>(ab->values[i]);
  std::array<float, 3> n{1, 1, 1};
  const TiffTag* asn = find(ifd0, 50728);
  const TiffTag* xy = find(ifd0, 50729);
  // A neutral given in camera values is preferred; a white point in xy is used only without one.
  // With neither, the neutral stays 1, 1, 1 and no channel is favoured.
  if (asn && asn->values.size() >= 3 && asn->values[0] > 0 && asn->values[1] > 0 && asn->values[2] > 0) {
    for (int i = 0; i < 3; ++i) n[i] = static_cast<float>(asn->values[i]);
  } else if (xy && xy->values.size() >= 2 && xy->values[1] > 0) {
    const float x = static_cast<float>(xy->values[0]), y = static_cast<float>(xy->values[1]);
    // Turns xy into XYZ with Y set to 1: x 0.3457 and y 0.3585 give X of about 0.964 and Z of
    // about 0.825. The first colour matrix then maps that to camera values.
    const float X = x / y, Z = (1 - x - y) / y;
    bool ok = true;
    for (int c = 0; c < 3; ++c) {
      const auto& row = out.data.colour_matrix1[c];
      n[c] = (row[0] * X + row[1] * 1.0f + row[2] * Z) * out.data.analog_balance[c];
      if (!(std::isfinite(n[c]) && n[c] > 0)) ok = false;
    }
    // One unusable channel discards all three, since a mix of derived and default values would
    // tint the picture.
    if (!ok) n = {1, 1, 1};
  }
  // Multipliers are the inverse of the neutral: 0.5, 1, 0.8 gives 2, 1, 1.25, which becomes 1,
  // 0.5, 0.625 after dividing by the largest.
  const float inv_max = std::max({1.0f / n[0], 1.0f / n[1], 1.0f / n[2]});
  for (int c = 0; c < 3; ++c) out.m[c] = (1.0f / n[c]) / inv_max;
  return out;
}

// The Exif directory is asked first, then the main one. An unusable value found in Exif gives 0
// without a second look in the main directory.
float exif_value(const IfdTags* exif, const IfdTags& ifd0, uint16_t tag) {
  std::optional<double> v;
  if (exif) v = first(*exif, tag);
  if (!v) v = first(ifd0, tag);
  if (!v || !std::isfinite(*v) || *v < 0) return 0.0f;
  return static_cast<float>(*v);
}

// `width` and `height` are the output's size, so a halved decode passes its halved numbers. An
// unreadable Exif directory is no failure; its values just fall back.
RawMeta read_raw_meta(const Reader& r, const IfdTags& ifd0, uint64_t width, uint64_t height,
                      const std::optional<Colour>& colour) {
  RawMeta m;
  m.make = read_ascii_tag(ifd0, 271);
  m.model = read_ascii_tag(ifd0, 272);
  std::optional<IfdTags> exif;
  // An offset past what 64 bits hold reads as the largest one, which no file reaches.
  if (auto eo = first(ifd0, 34665)) exif = parse_ifd(r, sat_u64(*eo));
  const IfdTags* ex = exif ? &*exif : nullptr;
  if (ex) m.lens = read_ascii_tag(*ex, 42036);
  // More than nine values are required so that the nine-byte comparison stays inside `bytes` and
  // some text follows the prefix.
  if (const TiffTag* priv = find(ifd0, 50740); priv && priv->values.size() > 9) {
    std::vector<uint8_t> bytes;
    for (double v : priv->values) bytes.push_back(std::isnan(v) ? 0 : static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)));
    if (std::memcmp(bytes.data(), linear_format::PRIVATE_PREFIX, 9) == 0) m.private_text.assign(bytes.begin() + 9, bytes.end());
  }
  m.width = width;
  m.height = height;
  m.timestamp = 0;
  m.iso = exif_value(ex, ifd0, 34855);
  m.shutter = exif_value(ex, ifd0, 33434);
  m.aperture = exif_value(ex, ifd0, 33437);
  m.focal = exif_value(ex, ifd0, 37386);
  // The file states a single neutral, so the three sets of multipliers are equal; without colour
  // they are all 1.
  std::array<float, 3> mul = colour ? colour->m : std::array<float, 3>{1, 1, 1};
  m.as_shot_mul = m.daylight_mul = m.applied_mul = mul;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m.camera_to_srgb[i][j] = i == j ? 1.0f : 0.0f;
  auto be = first(ifd0, 50730);
  m.baseline_ev = be && std::isfinite(*be) ? static_cast<float>(std::clamp(*be, -10.0, 10.0)) : 0.0f;
  m.data_errors = 0;
  if (colour) m.dng_colour = colour->data;
  // The two flags are opposites here: a picture with colour data is in camera space, one without
  // is mono.
  m.camera_space = colour.has_value();
  m.mono = !colour.has_value();
  return m;
}

// Three per-channel levels: all three when the tag has three finite values, else its first, else the default.
std::array<float, 3> levels3(const IfdTags& ifd, uint16_t tag, float def) {
  std::array<float, 3> out{def, def, def};
  const TiffTag* t = find(ifd, tag);
  if (!t || t->values.empty()) return out;
  if (t->values.size() >= 3 && std::isfinite(t->values[0]) && std::isfinite(t->values[1]) && std::isfinite(t->values[2])) {
    for (int i = 0; i < 3; ++i) out[i] = static_cast<float>(t->values[i]);
  } else if (std::isfinite(t->values[0])) {
    out.fill(static_cast<float>(t->values[0]));
  }
  return out;
}

// Unlike `levels3`, a non-finite value is replaced by the default on its own, without affecting
// its neighbours. With three values the fourth channel repeats the third; without permission for
// separate levels the first value serves all four.
std::array<float, 4> levels4(const IfdTags& ifd, uint16_t tag, float def, bool per_channel_allowed) {
  std::array<float, 4> out{def, def, def, def};
  const TiffTag* t = find(ifd, tag);
  if (!t || t->values.empty()) return out;
  auto val = [&](double v) { return std::isfinite(v) ? static_cast<float>(v) : def; };
  if (per_channel_allowed && t->values.size() >= 3) {
    for (int i = 0; i < 3; ++i) out[i] = val(t->values[i]);
    out[3] = val(t->values.size() >= 4 ? t->values[3] : t->values[2]);
  } else {
    out.fill(val(t->values[0]));
  }
  return out;
}


// Inflates at most `out.size()` bytes; false for a corrupt stream or one whose input ends early.
bool inflate_tile(const uint8_t* in, size_t in_len, std::vector<uint8_t>& out) {
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return false;
  zs.next_in = const_cast<Bytef*>(in);
  // zlib counts input in 32 bits, so a longer length is cut to fit and not wrapped.
  zs.avail_in = static_cast<uInt>(std::min<size_t>(in_len, UINT32_MAX));
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  bool ok = false;
  for (;;) {
    int rc = inflate(&zs, Z_NO_FLUSH);
    // A stream may end before the tile is full and still count as good; the remainder keeps the
    // zeros the caller put there.
    if (rc == Z_STREAM_END) {
      ok = true;
      break;
    }
    if (rc == Z_OK) {
      if (zs.avail_out == 0) {
        ok = true;  // the tile is full; what follows is ignored
        break;
      }
      continue;
    }
    // zlib can also report a full output buffer this way, when no further progress is possible.
    if (rc == Z_BUF_ERROR && zs.avail_out == 0) {
      ok = true;
      break;
    }
    break;  // corrupt data, or the input ended before the stream did
  }
  inflateEnd(&zs);
  return ok;
}

// Reads 16-bit or 32-bit float samples from tiles or strips, plain or deflated. The decode is
// always at full size; `half` averages it down afterwards. One bad tile makes the whole result
// empty.
std::optional<RawDecode> read_float_variant(const Reader& r, const IfdTags& ifd0, const IfdTags& raw, uint64_t width,
                                            uint64_t height, uint64_t spp, uint64_t bps, bool half, bool with_pixels,
                                            uint64_t max_alloc) {
  // Absent tags mean no compression and no predictor.
  const double compression = first(raw, 259).value_or(1);
  const double predictor = first(raw, 317).value_or(1);
  if (!(spp == 1 || spp >= 3) || !(bps == 16 || bps == 32)) return std::nullopt;
  if (compression != 1 && compression != 8) return std::nullopt;
  if (predictor != 1 && predictor != 3 && predictor != 34894 && predictor != 34895) return std::nullopt;
  std::optional<Colour> colour;
  // Three or more channels need colour data, a single one is grey and goes without; two channels
  // were refused above.
  if (spp >= 3) {
    colour = read_dng_colour(ifd0);
    if (!colour) return std::nullopt;
  }
  const std::array<float, 3> m = colour ? colour->m : std::array<float, 3>{1, 1, 1};
  uint64_t tw, th;
  const TiffTag *offsets, *counts;
  auto twv = first(raw, 322), thv = first(raw, 323);
  if (twv && thv) {
    if (!whole(*twv) || !whole(*thv) || *twv < 1 || *twv > 65536 || *thv < 1 || *thv > 65536) return std::nullopt;
    tw = static_cast<uint64_t>(*twv);
    th = static_cast<uint64_t>(*thv);
    offsets = find(raw, 324);
    counts = find(raw, 325);
  } else {
    // A strip is treated as a tile as wide as the image, so one loop serves both. Without the tag
    // the whole image is one strip, and a value above the height is cut to it.
    double rps = first(raw, 278).value_or(double(height));
    rps = std::min(rps, double(height));
    if (!whole(rps) || rps < 1 || rps > 65536) return std::nullopt;
    tw = width;
    th = static_cast<uint64_t>(rps);
    offsets = find(raw, 273);
    counts = find(raw, 279);
  }
  if (!offsets || !counts) return std::nullopt;
  // Rounded up so that partial tiles count: 1000 pixels in tiles of 256 make 4 across.
  const uint64_t across = (width + tw - 1) / tw, down = (height + th - 1) / th, tiles = across * down;
  if (offsets->values.size() < tiles || counts->values.size() < tiles) return std::nullopt;
  // The sum is taken in doubles after the finite test, so it cannot wrap as integers could. The
  // copying and inflating below rely on this check for their input range.
  for (uint64_t t = 0; t < tiles; ++t) {
    double o = offsets->values[t], c = counts->values[t];
    if (!std::isfinite(o) || !std::isfinite(c) || o < 0 || c < 0 || o + c > double(r.f.size())) return std::nullopt;
  }
  // A tile's full size and the output are bounded by the allowance before anything is allocated.
  const uint64_t bytes_per_sample = bps / 8;
  // With the limits on size, channels and depth, a tile stays below 2^40 bytes, so these products
  // cannot wrap.
  const uint64_t tile_row_bytes = tw * spp * bytes_per_sample;
  const uint64_t tile_bytes = tile_row_bytes * th;
  if (tile_bytes > max_alloc) return std::nullopt;
  const std::array<float, 3> black = levels3(raw, 50714, 0.0f), white = levels3(raw, 50717, 1.0f);
  const float min_m = std::min({m[0], m[1], m[2]});
  std::array<float, 3> scale;
  // The channel with the smallest multiplier keeps its level and the others are raised: 1, 0.5,
  // 0.625 gives 2, 1, 1.25 for levels 0 and 1. The tiny floor avoids dividing by zero.
  for (int c = 0; c < 3; ++c) scale[c] = (m[c] / min_m) / std::max(white[c] - black[c], 0.000000001f);
  // An odd last column or row is dropped, 5 becoming 2, but a size of 1 stays 1.
  const uint64_t out_w = half ? std::max<uint64_t>(1, width / 2) : width;
  const uint64_t out_h = half ? std::max<uint64_t>(1, height / 2) : height;

  RawDecode out;
  out.meta = read_raw_meta(r, ifd0, out_w, out_h, colour);
  if (!with_pixels) return out;
  // A pixel takes 12 bytes, and a halved decode holds both sizes at once: 100 x 80 needs 96000 +
  // 24000 bytes.
  const uint64_t image_bytes = width * height * 12 + (half ? out_w * out_h * 12 : 0);
  if (image_bytes > max_alloc) return std::nullopt;

  // Done before the workers start, because they look up half floats in this table.
  half_table_init();
  const float* table = half_table();
  decltype(out.pixels) full(width * height, {0, 0, 0});  // zero where a tile is missing
  std::atomic<bool> failed{false};
  // The distance in bytes between a byte and the one it was stored as a difference from. Zero
  // means no predictor, and then the samples are read as ordinary numbers.
  const uint64_t stride = predictor == 3 ? spp : predictor == 34894 ? 2 * spp : predictor == 34895 ? 4 * spp : 0;
  // Each task owns one row of tiles and so its own output rows. `failed` is shared, so the other
  // tasks stop at their next tile.
  pool::parallel_for(static_cast<size_t>(down), [&](size_t ty) {
    std::vector<uint8_t> tile;
    try {
      tile.resize(tile_bytes);
    } catch (...) {
      failed = true;
      return;
    }
    std::vector<uint8_t> row(tile_row_bytes);
    for (uint64_t tx = 0; tx < across && !failed; ++tx) {
      const uint64_t t = ty * across + tx;
      const uint64_t off = static_cast<uint64_t>(offsets->values[t]);
      const uint64_t len = static_cast<uint64_t>(counts->values[t]);
      // The buffer is reused, so without this a short tile would show pixels of the one before it.
      std::fill(tile.begin(), tile.end(), 0);
      if (compression == 8) {
        if (!inflate_tile(r.f.data() + off, len, tile)) {
          failed = true;
          return;
        }
      } else {
        std::memcpy(tile.data(), r.f.data() + off, std::min(len, tile_bytes));
      }
      // Edge tiles are stored at full size but only their part inside the image is copied: with
      // height 1000 and tiles of 256, the fourth row of tiles gives 232 rows.
      const uint64_t rows = std::min(th, height - ty * th);
      const uint64_t cols = std::min(tw, width - tx * tw);
      // Counts the padding too, since each byte plane spans the full tile width. With 256 pixels
      // of 3 channels it is 768, so 16-bit sample 5 is made of bytes 5 and 773.
      const uint64_t nsamples = tw * spp;
      for (uint64_t y = 0; y < rows; ++y) {
        const uint8_t* src = tile.data() + y * tile_row_bytes;
        auto sample = [&](uint64_t k) -> float {
          if (stride) {
            // Byte planes, most significant first.
            if (bytes_per_sample == 2) return table[(uint32_t(row[k]) << 8) | row[nsamples + k]];
            uint32_t b = (uint32_t(row[k]) << 24) | (uint32_t(row[nsamples + k]) << 16) |
                         (uint32_t(row[2 * nsamples + k]) << 8) | row[3 * nsamples + k];
            float f;
            std::memcpy(&f, &b, 4);
            return f;
          }
          const uint8_t* p = src + k * bytes_per_sample;
          if (bytes_per_sample == 2) return table[r.big ? (p[0] << 8) | p[1] : p[0] | (p[1] << 8)];
          uint32_t b = r.big ? (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3]
                             : p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
          float f;
          std::memcpy(&f, &b, 4);
          return f;
        };
        if (stride) {
          // Differences run along one row only, so each row is restored by itself in a scratch
          // copy.
          std::memcpy(row.data(), src, tile_row_bytes);
          linear_format::predictor_undo_diff(row.data(), tile_row_bytes, stride);
        }
        auto* dst = full.data() + (ty * th + y) * width + tx * tw;
        for (uint64_t x = 0; x < cols; ++x) {
          float v[3];
          if (spp == 1) {
            // Grey is repeated in all three channels, so the output is RGB either way; channels
            // past the third are not read.
            v[0] = v[1] = v[2] = sample(x);
          } else {
            for (int c = 0; c < 3; ++c) v[c] = sample(x * spp + c);
          }
          for (int c = 0; c < 3; ++c) {
            float o = (v[c] - black[c]) * scale[c];
            // Negative and non-finite results become 0. There is no upper limit, so highlights
            // above 1 are kept.
            dst[x][c] = std::isfinite(o) ? (o < 0 ? 0.0f : o) : 0.0f;
          }
        }
      }
    }
  });
  if (failed) return std::nullopt;
  if (!half) {
    out.pixels = std::move(full);
    return out;
  }
  out.pixels.assign(out_w * out_h, {0, 0, 0});
  pool::parallel_for(static_cast<size_t>(out_h), [&](size_t y) {
    // Each output pixel is the mean of a 2 x 2 block. The clamp matters for a height of 1, where
    // row 0 is used twice.
    const uint64_t y0 = 2 * y, y1 = std::min<uint64_t>(2 * y + 1, height - 1);
    for (uint64_t x = 0; x < out_w; ++x) {
      const uint64_t x0 = 2 * x, x1 = std::min<uint64_t>(2 * x + 1, width - 1);
      for (int c = 0; c < 3; ++c)
        out.pixels[y * out_w + x][c] =
            (full[y0 * width + x0][c] + full[y0 * width + x1][c] + full[y1 * width + x0][c] + full[y1 * width + x1][c]) *
            0.25f;
    }
  });
  return out;
}

// Reads uncompressed 8-bit or 16-bit strips with three or more channels; tiled files and those
// with a linearisation table are refused. A fourth channel is returned apart in `channel4`. Unlike
// the float reader, halving is done while reading, so no full-size copy is held.
std::optional<RawDecode> read_integer_variant(const Reader& r, const IfdTags& ifd0, const IfdTags& raw, uint64_t width,
                                              uint64_t height, uint64_t spp, uint64_t bps, bool half,
                                              bool with_pixels, uint64_t max_alloc) {
  if (spp < 3 || (bps != 8 && bps != 16)) return std::nullopt;
  if (auto c = first(raw, 259); c && *c != 1) return std::nullopt;
  if (find(raw, 50712) || find(raw, 322)) return std::nullopt;
  const TiffTag* offsets = find(raw, 273);
  const TiffTag* counts = find(raw, 279);
  if (!offsets || !counts) return std::nullopt;
  uint64_t rps = height;
  if (auto v = first(raw, 278); v && std::isfinite(*v) && *v >= 1)
    rps = std::min<uint64_t>(static_cast<uint64_t>(std::min(std::floor(*v), 1e18)), height);
  const uint64_t strips = (height + rps - 1) / rps;
  if (offsets->values.size() < strips || counts->values.size() < offsets->values.size()) return std::nullopt;
  const uint64_t row_bytes = width * spp * bps / 8;
  for (uint64_t s = 0; s < strips; ++s) {
    const uint64_t rows = std::min(rps, height - s * rps);
    const double o = offsets->values[s], c = counts->values[s];
    // Each strip must hold all its rows inside the file. `sample` depends on this, as it indexes
    // the file without a check.
    const double need = double(rows) * double(row_bytes);
    if (!std::isfinite(o) || o < 0 || !(c >= need) || o + need > double(r.f.size())) return std::nullopt;
  }
  const TiffTag* repeat = find(raw, 50713);
  // Black levels belong to channels only when the repeat pattern is 1 x 1. With a larger pattern
  // the values are cells of it, so the first serves all channels.
  const bool per_channel_black =
      !repeat || (repeat->values.size() >= 2 && repeat->values[0] == 1 && repeat->values[1] == 1);
  const std::array<float, 4> black = levels4(raw, 50714, 0.0f, per_channel_black);
  // The default white is the largest sample value: 255 for 8 bits, 65535 for 16.
  const std::array<float, 4> white = levels4(raw, 50717, float((1u << bps) - 1), true);
  auto colour = read_dng_colour(ifd0);
  if (!colour) return std::nullopt;
  const auto& m = colour->m;
  const float min_m = std::min({m[0], m[1], m[2]});
  std::array<float, 4> scale;
  for (int c = 0; c < 3; ++c) scale[c] = (m[c] / min_m) / std::max(white[c] - black[c], 1.0f);
  // The fourth channel is not a colour, so it gets its range but no white balance multiplier.
  scale[3] = 1.0f / std::max(white[3] - black[3], 1.0f);
  const uint64_t out_w = half ? std::max<uint64_t>(1, width / 2) : width;
  const uint64_t out_h = half ? std::max<uint64_t>(1, height / 2) : height;
  RawDecode out;
  out.meta = read_raw_meta(r, ifd0, out_w, out_h, colour);
  if (!with_pixels) return out;
  if (out_w * out_h * (12 + (spp >= 4 ? 2 : 0)) > max_alloc) return std::nullopt;
  out.pixels.assign(out_w * out_h, {0, 0, 0});
  if (spp >= 4) out.channel4.emplace(out_w * out_h, 0);
  auto sample = [&](uint64_t y, uint64_t x, uint64_t c) -> float {
    // With 64 rows a strip, row 130 is row 2 of strip 2.
    const uint64_t s = y / rps;
    const uint64_t p = static_cast<uint64_t>(offsets->values[s]) + (y % rps) * row_bytes + (x * spp + c) * (bps / 8);
    if (bps == 8) return r.f[p];
    return static_cast<float>(r.u16(p));
  };
  auto rgb = [&](uint64_t y, uint64_t x, int c) { return std::max(0.0f, (sample(y, x, c) - black[c]) * scale[c]); };
  // Clamped at 1 as well, unlike the colours, because it is stored in 16 bits.
  auto fourth = [&](uint64_t y, uint64_t x) { return std::clamp((sample(y, x, 3) - black[3]) * scale[3], 0.0f, 1.0f); };
  unsigned threads = std::thread::hardware_concurrency();
  if (threads == 0) threads = 4;
  // Rounded up so that no rows are left over: 1000 rows on 16 threads make 63 each and 55 for the
  // last.
  const uint64_t per = std::max<uint64_t>(1, (out_h + threads - 1) / threads);
  auto work = [&](uint64_t y_begin, uint64_t y_end) {
    for (uint64_t y = y_begin; y < y_end; ++y)
      for (uint64_t x = 0; x < out_w; ++x) {
        auto& px = out.pixels[y * out_w + x];
        if (!half) {
          for (int c = 0; c < 3; ++c) px[c] = rgb(y, x, c);
          if (out.channel4) (*out.channel4)[y * out_w + x] = static_cast<uint16_t>(std::round(fourth(y, x) * 65535.0f));
        } else {
          const uint64_t y0 = 2 * y, y1 = std::min(2 * y + 1, height - 1), x0 = 2 * x, x1 = std::min(2 * x + 1, width - 1);
          for (int c = 0; c < 3; ++c) px[c] = (rgb(y0, x0, c) + rgb(y0, x1, c) + rgb(y1, x0, c) + rgb(y1, x1, c)) * 0.25f;
          if (out.channel4) {
            float a = (fourth(y0, x0) + fourth(y0, x1) + fourth(y1, x0) + fourth(y1, x1)) * 0.25f;
            (*out.channel4)[y * out_w + x] = static_cast<uint16_t>(std::round(a * 65535.0f));
          }
        }
      }
  };
  std::vector<std::thread> pool_threads;
  uint64_t inline_from = out_h;
  for (uint64_t y = 0; y < out_h; y += per) {
    try {
      pool_threads.emplace_back(work, y, std::min(out_h, y + per));
    } catch (...) {
      // If a thread cannot start, this one does the remaining rows itself, so the picture is still
      // complete. The threads already running are joined afterwards, since they write to `out`.
      inline_from = y;
      break;
    }
  }
  if (inline_from < out_h) work(inline_from, out_h);
  for (auto& t : pool_threads) t.join();
  return out;
}

}  // namespace

// Four fifths of physical memory, or 10 GiB when that is unknown. Dividing first keeps the product
// from overflowing.
uint64_t default_decode_allowance() {
  auto total = platform::total_physical_memory();
  return total ? *total / 5 * 4 : (uint64_t(10) << 30);
}

std::optional<RawDecode> read_linear_dng(std::span<const uint8_t> file, bool half, bool with_pixels,
                                         uint64_t max_alloc) {
  // Eight bytes cover the byte order mark, the magic number and the first directory's offset, all
  // read below.
  if (file.size() < 8 || file[0] != file[1] || (file[0] != 'I' && file[0] != 'M')) return std::nullopt;
  Reader r{file, file[0] == 'M'};
  if (r.u16(2) != 42) return std::nullopt;
  auto ifd0 = parse_ifd(r, r.u32(4));
  // Without the DNG version tag this is an ordinary TIFF and is left alone.
  if (!ifd0 || !find(*ifd0, 50706)) return std::nullopt;
  // Accepts a full-size image, which an absent subfile tag also means, with linear raw samples;
  // previews and mosaic data fail.
  auto qualifies = [](const IfdTags& ifd) {
    auto nst = first(ifd, 254);
    auto pi = first(ifd, 262);
    return (!find(ifd, 254) || (nst && *nst == 0)) && pi && *pi == 34892;
  };
  std::optional<IfdTags> raw_holder;
  const IfdTags* raw = nullptr;
  if (qualifies(*ifd0)) {
    raw = &*ifd0;
  } else if (const TiffTag* subs = find(*ifd0, 330)) {
    for (double v : subs->values) {
      // Clamped first, because casting a double outside the integer's range is undefined. An
      // unreadable subdirectory is passed over and the next one tried.
      auto sub = parse_ifd(r, static_cast<uint64_t>(std::isfinite(v) ? std::max(0.0, std::min(v, 1e18)) : 0.0));
      if (sub && qualifies(*sub)) {
        // `raw` points into this holder, which must outlive the reader calls at the end.
        raw_holder = std::move(sub);
        raw = &*raw_holder;
        break;
      }
    }
  }
  if (!raw) return std::nullopt;
  auto wv = first(*raw, 256), hv = first(*raw, 257);
  if (!wv || !hv || !whole(*wv) || !whole(*hv) || *wv < 1 || *hv < 1 || *wv > 262140 || *hv > 262140) return std::nullopt;
  const double sppv = first(*raw, 277).value_or(1), bpsv = first(*raw, 258).value_or(8);
  if (!whole(sppv) || sppv > 8 || !whole(bpsv) || bpsv > 64) return std::nullopt;
  const uint64_t width = static_cast<uint64_t>(*wv), height = static_cast<uint64_t>(*hv);
  // The side limits alone would allow about 2^36 pixels; this holds the total to 2^30, so later
  // byte counts fit in 64 bits.
  if (width * height > (uint64_t(1) << 30)) return std::nullopt;
  // Only samples stored pixel by pixel are read, not separate planes.
  if (first(*raw, 284).value_or(1) != 1) return std::nullopt;
  const uint64_t spp = static_cast<uint64_t>(sppv), bps = static_cast<uint64_t>(bpsv);
  // A white level at or below the black level leaves the samples no range: the file is damaged, not read.
  if (const TiffTag* white = find(*raw, 50717)) {
    const TiffTag* black = find(*raw, 50714);
    if (white_not_above_black(white->values, black ? black->values : std::vector<double>{})) return std::nullopt;
  }
  auto sf = first(*raw, 339);
  // An absent format means unsigned integers, like 1. The readers do their own checks on depth and
  // channel count.
  if (sf && *sf != 1) return read_float_variant(r, *ifd0, *raw, width, height, spp, bps, half, with_pixels, max_alloc);
  return read_integer_variant(r, *ifd0, *raw, width, height, spp, bps, half, with_pixels, max_alloc);
}
