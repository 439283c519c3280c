/*
 * Holds the stateless half of edge refinement: it turns the preferences into matting settings,
 * builds the image to analyse, and blends the coverage with the picture into the bytes shown on
 * the canvas. The preview works on a reduced image, so lengths and strokes given in document
 * pixels are multiplied by its scale first. Images pass through as whole buffers, and an empty
 * vector or optional means the picture could not be made.
 */
#include "features/refine/refine_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "color/mode_display.h"
#include "composite/gpu_composite.h"
#include "raster/pool.h"
#include "selection/matting_tiles.h"

namespace refineui {

// The view and the output are left out on purpose of the comparison: changing them does not alter
// the matting, so no new computation follows.
Inputs inputs_of(const RefinePrefs& p, uint64_t generation, size_t strokes) {
  Inputs in;
  in.radius = p.radius, in.smooth = p.smooth, in.feather = p.feather, in.contrast = p.contrast;
  in.shift = p.shift, in.amount = p.amount;
  in.smart = p.smart, in.decontaminate = p.decontaminate, in.all_layers = p.all_layers;
  in.generation = generation;
  in.strokes = strokes;
  return in;
}

// Only the two pixel lengths are scaled here: at scale 0.25 a radius of 10 becomes 2.5, while
// smooth, contrast and shift pass unchanged. The scale itself is handed on as well.
RefineSettings matting_settings(const RefinePrefs& p, float scale) {
  RefineSettings s;
  s.radius = p.radius * scale;
  s.smooth = p.smooth;
  s.feather = p.feather * scale;
  s.contrast = p.contrast;
  s.shift = p.shift;
  s.amount = p.decontaminate ? p.amount : 0.0f;
  s.scale = scale;
  s.smart = p.smart ? 1 : 0;
  return s;
}

std::vector<RefineStroke> scaled_strokes(std::span<const RefineStroke> strokes, float scale) {
  std::vector<RefineStroke> out(strokes.begin(), strokes.end());
  if (scale == 1.0f) return out;
  for (RefineStroke& s : out) {
    s.radius *= scale;
    for (RefinePoint& p : s.points) p.x *= scale, p.y *= scale;
  }
  return out;
}

RefineOutput effective_output(const RefinePrefs& p) {
  return p.decontaminate ? RefineOutput::NewLayerWithMask : p.output;
}

const char* undo_label(RefineOutput output) {
  switch (output) {
    case RefineOutput::LayerMask: return "h.refine.mask";
    case RefineOutput::NewLayerWithMask: return "h.refine.layer";
    case RefineOutput::Selection: break;
  }
  return "h.refine";
}

// The k plane goes along only to make the display bytes; the image kept for the matting does not
// include it. A missing active layer falls through to the composite.
std::optional<Source> take_source(const Document& reduced, bool all_layers) {
  const Layer* active = reduced.active_layer();
  const RasterRgba16* pixels = active ? active->pixels() : nullptr;
  Source s;
  std::optional<RasterRgbaF32> k;
  if (!all_layers && pixels) {
    s.image = to_rgba_f32(*pixels);
    if (active->k_plane) k = to_rgba_f32(*active->k_plane);
  } else {
    std::optional<DocumentComposite> c = gpu::composite_or_cpu(reduced, 0, reduced.layers.size());
    if (!c) return std::nullopt;
    s.image = std::move(c->image);
    k = std::move(c->k);
  }
  s.display = mode::display_rgba8_with(s.image, k ? &*k : nullptr, reduced.mode, reduced.space, false);
  return s;
}

std::vector<uint8_t> decontaminated_display(const RasterRgbaF32& source, const RefineResult& result, Mode mode,
                                            Space space) {
  if (!result.colours) return {};
  // Works on a copy, since the caller keeps the source for later results. The colours are laid out
  // for the result's rectangle alone, so the row length given is x1 - x0.
  RasterRgbaF32 image = source;
  if (!rgb_rows_to_tiles_par(image, result.rect(), *result.colours, {result.x0, result.y0, result.x1 - result.x0}))
    return {};
  return mode::display_rgba8_with(image, nullptr, mode, space, false);
}

std::vector<uint8_t> overlay_rgba(const RasterU16& mask, const RefineResult* result, std::span<const uint8_t> display,
                                  std::span<const uint8_t> colours, RefineView view) {
  const uint64_t w = mask.width, h = mask.height;
  const size_t n = static_cast<size_t>(w * h);
  // Each pixel needs four display bytes; a shorter buffer would be read past its end in the loop
  // below.
  if (n == 0 || display.size() < n * 4) return {};
  const bool recoloured = colours.size() >= n * 4 && (view == RefineView::OnBlack || view == RefineView::OnWhite);
  // The result's rectangle, when its values cover it; otherwise only the mask shows.
  PixelRect rect{0, 0, 0, 0};
  // The rectangle must lie inside the mask and alpha must hold a value for each of its pixels,
  // because the loop indexes alpha without further checks. When this fails the rectangle stays
  // empty and no pixel counts as inside.
  if (result && !result->rect().empty() && result->x1 <= w && result->y1 <= h &&
      result->alpha.size() >= (result->x1 - result->x0) * (result->y1 - result->y0))
    rect = result->rect();
  std::vector<uint8_t> out(n * 4);
  auto byte = [](float v) { return static_cast<uint8_t>(std::clamp(v, 0.0f, 255.0f)); };
  pool::parallel_for(static_cast<size_t>(h), [&](size_t row) {
    const uint64_t y = row;
    const bool rows_in = y >= rect.y0 && y < rect.y1;
    for (uint64_t x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y * w + x);
      const bool in = rows_in && x >= rect.x0 && x < rect.x1;
      float a;
      if (in) {
        // Alpha is packed by the rectangle's own width: with x0 = 10, x1 = 30, y0 = 5, the pixel
        // (12, 6) is at 1 * 20 + 2 = 22.
        a = result->alpha[static_cast<size_t>((y - rect.y0) * (rect.x1 - rect.x0) + (x - rect.x0))];
      } else {
        // The high bits of x and y choose the tile and the low bits the sample in it, row by row.
        // The 16-bit value is then divided by 65535 to give 0..1.
        const uint16_t v =
            mask.tiles[static_cast<size_t>((y >> TILE_SHIFT) * mask.tiles_x + (x >> TILE_SHIFT))]
                .data()[((y & TILE_MASK) << TILE_SHIFT) + (x & TILE_MASK)];
        a = v / 65535.0f;
      }
      // std::clamp lets NaN through, and converting NaN to a byte is undefined, so it counts as
      // not selected.
      if (std::isnan(a)) a = 0.0f;
      const uint8_t* c = (in && recoloured ? colours.data() : display.data()) + i * 4;
      const float R = c[0], G = c[1], B = c[2];
      uint8_t* o = out.data() + i * 4;
      switch (view) {
        case RefineView::Overlay:
          // Full coverage leaves the picture as it is; none gives a red tint that keeps 45 % of
          // it. White at a = 0 becomes 140.25 + 114.75 = 255 in red and 22 + 114.75 = 136.75, cut
          // to 136, in green and blue.
          o[0] = byte(a * R + (1.0f - a) * (140.25f + 0.45f * R));
          o[1] = byte(a * G + (1.0f - a) * (22.0f + 0.45f * G));
          o[2] = byte(a * B + (1.0f - a) * (22.0f + 0.45f * B));
          break;
        case RefineView::OnBlack:
          o[0] = byte(a * R), o[1] = byte(a * G), o[2] = byte(a * B);
          break;
        case RefineView::OnWhite:
          o[0] = byte(a * R + 255.0f * (1.0f - a));
          o[1] = byte(a * G + 255.0f * (1.0f - a));
          o[2] = byte(a * B + 255.0f * (1.0f - a));
          break;
        case RefineView::Mask:
        default: o[0] = o[1] = o[2] = byte(255.0f * a); break;
      }
      o[3] = 255;
    }
  });
  return out;
}

