/*
 * Turns colour and opacity stops into lookup tables and paints them over tiled rasters along a
 * linear, radial, angle, reflected or diamond ramp. A gradient is normalized first, since sampling
 * indexes its stops without checking that there are any or that they are in order. It is then
 * sampled into a colour table, from which the mode, black, luma and alpha tables are derived.
 * Rendering works tile by tile: the geometry fills a row of ramp positions, and each pixel with a
 * nonzero amount looks its position up in the tables and is blended over what was there.
 */
#include "filters/gradient.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>

#include "color/srgb_table.h"
#include "filters/blend.h"
#include "color/cmyk.h"
#include "color/color_constants.h"
#include "raster/job.h"
#include "base/numeric.h"
#include "raster/pool.h"

// ---------------------------------------------------------------------------------------------------------
// Gradient records
// ---------------------------------------------------------------------------------------------------------

namespace {

// The argument order matters for NaN: std::max(lo, NaN) returns lo, so a NaN becomes the lower
// bound instead of spreading further.
inline float clampf(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }

// Sort key of the IEEE 754 total order.
inline int32_t total_order_key(float f) {
  // Negative floats have the sign bit set and grow more negative as their magnitude bits rise, so
  // those bits are flipped to make integer order match. -0.0 becomes -1 and sorts just before
  // +0.0, whose key is 0. NaNs also get a fixed place, which keeps the comparison a valid strict
  // ordering for the sort.
  int32_t i = std::bit_cast<int32_t>(f);
  return i < 0 ? static_cast<int32_t>(static_cast<uint32_t>(i) ^ 0x7FFFFFFFu) : i;
}

// The two stops around a position: the result is stop k mixed towards stop upper by weight f. When
// both indices are equal the position lies on or outside an end stop, and f stays 0.
struct Bracket {
  size_t k = 0, upper = 0;
  float f = 0.0f;
};

// Expects at least one stop, in ascending position order. Positions at or before the first stop
// take that stop, and positions past the last take the last. A NaN t fails each >= test and so
// also ends on the last stop.
template <class Stop>
Bracket bracket(const std::vector<Stop>& stops, float t) {
  Bracket b;
  const size_t n = stops.size();
  if (n == 1 || stops[0].position >= t) return b;
  size_t j = 1;
  while (j < n && !(stops[j].position >= t)) ++j;
  if (j == n) {
    b.k = b.upper = n - 1;
    return b;
  }
  b.k = j - 1;
  b.upper = std::min(b.k + 1, n - 1);
  float pj = stops[j].position, pk = stops[b.k].position;
  // Stops that nearly coincide form a hard edge: the upper one is taken whole, which also avoids
  // dividing by a gap close to zero.
  if (pj - pk <= 1e-6f) {
    b.f = 1.0f;
    return b;
  }
  float f = clampf((t - pk) / (pj - pk), 0.0f, 1.0f);
  // The midpoint belongs to the left stop of the pair. The exponent is chosen so that f equal to m
  // yields exactly half: with m = 0.25 it is log 0.5 / log 0.25 = 0.5, and 0.25 to the power 0.5
  // is 0.5. The clamp keeps log(m) finite and away from zero.
  float m = clampf(stops[b.k].midpoint, 0.05f, 0.95f);
  b.f = std::pow(f, std::log(0.5f) / std::log(m));
  return b;
}

// The published OKLab matrices for linear sRGB.
constexpr std::array<float, 9> OKLAB_M1 = {0.4122214708f, 0.5363325363f, 0.0514459929f,  //
                                           0.2119034982f, 0.6806995451f, 0.1073969566f,  //
                                           0.0883024619f, 0.2817188376f, 0.6299787005f};
constexpr std::array<float, 9> OKLAB_M1_INV = {4.0767416621f,  -3.3077115913f, 0.2309699292f,   //
                                               -1.2684380046f, 2.6097574011f,  -0.3413193965f,  //
                                               -0.0041960863f, -0.7034186147f, 1.7076147010f};

// Negative cone responses are cut to zero before the cube root, so out-of-range input loses its
// sign here and from_oklab cannot restore it.
color::Vec3 to_oklab(const color::Vec3& lin) {
  color::Vec3 lms = color::mul(OKLAB_M1, lin);
  for (float& v : lms) v = std::cbrt(std::max(v, 0.0f));
  return color::mul(color_constants::OKLAB_M2, lms);
}

// Undoes to_oklab by cubing where that took the cube root. The result may leave 0..1 for colours
// outside sRGB, so color_at clamps it before encoding.
color::Vec3 from_oklab(const color::Vec3& lab) {
  color::Vec3 lms = color::mul(color_constants::OKLAB_M2_INV, lab);
  for (float& v : lms) v = v * v * v;
  return color::mul(OKLAB_M1_INV, lms);
}

}  // namespace

