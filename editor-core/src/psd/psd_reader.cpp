/*
 * Reads a PSD from a file or from memory into a document, either in full or as a small merged
 * image. Both ways go through one PsdSource in file order: header, colour mode data, image
 * resources, layer section, merged image, so a step must leave the position where the next one
 * expects it. In the full read, layers win over the merged image, which then supplies just the
 * extra channels; without layers it becomes the single layer. Failures travel as exceptions and
 * become file errors at the entry points.
 */
#include "psd/psd_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/numeric.h"
#include "io/opened_image.h"
#include "io/profiles.h"
#include "platform/atomic_write.h"
#include "psd/psd_decode.h"
#include "psd/psd_format.h"
#include "raster/job.h"
#include "raster/pool.h"

namespace psd {

namespace {

using K = PsdReadError::Kind;

// Closes the descriptor on every way out of the scope, exceptions included. It must outlive the
// PsdSource reading through it, so it is declared first.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Converts to UTF-8: bytes from 0x80 up take two bytes, for example 0xE9 becomes 0xC3 0xA9.
std::string latin1(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    const uint8_t c = p[i];
    if (c < 0x80) s += char(c);
    else s += char(0xC0 | (c >> 6)), s += char(0x80 | (c & 0x3F));
  }
  return s;
}

// Names follow one another, each behind its length byte. A length running past the data is cut to
// what is left, so a damaged last name is shortened rather than dropped.
std::vector<std::string> pascal_names(const std::vector<uint8_t>& d) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < d.size()) {
    const size_t n = std::min<size_t>(d[i], d.size() - i - 1);
    out.push_back(latin1(d.data() + i + 1, n));
    i += 1 + n;
  }
  return out;
}

// Each name is a 4-byte count of UTF-16 units followed by the units; closing zero units are
// stripped from the result.
std::vector<std::string> unicode_names(const std::vector<uint8_t>& d) {
  std::vector<std::string> out;
  size_t i = 0;
  while (d.size() >= i + 4) {
    const uint64_t count = get_u32(d.data() + i);
    i += 4;
    const uint64_t units = std::min<uint64_t>(count, (d.size() - i) / 2);
    std::u16string u;
    for (uint64_t k = 0; k < units; ++k) u += char16_t(get_u16(d.data() + i + 2 * k));
    std::string s = utf8_of(u);
    while (!s.empty() && s.back() == '\0') s.pop_back();
    out.push_back(std::move(s));
    // The step uses the declared count, not the clipped one. If it leads past the end, the name
    // just read was the last.
    const uint64_t step = count * 2;
    if (step > d.size() - i) break;
    i += step;
  }
  return out;
}

// Spot channels declared in 1007 (14-byte entries) or 1077 (4-byte version, 13-byte entries): kind byte 12 is 2.
uint64_t spot_count(const std::vector<uint8_t>& d, bool v1077) {
  const size_t start = v1077 ? 4 : 0, size = v1077 ? 13 : 14;
  uint64_t n = 0;
  for (size_t i = start; i + size <= d.size(); i += size)
    if (d[i + 12] == 2) ++n;
  return n;
}

// counts holds the packed length of each row. Offsets are clamped to the data, so a row beyond its
// end is unpacked from nothing or from a part. The copy relies on unpack_bits returning rowbytes
// bytes.
void decode_rle_plane(const std::vector<uint8_t>& data, const uint16_t* counts, uint64_t h, uint64_t rowbytes,
                      std::vector<uint8_t>& plane) {
  uint64_t at = 0;
  for (uint64_t r = 0; r < h; ++r) {
    const uint64_t start = std::min<uint64_t>(at, data.size());
    const uint64_t end = std::min<uint64_t>(at + counts[r], data.size());
    at += counts[r];
    const std::vector<uint8_t> row = unpack_bits(data.data() + start, end - start, rowbytes);
    std::copy_n(row.data(), rowbytes, plane.data() + r * rowbytes);
  }
}

// Turns a failed allocation into a read error that names the size; read_fail throws, so no value
// is needed after it.
std::vector<uint8_t> plane_buffer(uint64_t n) {
  try {
    return std::vector<uint8_t>(n);
  } catch (const std::bad_alloc&) {
    read_fail(K::TooLarge, std::to_string(n) + " bytes");
  }
}

