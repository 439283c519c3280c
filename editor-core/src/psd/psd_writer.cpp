/*
 * Serializes a layered document into a PSD file: header and image resources, then the layer
 * section, then one merged image. Layers are first flattened into RecordPlans, whose order fixes
 * both the record order and the order of the channel data behind them. Lengths that are not known
 * in advance are written as zero and patched through Out once the data is down. A channel whose
 * tiles have not changed since the previous save is copied byte for byte from that file instead of
 * being encoded again, and the PsdParts returned by write_psd are what makes this possible next
 * time. Failures travel as WriteFail exceptions inside the file and leave write_psd as an error
 * result.
 */
#include "psd/psd_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>

#include "color/cmyk.h"
#include "color/display.h"
#include "color/icc.h"
#include "color/mode_convert.h"
#include "document/composite_walk.h"
#include "io/image_writer.h"
#include "platform/atomic_write.h"
#include "psd/psd_encode.h"
#include "psd/psd_format.h"
#include "psd/psd_private.h"
#include "raster/job.h"
#include "raster/pool.h"

namespace psd {

namespace {

using Kind = PsdWriteError::Kind;

// Carries an error up to write_psd, which turns it into a failed result. Code running on pool
// workers catches it there and hands it over by value, so it is rethrown on the calling thread.
struct WriteFail {
  PsdWriteError error;
};
[[noreturn]] void fail_with(std::string message, Kind kind, int e = 0) { throw WriteFail{{std::move(message), kind, e}}; }
// Keeps the errno value beside its text, because file_error_from_psd_write maps Io errors by that
// number and not by the message.
[[noreturn]] void fail_errno(int e) { fail_with(std::strerror(e), Kind::Io, e); }

// Called once per layer record and once per merged channel, so a cancel takes effect between those
// units of work and not in the middle of one.
void check_cancelled() {
  if (job::is_cancelled()) fail_with("cancelled", Kind::Interrupted);
}

// A buffered writer over a file that can tell its position and seek.
class Out {
 public:
  // The capacity reserved here is also the flush threshold in write, so the buffer never has to
  // grow after this.
  explicit Out(int fd) : fd_(fd) { buf_.reserve(1 << 20); }
  void write(const uint8_t* p, size_t n) {
    if (buf_.size() + n > buf_.capacity()) flush();
    // A block at least as large as the buffer bypasses it. The flush above has already emptied the
    // buffer by then, so the bytes still reach the file in order.
    if (n >= buf_.capacity()) {
      raw_write(p, n);
      return;
    }
    buf_.insert(buf_.end(), p, p + n);
  }
  void write(const std::vector<uint8_t>& v) { write(v.data(), v.size()); }
  void flush() {
    if (!buf_.empty()) raw_write(buf_.data(), buf_.size());
    buf_.clear();
  }
  // Flushes first, because pos_ counts only bytes that have reached the descriptor. Asking for the
  // position often, as the channel loop does, therefore costs a write call each time when
  // something is buffered.
  uint64_t position() {
    flush();
    return pos_;
  }
  // Buffered bytes belong to the old position, so they must go out before the descriptor moves.
  void seek(uint64_t p) {
    flush();
    if (::lseek(fd_, static_cast<off_t>(p), SEEK_SET) < 0) fail_errno(errno);
    pos_ = p;
  }
  // Goes to the end of the file itself, not to a remembered position. That equals the place where
  // writing stopped only while the file holds nothing beyond what this writer has put there.
  void seek_end() {
    flush();
    const off_t e = ::lseek(fd_, 0, SEEK_END);
    if (e < 0) fail_errno(errno);
    pos_ = static_cast<uint64_t>(e);
  }
  // Overwrites a big-endian length field that was written as zero earlier, then returns to the end
  // so that sequential writing can go on.
  void patch_u32(uint64_t at, uint32_t v) {
    seek(at);
    uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    raw_write(b, 4);
    seek_end();
  }