// Builds a fully opaque ramp with centred midpoints. An interp of 0 makes color_at mix the two
// colours in OKLab.
Gradient Gradient::two_colors(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  Gradient g;
  g.color_stops = {{0.0f, a, 0.5f}, {1.0f, b, 0.5f}};
  g.opacity_stops = {{0.0f, 1.0f, 0.5f}, {1.0f, 1.0f, 0.5f}};
  g.interp = 0;
  return g;
}

// Returns a copy that bracket and color_at can rely on: values in range, stops sorted, neither
// list empty.
Gradient Gradient::normalized() const {
  Gradient g = *this;
  for (ColorStop& s : g.color_stops) {
    s.position = clampf(s.position, 0.0f, 1.0f);
    for (float& c : s.color) c = clampf(c, 0.0f, 1.0f);
    s.midpoint = clampf(s.midpoint, 0.05f, 0.95f);
  }
  for (OpacityStop& s : g.opacity_stops) {
    s.position = clampf(s.position, 0.0f, 1.0f);
    s.opacity = clampf(s.opacity, 0.0f, 1.0f);
    s.midpoint = clampf(s.midpoint, 0.05f, 0.95f);
  }
  // Clamping comes before sorting, so stops at -0.2 and 0 end up tied at 0. The stable sort then
  // leaves ties in their stored order, which decides the colour on each side of a hard edge.
  auto by_position = [](const auto& a, const auto& b) { return total_order_key(a.position) < total_order_key(b.position); };
  std::stable_sort(g.color_stops.begin(), g.color_stops.end(), by_position);
  std::stable_sort(g.opacity_stops.begin(), g.opacity_stops.end(), by_position);
  // An empty list gets one stop, black for colour and full opacity for alpha, because sampling
  // reads element 0 unconditionally.
  if (g.color_stops.empty()) g.color_stops.push_back({0.0f, {0.0f, 0.0f, 0.0f}, 0.5f});
  if (g.opacity_stops.empty()) g.opacity_stops.push_back({0.0f, 1.0f, 0.5f});
  return g;
}

// Colour and opacity are bracketed separately, as their stops need not share positions. The interp
// setting affects colour only; opacity is mixed linearly by its midpoint-adjusted weight.
std::array<float, 4> Gradient::color_at(float t) const {
  std::array<float, 4> out{};
  Bracket cb = bracket(color_stops, t);
  const std::array<float, 3>& lo = color_stops[cb.k].color;
  const std::array<float, 3>& hi = color_stops[cb.upper].color;
  std::array<float, 3> c;
  // End weights and equal colours return the stop value untouched, so flat stretches and exact
  // stops pick up no rounding from the conversion to linear light and back.
  if (cb.f <= 0.0f || lo == hi) {
    c = lo;
  } else if (cb.f >= 1.0f) {
    c = hi;
  } else if (interp == 0 || interp == 1) {
    std::array<float, 3> l = color::srgb_to_linear_rgb(lo), h = color::srgb_to_linear_rgb(hi);
    color::Vec3 mixed;
    if (interp == 0) {
      color::Vec3 a = to_oklab(l), b = to_oklab(h);
      for (int i = 0; i < 3; ++i) mixed[i] = a[i] + (b[i] - a[i]) * cb.f;
      mixed = from_oklab(mixed);
    } else {
      for (int i = 0; i < 3; ++i) mixed[i] = l[i] + (h[i] - l[i]) * cb.f;
    }
    for (int i = 0; i < 3; ++i) c[i] = gradient::srgb_encode(clampf(mixed[i], 0.0f, 1.0f));
  } else {
    // Other interp values mix the encoded sRGB components directly, without passing through linear
    // light.
    for (int i = 0; i < 3; ++i) c[i] = lo[i] + (hi[i] - lo[i]) * cb.f;
  }
  Bracket ob = bracket(opacity_stops, t);
  float olo = opacity_stops[ob.k].opacity, ohi = opacity_stops[ob.upper].opacity;
  out = {c[0], c[1], c[2], olo + (ohi - olo) * ob.f};
  return out;
}