// The image resources section from its length word on: each resource's id and size go to `visit`, which reads or
// skips its size bytes. The source then stands at the section's end.
template <class Visit>
void walk_image_resources(PsdSource& src, Visit&& visit) {
  const uint32_t len = src.u32();
  src.require(len);
  const uint64_t end = src.position() + len;
  // Twelve bytes is the smallest resource: signature 4, id 2, empty name 2, size 4.
  while (end >= src.position() + 12) {
    char rs[4];
    src.read(reinterpret_cast<uint8_t*>(rs), 4);
    if (std::memcmp(rs, "8BIM", 4) != 0) break;
    const uint16_t id = src.u16();
    const uint8_t n = src.u8();
    // An empty name skips 1 byte, a name of 3 skips 3 and one of 4 skips 5; with the length byte
    // the total is 2, 4 or 6.
    src.skip(uint64_t(n | 1));  // the name and its length byte, padded to an even length
    const uint32_t size = src.u32();
    // The visitor must consume exactly size bytes, or the next signature is looked for in the
    // wrong place.
    visit(id, size);
    if (size % 2) src.skip(1);
  }
  // Set outright, because the loop may stop early at an unknown signature.
  src.set_position(end);
}

// Reads the whole document and throws on failure; read_psd and read_psd_bytes translate the
// exceptions.
PsdReadResult read_document(PsdSource& src, const std::string& layer_name, const RawLocator& locate) {
  io::ensure_memory_budget();
  ReadBudget budget;
  // The limit has to be in place before the layer reader, which charges the same budget.
  budget.limit = io::max_alloc();
  char sig[4];
  src.read(reinterpret_cast<uint8_t*>(sig), 4);
  if (std::memcmp(sig, "8BPS", 4) != 0) read_fail(K::Unsupported, "not a PSD");
  if (src.u16() != 1) read_fail(K::Unsupported, "PSB (large document)");
  src.skip(6);
  const uint16_t channels = src.u16();
  const uint32_t h = src.u32();
  const uint32_t w = src.u32();
  const uint16_t depth = src.u16();
  const uint16_t mode_w = src.u16();
  if (depth != 8 && depth != 16) read_fail(K::Unsupported, std::to_string(depth) + " bits");
  const std::optional<Mode> mode = mode_from_word(mode_w);
  if (!mode) read_fail(K::Unsupported, "color mode " + std::to_string(mode_w));
  // Side and channel limits come before the sizes are multiplied or used for allocation.
  if (w < 1 || w > MAX_SIDE || h < 1 || h > MAX_SIDE) read_fail(K::Corrupt, "size");
  if (channels < 1 || channels > MAX_CHANNELS) read_fail(K::Corrupt, "channels");
  const uint64_t s = depth == 16 ? 2 : 1;
  const int shift = depth == 16 ? 1 : 0;
  // Deflate expands at most about 1032 to 1, so a shorter file cannot hold its pixels whatever the
  // compression. For 4000 x 3000 with 3 channels of 8 bits the minimum is 36000000 / 1032 = 34883
  // bytes.
  if (src.length() < uint64_t(w) * h * channels * s / 1032) read_fail(K::Corrupt, "file too short for its size");

  src.skip(src.u32());  // colour mode data

  PsdImportReport report;
  auto resources = std::make_shared<std::vector<ImageResource>>();
  std::vector<std::string> names1006, names1045;
  // Resources are sorted into three groups: those used or counted here, those dropped on purpose,
  // and the rest, kept byte for byte in the document. The colour profile (1039) is in the last
  // group until a profile is adopted.
  walk_image_resources(src, [&](uint16_t id, uint32_t size) {
    std::vector<uint8_t> data = src.read_vec(size);
    switch (id) {
      case 1006: names1006 = pascal_names(data); break;
      case 1045: names1045 = unicode_names(data); break;
      case 1007: report.spot = std::max(report.spot, spot_count(data, false)); break;
      case 1077: report.spot = std::max(report.spot, spot_count(data, true)); break;
      // Read past and dropped, without a note in the report.
      case 1024: case 1025: case 1026: case 1033: case 1036: case 1041: case 1043: case 1044: case 1053:
      case 1057: case 1067: case 1068: case 1069: case 1072: case 1073: case 1076: case 1078: case 1088:
      case 2999: case 3000: break;
      case 1065: case 1075: ++report.resources; break;
      default:
        if (id >= 2000 && id <= 2997) ++report.paths;
        else resources->push_back(ImageResource{id, std::move(data)});
    }
  });

  LayersRead layers;
  bool have_layers = false;
  {
    const uint32_t L = src.u32();
    src.require(L);
    const uint64_t section_end = src.position() + L;
    if (L > 0) {
      const uint32_t I = src.u32();
      const uint64_t info_start = src.position();
      if (I > 0) {
        layers = read_layer_records(src, w, h, *mode, depth == 16, report, budget);
        have_layers = true;
      }
      // Continues after the declared length, however much read_layer_records consumed.
      src.set_position(info_start + I);
      if (section_end >= src.position() + 4) {
        const uint32_t G = src.u32();
        src.skip(std::min<uint64_t>(section_end - src.position(), G));
      }
    }
    // Layers may sit in a tagged block instead, as 16-bit files do with "Lr16". The search ends as
    // soon as a block has given layers.
    while (layers.layers.empty()) {
      if (section_end < src.position() + 12) break;
      char bs[4];
      src.read(reinterpret_cast<uint8_t*>(bs), 4);
      if (std::memcmp(bs, "8BIM", 4) != 0 && std::memcmp(bs, "8B64", 4) != 0) break;
      char key[4];
      src.read(reinterpret_cast<uint8_t*>(key), 4);
      const uint32_t K2 = src.u32();
      const uint64_t data_start = src.position();
      if ((std::memcmp(key, "Lr16", 4) == 0 || std::memcmp(key, "Layr", 4) == 0) && K2 > 0) {
        layers = read_layer_records(src, w, h, *mode, depth == 16, report, budget);
        have_layers = true;
      }
      src.set_position(data_start + K2);
      // Blocks may be followed by zero padding up to a multiple of four. A byte other than zero is
      // already the next signature and must not be skipped.
      while (src.position() < section_end && src.position() % 4 != 0) {
        if (src.peek_u8() != 0) break;
        src.skip(1);
      }
    }
    src.set_position(section_end);
  }
  const bool with_layers = !layers.layers.empty();
  (void)have_layers;
  const uint32_t colours = colour_channels(*mode);
  // A negative layer count says that the first extra channel is the merged image's transparency.
  // For RGB with 5 channels that makes first_alpha 3 + 1 = 4: slot 3 is transparency and slot 4
  // the one alpha channel.
  const uint32_t t = layers.negative_count && channels > colours ? 1 : 0;
  const uint32_t first_alpha = colours + t;
  const uint64_t pixels = uint64_t(w) * h;
  const uint64_t x = *mode == Mode::Cmyk ? 16 : 0;
  const uint64_t e = channels > colours ? channels - colours : 0;
  // Charged before the planes are allocated. An 8-bit RGB file without layers or extra channels
  // costs 0 + 3 + 0 + 16 = 19 bytes per pixel. With layers just the channels from first_alpha on
  // count, as the others are not kept.
  if (!with_layers)
    budget.charge(pixels * (x + channels * s + 4 * e + 16));
  else
    budget.charge((s + 4) * pixels * (channels > first_alpha ? channels - first_alpha : 0));
  MergedSlots slots = read_merged_image(src, w, h, channels, shift, *mode, with_layers, first_alpha);
  // Must run before the slots are cleared below, since it reads its planes from them.
  std::vector<Channel> alphas = alpha_channels(slots, first_alpha, names1045, names1006, w, h, shift);

  PsdReadResult out;
  Document& d = out.document;
  if (!with_layers) {
    auto [px, k] = merged_layer_raster(slots, w, h, shift, *mode, t == 1);
    slots.clear();
    d = Document::new_with_layer(std::move(px), layer_name);
    if (*mode == Mode::Cmyk && k) d.layers[0].k_plane = std::move(*k);
  } else {
    d.width = w;
    d.height = h;
    d.layers = std::move(layers.layers);
    d.active = d.layers.empty() ? 0 : d.layers.size() - 1;
    // New layers take their id from next_id, so it has to lie above every id already in use.
    uint64_t max_id = 0;
    for (const Layer& l : d.layers) max_id = std::max(max_id, l.id);
    d.next_id = max_id + 1;
  }
  d.channels = std::move(alphas);
  d.resources = std::move(resources);
  d.mode = *mode;
  d.space = Space::Srgb;
  // Comes after the resources and layers are in place: the profile is taken from the former and
  // applied to the latter. For the other modes it stays among the resources.
  if (d.mode == Mode::Rgb) adopt_rgb_profile(d);
  if (d.mode == Mode::Gray) adopt_gray_profile(d);
  if (locate) {
    for (Layer& l : d.layers) {
      if (!l.raw || !l.raw->source) continue;
      const RawSource& rs = *l.raw->source;
      // A linked photo that is present needs no search. Embedded and missing ones are looked up by
      // fingerprint, and a hit replaces the source; without one the source stays.
      if (!rs.bytes && rs.present) continue;
      const std::optional<std::string> found = locate(rs.fingerprint, rs.path);
      if (found) l.raw->source = source_at_path(*found, rs.fingerprint);
    }
  }
  d.fold_scan_adjustments();
  // A blank canvas of the document's size; the merged image is not copied into it.
  out.composite = RasterRgbaF32::filled(w, h, RgbaF32{});
  out.report = report;
  out.sixteen_bit = depth == 16;
  return out;
}

}  // namespace

