/*
 * Builds the bytes that precede the samples of a little-endian TIFF/DNG. Tags are collected in two
 * Directory objects, the main one and the EXIF one, which are laid out one after the other behind
 * an 8-byte header. Offsets depend on the directories' sizes, so dng_front first enters zeros for
 * them, measures with size(), enters the real offsets and only then calls write(). This works
 * because size() and write() follow the same layout rules; a change to one must be made in the
 * other.
 */
#include "dng_file.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "camera.h"

namespace synth {

namespace {

enum Type : uint16_t { BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5, UNDEFINED = 7, SRATIONAL = 10 };

// Appends the low 16 bits, low byte first; higher bits are dropped silently.
void put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}

// One image file directory: entries sorted by tag, values over four bytes after the entries, each padded to an
// even length.
class Directory {
 public:
  void bytes(uint16_t tag, Type type, std::vector<uint8_t> values) {
    // The braces evaluate left to right, so the size is read before the vector is moved from.
    // Setting a tag again replaces its entry, which dng_front relies on to fill in offsets.
    entries_[tag] = {type, static_cast<uint32_t>(values.size()), std::move(values)};
  }
  void ascii(uint16_t tag, const std::string& s) {
    std::vector<uint8_t> v(s.begin(), s.end());
    // The terminating zero is part of the value and of its count: "DSLR" is stored as 5 bytes.
    v.push_back(0);
    bytes(tag, ASCII, std::move(v));
  }
  void shorts(uint16_t tag, const std::vector<uint32_t>& values) {
    std::vector<uint8_t> v;
    for (uint32_t x : values) put16(v, x);
    // The count is in values, not bytes, so it comes from the argument and not from the encoded
    // data.
    entries_[tag] = {SHORT, static_cast<uint32_t>(values.size()), std::move(v)};
  }
  void longs(uint16_t tag, const std::vector<uint32_t>& values) {
    std::vector<uint8_t> v;
    for (uint32_t x : values) put32(v, x);
    entries_[tag] = {LONG, static_cast<uint32_t>(values.size()), std::move(v)};
  }
  void rationals(uint16_t tag, Type type, const std::vector<std::pair<int64_t, int64_t>>& values) {
    std::vector<uint8_t> v;
    for (auto [n, d] : values) {
      // The cast keeps a negative numerator's two's complement bits, as SRATIONAL needs: -830 is
      // stored as 0xFFFFFCC2.
      put32(v, static_cast<uint32_t>(n));
      put32(v, static_cast<uint32_t>(d));
    }
    entries_[tag] = {type, static_cast<uint32_t>(values.size()), std::move(v)};
  }

  // Bytes that write() will append: a 2-byte entry count, 12 bytes an entry, a 4-byte
  // next-directory offset and the values that do not fit in their entry. The EXIF directory has 6
  // entries and 8 + 8 + 20 + 8 bytes of such values, so 2 + 72 + 4 + 44 = 122.
  size_t size() const {
    size_t extra = 0;
    for (const auto& [tag, e] : entries_)
      if (e.data.size() > 4) extra += (e.data.size() + 1) & ~size_t(1);
    return 2 + 12 * entries_.size() + 4 + extra;
  }

  // The offset must be the file position at which out currently ends, since the value offsets are
  // computed from it and not from out.
  void write(std::vector<uint8_t>& out, uint32_t offset) const {
    std::vector<uint8_t> extra;
    uint32_t data_at = offset + 2 + 12 * static_cast<uint32_t>(entries_.size()) + 4;
    put16(out, static_cast<uint32_t>(entries_.size()));
    for (const auto& [tag, e] : entries_) {
      put16(out, tag);
      put16(out, e.type);
      put32(out, e.count);
      if (e.data.size() <= 4) {
        // Short values sit in the entry itself, first byte first, with zeros filling the rest of
        // the four bytes.
        std::vector<uint8_t> field = e.data;
        field.resize(4, 0);
        out.insert(out.end(), field.begin(), field.end());
      } else {
        // Taken before the append, so it points at this value's first byte.
        put32(out, data_at + static_cast<uint32_t>(extra.size()));
        extra.insert(extra.end(), e.data.begin(), e.data.end());
        if (e.data.size() & 1) extra.push_back(0);
      }
    }
    put32(out, 0);  // no next directory
    out.insert(out.end(), extra.begin(), extra.end());
  }

 private:
  struct Entry {
    Type type;
    uint32_t count;
    std::vector<uint8_t> data;
  };
  // The map's order gives the ascending tags that TIFF requires, so callers may add them in any
  // order.
  std::map<uint16_t, Entry> entries_;
};

std::pair<int64_t, int64_t> rational(double v, int64_t den) { return {std::llround(v * static_cast<double>(den)), den}; }

}  // namespace

