/*
 * Writes a layer's own settings as key=value texts and reads raw layers and gradient masks back
 * from them. private_texts decides which texts a layer gets and calls the writers. The two readers
 * at the end rely on the keys, the number order and the separators the writers use, so both sides
 * must change together.
 */
#include "psd/psd_private.h"

#include <algorithm>
#include <cmath>

#include "base/fmt_float.h"
#include "base/settings_text.h"
#include "develop/shot_info.h"
#include "io/mask_part_text.h"

namespace psd {

namespace {

// The value must hold no line break, or the rest of it would be read as a line of its own; free
// text is flattened by the callers.
void line(std::string& s, std::string_view key, std::string_view value) {
  s += key;
  s += '=';
  s += value;
  s += '\n';
}

std::string f(float v) { return fmt_float::plain_f32(v); }

// A finite float of the value, else 0.
float finite_or_zero(std::string_view v) {
  auto x = settings_text::read_f64(settings_text::trim(v));
  if (!x || !std::isfinite(*x)) return 0.0f;
  // A value such as 1e39 is finite as a double but not as a float, so the narrowed result is
  // tested again.
  const float r = static_cast<float>(*x);
  return std::isfinite(r) ? r : 0.0f;
}

}  // namespace

// The flag is written only for a hidden scan, so a text without it means shown.
std::string scan_text(const Scan& scan, bool shown) {
  Adjustments a;
  a.scan = scan;
  std::string s = a.to_text();
  if (!shown) {
    if (!s.empty() && s.back() != '\n') s += '\n';
    s += "scan.visible=0";
  }
  return s;
}

// Joins the develop settings, the shot data and the layer's own lines in one text.
// parse_raw_layer_text finds lines by key, so their order matters only among the geom lines.
std::string raw_layer_text(const Document& document, const Layer& layer, const RawLayer& raw) {
  std::string s = raw.develop.to_text();
  if (!s.empty() && s.back() != '\n') s += '\n';
  s += format_shot_info(raw.shot);
  line(s, "file_name", settings_text::flatten_line_breaks(raw.name));
  line(s, "size", std::to_string(raw.width) + " " + std::to_string(raw.height));
  const bool usable = raw.source && (raw.source->bytes != nullptr || raw.source->present);
  // Stale means the stored pixels were developed with other settings, mode, space or size than the
  // present ones. This is judged only when a key was recorded and the photo can be reached.
  bool stale = false;
  if (raw.developed_key != DEVELOPED_KEY_UNSET && usable) {
    uint64_t w = document.width, h = document.height;
    if (const RasterRgba16* px = layer.pixels()) w = px->width, h = px->height;
    stale = raw.developed_key != develop_key(raw, document.mode, document.space, w, h);
  }
  // Engine 0 stands for stale pixels: on reading, an engine other than ENGINE_VERSION gives
  // developed_key 0 instead of DEVELOPED_KEY_UNSET.
  line(s, "engine", stale ? "0" : std::to_string(ENGINE_VERSION));
  for (const GeomOp& g : raw.geometry) line(s, "geom", g.to_text());
  const RawSource* src = raw.source.get();
  // For embedded bytes just the length goes into the text; private_texts hands the bytes over
  // through raw_bytes_source. A linked photo is described by its path, if known, and its
  // fingerprint.
  if (src && src->bytes) {
    line(s, "file_len", std::to_string(src->bytes->size()));
  } else if (src && src->path) {
    line(s, "file.path", settings_text::flatten_line_breaks(*src->path));
    line(s, "file.print", src->fingerprint);
  } else {
    line(s, "file.print", src ? src->fingerprint : std::string());
  }
  return s;
}

std::string gradient_mask_text(const std::vector<MaskPart>& parts) {
  std::string s;
  for (size_t i = 0; i < parts.size(); ++i) {
    // The previous part ends with a line break, so this completes the "\n--\n" that
    // gradient_mask_parts splits at.
    if (i > 0) s += "--\n";
    const MaskPart& p = parts[i];
    std::string shape;
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, MaskShape::Radial>) {
            shape = "radial " + f(v.cx) + " " + f(v.cy) + " " + f(v.half_width) + " " + f(v.half_height) + " " + f(v.angle);
          } else if constexpr (std::is_same_v<T, MaskShape::Linear>) {
            shape = "linear " + f(v.x0) + " " + f(v.y0) + " " + f(v.x1) + " " + f(v.y1);
          } else if constexpr (std::is_same_v<T, MaskShape::Rect>) {
            shape = "rect " + f(v.cx) + " " + f(v.cy) + " " + f(v.half_width) + " " + f(v.half_height) + " " + f(v.angle);
          } else {
            shape = "polygon";
            // A polygon has no count; its points are simply x y pairs up to the end of the line.
            for (const auto& [x, y] : v.points) shape += " " + f(x) + " " + f(y);
          }
        },
        p.shape.v);
    line(s, "shape", shape);
    line(s, "feather", f(p.feather));
    line(s, "invert", p.invert ? "true" : "false");
    line(s, "subtract", p.subtract ? "true" : "false");
  }
  return s;
}