// Returns one slot per channel, holding big-endian samples as stored, w << shift bytes per row. A
// slot stays empty when the layers make that channel unnecessary. The source must stand at the
// compression word.
MergedSlots read_merged_image(PsdSource& src, uint64_t w, uint64_t h, uint32_t c, int shift, Mode mode,
                              bool has_layers, uint32_t first_alpha) {
  const uint16_t compression = src.u16();
  const uint64_t rowbytes = w << shift;
  const uint64_t plane = rowbytes * h;
  auto needed = [&](uint32_t i) { return !has_layers || i >= first_alpha; };
  MergedSlots slots(c);
  if (compression == 0) {
    // Checks that the data for all channels is there before the first plane is allocated.
    src.require(c * plane);
    for (uint32_t i = 0; i < c; ++i) {
      if (needed(i)) slots[i] = src.read_vec(plane);
      else src.skip(plane);
    }
  } else if (compression == 1) {
    // The table lists the packed row lengths of all channels first, so row r of channel i is at i
    // * h + r.
    std::vector<uint16_t> counts(uint64_t(c) * h);
    {
      const std::vector<uint8_t> table = src.read_vec(counts.size() * 2);
      for (size_t i = 0; i < counts.size(); ++i) counts[i] = get_u16(table.data() + 2 * i);
    }
    uint64_t sum = 0;
    for (uint16_t v : counts) sum += v;
    // A packed run takes 2 bytes and yields at most 128, so a row of 1000 bytes needs at least 8 *
    // 2 = 16. A smaller sum is refused before planes of the full size are allocated.
    const uint64_t m = (rowbytes + 127) / 128;
    if (sum < 2 * m * c * h) read_fail(K::Corrupt, "merged image too short for its size");
    src.require(sum);
    for (uint32_t i = 0; i < c; ++i) {
      uint64_t own = 0;
      for (uint64_t r = 0; r < h; ++r) own += counts[i * h + r];
      if (!needed(i)) {
        // Rows are packed one by one, so an unneeded channel can be passed over by its summed
        // length.
        src.skip(own);
        continue;
      }
      const std::vector<uint8_t> data = src.read_vec(own);
      std::vector<uint8_t> p = plane_buffer(plane);
      try {
        decode_rle_plane(data, counts.data() + i * h, h, rowbytes, p);
      } catch (const DecodeFail& f) {
        read_fail(K::Corrupt, f.message);
      }
      slots[i] = std::move(p);
    }
  } else if (compression == 2 || compression == 3) {
    const uint64_t r = src.remaining();
    // The ratio test is left out when the product would overflow; so much data cannot be too
    // short.
    const bool overflow = r > UINT64_MAX / 1032;
    if (!overflow && r * 1032 < c * plane) read_fail(K::Corrupt, "merged image too short for its size");
    // One deflate stream runs through all channels, so unneeded ones must still be inflated to
    // reach those behind them; they are just not stored.
    Inflater inf([&](uint8_t* dst, size_t max) { return src.read_some(dst, max); });
    std::vector<uint8_t> row(rowbytes);
    try {
      for (uint32_t i = 0; i < c; ++i) {
        std::optional<std::vector<uint8_t>> p;
        if (needed(i)) p = plane_buffer(plane);
        for (uint64_t y = 0; y < h; ++y) {
          inf.fill(row.data(), row.size());
          // Prediction is undone row by row, before the row is copied.
          if (compression == 3) undo_prediction(row.data(), row.size(), shift);
          if (p) std::copy_n(row.data(), rowbytes, p->data() + y * rowbytes);
        }
        slots[i] = std::move(p);
      }
    } catch (const DecodeFail& f) {
      read_fail(K::Corrupt, f.message);
    }
  } else {
    read_fail(K::Unsupported, "image compression " + std::to_string(compression));
  }
  if (slots.size() < colour_channels(mode)) read_fail(K::Corrupt, "missing channels");
  return slots;
}

