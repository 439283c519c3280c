/*
 * Turns a raw layer's develop settings, geometry edits, colour mode, space and size into one
 * 64-bit key, and copies settings into a source record. develop_key writes the fields into one
 * byte buffer through the put overloads and hashes it at the end. The key depends on the exact
 * order and width of the writes, so adding, dropping or moving one changes the keys of unchanged
 * settings. The source path goes into the record but not into the key, so two files with equal
 * settings and size share a key.
 */
#include "rawlayer.h"

#include <cstring>

#include "raster.h"

namespace {

// Names rather than enum numbers go into the key, so reordering the enumerators leaves it
// unchanged, while editing a string here does not. A value outside the cases is keyed as Rgb.
const char* mode_key_name(Mode m) {
  switch (m) {
    case Mode::Rgb: return "Rgb";
    case Mode::Gray: return "Gray";
    case Mode::Lab: return "Lab";
    case Mode::Cmyk: return "Cmyk";
  }
  return "Rgb";
}
const char* space_key_name(Space s) {
  switch (s) {
    case Space::Srgb: return "Srgb";
    case Space::AdobeRgb: return "AdobeRgb";
    case Space::ProPhoto: return "ProPhoto";
    case Space::DisplayP3: return "DisplayP3";
  }
  return "Srgb";
}

// Feeds every field in declaration order as fixed-width little-endian bytes; lists carry their length first.
struct KeyBytes {
  std::vector<uint8_t> out;
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void u8(uint8_t v) { out.push_back(v); }
  // Takes the bit pattern, not the numeric value, so 0.0 and -0.0 give different bytes. Going
  // through u64 makes a float fill eight bytes.
  void f32(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    u64(b);
  }
  void f64(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    u64(b);
  }
  // The length in front keeps adjacent strings apart: "ab" then "c" would otherwise give the same
  // bytes as "a" then "bc".
  void text(const std::string& s) {
    u64(s.size());
    out.insert(out.end(), s.begin(), s.end());
  }
};

void put(KeyBytes& k, const Develop& d) {
  for (float v : {d.temperature, d.tint, d.exposure, d.contrast, d.highlights, d.shadows, d.whites, d.blacks,
                  d.texture, d.clarity, d.dehaze, d.noise_luma, d.noise_color, d.sharpen, d.sharpen_radius,
                  d.capture, d.capture_radius, d.vignette, d.distortion})
    k.f32(v);
  k.u8(d.ca_auto);
  k.f32(d.ca_red);
  k.f32(d.ca_blue);
  for (const Fringe* f : {&d.defringe.purple, &d.defringe.green}) {
    k.f32(f->amount);
    k.f32(f->hue);
    k.f32(f->range);
  }
  k.f32(d.defringe.reach);
  k.u8(d.defringe.view);
  k.u8(d.lens_profile);
  k.u64(d.lens_id);
  k.f32(d.lens_distortion);
  k.f32(d.lens_vignetting);
  k.f32(d.lens_ca);
  k.u8(static_cast<uint8_t>(d.look));
  k.f32(d.vibrance);
  k.f32(d.saturation);
  for (const auto& c : d.hsl)
    for (float v : c) k.f32(v);
  k.u8(d.scan);
  k.u8(d.dust);
  k.u8(d.process);
  const std::vector<rawmask::Mask>* masks = d.masks.list.get();
  // A null list and an empty one both write 0, so they key alike.
  k.u64(masks ? masks->size() : 0);
  if (masks) {
    for (const rawmask::Mask& m : *masks) {
      // The name is hashed too, so renaming a mask changes the key.
      k.text(m.name);
      k.u8(m.on);
      k.f32(m.amount);
      k.u64(m.parts.size());
      for (const rawmask::Part& p : m.parts) {
        // The tag comes first and only the branch it selects is written, so leftover values in the
        // other shapes do not affect the key.
        k.u8(p.shape.tag);
        k.u8(static_cast<uint8_t>(p.mode));
        k.u8(p.invert);
        const auto& s = p.shape;
        if (s.tag == 0) {
          for (float v : {s.linear.a.x, s.linear.a.y, s.linear.b.x, s.linear.b.y}) k.f32(v);
        } else if (s.tag == 1) {
          for (float v : {s.radial.center.x, s.radial.center.y, s.radial.radii.x, s.radial.radii.y, s.radial.angle,
                          s.radial.feather})
            k.f32(v);
        } else {
          const auto* strokes = s.brush.strokes.get();
          k.u64(strokes ? strokes->size() : 0);
          if (strokes)
            for (const rawmask::Stroke& st : *strokes) {
              k.u64(st.points.size());
              for (const auto& pt : st.points) {
                k.f32(pt.x);
                k.f32(pt.y);
              }
              for (float v : {st.r, st.feather, st.flow, st.density}) k.f32(v);
              k.u8(st.erase);
              k.u8(st.automatic);
            }
        }
      }
      for (float v : m.local.values) k.f32(v);
    }
  }
  // Each optional writes a presence byte before its value, so an absent grade differs from a grade
  // of 0.
  k.u8(d.bw.has_value());
  if (d.bw) {
    const Bw& b = *d.bw;
    k.u8(static_cast<uint8_t>(b.kind));
    k.u8(static_cast<uint8_t>(b.emulsion));
    k.u8(static_cast<uint8_t>(b.filter));
    k.f32(b.filter_strength);
    for (float v : b.mix) k.f32(v);
    k.u64(b.points.size());
    for (const auto& [h, v] : b.points) {
      k.f32(h);
      k.f32(v);
    }
    k.f32(b.reach);
    k.f32(b.skin);
    k.u8(b.grade.has_value());
    if (b.grade) k.f32(*b.grade);
    k.u8(b.split.has_value());
    if (b.split) {
      k.f32(b.split->first);
      k.f32(b.split->second);
    }
    for (float v : b.zones) k.f32(v);
    k.u8(static_cast<uint8_t>(b.toner));
    k.f32(b.toning);
    k.f32(b.toning_reach);
    k.f32(b.paper_tone);
  }
}

// The kind byte is followed only by the fields written for that kind, so ops that differ in some
// other field give the same bytes.
void put(KeyBytes& k, const GeomOp& g) {
  k.u8(static_cast<uint8_t>(g.kind));
  switch (g.kind) {
    case GeomOp::Kind::Rotate:
    case GeomOp::Kind::Flip: k.u8(g.flag); break;
    case GeomOp::Kind::Crop:
      for (uint64_t v : {g.crop.x0, g.crop.y0, g.crop.x1, g.crop.y1}) k.u64(v);
      break;
    case GeomOp::Kind::CropTo:
      for (float v : {g.crop_to.center_x, g.crop_to.center_y, g.crop_to.width, g.crop_to.height, g.crop_to.angle})
        k.f32(v);
      break;
    case GeomOp::Kind::Shift:
      k.u64(static_cast<uint64_t>(g.dx));
      k.u64(static_cast<uint64_t>(g.dy));
      break;
    case GeomOp::Kind::Warp:
      for (double v : g.warp) k.f64(v);
      break;
    case GeomOp::Kind::Scale:
      k.u64(g.width);
      k.u64(g.height);
      break;
  }
}

}  // namespace

uint64_t develop_key(const RawLayer& raw, Mode mode, Space space, uint64_t width, uint64_t height) {
  KeyBytes k;
  k.out.reserve(1024);
  put(k, raw.develop);
  // The count marks where the ops end. They follow in list order, so crop then rotate keys
  // differently from rotate then crop.
  k.u64(raw.geometry.size());
  for (const GeomOp& g : raw.geometry) put(k, g);
  k.text(mode_key_name(mode));
  k.text(space_key_name(space));
  k.u64(width);
  k.u64(height);
  uint64_t key = raster_detail::siphash13(k.out.data(), k.out.size());
  // The three reserved values mean "unset", "stripped" and "matches nothing"; a real key never takes them.
  if (key == DEVELOPED_KEY_UNSET || key == DEVELOPED_KEY_STRIPPED || key == 0) key = 1;
  return key;
}

RawSourceRecord snapshot_raw_source(const RawLayer& raw, uint64_t width, uint64_t height) {
  RawSourceRecord r;
  // Without a source, source_path keeps its default value.
  if (raw.source) r.source_path = raw.source->path;
  r.geometry = raw.geometry;
  r.develop = raw.develop;
  r.width = width;
  r.height = height;
  return r;
}
