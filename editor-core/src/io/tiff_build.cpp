/*
 * Collects directory fields as little-endian bytes and lays out a TIFF around the image data.
 * frame computes every offset from the image size alone and returns the bytes before and after the
 * strips; finish puts the image between them. Both add the strip fields to the collected ones, so
 * the caller's fields go in first and one builder serves one such call.
 */
#include "io/tiff_build.h"

#include <algorithm>
#include <cstring>

#include "base/byte_append.h"

namespace io {

void TiffBuilder::shorts(uint16_t tag, std::vector<uint16_t> v) {
  Field f{tag, SHORT, v.size(), {}};
  for (uint16_t x : v) append_le16(f.data, x);
  fields_.push_back(std::move(f));
}
void TiffBuilder::longs(uint16_t tag, std::vector<uint32_t> v) {
  Field f{tag, LONG, v.size(), {}};
  for (uint32_t x : v) append_le32(f.data, x);
  fields_.push_back(std::move(f));
}
void TiffBuilder::rational(uint16_t tag, uint32_t num, uint32_t den) {
  Field f{tag, RATIONAL, 1, {}};
  append_le32(f.data, num);
  append_le32(f.data, den);
  fields_.push_back(std::move(f));
}
void TiffBuilder::bytes(uint16_t tag, std::vector<uint8_t> v) {
  // Braced initializers run from left to right, so the size is read before the vector is moved
  // from.
  Field f{tag, BYTE, v.size(), std::move(v)};
  fields_.push_back(std::move(f));
}

Result<std::vector<uint8_t>, std::string> TiffBuilder::finish(const uint8_t* data, uint64_t row_bytes, uint64_t rows,
                                                              uint64_t rps) {
  auto f = frame(row_bytes, rows, rps);
  if (!f) return fail(std::move(f).error());
  std::vector<uint8_t> out;
  out.reserve(f->head.size() + row_bytes * rows + f->tail.size());
  out.insert(out.end(), f->head.begin(), f->head.end());
  out.insert(out.end(), data, data + row_bytes * rows);
  out.insert(out.end(), f->tail.begin(), f->tail.end());
  return out;
}

Result<TiffBuilder::Frame, std::string> TiffBuilder::frame(uint64_t row_bytes, uint64_t rows, uint64_t rps) {
  if (row_bytes == 0 || rows == 0) return fail(std::string("zero-sized image"));
  if (rps == 0) rps = 1;
  // Rounds up, so a short last strip counts: 10 rows at 4 per strip make 3 strips of 4, 4 and 2
  // rows.
  uint64_t strips = (rows + rps - 1) / rps;
  uint64_t image = row_bytes * rows;
  std::vector<uint32_t> offsets, counts;
  // The strips start right after the 8-byte header and follow one another without gaps.
  uint64_t at = 8;
  for (uint64_t s = 0; s < strips; ++s) {
    uint64_t n = std::min(rps, rows - s * rps) * row_bytes;
    if (at >= (1ull << 32) || n >= (1ull << 32)) return fail(std::string("TIFF strip beyond 4 GiB"));
    offsets.push_back(uint32_t(at));
    counts.push_back(uint32_t(n));
    at += n;
  }
  longs(273, offsets);
  longs(278, {uint32_t(rps)});
  longs(279, counts);
  // TIFF readers expect directory entries in ascending tag order; fields with equal tags keep the
  // order they were added in.
  std::stable_sort(fields_.begin(), fields_.end(), [](const Field& a, const Field& b) { return a.tag < b.tag; });
  uint64_t ifd = 8 + image;
  // The directory must start on an even offset: 15 image bytes end at 23, so it goes to 24 and the
  // tail begins with one padding byte.
  ifd += ifd & 1;
  // The directory takes 2 bytes for the entry count, 12 for each entry and 4 for the next
  // directory's offset; longer values start behind it.
  uint64_t extra = ifd + 2 + fields_.size() * 12 + 4;
  uint64_t end = extra;
  for (const Field& f : fields_)
    if (f.data.size() > 4) end += f.data.size() + (f.data.size() & 1);
  if (end >= (1ull << 32)) return fail(std::string("TIFF file beyond 4 GiB"));
  Frame fr;
  fr.head = {'I', 'I', 42, 0};
  append_le32(fr.head, uint32_t(ifd));
  std::vector<uint8_t>& out = fr.tail;
  if (8 + image < ifd) out.push_back(0);
  append_le16(out, uint16_t(fields_.size()));
  uint64_t next = extra;
  // The pointers hold because fields_ no longer changes. The values must be written in this same
  // order, with the same padding, to land on the offsets handed out through next.
  std::vector<const Field*> later;
  for (const Field& f : fields_) {
    append_le16(out, f.tag);
    append_le16(out, f.type);
    append_le32(out, uint32_t(f.count));
    if (f.data.size() <= 4) {
      std::vector<uint8_t> v = f.data;
      // A short value sits in the entry itself, at the low end of its four bytes, with zeros after
      // it.
      v.resize(4, 0);
      out.insert(out.end(), v.begin(), v.end());
    } else {
      append_le32(out, uint32_t(next));
      next += f.data.size() + (f.data.size() & 1);
      later.push_back(&f);
    }
  }
  // A next-directory offset of zero ends the chain.
  append_le32(out, 0);
  for (const Field* f : later) {
    out.insert(out.end(), f->data.begin(), f->data.end());
    if (f->data.size() & 1) out.push_back(0);
  }
  return fr;
}

}  // namespace io
