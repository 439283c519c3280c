/*
 * Turns the channel records of a PSD layer into tiled 16-bit RGBA rasters. decode_layer_channels
 * decodes the channels in parallel, each by the compression code in its first two bytes, and keeps
 * only the part that lies on the canvas. fill_layer_tiles and fill_k_plane_tiles then pick
 * channels by id from that result and write tiles, also in parallel. Bad data is reported as
 * DecodeFail, while a compressed stream that merely ends early is filled up with zeros.
 */
#include "psd/psd_decode.h"

#include <zlib.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <optional>

#include "psd/psd_format.h"
#include "raster/pool.h"

namespace psd {

// Clamps a top, left, bottom, right rectangle to the canvas. On a canvas 200 wide and 100 high,
// {-10, 5, 50, 300} gives x 5 to 200 and y 0 to 50. The ends are never less than the starts: left
// 250 and right 300 give x0 = x1 = 200, so widths can be subtracted without wrapping.
Crop crop_of(const std::array<int32_t, 4>& r, uint64_t W, uint64_t H) {
  const int64_t top = r[0], left = r[1], bottom = r[2], right = r[3];
  Crop c;
  c.x0 = uint32_t(std::min<int64_t>(std::max<int64_t>(left, 0), int64_t(W)));
  c.x1 = uint32_t(std::max<int64_t>(std::min<int64_t>(std::max<int64_t>(right, 0), int64_t(W)), c.x0));
  c.y0 = uint32_t(std::min<int64_t>(std::max<int64_t>(top, 0), int64_t(H)));
  c.y1 = uint32_t(std::max<int64_t>(std::min<int64_t>(std::max<int64_t>(bottom, 0), int64_t(H)), c.y0));
  return c;
}

struct Inflater::State {
  z_stream z{};
  Feed feed;
  std::vector<uint8_t> in;
  // Set when feed returns 0; it is not called again after that.
  bool input_done = false;
  // No more output will come: from then on fill writes only zeros.
  bool ended = false;
};

Inflater::Inflater(Feed feed) : s_(new State) {
  s_->feed = std::move(feed);
  s_->in.resize(32768);
  if (inflateInit(&s_->z) != Z_OK) s_->ended = true;
}
Inflater::~Inflater() {
  inflateEnd(&s_->z);
  delete s_;
}

// Writes exactly n bytes, inflated ones first and zeros for what the stream lacks, and returns
// whether all of them came from the stream. Output continues where the previous call stopped, so
// rows must be asked for in order.
bool Inflater::fill(uint8_t* out, size_t n) {
  z_stream& z = s_->z;
  size_t done = 0;
  while (done < n && !s_->ended) {
    if (z.avail_in == 0 && !s_->input_done) {
      const size_t got = s_->feed(s_->in.data(), s_->in.size());
      if (got == 0) s_->input_done = true;
      z.next_in = s_->in.data();
      z.avail_in = static_cast<uInt>(got);
    }
    z.next_out = out + done;
    // avail_out is a 32-bit count, so a larger request is served in several rounds.
    z.avail_out = static_cast<uInt>(std::min<size_t>(n - done, 1u << 30));
    const uInt before = z.avail_out;
    const int rc = inflate(&z, Z_NO_FLUSH);
    done += before - z.avail_out;
    if (rc == Z_STREAM_END) {
      s_->ended = true;
      break;
    }
    // This code means no progress was possible, not damage: the loop feeds more input, or gives up
    // when there is none.
    if (rc == Z_BUF_ERROR) {
      if (s_->input_done) s_->ended = true;
      continue;
    }
    if (rc != Z_OK) throw DecodeFail{std::string("zip: ") + (z.msg ? z.msg : "inflate failed")};
    // No input left and nothing written: without this the loop would never end on a truncated
    // stream.
    if (s_->input_done && z.avail_in == 0 && before == z.avail_out) s_->ended = true;
  }
  if (done < n) {
    std::fill(out + done, out + n, uint8_t(0));
    return false;
  }
  return true;
}

// Expands PackBits data to at least n bytes, zero-filled when the input runs out. A header below
// 128 copies header + 1 bytes: 2 is followed by 3 literals. One above 128 repeats the next byte
// 257 - header times: 254, 7 gives 7, 7, 7. 128 is skipped. The last packet may carry the result
// past n, so callers must take only the bytes they need.
std::vector<uint8_t> unpack_bits(const uint8_t* d, size_t len, size_t n) {
  std::vector<uint8_t> out;
  out.reserve(n);
  size_t i = 0;
  while (i < len && out.size() < n) {
    const uint8_t h = d[i++];
    if (h < 128) {
      // A literal run is cut to the input that is left, while a repeat without its byte throws.
      const size_t k = std::min<size_t>(size_t(h) + 1, len - i);
      out.insert(out.end(), d + i, d + i + k);
      i += k;
    } else if (h > 128) {
      if (i >= len) throw DecodeFail{"packbits"};
      out.insert(out.end(), size_t(257 - h), d[i++]);
    }
  }
  if (out.size() < n) out.resize(n, 0);
  return out;
}

// Each stored sample is the difference from its left neighbour, so a running sum restores the row.
// With 8 bits, 10, 5, 250 becomes 10, 15, 9, wrapping at 256. With 16 bits the sums are taken over
// big-endian pairs, not single bytes.
void undo_prediction(uint8_t* row, size_t bytes, int shift) {
  if (shift == 0) {
    for (size_t i = 1; i < bytes; ++i) row[i] = uint8_t(row[i] + row[i - 1]);
    return;
  }
  uint16_t prev = 0;
  for (size_t i = 0; i + 1 < bytes; i += 2) {
    uint16_t v = uint16_t((row[i] << 8) | row[i + 1]);
    if (i > 0) v = uint16_t(v + prev);
    prev = v;
    row[i] = uint8_t(v >> 8);
    row[i + 1] = uint8_t(v);
  }
}

std::vector<uint8_t> decode_raw_rows(const uint8_t* data, uint64_t len, uint64_t rowbytes, uint64_t rows) {
  // Dividing avoids overflow in rowbytes * rows: 100 bytes at 30 a row hold 3 rows, so asking for
  // 4 throws.
  if (len / std::max<uint64_t>(rowbytes, 1) < rows) throw DecodeFail{"raw rows"};
  return std::vector<uint8_t>(data, data + rowbytes * rows);
}

namespace {

std::vector<uint8_t> allocate(uint64_t n) {
  try {
    return std::vector<uint8_t>(n);
  } catch (const std::bad_alloc&) {
    // Turns a failed allocation into a decode error that names the size.
    throw DecodeFail{std::to_string(n) + " bytes"};
  }
}

// Checks that the data can plausibly fill the rectangle before allocating anything, then decodes
// only as far as the last row inside the canvas. shift is 0 for 8-bit and 1 for 16-bit samples, so
// shifting a width by it gives bytes. An empty rectangle or missing data returns with decoded
// unset, which find_channel treats as an absent channel.
DecodedChannel decode_one(const ChannelRecord& ch, uint64_t W, uint64_t H, int shift) {
  DecodedChannel out;
  out.id = ch.id;
  out.shift = shift;
  const int64_t width = int64_t(ch.rect[3]) - ch.rect[1];
  const int64_t height = int64_t(ch.rect[2]) - ch.rect[0];
  // This bound also keeps the products below small: 600000 bytes a row times 300000 rows is
  // 1.8e11, far within 64 bits.
  if (width > 300000 || height > 300000) throw DecodeFail{"channel size"};
  if (height <= 0 || ch.data.size() < 2 || width <= 0) return out;
  const uint16_t compression = get_u16(ch.data.data());
  if (compression > 3) throw DecodeFail{"compression " + std::to_string(compression)};
  const uint8_t* d = ch.data.data() + 2;
  const uint64_t L = ch.data.size() - 2;
  const Crop crop = crop_of(ch.rect, W, H);
  const uint64_t rowbytes = uint64_t(width) << shift;
  const uint64_t rows = uint64_t(height);
  out.crop = crop;
  out.decoded = true;
  const uint64_t cw = uint64_t(crop.x1 - crop.x0) << shift;
  const uint64_t ch_rows = crop.y1 - crop.y0;
  // Offsets of the crop inside the channel. With left -4 and a crop starting at 0, 16-bit samples
  // begin at byte 8 of each row; with top -10 the first 10 rows lie above the canvas.
  const uint64_t col0 = uint64_t(int64_t(crop.x0) - ch.rect[1]) << shift;
  const uint64_t row0 = uint64_t(int64_t(crop.y0) - ch.rect[0]);
  auto overflow_mul = [](uint64_t a, uint64_t b) { return b != 0 && a > UINT64_MAX / b; };
  if (compression == 0) {
    if (overflow_mul(rowbytes, rows) || L < rowbytes * rows) throw DecodeFail{"channel data too short for its size"};
  } else if (compression == 1) {
    // A two-byte packet yields at most 128 bytes, so a row of 300 bytes needs at least 3 packets,
    // or 6 bytes. The table of row lengths adds 2 bytes per row.
    const uint64_t min_rows = 2 * ((rowbytes + 127) / 128);
    if (L < min_rows * rows + 2 * rows) throw DecodeFail{"channel data too short for its size"};
    uint64_t sum = 0;
    for (uint64_t r = 0; r < rows; ++r) sum += get_u16(d + 2 * r);
    if (sum < min_rows * rows) throw DecodeFail{"channel data too short for its size"};
  } else {
    // Deflate expands by at most about 1032 to 1, so less input than that cannot fill the channel.
    if (!overflow_mul(L, 1032) && L * 1032 < rowbytes * rows && !overflow_mul(rowbytes, rows))
      throw DecodeFail{"channel data too short for its size"};
  }
  if (crop.empty()) {
    out.crop = Crop{};
    return out;
  }
  out.bytes = allocate(ch_rows * cw);
  uint8_t* o = out.bytes.data();
  if (compression == 0) {
    for (uint64_t r = 0; r < ch_rows; ++r) {
      const uint64_t at = (row0 + r) * rowbytes + col0;
      if (at + cw > L) throw DecodeFail{"raw rows"};
      std::copy_n(d + at, cw, o + r * cw);
    }
  } else if (compression == 1) {
    const uint8_t* data = d + 2 * rows;
    const uint64_t dlen = L - 2 * rows;
    uint64_t at = 0;
    // Rows above the crop are not unpacked, but their lengths must be added up to find where the
    // first wanted row starts.
    for (uint64_t r = 0; r < row0 + ch_rows; ++r) {
      const uint64_t count = get_u16(d + 2 * r);
      const uint64_t start = std::min(at, dlen);
      // Clamping keeps a row whose length points past the data inside it; what is missing comes
      // out as zeros.
      const uint64_t end = std::min(at + count, dlen);
      at += count;
      if (r < row0) continue;
      const std::vector<uint8_t> row = unpack_bits(data + start, end - start, rowbytes);
      std::copy_n(row.data() + col0, cw, o + (r - row0) * cw);
    }
  } else {
    uint64_t fed = 0;
    Inflater inf([&](uint8_t* dst, size_t max) {
      const size_t n = static_cast<size_t>(std::min<uint64_t>(max, L - fed));
      std::copy_n(d + fed, n, dst);
      fed += n;
      return n;
    });
    std::vector<uint8_t> row = allocate(rowbytes);
    bool live = true;
    // The stream has no row index, so rows above the crop are inflated and dropped. Rows below it
    // are never reached.
    for (uint64_t r = 0; r < row0 + ch_rows; ++r) {
      if (live) {
        live = inf.fill(row.data(), row.size());
        // Prediction restarts on each row, so it is undone row by row.
        if (compression == 3) undo_prediction(row.data(), row.size(), shift);
      } else {
        std::fill(row.begin(), row.end(), uint8_t(0));
      }
      if (r >= row0) std::copy_n(row.data() + col0, cw, o + (r - row0) * cw);
    }
  }
  return out;
}

}  // namespace

std::vector<DecodedChannel> decode_layer_channels(const std::vector<ChannelRecord>& channels, uint64_t W, uint64_t H,
                                                  int shift) {
  std::vector<DecodedChannel> out(channels.size());
  std::mutex lock;
  std::optional<std::string> error;
  // Each task writes only its own element of out and needs no lock for it. Exceptions are caught
  // inside the task and the first one recorded is thrown again after all tasks are done; with
  // several bad channels, which message wins depends on timing.
  pool::parallel_for(channels.size(), [&](size_t i) {
    try {
      out[i] = decode_one(channels[i], W, H, shift);
    } catch (const DecodeFail& f) {
      std::lock_guard g(lock);
      if (!error) error = f.message;
    } catch (const std::bad_alloc&) {
      std::lock_guard g(lock);
      if (!error) error = "out of memory";
    }
  });
  if (error) throw DecodeFail{*error};
  return out;
}

namespace {

const DecodedChannel* find_channel(const std::vector<DecodedChannel>& chans, int16_t id) {
  for (const DecodedChannel& c : chans)
    if (c.id == id && c.decoded) return &c;
  return nullptr;
}

// The 16-bit sample of a channel at (x, y), or none outside its crop.
inline std::optional<uint16_t> sample_at(const DecodedChannel* c, uint64_t x, uint64_t y) {
  if (!c || x < c->crop.x0 || x >= c->crop.x1 || y < c->crop.y0 || y >= c->crop.y1) return std::nullopt;
  const uint64_t w = c->crop.x1 - c->crop.x0;
  // Samples are stored relative to the crop: with x from 10 to 14 and y from 2, the point (12, 3)
  // is sample 1 * 4 + 2 = 6, at bytes 12 and 13 when 16-bit.
  const uint64_t i = (y - c->crop.y0) * w + (x - c->crop.x0);
  if (c->shift == 0) return uint16_t(c->bytes[i] * 257);
  return uint16_t((c->bytes[2 * i] << 8) | c->bytes[2 * i + 1]);
}

}  // namespace

// Tiles that the crop does not touch stay as zeroed made them. In touched tiles, pixels outside
// the crop are transparent, and those inside start as opaque black before each available channel
// overwrites its lane.
RasterRgba16 fill_layer_tiles(const std::vector<DecodedChannel>& chans, Mode mode, Crop crop, uint64_t W, uint64_t H) {
  RasterRgba16 r = RasterRgba16::zeroed(W, H);
  if (crop.empty()) return r;
  const DecodedChannel* red = find_channel(chans, 0);
  // Ids 0, 1 and 2 are the colour lanes and -1 is alpha. In Gray mode channel 0 feeds all three
  // colour lanes.
  const DecodedChannel* sources[4] = {red, mode == Mode::Gray ? red : find_channel(chans, 1),
                                      mode == Mode::Gray ? red : find_channel(chans, 2), find_channel(chans, -1)};
  const std::vector<size_t> tiles = r.tiles_in_rect(PixelRect{crop.x0, crop.y0, crop.x1, crop.y1});
  pool::parallel_for(tiles.size(), [&](size_t k) {
    const size_t i = tiles[k];
    const uint64_t tx = i % r.tiles_x, ty = i / r.tiles_x;
    Tile<Rgba16> t = Tile<Rgba16>::filled(Rgba16{});
    Rgba16* p = t.make_mut();
    // The part of this tile inside the crop, in canvas coordinates; masking with TILE_MASK gives
    // the place within the tile.
    const uint64_t y0 = std::max<uint64_t>(ty * TILE_SIDE, crop.y0), y1 = std::min<uint64_t>((ty + 1) * TILE_SIDE, crop.y1);
    const uint64_t x0 = std::max<uint64_t>(tx * TILE_SIDE, crop.x0), x1 = std::min<uint64_t>((tx + 1) * TILE_SIDE, crop.x1);
    for (uint64_t y = y0; y < y1; ++y) {
      Rgba16* row = p + (y & TILE_MASK) * TILE_SIDE;
      // Where a source is missing or does not cover, colour is 0 and alpha full.
      for (uint64_t x = x0; x < x1; ++x) row[x & TILE_MASK] = Rgba16{0, 0, 0, 65535};
      for (int lane = 0; lane < 4; ++lane) {
        const DecodedChannel* c = sources[lane];
        if (!c || y < c->crop.y0 || y >= c->crop.y1) continue;
        // A channel may cover less than the crop. Only the overlap is written, and when there is
        // none a is not below b and the loops do nothing.
        const uint64_t a = std::max<uint64_t>(x0, c->crop.x0), b = std::min<uint64_t>(x1, c->crop.x1);
        const uint64_t cw = c->crop.x1 - c->crop.x0;
        const uint8_t* src = c->bytes.data() + (((y - c->crop.y0) * cw) << c->shift);
        if (c->shift == 0) {
          // 257 maps the 8-bit range exactly onto 16 bits: 255 becomes 65535 and 128 becomes
          // 32896.
          for (uint64_t x = a; x < b; ++x) row[x & TILE_MASK][lane] = uint16_t(src[x - c->crop.x0] * 257);
        } else {
          for (uint64_t x = a; x < b; ++x) {
            const uint8_t* q = src + 2 * (x - c->crop.x0);
            row[x & TILE_MASK][lane] = uint16_t((q[0] << 8) | q[1]);
          }
        }
      }
    }
    // Each task has a different tile index, so the results are stored without a lock.
    r.tiles[i] = std::move(t);
  });
  return r;
}

// Builds a grey raster from channel 3, with the alpha taken from colour, so colour must be
// finished first. Pixels outside the crop are white and transparent.
RasterRgba16 fill_k_plane_tiles(const std::vector<DecodedChannel>& chans, const RasterRgba16& colour, Crop crop) {
  const Rgba16 blank{65535, 65535, 65535, 0};
  RasterRgba16 r = RasterRgba16::filled(colour.width, colour.height, blank);
  if (crop.empty()) return r;
  const DecodedChannel* k = find_channel(chans, 3);
  const std::vector<size_t> tiles = r.tiles_in_rect(PixelRect{crop.x0, crop.y0, crop.x1, crop.y1});
  pool::parallel_for(tiles.size(), [&](size_t n) {
    const size_t i = tiles[n];
    const uint64_t tx = i % r.tiles_x, ty = i / r.tiles_x;
    Tile<Rgba16> t = Tile<Rgba16>::filled(blank);
    Rgba16* p = t.make_mut();
    // r has the width and height of colour, so the same tile index fits both.
    const Rgba16* c = colour.tiles[i].data();
    const uint64_t y0 = std::max<uint64_t>(ty * TILE_SIDE, crop.y0), y1 = std::min<uint64_t>((ty + 1) * TILE_SIDE, crop.y1);
    const uint64_t x0 = std::max<uint64_t>(tx * TILE_SIDE, crop.x0), x1 = std::min<uint64_t>((tx + 1) * TILE_SIDE, crop.x1);
    for (uint64_t y = y0; y < y1; ++y)
      for (uint64_t x = x0; x < x1; ++x) {
        const size_t e = (y & TILE_MASK) * TILE_SIDE + (x & TILE_MASK);
        // Where channel 3 is missing or does not reach, the value is full, 65535.
        const uint16_t kv = sample_at(k, x, y).value_or(65535);
        p[e] = Rgba16{kv, kv, kv, c[e].a};
      }
    r.tiles[i] = std::move(t);
  });
  return r;
}

}  // namespace psd