 private:
  // Loops because write may accept fewer bytes than asked. An interrupted call is repeated, and a
  // result of zero is an error so that the loop cannot spin forever.
  void raw_write(const uint8_t* p, size_t n) {
    while (n > 0) {
      const ssize_t w = ::write(fd_, p, n);
      if (w < 0) {
        if (errno == EINTR) continue;
        fail_errno(errno);
      }
      if (w == 0) fail_with("failed to write whole buffer", Kind::Other);
      p += w;
      n -= static_cast<size_t>(w);
      pos_ += static_cast<uint64_t>(w);
    }
  }
  int fd_;
  uint64_t pos_ = 0;
  std::vector<uint8_t> buf_;
};

// ---------------------------------------------------------------------------------------------------------
// Record plans

struct ChannelPlan {
  // The channel id as stored in the record: 0 and up for colours, -1 for transparency, -2 for the
  // layer mask.
  int16_t id = 0;
  // None yields an empty channel, which groups, end markers and layers without visible pixels
  // still need for each id their record lists.
  enum class Src : uint8_t { None, Component, Mask } src = Src::None;
  size_t layer = 0;
  // Index into the pixel: 0 to 2 for colours and 3 for alpha. The value 4 selects the separate
  // k_plane raster, which is read through its component 0.
  int component = 0;
};

// Everything one layer record needs, gathered before any byte is written. The record block and the
// channel data are both produced from the same list, so their channel order cannot drift apart.
struct RecordPlan {
  std::vector<ChannelPlan> channels;
  std::string name;
  PrivateTexts texts;
  std::array<int32_t, 4> rect{};  // top, left, bottom, right
  bool divider = false;
  uint32_t divider_type = 0;
  Key divider_key{};
  bool has_mask = false;
  bool mask_disabled = false;
  uint64_t mask_w = 0, mask_h = 0;
  Key blend{};
  bool hidden = false, clipping = false;
  uint8_t opacity = 255;
};

// Clamps to 0..1 before scaling: 0.5 becomes 127.5 and rounds to 128. A NaN fails the first
// comparison and ends as 0, so the conversion to a byte stays defined.
uint8_t opacity_byte(float o) {
  const float c = o > 0.0f ? (o < 1.0f ? o : 1.0f) : 0.0f;
  return uint8_t(std::round(c * 255.0f));
}

// Alpha comes first, then the colours in id order. Every record of a document gets this same set,
// and a mask channel is appended after it by layer_plan.
std::vector<ChannelPlan> mode_channels(Mode m) {
  std::vector<ChannelPlan> c;
  c.push_back({-1, ChannelPlan::Src::None, 0, 3});
  if (m == Mode::Gray) {
    c.push_back({0, ChannelPlan::Src::None, 0, 0});
    return c;
  }
  for (int i = 0; i < 3; ++i) c.push_back({int16_t(i), ChannelPlan::Src::None, 0, i});
  if (m == Mode::Cmyk) c.push_back({3, ChannelPlan::Src::None, 0, 4});
  return c;
}

// Bounding box of the pixels whose alpha is above 1/510 of full scale: top, left, bottom, right.
std::array<int32_t, 4> alpha_bounds(const RasterRgba16& r) {
  // Half-open box. The maximum starting values make the first hit win each min, and x1 == 0 marks
  // a box without any hit, since a hit sets x1 to at least 1.
  struct Box {
    uint64_t x0 = UINT64_MAX, y0 = UINT64_MAX, x1 = 0, y1 = 0;
  };
  std::vector<Box> boxes(r.tiles.size());
  pool::parallel_for(r.tiles.size(), [&](size_t i) {
    const uint64_t tx = i % r.tiles_x, ty = i / r.tiles_x;
    const Rgba16* t = r.tiles[i].data();
    Box b;
    // Tiles at the right and bottom edge reach past the image, so only the part inside is scanned.
    // The inner min keeps the unsigned subtraction from wrapping below zero.
    const uint64_t rows = std::min<uint64_t>(TILE_SIDE, r.height - std::min(r.height, ty * TILE_SIDE));
    const uint64_t cols = std::min<uint64_t>(TILE_SIDE, r.width - std::min(r.width, tx * TILE_SIDE));
    for (uint64_t y = 0; y < rows; ++y) {
      const Rgba16* row = t + y * TILE_SIDE;
      for (uint64_t x = 0; x < cols; ++x) {
        // Full scale is 65535, and 65535 / 510 is 128.5, so 129 is the first alpha that counts as
        // visible.
        if (row[x].a < 129) continue;
        b.x0 = std::min(b.x0, x);
        b.x1 = std::max(b.x1, x + 1);
        b.y0 = std::min(b.y0, y);
        b.y1 = y + 1;
      }
    }
    // The scan used coordinates within the tile; an empty box is not shifted, because that would
    // make its x1 nonzero and pass it off as a hit.
    if (b.x1 > 0) {
      b.x0 += tx * TILE_SIDE, b.x1 += tx * TILE_SIDE;
      b.y0 += ty * TILE_SIDE, b.y1 += ty * TILE_SIDE;
    }
    // Each task writes only its own slot, so no lock is needed; the boxes are merged afterwards on
    // the calling thread.
    boxes[i] = b;
  });
  Box all;
  for (const Box& b : boxes) {
    if (b.x1 == 0) continue;
    all.x0 = std::min(all.x0, b.x0), all.y0 = std::min(all.y0, b.y0);
    all.x1 = std::max(all.x1, b.x1), all.y1 = std::max(all.y1, b.y1);
  }
  if (all.x1 == 0) return {0, 0, 0, 0};
  return {int32_t(all.y0), int32_t(all.x0), int32_t(all.y1), int32_t(all.x1)};
}

// The hidden record that closes a group. It has no pixels, so all its channels stay empty, but it
// is a full record and counts towards the record total.
RecordPlan end_marker(Mode m) {
  RecordPlan p;
  p.name = "</Layer group>";
  p.blend = key_of("norm");
  p.channels = mode_channels(m);
  p.divider = true;
  p.divider_type = 3;
  p.divider_key = key_of("norm");
  return p;
}

// Builds the record for one layer or group. Colour channels get a data source only if the layer
// has pixels and their bounds are not empty; otherwise they stay None and the rect stays 0, 0, 0,
// 0.
RecordPlan layer_plan(const Document& d, size_t index) {
  const Layer& l = d.layers[index];
  RecordPlan p;
  p.name = l.name;
  p.blend = blend_key(l.blend);
  p.opacity = opacity_byte(l.opacity);
  p.hidden = !l.visible;
  p.clipping = l.clipped;
  p.channels = mode_channels(d.mode);
  if (const RasterRgba16* px = l.pixels()) {
    p.rect = alpha_bounds(*px);
    if (p.rect[2] > p.rect[0] && p.rect[3] > p.rect[1])
      for (ChannelPlan& c : p.channels) c.src = ChannelPlan::Src::Component, c.layer = index;
  } else if (const Group* g = l.group()) {
    // A pass-through group has its own blend key, and the same key goes into both the record and
    // the divider block.
    p.blend = g->pass_through ? key_of("pass") : blend_key(l.blend);
    p.divider = true;
    // Divider types: 1 is an open group, 2 a collapsed one, and 3, set in end_marker, the end of a
    // group.
    p.divider_type = g->collapsed ? 2 : 1;
    p.divider_key = p.blend;
  }
  p.texts = private_texts(d, l);
  if (l.mask) {
    // The mask is written at its full raster size, independent of the layer's rect, so its width
    // and height are carried separately.
    p.channels.push_back({-2, ChannelPlan::Src::Mask, index, 0});
    p.has_mask = true;
    p.mask_disabled = !l.mask_enabled;
    p.mask_w = l.mask->width;
    p.mask_h = l.mask->height;
  }
  return p;
}

// A group becomes its end marker, then its children, then its own record, because PSD lists
// records from the bottom up and the group's header lies on top. A group G holding A and B gives:
// marker, A, B, G. Nested groups repeat this through the recursion.
void plan_entries(const Document& d, const std::vector<document::LayerEntry>& entries, std::vector<RecordPlan>& out) {
  for (const document::LayerEntry& e : entries) {
    if (e.group) {
      out.push_back(end_marker(d.mode));
      plan_entries(d, e.children, out);
    }
    out.push_back(layer_plan(d, e.index));
  }
}

// ---------------------------------------------------------------------------------------------------------
// Record block

void put_block(std::vector<uint8_t>& o, const char* key, const uint8_t* data, size_t n) {
  put_text(o, "8BIM");
  put_text(o, std::string_view(key, 4));
  const size_t padded = (n + 3) / 4 * 4;
  if (padded > 0xFFFFFFFFull) fail_with("layer data over 4 GB", Kind::TooLarge);
  put_u32(o, uint32_t(padded));
  o.insert(o.end(), data, data + n);
  o.resize(o.size() + (padded - n), 0);
}
void put_block(std::vector<uint8_t>& o, const char* key, std::string_view text) {
  put_block(o, key, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Writes one record; the positions of its channel length fields go to `length_at` (offsets in o).
void put_record(std::vector<uint8_t>& o, const RecordPlan& p, std::vector<size_t>& length_at) {
  for (int32_t v : p.rect) put_i32(o, v);
  put_u16(o, uint16_t(p.channels.size()));
  for (const ChannelPlan& c : p.channels) {
    put_i16(o, c.id);
    // The offset is relative to the start of the block. write_layer_info adds the block's file
    // position and patches the real length once the channel is written.
    length_at.push_back(o.size());
    put_u32(o, 0);
  }
  put_text(o, "8BIM");
  put_key(o, p.blend);
  put_u8(o, p.opacity);
  put_u8(o, p.clipping ? 1 : 0);
  // Bit 0x02 means hidden, the reverse of a visibility flag. 0x18 marks a record whose pixel data
  // does not matter, and both group headers and end markers carry it.
  put_u8(o, uint8_t((p.hidden ? 0x02 : 0) | (p.divider ? 0x18 : 0)));
  put_u8(o, 0);
  // Length of everything from here to the end of the record, set at the bottom when the size is
  // known.
  const size_t extra_at = o.size();
  put_u32(o, 0);
  if (p.has_mask) {
    // Twenty bytes follow: the mask rect in the order top, left, bottom, right, the value 255 for
    // the area outside it, a flag byte where 0x02 means disabled, and two bytes of padding.
    put_u32(o, 20);
    put_i32(o, 0);
    put_i32(o, 0);
    put_i32(o, int32_t(p.mask_h));
    put_i32(o, int32_t(p.mask_w));
    put_u8(o, 255);
    put_u8(o, p.mask_disabled ? 0x02 : 0);
    put_u16(o, 0);
  } else {
    put_u32(o, 0);
  }
  put_u32(o, 0);  // blending ranges
  // Pascal name: printable ASCII kept, every other character "_", at most 255 characters.
  std::string pascal;
  const std::u16string units = utf16_of(p.name);
  for (size_t i = 0; i < units.size() && pascal.size() < 255; ++i) {
    const char16_t c = units[i];
    // A surrogate pair is one character, so its second half is skipped and the pair yields a
    // single underscore.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) ++i;
    pascal += (c >= 0x20 && c <= 0x7E) ? char(c) : '_';
  }
  // Length byte, text and zero padding together fill a multiple of 4. "Layer" takes 1 + 5 bytes
  // and gets 2 zeros; "Sky" takes exactly 4 and gets none. The length byte is written before the
  // padding loop, so it does not count the zeros.
  put_u8(o, uint8_t(pascal.size()));
  put_text(o, pascal);
  while ((pascal.size() + 1) % 4 != 0) pascal += '\0', put_u8(o, 0);
  // The full name follows as UTF-16 with its unit count, so the replacements and the cut at 255
  // above lose nothing for readers that use this block.
  std::vector<uint8_t> luni;
  put_u32(luni, uint32_t(units.size()));
  for (char16_t u : units) put_u16(luni, uint16_t(u));
  put_block(o, "luni", luni.data(), luni.size());
  if (p.divider) {
    std::vector<uint8_t> d;
    put_u32(d, p.divider_type);
    put_text(d, "8BIM");
    put_key(d, p.divider_key);
    put_block(o, "lsct", d.data(), d.size());
  }
  if (p.texts.edit) put_block(o, "oVAd", *p.texts.edit);
  if (p.texts.scan) put_block(o, "oVSc", *p.texts.scan);
  if (p.texts.raw) put_block(o, "oVRw", *p.texts.raw);
  if (p.texts.raw_bytes_source) {
    const auto& b = *p.texts.raw_bytes_source->bytes;
    put_block(o, "oVRf", b.data(), b.size());
  }
  if (p.texts.gradient) put_block(o, "oVGm", *p.texts.gradient);
  // The 4 bytes of the length field itself are not part of the length.
  const uint64_t extra = o.size() - extra_at - 4;
  if (extra > 0xFFFFFFFFull) fail_with("layer data over 4 GB", Kind::TooLarge);
  set_u32(o, extra_at, uint32_t(extra));
}

// ---------------------------------------------------------------------------------------------------------
// Channel data

struct Identity {
  bool present = false;
  PsdPart::Source source = PsdPart::Source::Component;
  uint64_t w = 0, h = 0;
  std::vector<Tile<Rgba16>> pixel_tiles;
  std::vector<Tile<uint16_t>> mask_tiles;
  int component = 0;
  std::array<int32_t, 4> rect{};
};

// Leaves present false for a channel with no raster of its own. Such a channel is always encoded
// afresh and never enters the part list, as with the K channel of a CMYK layer that has no
// k_plane.
Identity identity_of(const Document& d, const RecordPlan& p, const ChannelPlan& c) {
  Identity id;
  if (c.src == ChannelPlan::Src::None) return id;
  const Layer& l = d.layers[c.layer];
  if (c.src == ChannelPlan::Src::Mask) {
    if (!l.mask) return id;
    id.present = true;
    id.source = PsdPart::Source::Mask;
    id.w = l.mask->width, id.h = l.mask->height;
    id.mask_tiles = l.mask->tiles;
    return id;
  }
  const RasterRgba16* r = c.component == 4 ? (l.k_plane ? &*l.k_plane : nullptr) : l.pixels();
  if (!r || !l.pixels()) return id;
  id.present = true;
  id.w = r->width, id.h = r->height;
  id.pixel_tiles = r->tiles;
  id.component = c.component;
  id.rect = p.rect;
  return id;
}

template <class T>
bool same_tiles(const std::vector<Tile<T>>& a, const std::vector<Tile<T>>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].identity() != b[i].identity()) return false;
  return true;
}

// Finds a part of the previous file whose bytes can be reused as they are. The rect has to match
// for pixel channels because only that area was encoded: the same tiles cut to other bounds give
// other bytes. Returns null when nothing matches, and the channel is then encoded.
const PsdPart* find_chunk(const PsdParts& prev, const Identity& id) {
  for (const PsdPart& c : prev.list) {
    if (c.source != id.source || c.raster_width != id.w || c.raster_height != id.h) continue;
    if (id.source == PsdPart::Source::Component) {
      if (c.component != id.component || c.rect != id.rect || !same_tiles(c.pixel_tiles, id.pixel_tiles)) continue;
    } else if (!same_tiles(c.mask_tiles, id.mask_tiles)) {
      continue;
    }
    return &c;
  }
  return nullptr;
}

// Encodes one channel, 16-bit data through the zip encoder and 8-bit data through the packed one.
// Rows are numbered from the top of the rect, so the row sources add top and left to get back to
// raster coordinates.
std::vector<uint8_t> encode_channel(const Document& d, const RecordPlan& p, const ChannelPlan& c, bool sixteen) {
  if (c.src == ChannelPlan::Src::None) return empty_channel();
  const Layer& l = d.layers[c.layer];
  auto encode = [&](uint64_t w, uint64_t h, const RowSource16& rows) {
    return sixteen ? encode_zip_channel(w, h, rows) : encode_packed_channel(w, h, rows);
  };
  if (c.src == ChannelPlan::Src::Mask) {
    if (!l.mask) return empty_channel();
    const RasterU16& m = *l.mask;
    return encode(m.width, m.height, [&](uint64_t y, uint16_t* out) { read_plane_row(m, y, 0, m.width, out); });
  }
  const RasterRgba16* px = l.pixels();
  if (!px) return empty_channel();
  const uint64_t top = uint64_t(p.rect[0]), left = uint64_t(p.rect[1]);
  const uint64_t w = uint64_t(p.rect[3] - p.rect[1]), h = uint64_t(p.rect[2] - p.rect[0]);
  if (w == 0 || h == 0) return empty_channel();
  // A CMYK layer without a K plane gets full-scale samples, the same value write_merged takes for
  // a missing K raster.
  if (c.component == 4) {
    if (!l.k_plane)
      return encode(w, h, [&](uint64_t, uint16_t* out) { std::fill(out, out + w, uint16_t(65535)); });
    const RasterRgba16& k = *l.k_plane;
    return encode(w, h, [&](uint64_t y, uint16_t* out) { read_component_row(k, top + y, left, left + w, 0, out); });
  }
  return encode(w, h, [&](uint64_t y, uint16_t* out) {
    read_component_row(*px, top + y, left, left + w, c.component, out);
  });
}

// Result of preparing one channel: either copy points into the previous save's list, or bytes
// holds a fresh encoding. The pointer is valid only as long as that list is.
struct ChannelOut {
  Identity id;
  const PsdPart* copy = nullptr;
  std::vector<uint8_t> bytes;
};

// Uses pread, so the offset of the previous file's descriptor is neither used nor moved. Copying
// goes in pieces of at most 1 MiB, and a file that ends before the recorded length is an error,
// not a short channel.
void copy_from_previous(Out& out, int fd, const PsdPart& chunk) {
  std::vector<uint8_t> buf(std::min<uint64_t>(chunk.length, 1 << 20));
  uint64_t done = 0;
  while (done < chunk.length) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buf.size(), chunk.length - done));
    const ssize_t r = ::pread(fd, buf.data(), want, static_cast<off_t>(chunk.offset + done));
    if (r < 0) {
      if (errno == EINTR) continue;
      fail_errno(errno);
    }
    if (r == 0) fail_with("the copy before was cut short", Kind::UnexpectedEof);
    out.write(buf.data(), static_cast<size_t>(r));
    done += static_cast<uint64_t>(r);
  }
}