// Makes the single layer of a file without layers, plus a second raster for the black channel of
// CMYK. With transparency, the slot right after the colours is alpha, and the matte mixed into the
// colours is taken out again.
std::pair<RasterRgba16, std::optional<RasterRgba16>> merged_layer_raster(const MergedSlots& slots, uint64_t w,
                                                                         uint64_t h, int shift, Mode mode,
                                                                         bool transparency) {
  const uint32_t colours = colour_channels(mode);
  // A missing plane reads as 0; 8-bit and 16-bit samples are both scaled to 0..1.
  auto sample = [&](size_t slot, uint64_t x, uint64_t y) -> float {
    if (slot >= slots.size() || !slots[slot]) return 0.0f;
    const uint64_t i = y * w + x;
    const std::vector<uint8_t>& p = *slots[slot];
    if (shift == 0) return float(p[i]) / 255.0f;
    return float(get_u16(p.data() + 2 * i)) / 65535.0f;
  };
  // The matte is white; in Lab that is full lightness with both colour axes at their neutral 128 /
  // 255.
  const float matte[3] = {1.0f, mode == Mode::Lab ? 128.0f / 255.0f : 1.0f, mode == Mode::Lab ? 128.0f / 255.0f : 1.0f};
  // Inverts c = a * x + (1 - a) * m. With a = 0.5, c = 0.75 and m = 1 the colour is (0.75 - 0.5) /
  // 0.5 = 0.5. Nearly transparent pixels are left as they are, since dividing by such an alpha
  // would magnify rounding errors.
  auto unmatte = [](float c, float a, float m) {
    if (a > 0.0001f && a < 1.0f) return clamp01((c - (1.0f - a) * m) / a);
    return c;
  };
  RasterRgba16 px = from_fn<Rgba16>(w, h, Rgba16{}, [&](uint64_t x, uint64_t y) {
    const float a = transparency ? sample(colours, x, y) : 1.0f;
    Rgba16 out;
    for (int k = 0; k < 3; ++k) {
      // Gray has one colour slot, which fills all three components.
      const size_t slot = mode == Mode::Gray ? 0 : size_t(k);
      out[k] = quantize16(unmatte(sample(slot, x, y), a, matte[k]));
    }
    out.a = quantize16(a);
    return out;
  });
  std::optional<RasterRgba16> k;
  if (mode == Mode::Cmyk)
    k = from_fn<Rgba16>(w, h, Rgba16{}, [&](uint64_t x, uint64_t y) {
      const float a = transparency ? sample(colours, x, y) : 1.0f;
      const uint16_t v = quantize16(unmatte(sample(3, x, y), a, 1.0f));
      // Black is repeated in the three components and carries the same alpha as the colour raster.
      return Rgba16{v, v, v, quantize16(a)};
    });
  return {std::move(px), std::move(k)};
}