// Every value set here except amount and smart goes to zero or off. Strokes are not preferences,
// so the session clears them itself on a reset.
void reset_prefs(RefinePrefs& p) {
  p.radius = 10.0f;
  p.smooth = p.feather = p.contrast = p.shift = 0.0f;
  p.amount = 1.0f;
  p.smart = true;
  p.all_layers = false;
}

namespace {

// A number with its decimals, the minus sign typographic; zero (and negative zero once rounded) unsigned.
std::string number(double v, int decimals, char point) {
  if (!std::isfinite(v)) v = 0.0;
  char buf[64];
  // The absolute value is printed and the sign is added at the end, once it is known whether any
  // digit survived rounding: -0.04 with one decimal gives "0.0", -0.26 gives "−0.3".
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(v));
  std::string digits = buf;
  if (point != '.')
    if (size_t dot = digits.find('.'); dot != std::string::npos) digits[dot] = point;
  bool zero = std::all_of(digits.begin(), digits.end(), [](char c) { return c == '0' || c == '.' || c == ','; });
  return (v < 0 && !zero ? "\u2212" : "") + digits;
}

}  // namespace

std::string format_px0(float v) { return number(v, 0, '.') + " px"; }
std::string format_percent0(float v) { return number(double(v) * 100.0, 0, '.') + " %"; }
std::string format_px1(float v, uint8_t language) { return number(v, 1, language == 0 ? ',' : '.') + " px"; }

}  // namespace refineui