// Writes the layer information; returns its padded length.
uint64_t write_layer_info(Out& out, const Document& d, bool transparency, bool sixteen,
                          const std::optional<PsdPrevious>& previous, PsdParts& chunks) {
  std::vector<RecordPlan> plans;
  plan_entries(d, document::layer_entries(d, 0, d.layers.size()), plans);
  // The count is stored as a signed 16-bit number whose sign has its own meaning, so 32767 is the
  // largest that fits.
  if (plans.size() >= 32768) fail_with(std::to_string(plans.size()) + " layer records", Kind::TooLarge);
  std::vector<uint8_t> block;
  // A negative count tells readers that the first extra channel of the merged image is its
  // transparency. It must agree with the alpha channel that write_merged adds for the same flag.
  put_i16(block, int16_t(transparency ? -int32_t(plans.size()) : int32_t(plans.size())));
  std::vector<size_t> length_at;
  for (const RecordPlan& p : plans) put_record(block, p, length_at);
  const uint64_t s = out.position();
  out.write(block);
  // Releases the record block before the channel data, which is far larger, is built.
  block = {};
  // File positions of the channel length fields with their final values. The field counter walks
  // length_at in the order put_record filled it, which holds because both loops go over the same
  // plans and channels.
  std::vector<std::pair<uint64_t, uint32_t>> lengths;
  size_t field = 0;
  for (const RecordPlan& p : plans) {
    check_cancelled();
    // The layers' channels are most of a file's writing: nine tenths of the progress, the merged image the rest.
    job::set_progress(0.9f * static_cast<float>(&p - plans.data()) / static_cast<float>(plans.size()));
    std::vector<ChannelOut> chans(p.channels.size());
    for (size_t i = 0; i < p.channels.size(); ++i) chans[i].id = identity_of(d, p, p.channels[i]);
    std::mutex err_lock;
    std::optional<PsdWriteError> err;
    // The channels of one layer are prepared in parallel and then written one by one in order, so
    // at most one layer's encoded data is in memory.
    pool::parallel_for(p.channels.size(), [&](size_t i) {
      // Nothing thrown here may leave the worker, so the first error is stored under the lock and
      // rethrown after the loop.
      try {
        if (previous && chans[i].id.present) chans[i].copy = find_chunk(*previous->chunks, chans[i].id);
        if (!chans[i].copy) chans[i].bytes = encode_channel(d, p, p.channels[i], sixteen);
      } catch (const WriteFail& f) {
        std::lock_guard g(err_lock);
        if (!err) err = f.error;
      } catch (const std::bad_alloc&) {
        std::lock_guard g(err_lock);
        if (!err) err = PsdWriteError{"out of memory", Kind::TooLarge, ENOMEM};
      }
    });
    if (err) throw WriteFail{*err};
    for (ChannelOut& c : chans) {
      const uint64_t o = out.position();
      uint64_t len = 0;
      if (c.copy) {
        if (!previous || previous->fd < 0) fail_with("no file to copy from", Kind::Other);
        copy_from_previous(out, previous->fd, *c.copy);
        len = c.copy->length;
      } else {
        if (c.bytes.size() >= (uint64_t{1} << 32)) fail_with("a layer channel over 4 GB", Kind::TooLarge);
        out.write(c.bytes);
        len = c.bytes.size();
      }
      // Records where the channel now lies in the new file, whether copied or encoded, so an
      // unchanged channel can be carried along through any number of saves.
      if (c.id.present) {
        PsdPart ch;
        ch.source = c.id.source;
        ch.raster_width = c.id.w;
        ch.raster_height = c.id.h;
        ch.pixel_tiles = std::move(c.id.pixel_tiles);
        ch.mask_tiles = std::move(c.id.mask_tiles);
        ch.component = c.id.component;
        ch.rect = c.id.rect;
        ch.offset = o;
        ch.length = uint32_t(len);
        chunks.list.push_back(std::move(ch));
      }
      lengths.emplace_back(s + length_at[field++] , uint32_t(len));
    }
  }
  job::set_progress(0.9f);
  const uint64_t e = out.position();
  // The padding to a multiple of 4 is part of the length returned: 10 bytes of data give 12.
  uint64_t padded = e - s;
  static const uint8_t zeros[4] = {0, 0, 0, 0};
  if (padded % 4) {
    out.write(zeros, 4 - padded % 4);
    padded += 4 - padded % 4;
  }
  if (padded >= 0xFFFFFC00ull) fail_with("layer data over 4 GB", Kind::TooLarge);
  // Patched only after all channels are written, in place of two seeks between every pair of
  // channels.
  for (const auto& [at, len] : lengths) out.patch_u32(at, len);
  return padded;
}