// Slots from first_alpha on become named channels. The Unicode name comes first, then the Pascal
// one, then a number counted from 1, so the first unnamed channel is "Alpha 1".
std::vector<Channel> alpha_channels(const MergedSlots& slots, uint32_t first_alpha,
                                    const std::vector<std::string>& unames, const std::vector<std::string>& pnames,
                                    uint64_t w, uint64_t h, int shift) {
  std::vector<Channel> out;
  for (size_t i = first_alpha, n = 0; i < slots.size(); ++i, ++n) {
    Channel c;
    c.name = n < unames.size() ? unames[n] : n < pnames.size() ? pnames[n] : "Alpha " + std::to_string(n + 1);
    if (slots[i]) {
      const std::vector<uint8_t>& p = *slots[i];
      c.plane = from_fn<uint16_t>(w, h, 0, [&](uint64_t x, uint64_t y) -> uint16_t {
        const uint64_t k = y * w + x;
        // Multiplying by 257 maps 0..255 exactly onto 0..65535: 255 gives 65535 and 128 gives
        // 32896.
        return shift == 0 ? uint16_t(p[k] * 257) : get_u16(p.data() + 2 * k);
      });
    } else {
      c.plane = RasterU16::new_constant_plane(w, h, 0);
    }
    out.push_back(std::move(c));
  }
  return out;
}