namespace gradient {

// Built once on first use; initialisation of a function-local static is thread-safe, so pool
// workers may call this concurrently. The extra 4097th entry gives the last of the 4096 intervals
// an upper neighbour.
const std::array<float, 4097>& srgb_encode_table() {
  static const std::array<float, 4097> table = [] {
    std::array<float, 4097> t{};
    const double e = static_cast<double>(1.0f / 2.4f);
    for (size_t i = 0; i < 4096; ++i) {
      float x = static_cast<float>(i) / 4096.0f;
      if (x <= 0.0031308f)
        t[i] = 12.92f * x;
      else
        t[i] = 1.055f * static_cast<float>(std::pow(static_cast<double>(x), e)) - 0.055f;
    }
    // The largest float below 1, set directly instead of computed, so encoding 1.0 gives this
    // value and not exactly 1.
    t[4096] = 0.99999994f;
    return t;
  }();
  return table;
}

float srgb_encode(float x) {
  const std::array<float, 4097>& T = srgb_encode_table();
  // clampf would turn NaN into 0, so NaN bypasses it and comes out as NaN through the
  // interpolation. The index stays in bounds regardless, thanks to the cap of 4095.
  float c = std::isnan(x) ? x : clampf(x, 0.0f, 1.0f);
  float s = c * 4096.0f;
  size_t i = std::min<size_t>(sat_u32(static_cast<double>(s)), 4095);
  return T[i] + (T[i + 1] - T[i]) * (s - static_cast<float>(i));
}

// ---------------------------------------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------------------------------------

std::vector<std::array<float, 4>> gradient_color_table(const Gradient& g) {
  // Entry i holds the colour at i / 4095, the same scale table_pos uses to turn a ramp position
  // back into an index. Pass a normalized gradient.
  return pool::map_collect(TABLE_SIZE, [&](size_t i) { return g.color_at(static_cast<float>(i) / 4095.0f); });
}

// For CMYK only the first three inks fit in the result. The fourth comes from colors_to_k_light,
// which must be given the same colours and space for the two tables to belong together.
std::vector<std::array<float, 3>> colors_to_mode(std::span<const std::array<float, 4>> colors, Mode mode,
                                                 Space space) {
  return pool::map_collect(colors.size(), [&](size_t i) {
    color::Vec3 c = color::srgb_to_space({colors[i][0], colors[i][1], colors[i][2]}, space);
    if (mode == Mode::Cmyk) {
      std::array<float, 4> ink = cmyk::from_rgb_color(c, space);
      return color::Vec3{ink[0], ink[1], ink[2]};
    }
    return mode::from_rgb(c, mode, space);
  });
}

std::vector<float> colors_to_k_light(std::span<const std::array<float, 4>> colors, Space space) {
  return pool::map_collect(colors.size(), [&](size_t i) {
    color::Vec3 c = color::srgb_to_space({colors[i][0], colors[i][1], colors[i][2]}, space);
    return cmyk::from_rgb_color(c, space)[3];
  });
}

// Rec. 709 weights applied to the encoded values as they are, without linearising. The mask
// renderer paints with this table.
std::vector<float> luma_table(std::span<const std::array<float, 4>> colors) {
  std::vector<float> out(colors.size());
  for (size_t i = 0; i < colors.size(); ++i)
    out[i] = 0.2126f * colors[i][0] + 0.7152f * colors[i][1] + 0.0722f * colors[i][2];
  return out;
}

// With transparency off, the opacity stops are ignored and the gradient is laid down fully opaque.
std::vector<float> alpha_table(std::span<const std::array<float, 4>> colors, bool transparency) {
  std::vector<float> out(colors.size(), 1.0f);
  if (transparency)
    for (size_t i = 0; i < colors.size(); ++i) out[i] = colors[i][3];
  return out;
}

// ---------------------------------------------------------------------------------------------------------
// Rendering
// ---------------------------------------------------------------------------------------------------------

float dither_noise(uint64_t x, uint64_t y, float render_scale) {
  // Coordinates are divided by the render scale, so a reduced preview samples the noise pattern at
  // full-size positions: at scale 0.5, pixel 10 uses cell 20. The floor of 0.001 prevents division
  // by zero.
  const float k = 1.0f / std::max(render_scale, 0.001f);
  const uint32_t xi = sat_u32(static_cast<double>(static_cast<float>(x) * k));
  const uint32_t yi = sat_u32(static_cast<double>(static_cast<float>(y) * k));
  auto mix = [](uint32_t v) {
    v ^= v >> 16;
    v *= 0x7FEB352Du;
    v ^= v >> 15;
    v *= 0x846CA68Bu;
    v ^= v >> 16;
    return v;
  };
  const uint32_t h = (xi * 0x9E3779B9u) ^ (yi * 0x85EBCA6Bu);
  const uint32_t h1 = mix(h);
  const uint32_t h2 = mix(h1 ^ 0x27D4EB2Fu);
  // The sum of two 24-bit hashes has a triangular distribution. Scaled by 2^-24 it spans 0 to 2,
  // and after subtracting 1 and dividing by 255 the noise stays within one 8-bit step either way,
  // centred on zero. It depends on position alone, so repeated renders match.
  const float sum = static_cast<float>((h1 >> 8) + (h2 >> 8));
  return (sum * 0x1p-24f - 1.0f) / 255.0f;
}

}  // namespace gradient