// Scan and raw texts are for pixel layers only. Mask parts are written only while the layer still
// has a mask. The raw bytes are shared through the pointer, not copied.
PrivateTexts private_texts(const Document& document, const Layer& layer) {
  PrivateTexts t;
  if (const Adjustments* a = layer.adjustments()) t.edit = a->to_text();
  if (layer.is_pixels()) {
    if (layer.scan) t.scan = scan_text(*layer.scan, layer.scan_shown);
    if (layer.raw) {
      t.raw = raw_layer_text(document, layer, *layer.raw);
      if (layer.raw->source && layer.raw->source->bytes) t.raw_bytes_source = layer.raw->source;
    }
  }
  if (!layer.mask_parts.empty() && layer.mask) t.gradient = gradient_mask_text(layer.mask_parts);
  return t;
}

// Unknown keys and lines without "=" are passed over. A repeated key overwrites the earlier value,
// except geom, which appends in order.
RawLayer parse_raw_layer_text(std::string_view text, std::shared_ptr<const RawSource> source) {
  RawLayer r;
  uint32_t engine = 1;
  auto each_line = [&](auto&& fn) {
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      const bool last = end == std::string_view::npos;
      std::string_view ln = text.substr(start, last ? std::string_view::npos : end - start);
      if (!last && !ln.empty() && ln.back() == '\r') ln.remove_suffix(1);
      const size_t eq = ln.find('=');
      // Splits at the first "=", so "file_name=a=b" gives the value "a=b".
      if (eq != std::string_view::npos) fn(settings_text::trim(ln.substr(0, eq)), ln.substr(eq + 1));
      if (last) break;
      start = end + 1;
    }
  };
  each_line([&](std::string_view key, std::string_view value) {
    if (key == "size") {
      std::vector<uint64_t> nums;
      size_t i = 0;
      while (i < value.size()) {
        while (i < value.size() && std::isspace(static_cast<unsigned char>(value[i]))) ++i;
        size_t j = i;
        while (j < value.size() && !std::isspace(static_cast<unsigned char>(value[j]))) ++j;
        if (j > i)
          if (auto n = settings_text::read_u64(value.substr(i, j - i))) nums.push_back(*n);
        i = j;
      }
      // Anything but exactly two numbers leaves the size as it was.
      if (nums.size() == 2) r.width = nums[0], r.height = nums[1];
    } else if (key == "geom") {
      if (auto g = GeomOp::parse(value)) r.geometry.push_back(*g);
    } else if (key == "file_name") {
      r.name = std::string(settings_text::trim(value));
    } else if (key == "engine") {
      auto n = settings_text::read_u64(settings_text::trim(value));
      engine = n && *n <= 0xFFFFFFFFull ? static_cast<uint32_t>(*n) : 1;
    }
  });
  each_line([&](std::string_view key, std::string_view value) {
    if (key == "camera") r.shot.camera = std::string(settings_text::trim(value));
    else if (key == "lens") r.shot.lens = std::string(settings_text::trim(value));
    else if (key == "iso") r.shot.iso = finite_or_zero(value);
    else if (key == "shutter") r.shot.shutter = finite_or_zero(value);
    else if (key == "aperture") r.shot.aperture = finite_or_zero(value);
    else if (key == "focal") r.shot.focal = finite_or_zero(value);
    else if (key == "mono") r.shot.mono = settings_text::trim(value) == "1";
    else if (key == "shot_tint") r.shot.shot_tint = std::clamp(finite_or_zero(value), -150.0f, 150.0f);
    else if (key == "baseline_ev") r.shot.baseline_ev = std::clamp(finite_or_zero(value), -5.0f, 5.0f);
    else if (key == "shot_temperature") {
      auto t = settings_text::read_f64(settings_text::trim(value));
      // An unreadable temperature becomes 6504; taking 0 here, as for the other numbers, would be
      // clamped to 1000.
      const float v = t && std::isfinite(*t) && std::isfinite(static_cast<float>(*t)) ? static_cast<float>(*t) : 6504.0f;
      r.shot.shot_temperature = std::clamp(v, 1000.0f, 50000.0f);
    }
  });
  // Develop gets the whole text because its lines have no section of their own.
  r.develop = Develop::parse(text);
  r.source = std::move(source);
  // A missing or unreadable engine line counts as engine 1.
  r.developed_key = engine == ENGINE_VERSION ? DEVELOPED_KEY_UNSET : 0;
  return r;
}

std::vector<MaskPart> gradient_mask_parts(std::string_view text) {
  std::vector<MaskPart> out;
  size_t start = 0;
  for (;;) {
    const size_t cut = text.find("\n--\n", start);
    const std::string_view piece = text.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
    for (MaskPart& p : io::read_mask_parts(piece)) out.push_back(std::move(p));
    if (cut == std::string_view::npos) break;
    // Skips the four separator characters: in "A\n--\nB" the cut is at 1 and the next piece starts
    // at 5.
    start = cut + 4;
  }
  return out;
}

}  // namespace psd