// ---------------------------------------------------------------------------------------------------------
// Image resources

void put_resource(std::vector<uint8_t>& o, uint16_t id, const uint8_t* data, size_t n) {
  put_text(o, "8BIM");
  put_u16(o, id);
  put_u16(o, 0);
  put_u32(o, uint32_t(n));
  o.insert(o.end(), data, data + n);
  if (n % 2) o.push_back(0);
}
void put_resource(std::vector<uint8_t>& o, uint16_t id, const std::vector<uint8_t>& v) {
  put_resource(o, id, v.data(), v.size());
}

// Area average of a float RGBA raster down to w x h.
RasterRgbaF32 area_average(const RasterRgbaF32& src, uint64_t w, uint64_t h) {
  const uint64_t W = src.width, H = src.height;
  // Source range covered by one target pixel, with at least one source pixel. From 1000 down to
  // 160, target 1 covers columns 6 to 11, since 1000 / 160 is 6 and 2000 / 160 is 12 in whole
  // numbers.
  auto span = [](uint64_t i, uint64_t big, uint64_t small) {
    const uint64_t a = i * big / small;
    const uint64_t b = std::max((i + 1) * big / small, a + 1);
    return std::pair{a, b};
  };
  return from_fn<RgbaF32>(w, h, RgbaF32{}, [&](uint64_t x, uint64_t y) {
    const auto [x0, x1] = span(x, W, w);
    const auto [y0, y1] = span(y, H, h);
    double s[4] = {0, 0, 0, 0};
    for (uint64_t yy = y0; yy < y1 && yy < H; ++yy)
      for (uint64_t xx = x0; xx < x1 && xx < W; ++xx) {
        const RgbaF32& p = src.pixel_at(xx, yy);
        s[0] += p.r, s[1] += p.g, s[2] += p.b, s[3] += p.a;
      }
    const double n = double((std::min(x1, W) - x0) * (std::min(y1, H) - y0));
    return RgbaF32{float(s[0] / n), float(s[1] / n), float(s[2] / n), float(s[3] / n)};
  });
}