float GradientGeometry::t_at(uint64_t x, uint64_t y) const {
  float t;
  t_row(y, x, x + 1, &t);
  return t;
}

// Writes x1 - x0 positions to out, which must have room for them; an empty or reversed range
// writes nothing.
void GradientGeometry::t_row(uint64_t y, uint64_t x0, uint64_t x1, float* out) const {
  const size_t n = x1 > x0 ? static_cast<size_t>(x1 - x0) : 0;
  const float dx = end_x - start_x, dy = end_y - start_y;
  const float L = dx * dx + dy * dy;
  // Start and end practically coincide, so there is no direction to project on. The whole row gets
  // the end of the ramp, or its start when reversed, and the divisions by L below are avoided.
  if (L < 1e-6f) {
    std::fill(out, out + n, reverse ? 0.0f : 1.0f);
    return;
  }
  // Row terms hoisted; each pixel's sums keep the order of the one-pixel formula, so the values are the same.
  const float py = static_cast<float>(y) + 0.5f - start_y;
  const float pydy = py * dy, pydx = py * dx;
  const float r = std::max(ratio, 0.01f);
  // Half a pixel is added to sample at pixel centres. For a linear ramp from (0, 0) to (100, 0),
  // pixel 24 gives px = 24.5 and t = 0.245.
  auto px_at = [&](size_t i) { return static_cast<float>(x0 + i) + 0.5f - start_x; };
  switch (shape) {
    case GradientShape::Radial:
      for (size_t i = 0; i < n; ++i) {
        const float px = px_at(i);
        // u runs along the axis, 0 at the start point and 1 at the end point; v is the
        // perpendicular offset in the same unit. Dividing v by the ratio squeezes the circle into
        // an ellipse: at ratio 0.5, an offset of 0.5 already reaches t = 1.
        const float u = (px * dx + pydy) / L, v = (pydx - px * dy) / L;
        const float vr = v / r;
        out[i] = std::sqrt(u * u + vr * vr);
      }
      break;
    case GradientShape::Angle:
      for (size_t i = 0; i < n; ++i) {
        const float px = px_at(i);
        const float u = (px * dx + pydy) / L, v = (pydx - px * dy) / L;
        constexpr float TWO_PI = 6.2831855f;
        const float theta = std::atan2(v, u);
        // fmod keeps the sign of its first argument, so negative results are lifted by a full
        // turn. A quarter turn, theta = pi/2, gives w = 3pi/2 and t = 0.25. The seam lies on the
        // axis itself, where t jumps from 1 to 0.
        float w = std::fmod(-theta, TWO_PI);
        if (w < 0.0f) w += TWO_PI;
        out[i] = 1.0f - w / TWO_PI;
      }
      break;
    case GradientShape::Reflected:
      for (size_t i = 0; i < n; ++i) out[i] = std::fabs((px_at(i) * dx + pydy) / L);
      break;
    case GradientShape::Diamond:
      for (size_t i = 0; i < n; ++i) {
        const float px = px_at(i);
        const float u = (px * dx + pydy) / L, v = (pydx - px * dy) / L;
        out[i] = std::max(std::fabs(u), std::fabs(v / r));
      }
      break;
    default:
      for (size_t i = 0; i < n; ++i) out[i] = (px_at(i) * dx + pydy) / L;
      break;
  }
  for (size_t i = 0; i < n; ++i) {
    // The shapes above may produce values beyond the end point or before the start; clamping
    // extends the end colours there. Reversal must follow the clamp so that both ends swap
    // cleanly.
    float t = clampf(out[i], 0.0f, 1.0f);
    out[i] = reverse ? 1.0f - t : t;
  }
}