namespace {
// Moves the ICC profile (resource 1039) out of the document, so after adoption the resources no
// longer carry it.
std::optional<std::vector<uint8_t>> take_profile(Document& d) {
  if (!d.resources) return std::nullopt;
  auto it = std::find_if(d.resources->begin(), d.resources->end(), [](const ImageResource& r) { return r.id == 1039; });
  if (it == d.resources->end()) return std::nullopt;
  std::vector<ImageResource>& list = ImageResource::make_mut(d);
  // Searched again in the list that make_mut returns, because the first iterator need not belong
  // to it. The earlier search avoids calling make_mut when there is no profile.
  auto jt = std::find_if(list.begin(), list.end(), [](const ImageResource& r) { return r.id == 1039; });
  std::vector<uint8_t> bytes = std::move(jt->data);
  list.erase(jt);
  return bytes;
}
}  // namespace

// A recognised profile only sets the document's space, while a converted one also rewrites the
// pixels of every pixel layer. With any other outcome pixels and space stay unchanged, though the
// profile has already been removed.
void adopt_rgb_profile(Document& d) {
  const std::optional<std::vector<uint8_t>> profile = take_profile(d);
  if (!profile) return;
  // The decision depends on the profile only; a one-pixel raster asks for it when no layer has pixels.
  const io::RgbProfileResult probe = io::adopt_rgb_profile(RasterRgba16::filled(1, 1, Rgba16{}), *profile);
  if (const auto* r = std::get_if<io::RgbProfileRecognised>(&probe)) {
    d.space = r->space;
    return;
  }
  const auto* c = std::get_if<io::RgbProfileConverted>(&probe);
  if (!c) return;
  for (Layer& l : d.layers)
    if (RasterRgba16* px = l.pixels()) {
      io::RgbProfileResult r = io::adopt_rgb_profile(*px, *profile);
      if (auto* conv = std::get_if<io::RgbProfileConverted>(&r)) *px = std::move(conv->pixels);
    }
  // The space is set together with the conversion, as the new pixel values are meant for it.
  d.space = c->space;
}

// Gray has no space to choose: the profile becomes a table applied to each pixel layer. If no
// table can be made, the pixels stay as they are.
void adopt_gray_profile(Document& d) {
  const std::optional<std::vector<uint8_t>> profile = take_profile(d);
  if (!profile) return;
  const std::optional<io::GrayTable> table = io::gray_profile_table(*profile);
  if (!table) return;
  for (Layer& l : d.layers)
    if (RasterRgba16* px = l.pixels()) io::apply_gray_table(*px, *table);
}

// Turns the three exceptions of read_document into file errors, so none of them reaches the
// caller. Failed allocations that plane_buffer does not cover end up in the last handler.
Result<PsdReadResult> read_psd_bytes(std::span<const uint8_t> bytes, const std::string& layer_name,
                                     const RawLocator& locate) {
  PsdSource src = PsdSource::over_bytes(bytes);
  try {
    return read_document(src, layer_name, locate);
  } catch (const ReadFail& f) {
    return fail(file_error_from_psd_read(f.error));
  } catch (const DecodeFail& f) {
    return fail(FileError{f.message, FileErrorKind::Corrupt});
  } catch (const std::bad_alloc&) {
    return fail(FileError{"out of memory", FileErrorKind::TooLarge});
  }
}

Result<PsdReadResult> read_psd(const std::filesystem::path& path, const std::string& layer_name,
                               const RawLocator& locate) {
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) return fail(file_error_from_io(errno, false));
  struct stat st {};
  // Asks the open descriptor rather than the path, so type and size belong to the very file being
  // read.
  if (::fstat(f.fd, &st) != 0) return fail(FileError{std::strerror(errno), FileErrorKind::Corrupt});
  if (!S_ISREG(st.st_mode)) return fail(FileError{"not a regular file", FileErrorKind::Unsupported});
  PsdSource src = PsdSource::over_file(f.fd, uint64_t(st.st_size));
  try {
    return read_document(src, layer_name, locate);
  } catch (const ReadFail& e) {
    return fail(file_error_from_psd_read(e.error));
  } catch (const DecodeFail& e) {
    return fail(FileError{e.message, FileErrorKind::Corrupt});
  } catch (const std::bad_alloc&) {
    return fail(FileError{"out of memory", FileErrorKind::TooLarge});
  }
}

// -----------------------------------------------------------------------------------------------------------
// Quick merged image

Document single_layer_document(const RasterRgbaF32& raster) {
  // The id, next_id and active index belong together: one layer with id 0 at index 0, the next id
  // being 1.
  Document d;
  d.width = raster.width;
  d.height = raster.height;
  Layer l;
  l.id = 0;
  l.name = "Background";
  l.kind = to_rgba16(raster);
  d.layers.push_back(std::move(l));
  d.next_id = 1;
  d.active = 0;
  return d;
}