std::optional<std::vector<uint8_t>> thumbnail_block(const Document& d, const RasterRgbaF32& composite,
                                                    const RasterRgbaF32* k) {
  // The longer side becomes at most 160 pixels and small images are never enlarged: 4000 x 3000
  // gives 160 x 120. Rounding could bring a very narrow side to 0, hence the minimum of 1.
  const float scale = std::min(1.0f, 160.0f / float(std::max(d.width, d.height)));
  const uint64_t tw = std::max<uint64_t>(1, uint64_t(std::round(float(d.width) * scale)));
  const uint64_t th = std::max<uint64_t>(1, uint64_t(std::round(float(d.height) * scale)));
  RasterRgbaF32 small = area_average(composite, tw, th);
  RasterRgbaF32 rgb;
  if (d.mode == Mode::Cmyk) {
    std::optional<RasterRgbaF32> ks;
    if (k) ks = area_average(*k, tw, th);
    rgb = cmyk::image_to_rgb(small, ks ? &*ks : nullptr, d.space);
  } else {
    rgb = mode::image_to_rgb(small, d.mode, d.space);
  }
  const color::DisplayContext ctx = color::DisplayContext::create(d.space, false);
  std::vector<uint8_t> pixels(tw * th * 3);
  std::vector<RgbaF32> row(tw);
  std::vector<uint8_t> rgba(tw * 4);
  for (uint64_t y = 0; y < th; ++y) {
    rgb.read_row(y, row.data());
    color::display_row_rgba8(ctx, row.data(), tw, y, rgba.data());
    for (uint64_t x = 0; x < tw; ++x) {
      const float a = float(rgba[4 * x + 3]) / 255.0f;
      for (int c = 0; c < 3; ++c) {
        // JPEG has no alpha, so the thumbnail is laid over white: a black pixel at half alpha ends
        // near mid grey.
        const float v = std::round(255.0f * (1.0f - a) + a * float(rgba[4 * x + c]));
        pixels[3 * (y * tw + x) + c] = uint8_t(std::clamp(v, 0.0f, 255.0f));
      }
    }
  }
  std::vector<uint8_t> jpeg;
  // A failed encoding only means that the file has no thumbnail; the save goes on.
  if (!io::encode_jpeg(pixels.data(), uint32_t(tw), uint32_t(th), 3, 85, nullptr, jpeg)) return std::nullopt;
  std::vector<uint8_t> b;
  // Bytes per row of the uncompressed image, rounded up to a multiple of 4: 107 pixels take 321
  // bytes and are stated as 324.
  const uint32_t row_bytes = uint32_t(4 * ((3 * tw + 3) / 4));
  put_u32(b, 1);
  put_u32(b, uint32_t(tw));
  put_u32(b, uint32_t(th));
  put_u32(b, row_bytes);
  put_u32(b, row_bytes * uint32_t(th));
  put_u32(b, uint32_t(jpeg.size()));
  put_u16(b, 24);
  put_u16(b, 1);
  b.insert(b.end(), jpeg.begin(), jpeg.end());
  return b;
}