namespace gradient {

namespace {

struct TablePos {
  size_t i;
  float f;
};
inline TablePos table_pos(float t) {
  const float p = t * 4095.0f;
  // Capping at 4094 leaves a valid neighbour at i + 1. For t = 1, p is 4095, so i = 4094 and f =
  // 1, which lands on the last entry; t = 0.5 gives i = 2047 and f = 0.5.
  const size_t i = std::min<size_t>(sat_u32(static_cast<double>(p)), 4094);
  return {i, p - static_cast<float>(i)};
}
inline float lerp_table(const std::vector<float>& tab, const TablePos& p) {
  return tab[p.i] + (tab[p.i + 1] - tab[p.i]) * p.f;
}

enum class Target { Pixels, KPlane, Mask };

// One pixel's source colour and amount, blended over the backdrop and written back.
template <Target TARGET, class T>
inline void lay_pixel(T& px, const TablePos& p, float amount, float noise, const GradientStyle& style,
                      const GradientTables& tables) {
  const float a = lerp_table(tables.alpha, p);
  if constexpr (TARGET == Target::Mask) {
    float l = lerp_table(tables.luma, p);
    l = std::min(1.0f, std::max(0.0f, l + noise));
    if (style.blend == 0 && a * amount >= 1.0f) {  // the blend's own shortcut for opaque Normal, without the call
      px = quantize16(l);
      return;
    }
    const float m = unorm16(px);
    // The single mask value is spread over three channels with an opaque backdrop so the colour
    // blend can be reused; one channel is then read back.
    blend::Color4 r = blend::composite({m, m, m, 1.0f}, {l, l, l, a}, style.blend, amount);
    px = quantize16(r[0]);
  } else {
    blend::Color4 src;
    if constexpr (TARGET == Target::KPlane) {
      const float k = lerp_table(*tables.k, p);
      // Black goes into all three colour channels and gets no noise.
      src = {k, k, k, a};
    } else {
      const auto& c0 = tables.colors[p.i];
      const auto& c1 = tables.colors[p.i + 1];
      for (int c = 0; c < 3; ++c) src[c] = std::min(1.0f, std::max(0.0f, c0[c] + (c1[c] - c0[c]) * p.f + noise));
      src[3] = a;
    }
    if (style.blend == 0 && a * amount >= 1.0f) {
      // With alpha and amount both at most 1, their product reaches 1 only when neither lets the
      // backdrop through, so the old pixel need not be read and the result is opaque.
      px = Rgba16{quantize16(src[0]), quantize16(src[1]), quantize16(src[2]), 65535};
      return;
    }
    blend::Color4 r = blend::composite({unorm16(px.r), unorm16(px.g), unorm16(px.b), unorm16(px.a)}, src,
                                       style.blend, amount);
    px = Rgba16{quantize16(r[0]), quantize16(r[1]), quantize16(r[2]), quantize16(r[3])};
  }
}

// Shared by the three targets. Tiles are in row-major order, tiles_x per row, and the output has
// one tile per input tile. Positions and noise use image coordinates, so neighbouring tiles join
// without a seam.
template <Target TARGET, class T>
std::vector<Tile<T>> render(const std::vector<Tile<T>>& tiles, uint64_t width, uint64_t height, uint64_t tiles_x,
                            const GradientStyle& style, const RasterU16* selection,
                            const GradientGeometry& geometry, const GradientTables& tables, float render_scale) {
  // A selection of a different size is ignored, which means the gradient covers the whole image.
  if (selection && (selection->width != width || selection->height != height)) selection = nullptr;
  const bool dither = style.dither && TARGET != Target::KPlane;
  const float opacity = std::min(1.0f, std::max(0.0f, style.opacity));
  return pool::map_collect(tiles.size(), [&](size_t n) -> Tile<T> {
    // Written as a negated comparison so that a NaN opacity also leaves the tile unchanged.
    if (!(style.opacity > 0.0f)) return tiles[n];
    const uint16_t* sel = selection && n < selection->tiles.size() ? selection->tiles[n].data() : nullptr;
    // A tile the selection has no data for counts as unselected.
    if (selection && !sel) return tiles[n];
    if (sel) {
      // Looking for a nonzero sample first spares wholly unselected tiles the copy and the
      // per-pixel work.
      bool any = false;
      for (size_t i = 0; i < TILE_SAMPLES && !any; ++i) any = sel[i] != 0;
      if (!any) return tiles[n];
    }
    // After cancellation the remaining tiles come back unpainted, so the result can mix painted
    // and original tiles.
    if (job::is_cancelled()) return tiles[n];
    Tile<T> out = Tile<T>::copy_of(tiles[n].data());
    T* buf = out.make_mut();
    // With tiles_x = 4, tile 6 is column 2 of row 1. Right and bottom tiles are cut at the image
    // size, and their samples outside it keep the copied values.
    const uint64_t tx = n % tiles_x, ty = n / tiles_x;
    const uint64_t x0 = tx * TILE_SIDE, y0 = ty * TILE_SIDE;
    const uint64_t x1 = std::min(width, x0 + TILE_SIDE), y1 = std::min(height, y0 + TILE_SIDE);
    std::array<float, TILE_SIDE> t_row{};
    for (uint64_t y = y0; y < y1; ++y) {
      geometry.t_row(y, x0, x1, t_row.data());
      const size_t row = Raster<T>::element_index(x0, y);
      for (uint64_t x = x0; x < x1; ++x) {
        const size_t i = row + static_cast<size_t>(x - x0);
        const float amount = sel ? opacity * unorm16(sel[i]) : opacity;
        if (!(amount > 0.0f)) continue;
        const float noise = dither ? dither_noise(x, y, render_scale) : 0.0f;
        lay_pixel<TARGET>(buf[i], table_pos(t_row[x - x0]), amount, noise, style, tables);
      }
    }
    return out;
  });
}

// lay_pixel indexes the tables without bounds checks, so their sizes are verified once up front.
// The k table may be absent, but if present it must be full length.
bool tables_complete(const GradientTables& t) {
  return t.colors.size() == TABLE_SIZE && t.luma.size() == TABLE_SIZE && t.alpha.size() == TABLE_SIZE &&
         (!t.k || t.k->size() == TABLE_SIZE);
}

}  // namespace

std::vector<Tile<Rgba16>> render_pixels(const std::vector<Tile<Rgba16>>& tiles, uint64_t width, uint64_t height,
                                        uint64_t tiles_x, const GradientStyle& style, const RasterU16* selection,
                                        const GradientGeometry& geometry, const GradientTables& tables,
                                        float render_scale) {
  if (!tables_complete(tables)) return tiles;
  return render<Target::Pixels>(tiles, width, height, tiles_x, style, selection, geometry, tables, render_scale);
}

std::vector<Tile<Rgba16>> render_k_plane(const std::vector<Tile<Rgba16>>& tiles, uint64_t width, uint64_t height,
                                         uint64_t tiles_x, const GradientStyle& style, const RasterU16* selection,
                                         const GradientGeometry& geometry, const GradientTables& tables,
                                         float render_scale) {
  // The presence test is needed on top of the size check, because tables_complete accepts a
  // missing k table while the K-plane path dereferences it.
  if (!tables.k || !tables_complete(tables)) return tiles;
  return render<Target::KPlane>(tiles, width, height, tiles_x, style, selection, geometry, tables, render_scale);
}

std::vector<Tile<uint16_t>> render_mask(const std::vector<Tile<uint16_t>>& tiles, uint64_t width, uint64_t height,
                                        uint64_t tiles_x, const GradientStyle& style, const RasterU16* selection,
                                        const GradientGeometry& geometry, const GradientTables& tables,
                                        float render_scale) {
  if (!tables_complete(tables)) return tiles;
  return render<Target::Mask>(tiles, width, height, tiles_x, style, selection, geometry, tables, render_scale);
}

}  // namespace gradient
