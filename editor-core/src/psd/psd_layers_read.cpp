/*
 * Reads the layer section of a layered file and builds the editor's list of layers from it. The
 * layer records come first and the channel data of the layers follows in the same order, so the
 * records are parsed in one pass and the channels read, decoded and converted in a second. Both
 * passes move one shared source position forward, which makes the order and size of reads
 * essential. A stack of ids joins layers to their groups, and a last pass repairs parents and
 * limits nesting. The report counts features met on the way, and the budget is charged for decoded
 * sizes before decoding starts.
 */
#include "psd/psd_layers_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "base/settings_text.h"
#include "raster/job.h"
#include "develop/sidecar.h"
#include "psd/psd_format.h"
#include "psd/psd_private.h"

namespace psd {

namespace {

[[noreturn]] void corrupt(std::string m) { read_fail(PsdReadError::Kind::Corrupt, std::move(m)); }

bool key_is(const std::array<char, 4>& k, const char* s) { return std::memcmp(k.data(), s, 4) == 0; }

// Latin-1 bytes equal their code points, so those from 0x80 up become two UTF-8 bytes: E9 gives C3
// A9.
std::string latin1(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = p[i];
    if (c < 0x80) s += char(c);
    else s += char(0xC0 | (c >> 6)), s += char(0x80 | (c & 0x3F));
  }
  return s;
}

// The caller must make sure that 2 x units bytes are there. Terminating zeros are dropped after
// the conversion.
std::string utf16_text(const uint8_t* p, size_t units) {
  std::u16string u;
  for (size_t i = 0; i < units; ++i) u += char16_t(get_u16(p + 2 * i));
  std::string s = utf8_of(u);
  while (!s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// Walks the tagged blocks up to extra_end. A block needs 12 bytes for signature, key and length;
// with fewer left, or with another signature, the loop ends quietly and read_record moves on to
// extra_end itself. Blocks with other keys are read and dropped, and a repeated text block
// replaces the earlier one.
void read_blocks(PsdSource& src, uint64_t extra_end, PsdLayerRecord& rec, uint64_t W, uint64_t H) {
  while (extra_end >= src.position() + 12) {
    char sig[4];
    src.read(reinterpret_cast<uint8_t*>(sig), 4);
    if (std::memcmp(sig, "8BIM", 4) != 0 && std::memcmp(sig, "8B64", 4) != 0) break;
    std::array<char, 4> key;
    src.read(reinterpret_cast<uint8_t*>(key.data()), 4);
    const uint32_t length = src.u32();
    // The length is cut to what remains of this record's extra data, so an overstated one cannot
    // run into the next record.
    const uint64_t n = std::min<uint64_t>(extra_end > src.position() ? extra_end - src.position() : 0, length);
    const std::vector<uint8_t> d = src.read_vec(n);
    auto is = [&](const char* k) { return key_is(key, k); };
    if (is("luni")) {
      // The unit count is limited to what the block holds: a 10-byte block gives at most 3 units.
      // This name replaces the Latin-1 one, which read_record has stored before.
      if (d.size() >= 4) rec.name = utf16_text(d.data() + 4, std::min<uint64_t>(get_u32(d.data()), (d.size() - 4) / 2));
    } else if (is("lsct") || is("lsdk")) {
      if (d.size() >= 4) {
        rec.section_type = get_u32(d.data());
        // The blend key lies at offset 8 and is present only in the longer form of the block;
        // without it the group falls back on the record's own key.
        if (d.size() >= 12) {
          std::array<char, 4> b;
          std::memcpy(b.data(), d.data() + 8, 4);
          rec.section_blend = b;
        }
      }
    } else if (is("iOpa")) {
      if (!d.empty()) rec.fill_opacity = d[0];
    } else if (is("vmsk") || is("vsms")) {
      if (d.size() >= 8) {
        const uint32_t flags = get_u32(d.data() + 4);
        // A switched-off vector mask is only noted for the report; its path is not read, so it
        // cannot shape the layer's mask.
        if (flags & 4) {
          rec.vector_mask_off = true;
        } else {
          rec.vector_rings = read_vector_mask(d.data() + 8, d.size() - 8, W, H);
          rec.vector_invert = flags & 1;
        }
      }
    } else if (is("lfx2") || is("lmfx") || is("lrFX")) {
      rec.has_effects = true;
    } else if (is("TySh") || is("tySh")) {
      rec.text = true;
    } else if (is("PlLd") || is("plLd") || is("SoLd") || is("SoLE")) {
      rec.smart_object = true;
    } else if (is("artb") || is("artd") || is("abdd")) {
      rec.artboard = true;
    } else if (is("brst")) {
      if (d.size() >= 4) rec.layer_options = true;
    } else if (is("clbl") || is("tsly")) {
      // Here a zero byte sets the flag, while for the next group of keys a nonzero byte does.
      if (!d.empty() && d[0] == 0) rec.layer_options = true;
    } else if (is("infx") || is("knko") || is("lmgm") || is("vmgm")) {
      if (!d.empty() && d[0] != 0) rec.layer_options = true;
    } else if (is("lspf")) {
      if (d.size() >= 4 && (d[0] | d[1] | d[2] | d[3])) rec.layer_options = true;
    } else if (is("hue ") || is("hue2") || is("vibA") || is("expA") || is("clrL") || is("selc") || is("blnc") ||
               is("blwh") || is("phfl") || is("levl") || is("grdm") || is("mixr") || is("thrs") || is("brit") ||
               is("nvrt") || is("post") || is("curv")) {
      rec.foreign_adjustment = true;
    } else if (is("SoCo") || is("GdFl") || is("PtFl") || is("vscg")) {
      rec.fill_layer = true;
    } else if (is("oVAd") || is("oVSc") || is("oVRw") || is("oVGm")) {
      // The text is cleaned here but parsed only when the layer is built, in read_layer_records.
      std::string t = clean_utf8(std::string_view(reinterpret_cast<const char*>(d.data()), d.size()));
      if (is("oVAd")) rec.edit = std::move(t);
      else if (is("oVSc")) rec.scan = std::move(t);
      else if (is("oVRw")) rec.raw = std::move(t);
      else rec.gradient = std::move(t);
    } else if (is("oVRf")) {
      rec.raw_bytes = d;
    }
  }
}

// Parses one record and leaves the source at its declared end. Both variable parts, the mask
// section and the extra data, are closed by an absolute jump, so content that is longer than what
// is understood here does not shift the reads after it.
PsdLayerRecord read_record(PsdSource& src, uint64_t W, uint64_t H) {
  PsdLayerRecord rec;
  for (int32_t& v : rec.rect) v = src.i32();
  const uint16_t n = src.u16();
  // The order of these id and length pairs is also the order of the channel data after the
  // records, so it must be kept.
  for (uint16_t i = 0; i < n; ++i) {
    const int16_t id = src.i16();
    rec.channels.emplace_back(id, src.u32());
  }
  char sig[4];
  src.read(reinterpret_cast<uint8_t*>(sig), 4);
  if (std::memcmp(sig, "8BIM", 4) != 0) corrupt("blend signature");
  src.read(reinterpret_cast<uint8_t*>(rec.blend_key.data()), 4);
  rec.opacity = src.u8();
  rec.clipping = src.u8() != 0;
  rec.hidden = src.u8() & 0x02;
  src.skip(1);
  const uint32_t E = src.u32();
  const uint64_t extra_end = src.position() + E;
  // Checked before the extra data is parsed, so that the closing jump to extra_end stays within
  // the file.
  if (extra_end > src.length()) corrupt("truncated at " + std::to_string(src.position()));
  const uint32_t M = src.u32();
  const uint64_t mask_start = src.position();
  // The rectangle, default value and flags take 16 + 1 + 1 = 18 bytes. A shorter section leaves
  // mask_state at its initial value.
  if (M > 17) {
    for (int32_t& v : rec.mask_rect) v = src.i32();
    rec.mask_default = src.u8();
    const uint8_t flags = src.u8();
    // 1 means the mask is there but disabled, 0 that it is enabled; the code below treats 2 as no
    // mask.
    rec.mask_state = (flags & 0x02) ? 1 : 0;
    const bool has_real = std::any_of(rec.channels.begin(), rec.channels.end(), [](auto& c) { return c.first == -3; });
    // The second set of flags, background and rectangle takes another 18 bytes, hence 36. It is
    // read only if the record also lists a channel -3 that would use it.
    if (has_real && M >= 36) {
      src.skip(1);
      rec.real_background = src.u8();
      for (int32_t& v : rec.real_rect) v = src.i32();
      rec.real_mask = true;
    }
    if ((flags & 0x10) && src.position() < mask_start + M) {
      const uint8_t pf = src.u8();
      // Reads a big-endian double. The 8 bytes are consumed even when the value is not finite and
      // gets ignored, so the parameters after it stay aligned. Finite values are clamped to
      // 0..1000.
      auto feather = [&]() -> std::optional<float> {
        uint8_t b[8];
        src.read(b, 8);
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | b[i];
        double v;
        std::memcpy(&v, &bits, 8);
        if (!std::isfinite(v)) return std::nullopt;
        return float(std::clamp(v, 0.0, 1000.0));
      };
      // Bits 0 to 3 of pf tell which values are stored, and they follow in this fixed order
      // without gaps for absent ones.
      if (pf & 1) rec.user_density = src.u8();
      if (pf & 2) rec.user_feather = feather();
      if (pf & 4) rec.vector_density = src.u8();
      if (pf & 8) rec.vector_feather = feather();
    }
  }
  src.set_position(mask_start + M);
  const uint32_t ranges = src.u32();
  const std::vector<uint8_t> rb = src.read_vec(ranges);
  // Data of zeros only, or of nothing but 00 00 FF FF groups, counts as no blend ranges. With 00
  // 00 FF FF 00 00 F0 FF the loop stops at i = 4 of 8 and the flag is set.
  if (std::any_of(rb.begin(), rb.end(), [](uint8_t b) { return b != 0; })) {
    size_t i = 0;
    while (i + 4 <= rb.size() && rb[i] == 0 && rb[i + 1] == 0 && rb[i + 2] == 255 && rb[i + 3] == 255) i += 4;
    rec.blend_ranges = i < rb.size();
  }
  const uint8_t nl = src.u8();
  const std::vector<uint8_t> name = src.read_vec(nl);
  rec.name = latin1(name.data(), name.size());
  // The length byte and the name together are padded to a multiple of 4: a 5-byte name uses 6 and
  // skips 2.
  const uint64_t used = 1 + nl;
  if (used % 4) src.skip(4 - used % 4);
  read_blocks(src, extra_end, rec, W, H);
  // A fill layer with an empty rectangle brings no pixels of its own, so it is handled like an
  // adjustment that cannot be reproduced.
  if (rec.fill_layer && (rec.rect[1] >= rec.rect[3] || rec.rect[0] >= rec.rect[2])) rec.foreign_adjustment = true;
  src.set_position(extra_end);
  return rec;
}

// Counts the 256-pixel tiles touched by [a, b). Needs b > a, as b = 0 would wrap; crop_tiles rules
// out empty crops first. For 200..600 the last tile is 599 >> 8 = 2 and the first 0, which makes
// 3.
uint64_t tile_span(uint32_t a, uint32_t b) { return ((b - 1) >> 8) - (a >> 8) + 1; }

uint64_t crop_tiles(const std::array<int32_t, 4>& rect, uint64_t W, uint64_t H) {
  const Crop c = crop_of(rect, W, H);
  if (c.empty()) return 0;
  return tile_span(c.x0, c.x1) * tile_span(c.y0, c.y1);
}

uint64_t crop_area(const std::array<int32_t, 4>& rect, uint64_t W, uint64_t H) {
  const Crop c = crop_of(rect, W, H);
  return c.empty() ? 0 : uint64_t(c.x1 - c.x0) * (c.y1 - c.y0);
}

// The value of the first line starting with the key, trimmed.
std::optional<std::string_view> lookup(std::string_view text, std::string_view key) {
  size_t start = 0;
  // With <= the empty line after a final newline is looked at too, and empty text gets one pass
  // before the loop ends.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    std::string_view ln = text.substr(start, last ? std::string_view::npos : end - start);
    if (!last && !ln.empty() && ln.back() == '\r') ln.remove_suffix(1);
    // A plain prefix test, so the key has to include its "=". The first match wins, even when its
    // value is empty.
    if (ln.substr(0, key.size()) == key) return settings_text::trim(ln.substr(key.size()));
    if (last) break;
    start = end + 1;
  }
  return std::nullopt;
}

// Looks for a line that equals the setting as a whole after trimming. One such line is enough,
// wherever it stands.
bool scan_hidden(std::string_view text) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    std::string_view ln = text.substr(start, last ? std::string_view::npos : end - start);
    if (!last && !ln.empty() && ln.back() == '\r') ln.remove_suffix(1);
    if (settings_text::trim(ln) == "scan.visible=0") return true;
    if (last) break;
    start = end + 1;
  }
  return false;
}

}  // namespace