// The merged flag says whether the image at the end of the file is a real composite or only the
// blank fill written when there is none.
std::vector<uint8_t> version_block(bool merged) {
  std::vector<uint8_t> b;
  put_u32(b, 1);
  put_u8(b, merged ? 1 : 0);
  for (int n = 0; n < 2; ++n) {
    // The unit count of the literal below; the two have to change together.
    put_u32(b, 8);
    for (char c : std::string_view("Kestrava")) put_u16(b, uint16_t(c));
  }
  put_u32(b, 1);
  return b;
}

std::vector<uint8_t> header_and_resources(const Document& d, uint32_t channels, bool sixteen,
                                          const RasterRgbaF32* composite, const RasterRgbaF32* k) {
  std::vector<uint8_t> o;
  put_text(o, "8BPS");
  put_u16(o, 1);
  o.resize(o.size() + 6, 0);
  put_u16(o, uint16_t(channels));
  put_u32(o, uint32_t(d.height));
  put_u32(o, uint32_t(d.width));
  put_u16(o, sixteen ? 16 : 8);
  put_u16(o, mode_word(d.mode));
  put_u32(o, 0);  // colour mode data
  const size_t len_at = o.size();
  put_u32(o, 0);
  bool kept_resolution = false;
  for (const ImageResource& r : *d.resources) {
    // Thumbnail, colour profile and version info describe the previous contents, so old copies are
    // dropped. The last two are generated below as they apply, and a new thumbnail only if there
    // is a composite.
    if (r.id == 1033 || r.id == 1036 || r.id == 1039 || r.id == 1057) continue;
    if (r.id == 1005) kept_resolution = true;
    put_resource(o, r.id, r.data);
  }
  if (composite)
    if (auto t = thumbnail_block(d, *composite, k)) put_resource(o, 1036, *t);
  put_resource(o, 1057, version_block(composite != nullptr));
  if (d.mode == Mode::Rgb) {
    put_resource(o, 1039, color::icc_profile_bytes(d.space));
  } else if (d.mode == Mode::Gray) {
    // Grey documents are tagged with the sRGB profile whatever their space says, and Lab documents
    // get no profile.
    put_resource(o, 1039, color::icc_profile_bytes(Space::Srgb));
  } else if (d.mode == Mode::Cmyk) {
    put_resource(o, 1039, cmyk::PROFILE_BYTES.data(), cmyk::PROFILE_BYTES.size());
  }
  // Written only when the document's own resources held no resolution.
  if (!kept_resolution) {
    const auto r = resolution_info(72.0f);
    put_resource(o, 1005, r.data(), r.size());
  }
  if (!d.channels.empty()) {
    std::vector<uint8_t> names, unames;
    for (const Channel& c : d.channels) {
      const std::u16string u = utf16_of(c.name);
      std::string p;
      for (size_t i = 0; i < u.size() && p.size() < 255; ++i) {
        const char16_t ch = u[i];
        if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) ++i;
        p += ch < 0x80 ? char(ch) : '_';
      }
      put_u8(names, uint8_t(p.size()));
      put_text(names, p);
      // The count includes the terminating zero, so a 5-letter name is stored as 6 units. Both
      // name lists follow the order of d.channels, which is also the plane order in write_merged.
      put_u32(unames, uint32_t(u.size() + 1));
      for (char16_t ch : u) put_u16(unames, uint16_t(ch));
      put_u16(unames, 0);
    }
    put_resource(o, 1006, names);
    put_resource(o, 1045, unames);
  }
  // Covers all resources but not the 4 bytes of this field.
  set_u32(o, len_at, uint32_t(o.size() - len_at - 4));
  return o;
}

