/*
 * Turns channel rows into a compression word followed by data, as PackBits rows of 8-bit samples
 * or as a zlib stream of 16-bit differences. Both encoders pull their rows through a callback from
 * pool threads, so the callback must stand concurrent calls and rows out of order. Band results
 * are kept apart while the threads work and joined in row order on the calling thread. The row
 * readers at the end gather samples from tiled rasters into the flat layout such a callback has to
 * fill.
 */
#include "psd/psd_encode.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

#include "psd/psd_format.h"
#include "raster/pool.h"
#include "platform/thread_owned.h"

namespace psd {

void pack_bits(const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
  size_t i = 0;
  while (i < n) {
    size_t run = 1;
    while (i + run < n && run < 128 && p[i + run] == p[i]) ++run;
    // Two equal bytes stay in a literal, as a repeat would save nothing. The repeat header is 257
    // - run, so 3 equal bytes give 254 and 128 give 129.
    if (run >= 3) {
      out.push_back(uint8_t(257 - run));
      out.push_back(p[i]);
      i += run;
      continue;
    }
    const size_t start = i;
    size_t len = 0;
    while (i < n && len < 128) {
      // A literal ends where three equal bytes begin, leaving them to the outer loop. The run test
      // above has already failed at the first byte, so len is at least 1 and len - 1 cannot wrap.
      // 5 5 7 7 7 packs to 1 5 5 254 7.
      if (n - i >= 3 && p[i] == p[i + 1] && p[i] == p[i + 2]) break;
      ++i;
      ++len;
    }
    out.push_back(uint8_t(len - 1));
    out.insert(out.end(), p + start, p + start + len);
  }
}

std::vector<uint8_t> empty_channel() { return {0, 0}; }

std::vector<uint8_t> encode_packed_channel(uint64_t width, uint64_t height, const RowSource16& rows) {
  if (width == 0 || height == 0) return empty_channel();
  std::vector<uint8_t> out;
  out.reserve(2 + height * 2);
  put_u16(out, 1);
  const size_t table = out.size();
  // The counts are known only after packing, so the table is reserved as zeros and filled by
  // offset; a pointer into out would not survive its growth.
  out.resize(out.size() + height * 2, 0);
  std::vector<std::vector<uint8_t>> packed;
  for (uint64_t band = 0; band < height; band += BAND_ROWS) {
    const uint64_t n = std::min(BAND_ROWS, height - band);
    packed.assign(n, {});
    pool::parallel_for(n, [&](size_t k) {
      std::vector<uint16_t> v(width);
      std::vector<uint8_t> b(width);
      rows(band + k, v.data());
      for (uint64_t x = 0; x < width; ++x) b[x] = sample8_of16(v[x]);
      // At most one header byte for every 128 bytes beyond the row itself.
      packed[k].reserve(width + width / 128 + 1);
      pack_bits(b.data(), b.size(), packed[k]);
    });
    for (uint64_t k = 0; k < n; ++k) {
      const size_t at = table + (band + k) * 2;
      // The count has 16 bits. At MAX_SIDE the reserve above is 30000 + 234 + 1 = 30235 bytes,
      // which fits.
      out[at] = uint8_t(packed[k].size() >> 8);
      out[at + 1] = uint8_t(packed[k].size());
      out.insert(out.end(), packed[k].begin(), packed[k].end());
    }
  }
  return out;
}

namespace {

struct BandResult {
  std::vector<uint8_t> deflated;
  uLong adler = 1;
  uint64_t length = 0;
  bool failed = false;
};

// A thread's deflate stream and buffers, kept from band to band: a fresh stream and fresh band-sized buffers
// for every band cost more in clearing and mapping memory than compressing the band did. deflateReset makes
// the stream what a new one would be, so the bytes are the same.
struct BandDeflater {
  z_stream z{};
  bool ready = false;
  std::vector<uint8_t> raw, out;  // grown, never shrunk; only their first bytes are used for a band
  // Negative window bits give raw deflate without header or trailer, which lets the bands be
  // joined into one stream.
  BandDeflater() { ready = deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) == Z_OK; }
  ~BandDeflater() {
    if (ready) deflateEnd(&z);
  }
  BandDeflater(const BandDeflater&) = delete;
  BandDeflater& operator=(const BandDeflater&) = delete;
};

BandDeflater& band_deflater() {
  thread_local BandDeflater* d = nullptr;
  return platform::thread_owned(d);
}

// Raw deflate at level 1 of the first `size` bytes of d.raw; sync flush for inner bands, finish for the last.
void deflate_band(BandDeflater& d, size_t size, bool last, BandResult& r) {
  if (!d.ready || deflateReset(&d.z) != Z_OK) {
    r.failed = true;
    return;
  }
  z_stream& z = d.z;
  const size_t bound = deflateBound(&z, size) + 64;
  if (d.out.size() < bound) d.out.resize(bound);
  z.next_in = d.raw.data();
  z.avail_in = static_cast<uInt>(size);
  size_t produced = 0;
  const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
  for (;;) {
    // The output pointer is set again from produced on each pass, because the resize may move the
    // buffer.
    if (produced == d.out.size()) d.out.resize(d.out.size() * 2);
    z.next_out = d.out.data() + produced;
    z.avail_out = static_cast<uInt>(d.out.size() - produced);
    const int rc = deflate(&z, flush);
    produced = d.out.size() - z.avail_out;
    if (rc == Z_STREAM_END) break;
    // Z_BUF_ERROR only says that no progress was possible with this space; the next pass offers
    // more.
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      r.failed = true;
      break;
    }
    // A sync flush is complete once the input is used up and output space remains. A full buffer
    // may mean that flushed bytes are still waiting. The last band ends on Z_STREAM_END instead.
    if (!last && z.avail_in == 0 && z.avail_out > 0) break;
  }
  r.deflated.assign(d.out.begin(), d.out.begin() + static_cast<ptrdiff_t>(produced));
  r.adler = adler32(1, d.raw.data(), static_cast<uInt>(size));
  r.length = size;
}

}  // namespace