// Returns a source in every case, so the path and fingerprint are kept even when the file is
// missing or differs. It is marked present only if the fingerprint computed from the file's head
// and size equals the expected one.
std::shared_ptr<const RawSource> source_at_path(const std::string& path, const std::string& fingerprint) {
  auto s = std::make_shared<RawSource>();
  s->fingerprint = fingerprint;
  s->path = path;
  // Only a regular file is read: a path from a document may name a pipe or a device.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      // At most the first 1 MiB is read; the full size still goes into the fingerprint.
      std::vector<uint8_t> head(static_cast<size_t>(std::min<uint64_t>(uint64_t(st.st_size), 1 << 20)));
      size_t got = 0;
      while (got < head.size()) {
        const ssize_t r = ::pread(fd, head.data() + got, head.size() - got, off_t(got));
        // End of file or an error leaves got short of the head size, and the comparison below is
        // then skipped.
        if (r <= 0) break;
        got += size_t(r);
      }
      if (got == head.size()) s->present = photo_fingerprint(head, uint64_t(st.st_size)) == fingerprint;
    }
    ::close(fd);
  }
  return s;
}

// Builds what layers and groups have in common: name, blending, visibility and the mask merged
// from pixel and vector parts. The 1 x 1 raster is a placeholder for kind, which
// read_layer_records replaces with a group, adjustments or the real pixels. Features met here are
// counted in the report.
Layer convert_layer_record(const PsdLayerRecord& rec, uint64_t id, std::optional<uint64_t> parent, uint64_t W,
                           uint64_t H, const std::vector<DecodedChannel>& channels, PsdImportReport& report) {
  Layer l;
  l.id = id;
  l.parent = parent;
  l.name = rec.name;
  l.kind = RasterRgba16::filled(1, 1, Rgba16{});
  l.blend = blend_from_key(rec.blend_key);
  // Fill opacity has no field of its own in the layer and is multiplied in; a missing one counts
  // as 1. 128 for both gives about 0.25.
  const float fill = rec.fill_opacity ? float(*rec.fill_opacity) / 255.0f : 1.0f;
  l.opacity = float(rec.opacity) / 255.0f * fill;
  l.visible = !rec.hidden;
  l.clipped = rec.clipping;
  l.mask_enabled = rec.mask_state != 1;
  l.scan_shown = true;
  if (rec.has_effects) ++report.effects;
  if (rec.vector_rings) ++report.vector;
  if (rec.vector_mask_off) ++report.vector_off;
  if (rec.artboard) ++report.artboards;
  if (rec.text) ++report.text;
  if (rec.smart_object) ++report.smart;
  if (rec.blend_ranges) ++report.blend_ranges;
  if (rec.layer_options) ++report.layer_options;
  // For these eight blend modes fill opacity acts differently from layer opacity, so the product
  // above does not look the same and is counted.
  if (rec.fill_opacity && *rec.fill_opacity != 255) {
    for (const char* k : {"idiv", "lbrn", "div ", "lddg", "vLit", "lLit", "hMix", "diff"})
      if (key_is(rec.blend_key, k)) {
        ++report.fill_opacity;
        break;
      }
  }
  // Pixel mask.
  std::optional<MaskPlane> pixel;
  bool from_real = false;
  const DecodedChannel* src = nullptr;
  uint8_t def = 0;
  if (rec.real_mask && rec.real_rect[2] > rec.real_rect[0] && rec.real_rect[3] > rec.real_rect[1]) {
    for (const DecodedChannel& c : channels)
      if (c.id == -3) {
        // A channel -3 that was not decoded leaves src null, so the search goes on with channel
        // -2.
        if (c.decoded) src = &c, def = rec.real_background, from_real = true;
        break;
      }
  }
  if (!src && rec.mask_state != 2) {
    for (const DecodedChannel& c : channels)
      if (c.id == -2) {
        // Taken even when not decoded: the mask is then uniform, with the default value over the
        // whole canvas.
        src = &c, def = rec.mask_default;
        break;
      }
  }
  if (src) {
    MaskPlane m;
    m.W = W, m.H = H;
    m.background = float(def) / 255.0f;
    if (src->decoded && !src->crop.empty()) {
      // The mask stores samples only for the part on the canvas; everywhere outside these bounds
      // its background applies.
      m.bounds = PixelRect{src->crop.x0, src->crop.y0, src->crop.x1, src->crop.y1};
      const uint64_t n = uint64_t(src->crop.x1 - src->crop.x0) * (src->crop.y1 - src->crop.y0);
      m.data.resize(n);
      for (uint64_t i = 0; i < n; ++i)
        m.data[i] = src->shift ? float(get_u16(src->bytes.data() + 2 * i)) / 65535.0f : float(src->bytes[i]) / 255.0f;
    }
    if (rec.user_feather && *rec.user_feather > 0.0f) apply_feather(m, *rec.user_feather);
    if (rec.user_density) apply_density(m, *rec.user_density);
    else if (rec.vector_density) apply_density(m, *rec.vector_density);
    pixel = std::move(m);
  }
  bool use_vector = false;
  if (rec.vector_rings && !rec.vector_rings->empty()) {
    const bool empty_rect = rec.rect[0] >= rec.rect[2] || rec.rect[1] >= rec.rect[3];
    use_vector = empty_rect || (rec.mask_state != 2 && !from_real && !rec.fill_layer);
  }
  std::optional<MaskPlane> merged = std::move(pixel);
  if (use_vector) {
    MaskPlane v = vector_rings_coverage(*rec.vector_rings, rec.vector_invert, W, H);
    if (rec.vector_feather && *rec.vector_feather > 0.0f) apply_feather(v, *rec.vector_feather);
    // With both kinds present their coverages are multiplied; without a pixel mask the vector
    // coverage becomes the mask.
    merged = merged ? multiply(*merged, v) : std::move(v);
    if (rec.vector_density) apply_density(*merged, *rec.vector_density);
  }
  if (merged) {
    // A density of 255 and a feather of 0 change nothing and are not counted. Several parameters
    // on one layer count once.
    const bool params = (rec.user_density && *rec.user_density != 255) ||
                        (rec.vector_density && *rec.vector_density != 255) ||
                        (rec.user_feather && *rec.user_feather > 0.0f) ||
                        (rec.vector_feather && *rec.vector_feather > 0.0f);
    if (params) ++report.mask_params;
    l.mask = mask_raster(*merged);
  }
  return l;
}