// ---------------------------------------------------------------------------------------------------------
// Merged image

void write_merged(Out& out, const Document& d, const RasterRgbaF32* composite, const RasterRgbaF32* k,
                  bool transparency, bool sixteen) {
  const uint64_t w = d.width, h = d.height;
  const uint32_t colours = colour_channels(d.mode);
  // The blank canvas: white, which in Lab means full lightness with a and b at their neutral 128
  // of 255.
  const float fill[4] = {1.0f, d.mode == Mode::Lab ? 128.0f / 255.0f : 1.0f, d.mode == Mode::Lab ? 128.0f / 255.0f : 1.0f,
                         1.0f};
  struct Chan {
    enum class Kind : uint8_t { Colour, Alpha, Plane } kind;
    uint32_t index;
  };
  // Order of the channels in the file: colours, then transparency if there is any, then the
  // document's extra channels. The header's channel count is computed from the same three parts.
  std::vector<Chan> chans;
  for (uint32_t i = 0; i < colours; ++i) chans.push_back({Chan::Kind::Colour, i});
  if (transparency) chans.push_back({Chan::Kind::Alpha, 0});
  for (uint32_t i = 0; i < d.channels.size(); ++i) chans.push_back({Chan::Kind::Plane, i});
  const uint64_t bps = sixteen ? 2 : 1;
  // Only a 16-bit file with a composite is stored uncompressed. Everything else is run-length
  // packed, including a 16-bit file with a blank image.
  const bool raw = composite && sixteen;

  // One row of one channel as file samples.
  auto row_bytes = [&](const Chan& c, uint64_t y, uint8_t* outp) {
    auto put = [&](uint64_t x, float v) {
      if (sixteen) {
        const uint16_t s = sample16_of_float(v);
        outp[2 * x] = uint8_t(s >> 8), outp[2 * x + 1] = uint8_t(s);
      } else {
        outp[x] = sample8_of_float(v);
      }
    };
    if (c.kind == Chan::Kind::Plane) {
      std::vector<uint16_t> v(w);
      d.channels[c.index].plane.read_row(y, v.data());
      for (uint64_t x = 0; x < w; ++x) {
        if (sixteen) outp[2 * x] = uint8_t(v[x] >> 8), outp[2 * x + 1] = uint8_t(v[x]);
        else outp[x] = sample8_of16(v[x]);
      }
      return;
    }
    if (!composite) {
      for (uint64_t x = 0; x < w; ++x) put(x, fill[c.index]);
      return;
    }
    std::vector<RgbaF32> px(w);
    composite->read_row(y, px.data());
    if (c.kind == Chan::Kind::Alpha) {
      for (uint64_t x = 0; x < w; ++x) put(x, px[x].a);
      return;
    }
    // The fourth colour exists only in CMYK and comes from the first component of the separate K
    // raster, while its alpha comes from the composite.
    if (c.index == 3) {
      std::vector<RgbaF32> kp;
      if (k) kp.resize(w), k->read_row(y, kp.data());
      for (uint64_t x = 0; x < w; ++x) {
        const float a = px[x].a, kv = k ? kp[x].r : 1.0f;
        put(x, (1.0f - a) + kv * a);
      }
      return;
    }
    for (uint64_t x = 0; x < w; ++x) {
      const float a = px[x].a;
      // Colours are laid over the canvas by their alpha: 0.2 at alpha 0.25 over 1.0 gives 0.05 +
      // 0.75 = 0.8.
      put(x, px[x][int(c.index)] * a + fill[c.index] * (1.0f - a));
    }
  };

  std::vector<uint8_t> word;
  put_u16(word, raw ? 0 : 1);
  out.write(word);
  const uint64_t rb = w * bps;
  if (raw) {
    for (const Chan& c : chans) {
      check_cancelled();
      job::set_progress(0.9f + 0.1f * static_cast<float>(&c - chans.data()) / static_cast<float>(chans.size()));
      // Rows are produced in bands, in parallel within a band, so memory stays bounded by one band
      // and the bands still reach the file in order.
      for (uint64_t band = 0; band < h; band += BAND_ROWS) {
        const uint64_t n = std::min(BAND_ROWS, h - band);
        std::vector<uint8_t> buf(n * rb);
        pool::parallel_for(n, [&](size_t k2) { row_bytes(c, band + k2, buf.data() + k2 * rb); });
        out.write(buf);
      }
    }
    return;
  }
  // In the packed form the byte counts of every row of every channel come before all the data.
  // Their sizes are not known yet, so zeros reserve the table, 2 bytes per row and channel.
  const uint64_t t = out.position();
  {
    std::vector<uint8_t> zeros(std::min<uint64_t>(chans.size() * h * 2, 1 << 20), 0);
    uint64_t left = chans.size() * h * 2;
    while (left > 0) {
      const uint64_t n = std::min<uint64_t>(left, zeros.size());
      out.write(zeros.data(), n);
      left -= n;
    }
  }
  for (size_t ci = 0; ci < chans.size(); ++ci) {
    const Chan& c = chans[ci];
    check_cancelled();
    job::set_progress(0.9f + 0.1f * static_cast<float>(ci) / static_cast<float>(chans.size()));
    std::vector<uint8_t> counts;
    counts.reserve(h * 2);
    // All rows of a blank colour channel are equal, so one is packed and written h times.
    if (c.kind == Chan::Kind::Colour && !composite) {
      std::vector<uint8_t> row(rb), packed;
      row_bytes(c, 0, row.data());
      pack_bits(row.data(), row.size(), packed);
      for (uint64_t y = 0; y < h; ++y) {
        out.write(packed);
        put_u16(counts, uint16_t(packed.size()));
      }
    } else {
      for (uint64_t band = 0; band < h; band += BAND_ROWS) {
        const uint64_t n = std::min(BAND_ROWS, h - band);
        std::vector<std::vector<uint8_t>> packed(n);
        pool::parallel_for(n, [&](size_t k2) {
          std::vector<uint8_t> row(rb);
          row_bytes(c, band + k2, row.data());
          pack_bits(row.data(), row.size(), packed[k2]);
        });
        for (const auto& pr : packed) {
          out.write(pr);
          put_u16(counts, uint16_t(pr.size()));
        }
      }
    }
    // Fills in this channel's slice of the table: channel 2 of an image 100 rows high starts 400
    // bytes after t.
    out.seek(t + ci * h * 2);
    out.write(counts);
    out.seek_end();
  }
}