std::vector<uint8_t> encode_zip_channel(uint64_t width, uint64_t height, const RowSource16& rows) {
  if (width == 0 || height == 0) return empty_channel();
  const uint64_t bands = (height + BAND_ROWS - 1) / BAND_ROWS;
  std::vector<BandResult> results(bands);
  pool::parallel_for(bands, [&](size_t b) {
    const uint64_t y0 = b * BAND_ROWS;
    const uint64_t n = std::min(BAND_ROWS, height - y0);
    BandDeflater& d = band_deflater();
    const size_t size = n * width * 2;
    if (d.raw.size() < size) d.raw.resize(size);
    std::vector<uint16_t> v(width);
    for (uint64_t k = 0; k < n; ++k) {
      rows(y0 + k, v.data());
      uint8_t* o = d.raw.data() + k * width * 2;
      // Prediction restarts on each row, so the first sample is stored as it is. Differences wrap
      // at 16 bits: samples 10, 7 become 10, 65533, written as 00 0A FF FD.
      uint16_t prev = 0;
      for (uint64_t x = 0; x < width; ++x) {
        const uint16_t d = uint16_t(v[x] - prev);
        prev = v[x];
        o[2 * x] = uint8_t(d >> 8);
        o[2 * x + 1] = uint8_t(d);
      }
    }
    deflate_band(d, size, b + 1 == bands, results[b]);
  });
  // The 8 bytes are the compression word, the zlib header and the 32-bit checksum.
  size_t total = 8;
  for (const BandResult& r : results) {
    // A band's failure is only recorded on its pool thread and raised here, after the parallel
    // loop has ended.
    if (r.failed) throw std::bad_alloc();
    total += r.deflated.size();
  }
  std::vector<uint8_t> out;
  out.reserve(total);
  put_u16(out, 3);
  out.push_back(0x78);
  out.push_back(0x01);
  uLong adler = 1;
  for (const BandResult& r : results) {
    out.insert(out.end(), r.deflated.begin(), r.deflated.end());
    // Combining needs the uncompressed length of the band being added and must follow band order,
    // or the checksum will not match the joined data.
    adler = adler32_combine(adler, r.adler, static_cast<z_off_t>(r.length));
  }
  put_u32(out, static_cast<uint32_t>(adler));
  return out;
}

void read_component_row(const RasterRgba16& r, uint64_t y, uint64_t x0, uint64_t x1, int c, uint16_t* out) {
  const uint64_t ty = y >> TILE_SHIFT;
  const size_t row = static_cast<size_t>((y & TILE_MASK) << TILE_SHIFT);
  uint64_t x = x0;
  while (x < x1) {
    const uint64_t tx = x >> TILE_SHIFT;
    // Each pass stops at the tile's right edge or at x1, so the tile is looked up once per stretch
    // instead of once per pixel.
    const uint64_t end = std::min(x1, (tx + 1) << TILE_SHIFT);
    const Rgba16* t = r.tiles[ty * r.tiles_x + tx].data() + row;
    for (; x < end; ++x) *out++ = t[x & TILE_MASK][c];
  }
}

// Walks the tiles as read_component_row does, with one value per pixel.
void read_plane_row(const RasterU16& r, uint64_t y, uint64_t x0, uint64_t x1, uint16_t* out) {
  const uint64_t ty = y >> TILE_SHIFT;
  const size_t row = static_cast<size_t>((y & TILE_MASK) << TILE_SHIFT);
  uint64_t x = x0;
  while (x < x1) {
    const uint64_t tx = x >> TILE_SHIFT;
    const uint64_t end = std::min(x1, (tx + 1) << TILE_SHIFT);
    const uint16_t* t = r.tiles[ty * r.tiles_x + tx].data() + row;
    for (; x < end; ++x) *out++ = t[x & TILE_MASK];
  }
}

}  // namespace psd