// Needs rows_per_strip of at least 1, as it is a divisor. Offsets are 32-bit and wrap for files of
// 4 GiB or more; main rejects those sizes after this call.
std::vector<uint8_t> dng_front(const DngShape& s) {
  const uint32_t spp = s.linear ? 3 : 1;
  const uint32_t w = static_cast<uint32_t>(s.width), h = static_cast<uint32_t>(s.height);
  const uint32_t rps = static_cast<uint32_t>(s.rows_per_strip);
  // Rounds up: 100 rows in strips of 32 give 131 / 32 = 4 strips.
  const uint32_t strips = (h + rps - 1) / rps;
  const uint32_t row_bytes = w * spp * 2;
  const std::string when = "2024:06:01 12:00:00";

  Directory ifd0;
  ifd0.longs(254, {0});  // NewSubFileType: the main image
  ifd0.longs(256, {w});
  ifd0.longs(257, {h});
  ifd0.shorts(258, std::vector<uint32_t>(spp, 16));  // BitsPerSample
  ifd0.shorts(259, {1});                            // Compression: none
  ifd0.shorts(262, {s.linear ? 34892u : 32803u});   // PhotometricInterpretation: LinearRaw or CFA
  ifd0.ascii(271, "Synthetic");                     // Make
  ifd0.ascii(272, "DSLR");                          // Model
  // One zero a strip, so that size() already counts the room the real offsets take.
  ifd0.longs(273, std::vector<uint32_t>(strips, 0));  // StripOffsets, set below
  ifd0.shorts(274, {1});                            // Orientation
  ifd0.shorts(277, {spp});                          // SamplesPerPixel
  ifd0.longs(278, {rps});                           // RowsPerStrip
  std::vector<uint32_t> counts(strips);
  // The last strip may be shorter: with 100 rows and strips of 32 it holds 100 - 96 = 4 rows.
  for (uint32_t i = 0; i < strips; ++i) counts[i] = std::min(rps, h - i * rps) * row_bytes;
  ifd0.longs(279, counts);                          // StripByteCounts
  ifd0.shorts(284, {1});                            // PlanarConfiguration: chunky
  ifd0.ascii(305, "make_dng");                      // Software
  ifd0.ascii(306, when);                            // DateTime
  ifd0.longs(34665, {0});                           // ExifIFD, set below
  if (!s.linear) {
    ifd0.shorts(33421, {2, 2});                     // CFARepeatPatternDim
    ifd0.bytes(33422, BYTE, {0, 1, 1, 2});          // CFAPattern: R G / G B
    ifd0.bytes(50710, BYTE, {0, 1, 2});             // CFAPlaneColor
    ifd0.shorts(50711, {1});                        // CFALayout: rectangular
  }
  ifd0.bytes(50706, BYTE, {1, 4, 0, 0});            // DNGVersion
  ifd0.bytes(50707, BYTE, {1, 1, 0, 0});            // DNGBackwardVersion
  ifd0.ascii(50708, "Synthetic DSLR");              // UniqueCameraModel
  ifd0.shorts(50713, {1, 1});                       // BlackLevelRepeatDim
  ifd0.longs(50714, std::vector<uint32_t>(spp, s.full_range ? 0u : uint32_t(BLACK)));     // BlackLevel
  ifd0.longs(50717, std::vector<uint32_t>(spp, s.full_range ? 65535u : uint32_t(WHITE)));  // WhiteLevel
  std::vector<std::pair<int64_t, int64_t>> matrix;
  for (int v : COLOR_MATRIX_1_E4) matrix.push_back({v, 10000});
  ifd0.rationals(50721, SRATIONAL, matrix);         // ColorMatrix1
  const CameraColour colour = camera_colour();
  ifd0.rationals(50728, RATIONAL,
                 {rational(colour.neutral[0], 1000000), rational(colour.neutral[1], 1000000),
                  rational(colour.neutral[2], 1000000)});  // AsShotNeutral
  ifd0.rationals(50730, SRATIONAL, {{0, 1}});       // BaselineExposure
  ifd0.shorts(50778, {21});                         // CalibrationIlluminant1: D65

  Directory exif;
  // The power of two goes into the numerator or the denominator, which keeps the fraction exact
  // and the shift count non-negative: ev 2 gives 4/250, ev -2 gives 1/1000.
  exif.rationals(33434, RATIONAL,
                 {s.ev >= 0 ? std::pair<int64_t, int64_t>{int64_t(1) << s.ev, 250}
                            : std::pair<int64_t, int64_t>{1, int64_t(250) << -s.ev}});  // ExposureTime
  exif.rationals(33437, RATIONAL, {{8, 1}});        // FNumber
  // A fractional ISO is truncated here.
  exif.shorts(34855, {static_cast<uint32_t>(s.iso)});  // ISOSpeedRatings
  exif.bytes(36864, UNDEFINED, {'0', '2', '3', '0'});  // ExifVersion
  exif.ascii(36867, when);                          // DateTimeOriginal
  exif.rationals(37386, RATIONAL, {{50, 1}});       // FocalLength

  const uint32_t ifd0_at = 8;
  const uint32_t exif_at = ifd0_at + static_cast<uint32_t>(ifd0.size());
  // Rounds up to a multiple of 16, so an EXIF directory ending at 1000 puts the samples at 1008.
  const uint32_t data_at = (exif_at + static_cast<uint32_t>(exif.size()) + 15) & ~15u;
  ifd0.longs(34665, {exif_at});
  std::vector<uint32_t> offsets(strips);
  // Strips follow one another without gaps, matching samples written row by row from data_at.
  for (uint32_t i = 0; i < strips; ++i) offsets[i] = data_at + i * rps * row_bytes;
  ifd0.longs(273, offsets);

  std::vector<uint8_t> out = {'I', 'I'};
  put16(out, 42);
  put32(out, ifd0_at);
  ifd0.write(out, ifd0_at);
  exif.write(out, exif_at);
  // Fills the alignment gap with zeros, making the returned size equal the first strip's offset.
  out.resize(data_at, 0);
  return out;
}

}  // namespace synth