// True if any pixel inside the image has an alpha below 1. The flag lets remaining tiles be
// skipped after a hit; relaxed order is enough because no other data depends on it.
bool has_transparency(const RasterRgbaF32& c) {
  std::atomic<bool> any{false};
  pool::parallel_for(c.tiles.size(), [&](size_t i) {
    if (any.load(std::memory_order_relaxed)) return;
    const uint64_t tx = i % c.tiles_x, ty = i / c.tiles_x;
    const uint64_t rows = std::min<uint64_t>(TILE_SIDE, c.height - std::min(c.height, ty * TILE_SIDE));
    const uint64_t cols = std::min<uint64_t>(TILE_SIDE, c.width - std::min(c.width, tx * TILE_SIDE));
    const RgbaF32* t = c.tiles[i].data();
    // Pixels of edge tiles that lie outside the image are not looked at, so they cannot give the
    // file an alpha channel it has no use for.
    for (uint64_t y = 0; y < rows; ++y)
      for (uint64_t x = 0; x < cols; ++x)
        if (t[y * TILE_SIDE + x].a < 1.0f) {
          any.store(true, std::memory_order_relaxed);
          return;
        }
  });
  return any.load();
}

}  // namespace

FileError file_error_from_psd_write(const PsdWriteError& e) {
  // Running out of memory carries an errno too but has the kind TooLarge, so it takes the message
  // path below.
  if (e.kind == Kind::Io && e.errno_value != 0) {
    FileError f = file_error_from_io(e.errno_value, true);
    return f;
  }
  return FileError{e.message, e.kind == Kind::TooLarge ? FileErrorKind::TooLarge : FileErrorKind::WriteFailed};
}

// Tells whether the file is still the one the parts were recorded from, judged by its exact size
// and its modification time in nanoseconds. write_psd does not fill in the stamp, length or time,
// so a returned list lends nothing until its owner has set them.
bool previous_file_matches(int fd, const PsdParts& chunks) {
  if (!chunks.stamped) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  const int64_t mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return uint64_t(st.st_size) == chunks.file_length && mtime == chunks.mtime_ns;
}

// Writes from offset 0 of fd and returns the parts for the next save. The previous descriptor must
// refer to a different file than fd, since its channels are still being read while fd is
// overwritten. On failure fd keeps whatever was written up to then.
Result<PsdParts, PsdWriteError> write_psd(const Document& d, const RasterRgbaF32* composite,
                                           const RasterRgbaF32* k_composite, bool sixteen, int fd,
                                           std::optional<PsdPrevious> previous) {
  if (d.width > MAX_SIDE || d.height > MAX_SIDE)
    return fail(PsdWriteError{std::to_string(d.width) + "×" + std::to_string(d.height) + " px (PSD allows " +
                                  std::to_string(MAX_SIDE) + ")",
                              Kind::TooLarge});
  // Without a composite there is no transparency: no alpha channel is counted and the layer count
  // stays positive.
  const bool transparency = composite && has_transparency(*composite);
  const uint64_t channels = colour_channels(d.mode) + (transparency ? 1 : 0) + d.channels.size();
  if (channels > MAX_CHANNELS)
    return fail(PsdWriteError{std::to_string(channels) + " channels (PSD allows 56)", Kind::TooLarge});
  // A previous file that changed since the save that wrote it, or a list of another depth, lends nothing.
  if (previous && (!previous->chunks || previous->chunks->sixteen_bit != sixteen || previous->fd < 0 ||
                   !previous_file_matches(previous->fd, *previous->chunks)))
    previous.reset();
  PsdParts chunks;
  chunks.sixteen_bit = sixteen;
  try {
    Out out(fd);
    out.seek(0);
    out.write(header_and_resources(d, uint32_t(channels), sixteen, composite, k_composite));
    const uint64_t p = out.position();
    std::vector<uint8_t> b;
    put_u32(b, 0);
    out.write(b);
    // A 16-bit file leaves the ordinary layer info and the global mask info empty, with two zero
    // lengths, and puts its layers into a tagged block behind them. The length at q is then that
    // block's length, and in an 8-bit file it is the layer info's own.
    if (sixteen) {
      std::vector<uint8_t> h;
      put_u32(h, 0);
      put_u32(h, 0);
      put_text(h, "8BIMLr16");
      out.write(h);
    }
    const uint64_t q = out.position();
    out.write(b);
    const uint64_t len = write_layer_info(out, d, transparency, sixteen, previous, chunks);
    out.patch_u32(q, uint32_t(len));
    if (!sixteen) out.write(b);  // global layer mask information
    // The section length leaves out its own 4 bytes, and it can only be taken here, after the last
    // byte of the section and before the merged image.
    const uint64_t section = out.position() - p - 4;
    if (section >= (uint64_t{1} << 32)) fail_with("layer data over 4 GB", Kind::TooLarge);
    out.patch_u32(p, uint32_t(section));
    write_merged(out, d, composite, k_composite, transparency, sixteen);
    out.flush();
    // Sets the file's length to the position where writing ended; position flushes first, so
    // nothing is still buffered.
    if (::ftruncate(fd, static_cast<off_t>(out.position())) != 0) fail_errno(errno);
  } catch (const WriteFail& f) {
    return fail(f.error);
  } catch (const std::bad_alloc&) {
    return fail(PsdWriteError{"out of memory", Kind::TooLarge, ENOMEM});
  }
  return chunks;
}

}  // namespace psd