// Second half of the reading, one layer at a time. Charges for tiles and mask tiles stay on the
// budget, while the decoded channel bytes summed in held are given back on each path that finishes
// a record. A new early exit from the loop body has to do the same.
LayersRead read_layer_records(PsdSource& src, uint64_t W, uint64_t H, Mode mode, bool sixteen,
                              PsdImportReport& report, ReadBudget& budget) {
  LayersRead out;
  const int16_t count = src.i16();
  out.negative_count = count < 0;
  // Widened before abs, so that -32768 gives 32768. The sign is passed on in negative_count.
  const uint32_t n = uint32_t(std::abs(int32_t(count)));
  std::vector<PsdLayerRecord> records;
  records.reserve(n);
  for (uint32_t i = 0; i < n; ++i) records.push_back(read_record(src, W, H));
  const int shift = sixteen ? 1 : 0;
  uint64_t next_id = 1;
  std::vector<uint64_t> stack;
  size_t records_read = 0;
  for (PsdLayerRecord& rec : records) {
    // The layers are most of a file's reading: nine tenths of the progress, a share for each layer read.
    job::set_progress(0.9f * static_cast<float>(records_read++) / static_cast<float>(records.size()));
    budget.charge(crop_tiles(rec.rect, W, H) * (mode == Mode::Cmyk ? 2097152ull : 1048576ull));
    if (rec.mask_state != 2) budget.charge(crop_tiles(rec.mask_rect, W, H) * 262144ull);
    if (rec.real_mask) budget.charge(crop_tiles(rec.real_rect, W, H) * 262144ull);
    uint64_t held = 0;
    std::vector<ChannelRecord> chans;
    for (const auto& [cid, len] : rec.channels) {
      ChannelRecord c;
      c.id = cid;
      // A channel's rectangle depends on its id: -3 and -2 have mask rectangles of their own, the
      // others share the layer's.
      c.rect = cid == -3 ? rec.real_rect : cid == -2 ? rec.mask_rect : rec.rect;
      // Read for every channel, even one that is not used later, because the next channel's data
      // starts right after it.
      c.data = src.read_vec(len);
      // The first two bytes are the compression word, so a channel of 2 bytes or fewer has no
      // samples to charge for. A 100 x 50 crop costs 5000 bytes at 8 bits and 5000 << 1 = 10000 at
      // 16.
      if (len > 2) {
        uint64_t area = 0;
        if (cid == -3) area = rec.real_mask ? crop_area(rec.real_rect, W, H) : 0;
        else if (cid == -2) area = rec.mask_state == 2 ? 0 : crop_area(rec.mask_rect, W, H);
        else area = crop_area(rec.rect, W, H);
        budget.charge(area << shift);
        held += area << shift;
      }
      chans.push_back(std::move(c));
    }
    std::vector<DecodedChannel> decoded;
    try {
      decoded = decode_layer_channels(chans, W, H, shift);
    } catch (const DecodeFail& f) {
      // The kind of error is derived from the wording: a "compression " prefix means unsupported,
      // a " bytes" ending too large, the rest corrupt. Rewording a decoder's message can therefore
      // change the kind reported.
      const bool unsupported = f.message.rfind("compression ", 0) == 0;
      const bool large = f.message.size() > 6 && f.message.compare(f.message.size() - 6, 6, " bytes") == 0;
      read_fail(unsupported ? PsdReadError::Kind::Unsupported
                            : large ? PsdReadError::Kind::TooLarge : PsdReadError::Kind::Corrupt,
                f.message);
    }
    // The compressed data is released before the layer's tiles are built, so that both are not
    // held at once.
    chans.clear();
    const uint32_t type = rec.section_type.value_or(0);
    // Type 3 marks the lower end of a group and comes before its members, while the group's own
    // record follows them. The id is reserved now so that members can name their parent: for
    // marker, A, group the marker takes 1, A becomes 2 with parent 1, and the group record picks
    // up 1.
    if (rec.section_type && type == 3) {
      stack.push_back(next_id++);
      budget.give_back(held);
      continue;
    }
    if (rec.section_type && (type == 1 || type == 2)) {
      uint64_t gid;
      std::optional<uint64_t> parent;
      if (!stack.empty()) {
        gid = stack.back();
        stack.pop_back();
        if (!stack.empty()) parent = stack.back();
      } else {
        // A group record without an open marker gets a fresh id and becomes a group without
        // members.
        gid = next_id++;
      }
      const std::array<char, 4> key = rec.section_blend.value_or(rec.blend_key);
      Layer l = convert_layer_record(rec, gid, parent, W, H, decoded, report);
      Group g;
      // Pass-through is a flag on the group here rather than a blend mode, so the mode is set to
      // Normal beside it.
      g.pass_through = key_is(key, "pass");
      g.collapsed = type == 2;
      l.kind = g;
      l.blend = g.pass_through ? BlendMode::Normal : blend_from_key(key);
      out.layers.push_back(std::move(l));
      budget.give_back(held);
      continue;
    }
    const uint64_t lid = next_id++;
    std::optional<uint64_t> parent;
    if (!stack.empty()) parent = stack.back();
    Layer l = convert_layer_record(rec, lid, parent, W, H, decoded, report);
    if (l.mask && rec.gradient) l.mask_parts = gradient_mask_parts(*rec.gradient);
    if (rec.edit) {
      // The stored adjustments become the layer's content, and the pixel channels of such a record
      // are decoded but not turned into tiles.
      l.kind = Adjustments::parse(*rec.edit);
      out.layers.push_back(std::move(l));
      budget.give_back(held);
      continue;
    }
    if (rec.foreign_adjustment) {
      ++report.adjustments;
      // The adjustment cannot be applied, so the layer is kept but hidden, along with any pixels
      // it has.
      l.visible = false;
    } else if (rec.fill_layer) {
      ++report.fills;
    }
    const bool empty = rec.rect[0] >= rec.rect[2] || rec.rect[1] >= rec.rect[3];
    // The rectangle is top, left, bottom, right, so index 2 is compared with the height and 3 with
    // the width. Parts outside the canvas are cut off by the crop, which is why the layer is
    // counted.
    if (!empty && (rec.rect[0] < 0 || rec.rect[1] < 0 || int64_t(rec.rect[2]) > int64_t(H) ||
                   int64_t(rec.rect[3]) > int64_t(W)))
      ++report.outside;
    const Crop crop = crop_of(rec.rect, W, H);
    RasterRgba16 px = fill_layer_tiles(decoded, mode, crop, W, H);
    // The K plane is built with the colour tiles as input, so this must come before px is moved
    // into the layer.
    if (mode == Mode::Cmyk) l.k_plane = fill_k_plane_tiles(decoded, px, crop);
    l.kind = std::move(px);
    decoded.clear();
    if (rec.scan) {
      const Adjustments a = Adjustments::parse(*rec.scan);
      if (a.scan) l.scan = *a.scan;
      l.scan_shown = !scan_hidden(*rec.scan);
    }
    if (rec.raw) {
      std::shared_ptr<const RawSource> source;
      // Embedded bytes take precedence over a path. file_len cuts off anything stored after the
      // file itself: with 10 bytes in the block and file_len=9, 9 are kept. A missing or
      // unreadable value keeps the whole block.
      if (rec.raw_bytes) {
        uint64_t cut = rec.raw_bytes->size();
        if (auto v = lookup(*rec.raw, "file_len="))
          if (auto num = settings_text::read_u64(*v)) cut = std::min<uint64_t>(cut, *num);
        auto s = std::make_shared<RawSource>();
        auto bytes = std::make_shared<std::vector<uint8_t>>(rec.raw_bytes->begin(), rec.raw_bytes->begin() + cut);
        // The fingerprint is computed from the embedded bytes rather than taken from the text, and
        // before they are moved away.
        s->fingerprint = photo_fingerprint(*bytes, bytes->size());
        s->bytes = std::move(bytes);
        s->present = true;
        source = std::move(s);
      } else if (auto print = lookup(*rec.raw, "file.print=")) {
        if (auto path = lookup(*rec.raw, "file.path=")) {
          source = source_at_path(std::string(*path), std::string(*print));
        } else {
          auto s = std::make_shared<RawSource>();
          // Without a path only the fingerprint is known; the source still exists, so the raw
          // settings are parsed and kept.
          s->fingerprint = std::string(*print);
          source = std::move(s);
        }
      }
      if (source) l.raw = parse_raw_layer_text(*rec.raw, std::move(source));
    }
    out.layers.push_back(std::move(l));
    budget.give_back(held);
  }
  job::set_progress(0.9f);
  // Parents that no group took are dropped; nesting is limited to 32 groups.
  std::unordered_map<uint64_t, std::optional<uint64_t>> parents;
  for (const Layer& l : out.layers) parents.emplace(l.id, l.parent);
  for (Layer& l : out.layers)
    if (l.parent && !parents.count(*l.parent)) l.parent.reset();
  // Written again after the reset above, so that the walk below does not follow parents that were
  // dropped.
  for (const Layer& l : out.layers) parents[l.id] = l.parent;
  auto parent_of = [&](uint64_t id) -> std::optional<uint64_t> {
    auto it = parents.find(id);
    return it == parents.end() ? std::nullopt : it->second;
  };
  std::vector<std::optional<uint64_t>> new_parents(out.layers.size());
  for (size_t i = 0; i < out.layers.size(); ++i) {
    const Layer& l = out.layers[i];
    new_parents[i] = l.parent;
    if (!l.parent) continue;
    std::vector<uint64_t> chain;
    std::optional<uint64_t> p = l.parent;
    // The step limit ends the walk even if the parents formed a loop.
    for (size_t steps = 0; p && steps <= out.layers.size() + 1; ++steps) {
      chain.push_back(*p);
      p = parent_of(*p);
    }
    // The chain runs from the nearest parent outwards. With 40 ancestors the new parent is
    // chain[8], which leaves entries 8 to 39, the 32 outermost groups.
    if (chain.size() > 32) new_parents[i] = chain[chain.size() - 32];
  }
  for (size_t i = 0; i < out.layers.size(); ++i) out.layers[i].parent = new_parents[i];
  return out;
}

}  // namespace psd
