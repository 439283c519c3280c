/*
 * Builds a little-endian DNG in memory from float pixels and saves it in one go. The image is cut
 * into 256 x 256 tiles, which threads turn into half floats, run through a predictor and deflate.
 * Tag lists are then made with placeholder offsets, measured, placed by dng_layout and patched
 * with the real positions before any byte is written. The measuring and the writing must agree on
 * order, padding and value counts, or the offsets in the file point at the wrong bytes.
 */
#include "dngwrite.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "base/byte_append.h"
#include "base/numeric.h"
#include "linear_format.h"
#include "platform/atomic_write.h"

namespace {

// The numbers are the TIFF field type codes and go into the file as they are.
enum class Kind : uint16_t { Byte = 1, Ascii = 2, Short = 3, Long = 4, Rational = 5, SRational = 10 };

// `count` is the number of values, not bytes: one rational has a count of 1 and 8 bytes. Up to 4
// bytes are later stored in the entry itself, more of them after the directory.
struct DngTag {
  uint16_t tag;
  Kind kind;
  uint32_t count;
  std::vector<uint8_t> bytes;  // the encoded values, little-endian
};


DngTag tag_bytes(uint16_t tag, std::span<const uint8_t> v) { return {tag, Kind::Byte, uint32_t(v.size()), {v.begin(), v.end()}}; }
// The closing NUL is part of the count, so "abc" has a count of 4 and an empty string a count of
// 1.
DngTag tag_ascii(uint16_t tag, std::string_view s) {
  DngTag t{tag, Kind::Ascii, uint32_t(s.size() + 1), {s.begin(), s.end()}};
  t.bytes.push_back(0);
  return t;
}
DngTag tag_short(uint16_t tag, std::initializer_list<uint32_t> v) {
  DngTag t{tag, Kind::Short, uint32_t(v.size()), {}};
  for (uint32_t x : v) append_le16(t.bytes, x);
  return t;
}
DngTag tag_shorts(uint16_t tag, uint32_t value, size_t count) {
  DngTag t{tag, Kind::Short, uint32_t(count), {}};
  for (size_t i = 0; i < count; ++i) append_le16(t.bytes, value);
  return t;
}
DngTag tag_long(uint16_t tag, std::initializer_list<uint32_t> v) {
  DngTag t{tag, Kind::Long, uint32_t(v.size()), {}};
  for (uint32_t x : v) append_le32(t.bytes, x);
  return t;
}
DngTag tag_longs(uint16_t tag, const std::vector<uint32_t>& v) {
  DngTag t{tag, Kind::Long, uint32_t(v.size()), {}};
  for (uint32_t x : v) append_le32(t.bytes, x);
  return t;
}
// Signed numerators arrive already as two's complement bits, so `is_signed` changes only the type
// code.
DngTag tag_rational(uint16_t tag, const std::vector<std::pair<uint32_t, uint32_t>>& v, bool is_signed) {
  DngTag t{tag, is_signed ? Kind::SRational : Kind::Rational, uint32_t(v.size()), {}};
  for (auto [n, d] : v) {
    append_le32(t.bytes, n);
    append_le32(t.bytes, d);
  }
  return t;
}

// round() half away from zero of a double, then saturated.
std::pair<uint32_t, uint32_t> exif_rational(float value) {
  // Negative and non-finite values become 0. Values below 1 get the finer denominator so that
  // short exposures keep their digits: 0.004 becomes 4000/1000000, while 2.8 becomes 28000/10000.
  double v = (std::isfinite(value) && value >= 0) ? value : 0.0;
  if (v >= 1) return {sat_u32(std::round(v * 10000.0)), 10000};
  return {sat_u32(std::round(v * 1000000.0)), 1000000};
}
std::pair<uint32_t, uint32_t> srational_1e4(float value) {
  if (!std::isfinite(value)) return {0, 10000};
  // The clamp keeps the scaled value within 1e9 either way, which fits an int32_t. For example,
  // -1.5 becomes -15000, stored as 4294952296.
  double v = std::clamp<double>(value, -100000.0, 100000.0);
  int32_t n = static_cast<int32_t>(std::round(v * 10000.0));
  return {static_cast<uint32_t>(n), 10000};
}
// The lower clamp keeps a zero or negative neutral from being written as 0: it becomes
// 100/1000000. Only NaN gives a zero numerator.
std::pair<uint32_t, uint32_t> neutral_rational(float value) {
  if (std::isnan(value)) return {0, 1000000};
  double v = std::clamp<double>(value, 0.0001, 10000.0);
  return {sat_u32(std::round(v * 1000000.0)), 1000000};
}
// NaN is tested first because it would pass through the clamp and has no defined conversion to an
// integer. An infinite value ends at 65535.
uint32_t iso_short(float value) {
  if (std::isnan(value)) return 0;
  return static_cast<uint32_t>(std::round(std::clamp<double>(value, 0.0, 65535.0)));
}

// The result is a view into the caller's characters, so the string behind it must outlive it.
std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

using Ifd = std::vector<DngTag>;

// Rounds up to an even length, so that what follows starts on an even offset: 5 becomes 6, and 6
// stays.
uint64_t padded(uint64_t n) { return n + (n & 1); }
// The fixed part is 2 bytes of entry count, 4 of next-directory offset and 12 for each entry. One
// entry with 5 bytes of values takes 6 + 12 + 6 = 24. The writing loop must produce exactly this
// many bytes.
uint64_t ifd_size(const Ifd& ifd) {
  uint64_t n = 6 + 12 * uint64_t(ifd.size());
  for (const auto& t : ifd)
    if (t.bytes.size() > 4) n += padded(t.bytes.size());
  return n;
}
DngTag* find_tag(Ifd& ifd, uint16_t tag) {
  for (auto& t : ifd)
    if (t.tag == tag) return &t;
  return nullptr;
}
// The tag must already be in the directory. Once sizes are measured, `v` must also hold as many
// values as the placeholder did, or the directory outgrows its place.
void set_longs(Ifd& ifd, uint16_t tag, const std::vector<uint32_t>& v) {
  DngTag* t = find_tag(ifd, tag);
  t->bytes.clear();
  for (uint32_t x : v) append_le32(t->bytes, x);
  t->count = uint32_t(v.size());
}

// Encodes tiles [first, last) into their blocks; a failed compression leaves a block empty and sets `failed`.
void encode_dng_tiles(size_t first, size_t last, size_t across, const DngDesc& desc, const float* px, size_t spp,
                      std::vector<std::vector<uint8_t>>& blocks, std::atomic<bool>& failed) {
  std::vector<uint16_t> row(256 * spp);
  // A tile has 256 * 256 samples of 2 bytes per channel, which is 131072.
  std::vector<uint8_t> raw(131072 * spp);
  for (size_t t = first; t < last; ++t) {
    const size_t tx = t % across, ty = t / across;
    for (size_t r = 0; r < 256; ++r) {
      // Tiles that hang over the edge repeat the last row and column: at a width of 300, columns
      // 300 to 511 of the second tile read column 299. An image with a zero side has no tiles, so
      // the subtraction does not wrap.
      const size_t y = std::min(256 * ty + r, desc.height - 1);
      for (size_t i = 0; i < 256; ++i) {
        const size_t x = std::min(256 * tx + i, desc.width - 1);
        const float* p = px + (y * desc.width + x) * spp;
        for (size_t s = 0; s < spp; ++s) row[i * spp + s] = linear_format::float_to_half(p[s]);
      }
      linear_format::predictor_encode_row16(row.data(), 256 * spp, spp, raw.data() + r * 512 * spp);
    }
    // compressBound gives the worst-case size, so the buffer cannot be too short for compress2;
    // out_len then returns the real length.
    uLongf out_len = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> out(out_len);
    if (compress2(out.data(), &out_len, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) {
      blocks[t].clear();
      failed = true;
      continue;
    }
    out.resize(out_len);
    blocks[t] = std::move(out);
  }
}

}  // namespace

// Directories come first, back to back after the 8-byte header, then the blocks in list order.
// Directory sizes 30 and 18 give offsets 8 and 38; a block of 5 bytes then lies at 56 and the next
// one at 62.
Result<DngLayout> dng_layout(const std::vector<uint64_t>& ifd_sizes,
                             const std::vector<std::vector<uint64_t>>& block_sizes) {
  // Summed in 64 bits so that a file of 4 GiB or more is caught before anything wraps.
  DngLayout l;
  uint64_t offset = 8;
  for (uint64_t size : ifd_sizes) {
    l.ifd_offsets.push_back(offset);
    offset += size;
  }
  for (const auto& sizes : block_sizes) {
    std::vector<uint64_t> offs;
    for (uint64_t size : sizes) {
      offs.push_back(offset);
      offset += padded(size);
    }
    l.block_offsets.push_back(std::move(offs));
  }
  // Below this limit each offset fits the 32-bit fields of the file, so the later casts to
  // uint32_t lose nothing.
  if (offset >= (uint64_t(1) << 32))
    return fail(FileError{"DNG writer: the file would reach 4 GiB (" + std::to_string(offset) + " bytes)",
                          FileErrorKind::TooLarge});
  l.length = offset;
  return l;
}

Result<std::vector<uint8_t>> write_linear_dng(const DngDesc& desc, const DngPixels& pixels,
                                              const std::optional<DngColour>& colour) {
  const size_t spp = pixels.kind == DngPixels::Kind::Rgb ? 3 : 1;
  // Rounds up, so a width of 256 needs one tile and 300 needs two.
  const size_t across = (desc.width + 255) / 256;
  const size_t n = across * ((desc.height + 255) / 256);

  // 1. Tiles, in runs on threads of their own.
  std::vector<std::vector<uint8_t>> blocks(n);
  std::atomic<bool> failed{false};
  {
    unsigned threads = std::thread::hardware_concurrency();
    if (threads == 0) threads = 4;
    // Rounded up so that no more runs than threads are made: 10 tiles on 4 threads go as 3, 3, 3
    // and 1.
    const size_t run = std::max<size_t>(1, (n + threads - 1) / threads);
    std::vector<std::thread> workers;
    bool start_failed = false;
    for (size_t first = 0; first < n; first += run) {
      const size_t last = std::min(n, first + run);
      // If a thread cannot start, the exception must not leave this block while earlier workers
      // are still joinable, since destroying such a thread ends the program.
      try {
        workers.emplace_back(encode_dng_tiles, first, last, across, std::cref(desc), pixels.samples.data(), spp,
                             std::ref(blocks), std::ref(failed));
      } catch (...) {
        start_failed = true;
        break;
      }
    }
    // Joined before any return, because the workers write into `blocks` and `failed`, which live
    // in this function. Each worker fills only the blocks of its own run, so they need no lock.
    for (auto& w : workers) w.join();
    if (start_failed) return fail(FileError{"DNG writer: could not start an encoding thread", FileErrorKind::WriteFailed});
  }
  if (failed) return fail(FileError{"DNG writer: a tile could not be compressed", FileErrorKind::WriteFailed});

  // 2. Tag lists.
  Ifd exif;
  exif.push_back(tag_rational(33434, {exif_rational(desc.exposure_time)}, false));
  exif.push_back(tag_rational(33437, {exif_rational(desc.f_number)}, false));
  exif.push_back(tag_short(34855, {iso_short(desc.iso)}));
  exif.push_back(tag_rational(37386, {exif_rational(desc.focal_length)}, false));
  exif.push_back(tag_ascii(42036, desc.lens));

  static const uint8_t version[4] = {1, 4, 0, 0};
  Ifd dng;
  dng.push_back(tag_bytes(50706, version));
  dng.push_back(tag_bytes(50707, version));
  std::string unique = std::string(desc.make) + " " + std::string(desc.model);
  dng.push_back(tag_ascii(50708, trim(unique)));
  if (colour) {
    std::vector<std::pair<uint32_t, uint32_t>> m;
    for (float v : colour->matrix) m.push_back(srational_1e4(v));
    dng.push_back(tag_rational(50721, m, true));
    std::vector<std::pair<uint32_t, uint32_t>> nv;
    for (float v : colour->neutral) nv.push_back(neutral_rational(v));
    dng.push_back(tag_rational(50728, nv, false));
  }
  dng.push_back(tag_rational(50730, {srational_1e4(desc.baseline_exposure)}, true));
  std::vector<uint8_t> priv(linear_format::PRIVATE_PREFIX, linear_format::PRIVATE_PREFIX + 9);
  priv.insert(priv.end(), desc.private_text.begin(), desc.private_text.end());
  dng.push_back(tag_bytes(50740, priv));
  if (colour) dng.push_back(tag_short(50778, {21}));

  std::vector<uint32_t> counts(n);
  // These are the lengths without the padding byte. A saturated count does not reach the file,
  // since dng_layout refuses a block that large.
  for (size_t t = 0; t < n; ++t) counts[t] = static_cast<uint32_t>(std::min<size_t>(blocks[t].size(), UINT32_MAX));
  Ifd raw;
  raw.push_back(tag_long(254, {0}));
  raw.push_back(tag_long(256, {static_cast<uint32_t>(desc.width)}));
  raw.push_back(tag_long(257, {static_cast<uint32_t>(desc.height)}));
  raw.push_back(tag_shorts(258, 16, spp));
  raw.push_back(tag_short(259, {8}));
  raw.push_back(tag_short(262, {34892}));
  raw.push_back(tag_short(277, {static_cast<uint32_t>(spp)}));
  raw.push_back(tag_short(284, {1}));
  // Must match predictor_encode_row16: 3 is TIFF's floating-point predictor.
  raw.push_back(tag_short(317, {3}));
  raw.push_back(tag_long(322, {256}));
  raw.push_back(tag_long(323, {256}));
  // The zeros hold the room for n offsets, so that ifd_size is right before the offsets are known.
  raw.push_back(tag_longs(324, std::vector<uint32_t>(n, 0)));
  raw.push_back(tag_longs(325, counts));
  raw.push_back(tag_shorts(339, 3, spp));
  {
    // The samples are floats with white at 1.0, so the level is 1 for each channel.
    DngTag wl{50717, Kind::Long, uint32_t(spp), {}};
    for (size_t i = 0; i < spp; ++i) append_le32(wl.bytes, 1);
    raw.push_back(std::move(wl));
  }

  Ifd common;
  common.push_back(tag_ascii(271, desc.make));
  common.push_back(tag_ascii(272, desc.model));
  common.push_back(tag_short(274, {1}));
  common.push_back(tag_ascii(305, desc.software));
  common.push_back(tag_long(34665, {0}));

  // TIFF wants the entries of a directory in ascending tag order, so directories merged from
  // several lists are sorted with this.
  auto by_tag = [](const DngTag& a, const DngTag& b) { return a.tag < b.tag; };
  std::vector<Ifd> ifds;
  // Says which directory, and which tag in it, receives the offsets of these blocks. The spans
  // borrow from `blocks` and `desc.preview`, which must stay unchanged until the bytes are
  // written.
  struct BlockEntry {
    size_t ifd;
    uint16_t tag;
    std::vector<std::span<const uint8_t>> blocks;
  };
  std::vector<BlockEntry> block_list;
  std::vector<std::span<const uint8_t>> tile_spans;
  for (const auto& b : blocks) tile_spans.emplace_back(b);
  const bool with_preview = desc.preview.has_value();
  if (!with_preview) {
    Ifd ifd0 = common;
    ifd0.insert(ifd0.end(), raw.begin(), raw.end());
    ifd0.insert(ifd0.end(), dng.begin(), dng.end());
    std::stable_sort(ifd0.begin(), ifd0.end(), by_tag);
    ifds.push_back(std::move(ifd0));
    block_list.push_back({0, 324, tile_spans});
  } else {
    const DngPreview& pv = *desc.preview;
    Ifd thumb;
    thumb.push_back(tag_long(254, {1}));
    thumb.push_back(tag_long(256, {pv.thumb_width}));
    thumb.push_back(tag_long(257, {pv.thumb_height}));
    thumb.push_back(tag_short(258, {8, 8, 8}));
    thumb.push_back(tag_short(259, {1}));
    thumb.push_back(tag_short(262, {2}));
    thumb.push_back(tag_long(273, {0}));
    thumb.push_back(tag_short(277, {3}));
    thumb.push_back(tag_long(278, {pv.thumb_height}));
    thumb.push_back(tag_long(279, {static_cast<uint32_t>(pv.thumbnail.size())}));
    thumb.push_back(tag_short(284, {1}));
    // Two placeholders, for the raw and the preview directory. Their 8 bytes lie outside the
    // entry, so their number affects the measured size.
    thumb.push_back(tag_long(330, {0, 0}));
    Ifd prev;
    prev.push_back(tag_long(254, {1}));
    prev.push_back(tag_long(256, {pv.jpeg_width}));
    prev.push_back(tag_long(257, {pv.jpeg_height}));
    prev.push_back(tag_short(258, {8, 8, 8}));
    prev.push_back(tag_short(259, {7}));
    prev.push_back(tag_short(262, {6}));
    prev.push_back(tag_long(273, {0}));
    prev.push_back(tag_short(277, {3}));
    prev.push_back(tag_long(278, {pv.jpeg_height}));
    prev.push_back(tag_long(279, {static_cast<uint32_t>(pv.jpeg.size())}));
    prev.push_back(tag_short(284, {1}));
    prev.push_back(tag_long(50970, {2}));
    Ifd ifd0 = thumb;
    ifd0.insert(ifd0.end(), common.begin(), common.end());
    ifd0.insert(ifd0.end(), dng.begin(), dng.end());
    std::stable_sort(ifd0.begin(), ifd0.end(), by_tag);
    ifds.push_back(std::move(ifd0));
    // The positions matter: 1 is the raw image and 2 the preview, as the block list and the
    // patching below assume. Neither is sorted here, so their tags must be pushed in ascending
    // order above.
    ifds.push_back(std::move(raw));
    ifds.push_back(std::move(prev));
    block_list.push_back({0, 273, {pv.thumbnail}});
    block_list.push_back({2, 273, {pv.jpeg}});
    block_list.push_back({1, 324, tile_spans});
  }
  // Goes last in both cases, because its offset is later taken from ifd_offsets.back(). It too
  // relies on its tags having been pushed in order.
  ifds.push_back(std::move(exif));

  // 3. Offsets.
  std::vector<uint64_t> ifd_sizes;
  for (const auto& ifd : ifds) ifd_sizes.push_back(ifd_size(ifd));
  std::vector<std::vector<uint64_t>> block_sizes;
  for (const auto& entry : block_list) {
    std::vector<uint64_t> sizes;
    for (const auto& b : entry.blocks) sizes.push_back(b.size());
    block_sizes.push_back(std::move(sizes));
  }
  auto layout = dng_layout(ifd_sizes, block_sizes);
  if (!layout) return fail(std::move(layout).error());
  const std::vector<uint64_t>& ifd_offsets = layout->ifd_offsets;
  const std::vector<std::vector<uint64_t>>& block_offsets = layout->block_offsets;
  const uint64_t offset = layout->length;
  for (size_t e = 0; e < block_list.size(); ++e) {
    std::vector<uint32_t> v(block_offsets[e].begin(), block_offsets[e].end());
    set_longs(ifds[block_list[e].ifd], block_list[e].tag, v);
  }
  set_longs(ifds[0], 34665, {static_cast<uint32_t>(ifd_offsets.back())});
  if (with_preview) set_longs(ifds[0], 330, {static_cast<uint32_t>(ifd_offsets[1]), static_cast<uint32_t>(ifd_offsets[2])});

  // 4. Writing.
  std::vector<uint8_t> out;
  out.reserve(offset);
  // These 8 bytes are the header that dng_layout leaves room for; the first directory follows
  // directly.
  out.insert(out.end(), {'I', 'I'});
  append_le16(out, 42);
  append_le32(out, 8);
  for (size_t k = 0; k < ifds.size(); ++k) {
    const Ifd& ifd = ifds[k];
    append_le16(out, static_cast<uint32_t>(ifd.size()));
    // Values too long for an entry start after the entry count, the entries and the next-directory
    // offset.
    uint64_t value_pos = ifd_offsets[k] + 6 + 12 * uint64_t(ifd.size());
    for (const auto& t : ifd) {
      append_le16(out, t.tag);
      append_le16(out, static_cast<uint32_t>(t.kind));
      append_le32(out, t.count);
      if (t.bytes.size() <= 4) {
        // Short values sit at the front of the 4-byte field and zeros fill the rest.
        for (size_t i = 0; i < 4; ++i) out.push_back(i < t.bytes.size() ? t.bytes[i] : 0);
      } else {
        append_le32(out, static_cast<uint32_t>(value_pos));
        // Advances by the padded length, in the same entry order in which the loop below writes
        // the values.
        value_pos += padded(t.bytes.size());
      }
    }
    // No directory is chained to the next; the others are reached through the offsets in tags 330
    // and 34665.
    append_le32(out, 0);
    for (const auto& t : ifd)
      if (t.bytes.size() > 4) {
        out.insert(out.end(), t.bytes.begin(), t.bytes.end());
        if (t.bytes.size() & 1) out.push_back(0);
      }
  }
  // Same order and padding as in dng_layout, so each block lands on the offset already written for
  // it.
  for (const auto& entry : block_list)
    for (const auto& b : entry.blocks) {
      out.insert(out.end(), b.begin(), b.end());
      if (b.size() & 1) out.push_back(0);
    }
  return out;
}

// The whole file is built first, so a failure in encoding or layout returns before the path is
// handed to the writer.
Result<void> save_linear_dng(const std::filesystem::path& path, const DngDesc& desc, const DngPixels& pixels,
                             const std::optional<DngColour>& colour) {
  auto bytes = write_linear_dng(desc, pixels, colour);
  if (!bytes.ok()) return fail(std::move(bytes).error());
  return write_file_atomic(path, bytes.value());
}