// Averages the merged image down to at most 768 pixels on the longer side while streaming it, so
// no full-size plane is held. It gives an error, an empty optional when the file says it has no
// real merged image, or a one-layer document.
QuickMerged quick_merged_document(PsdSource& src) {
  try {
    char sig[4];
    src.read(reinterpret_cast<uint8_t*>(sig), 4);
    if (std::memcmp(sig, "8BPS", 4) != 0) return fail(FileError{"not a PSD", FileErrorKind::Unsupported});
    if (src.u16() != 1) return fail(FileError{"PSB (large document)", FileErrorKind::Unsupported});
    src.skip(6);
    const uint16_t N = src.u16();
    const uint32_t h = src.u32(), w = src.u32();
    const uint16_t depth = src.u16(), mode_w = src.u16();
    const std::optional<Mode> mode = mode_from_word(mode_w);
    if (!mode) return fail(FileError{"color mode " + std::to_string(mode_w), FileErrorKind::Unsupported});
    if ((depth != 8 && depth != 16) || N < 1 || N > MAX_CHANNELS || w < 1 || w > MAX_SIDE || h < 1 || h > MAX_SIDE)
      return fail(FileError{"depth or size", FileErrorKind::Unsupported});
    src.skip(src.u32());
    auto resources = std::make_shared<std::vector<ImageResource>>();
    // Assumed true unless resource 1057 says otherwise: the byte after its 4-byte version tells
    // whether real merged data is present.
    bool merged = true;
    walk_image_resources(src, [&](uint16_t id, uint32_t size) {
      // Keeps the resolution (1005) and the colour profile (1039) and skips the other resources
      // unread.
      if (id == 1005 || id == 1039) {
        resources->push_back(ImageResource{id, src.read_vec(size)});
      } else if (id == 1057 && size >= 5) {
        const std::vector<uint8_t> v = src.read_vec(size);
        merged = v[4] != 0;
      } else {
        src.skip(size);
      }
    });
    if (!merged) return std::optional<Document>();
    src.skip(src.u32());
    const uint16_t compression = src.u16();
    const int shift = depth == 16 ? 1 : 0;
    const uint64_t rowbytes = uint64_t(w) << shift;
    const uint32_t want = *mode == Mode::Gray ? 1 : *mode == Mode::Cmyk ? 4 : 3;
    // A file may have fewer channels than its mode needs, so c may be below want and later lookups
    // are limited to c - 1.
    const uint32_t c = std::min<uint32_t>(N, want);
    // 6000 x 4000 gives a scale of 0.128 and a target of 768 x 512. Smaller images are not
    // enlarged, and a very thin one keeps at least one pixel across.
    const double sc = 768.0 / double(std::max(w, h));
    const float s = sc < 1.0 ? float(sc) : 1.0f;
    const uint64_t tw = std::max<uint64_t>(1, uint64_t(std::round(double(w) * double(s))));
    const uint64_t th = std::max<uint64_t>(1, uint64_t(std::round(double(h) * double(s))));
    std::vector<std::vector<double>> sums(c, std::vector<double>(tw * th, 0.0));
    std::vector<uint32_t> counts(tw * th, 0);
    std::vector<uint32_t> colmap(w);
    // With w = 6000 and tw = 768, columns 0 to 7 fall into target column 0 and column 8 into
    // column 1.
    for (uint64_t i = 0; i < w; ++i) colmap[i] = uint32_t(std::min<uint64_t>(tw - 1, i * tw / w));
    auto add_row = [&](uint32_t k, uint64_t y, const uint8_t* row) {
      const uint64_t ty = std::min<uint64_t>(th - 1, y * th / h);
      double* sum = sums[k].data() + ty * tw;
      uint32_t* cnt = counts.data() + ty * tw;
      for (uint64_t x = 0; x < w; ++x) {
        const double v = shift ? double(get_u16(row + 2 * x)) / 65535.0 : double(row[x]) / 255.0;
        sum[colmap[x]] += v;
        // Counted for the first channel only, as the channels cover the same pixels; counting each
        // would make the means too small.
        if (k == 0) ++cnt[colmap[x]];
      }
    };
    std::vector<uint8_t> row(rowbytes);
    if (compression == 0) {
      // Checks the length for all N channels, though just the first c are read; the extra ones
      // come last and can be left.
      src.require(uint64_t(N) * rowbytes * h);
      for (uint32_t k = 0; k < c; ++k)
        for (uint64_t y = 0; y < h; ++y) {
          src.read(row.data(), rowbytes);
          add_row(k, y, row.data());
        }
    } else if (compression == 1) {
      // The table covers all N channels, including those not decoded, and must be read whole to
      // reach the pixel data.
      std::vector<uint16_t> cts(uint64_t(N) * h);
      const std::vector<uint8_t> table = src.read_vec(cts.size() * 2);
      uint64_t sum = 0;
      for (size_t i = 0; i < cts.size(); ++i) sum += cts[i] = get_u16(table.data() + 2 * i);
      // The same lower bound as in read_merged_image: two bytes for every 128 bytes of a row,
      // begun ones included.
      if (sum < uint64_t(N) * h * 2 * ((rowbytes + 127) / 128))
        return fail(FileError{"merged image too short for its size", FileErrorKind::Corrupt});
      src.require(sum);
      std::vector<uint8_t> packed;
      for (uint32_t k = 0; k < c; ++k)
        for (uint64_t y = 0; y < h; ++y) {
          packed.resize(cts[k * h + y]);
          src.read(packed.data(), packed.size());
          const std::vector<uint8_t> u = unpack_bits(packed.data(), packed.size(), rowbytes);
          add_row(k, y, u.data());
        }
    } else if (compression == 2 || compression == 3) {
      const uint64_t r = src.remaining();
      if (r <= UINT64_MAX / 1032 && r * 1032 < uint64_t(N) * rowbytes * h)
        return fail(FileError{"merged image too short for its size", FileErrorKind::Corrupt});
      Inflater inf([&](uint8_t* dst, size_t max) { return src.read_some(dst, max); });
      // The colour channels lead the stream, so inflating can stop after them.
      for (uint32_t k = 0; k < c; ++k)
        for (uint64_t y = 0; y < h; ++y) {
          inf.fill(row.data(), rowbytes);
          if (compression == 3) undo_prediction(row.data(), rowbytes, shift);
          add_row(k, y, row.data());
        }
    } else {
      return fail(FileError{"image compression " + std::to_string(compression), FileErrorKind::Unsupported});
    }
    // The floor of 1 keeps the division defined for a cell without samples.
    auto mean = [&](uint32_t k, size_t i) { return float(sums[k][i] / double(std::max<uint32_t>(counts[i], 1))); };
    RasterRgbaF32 colour = from_fn<RgbaF32>(tw, th, RgbaF32{}, [&](uint64_t x, uint64_t y) {
      const size_t i = y * tw + x;
      if (*mode == Mode::Gray) {
        const float g = mean(0, i);
        return RgbaF32{g, g, g, 1.0f};
      }
      return RgbaF32{mean(0, i), mean(std::min<uint32_t>(1, c - 1), i), mean(std::min<uint32_t>(2, c - 1), i), 1.0f};
    });
    Document d = single_layer_document(colour);
    // Without a fourth channel no black plane is set. The raster is opaque, matching the colour
    // raster above.
    if (*mode == Mode::Cmyk && c == 4)
      d.layers[0].k_plane = from_fn<Rgba16>(tw, th, Rgba16{65535, 65535, 65535, 65535}, [&](uint64_t x, uint64_t y) {
        const uint16_t k = quantize16(mean(3, y * tw + x));
        return Rgba16{k, k, k, 65535};
      });
    d.mode = *mode;
    d.resources = std::move(resources);
    // As in the full read, mode, resources and layer must be set before a profile is adopted.
    if (d.mode == Mode::Rgb) adopt_rgb_profile(d);
    if (d.mode == Mode::Gray) adopt_gray_profile(d);
    return d;
  } catch (const ReadFail& f) {
    return fail(file_error_from_psd_read(f.error));
  } catch (const DecodeFail& f) {
    return fail(FileError{f.message, FileErrorKind::Corrupt});
  } catch (const std::bad_alloc&) {
    return fail(FileError{"out of memory", FileErrorKind::TooLarge});
  }
}

QuickMerged quick_merged_document_bytes(std::span<const uint8_t> bytes) {
  PsdSource src = PsdSource::over_bytes(bytes);
  return quick_merged_document(src);
}

// The same quick read for a path; a failed fstat and anything but a regular file give the same
// error.
QuickMerged quick_merged_document(const std::filesystem::path& path) {
  Fd f;
  f.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (f.fd < 0) return fail(file_error_from_io(errno, false));
  struct stat st {};
  if (::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode))
    return fail(FileError{"not a regular file", FileErrorKind::Unsupported});
  PsdSource src = PsdSource::over_file(f.fd, uint64_t(st.st_size));
  return quick_merged_document(src);
}

}  // namespace psd
