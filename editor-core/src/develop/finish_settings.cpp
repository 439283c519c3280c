/*
 * Turns the choices and sliders of a development into numbers in two steps. finish_settings works
 * out a Setup from the development alone: the look's rendering, the toning table, the colour
 * controls and the whites and blacks. finish_prm combines that Setup with a document space and a
 * part offset, adds the gamut fit and the transfer curve, and flattens the whole into floats for
 * the kernel. One Setup can therefore serve several spaces and parts. Optional stages travel with
 * an on flag that stays 0 when the stage has nothing to do.
 */
#include "develop/finish_settings.h"

#include <algorithm>
#include <cmath>

#include "color/color_constants.h"
#include "color/gamut.h"
#include "gpu/dev_constants.h"
#include "gpu/dev_params.h"
#include "gpu/param_block.h"

namespace finish {

// finish_prm hands the struct over as bare floats, so a field added, removed or padded must fail
// here rather than shift the values after it.
static_assert(sizeof(gpu::FinishParams) == PRM_COUNT * sizeof(float));

namespace {

namespace dc = gpu::dev_constants;

struct LookRow {
  float chroma, nature;
};
LookRow look_row(Look look) {
  switch (look) {
    case Look::Vivid: return {1.25f, 0.05f};
    case Look::Portrait: return {0.92f, 0.0f};
    case Look::Landscape: return {1.06f, 0.12f};
    default: return {1.0f, 0.0f};
  }
}

// NaN is tested first because std::clamp would pass it through; it then counts as a control at
// rest.
float clamp100(float v) { return std::isnan(v) ? 0.0f : std::clamp(v, -100.0f, 100.0f); }

enum class Acts : uint8_t { Shadows, Highlights, All };
// r, g and b scale the print's density per channel relative to green, so 1 leaves a channel
// neutral; lightness is the Oklab L offset reached at mid grey.
struct ToneEntry {
  float r, g, b, lightness;
  Acts acts;
};

std::vector<ToneEntry> toner_entries(Toner t) {
  const ToneEntry sepia{0.7317f, 1.0f, 1.2245f, 0.012f, Acts::Highlights};
  const ToneEntry selenium{0.8759f, 1.0f, 0.9876f, -0.025f, Acts::Shadows};
  switch (t) {
    case Toner::Sepia: return {sepia};
    case Toner::Selenium: return {selenium};
    case Toner::Gold: return {{1.0955f, 1.0f, 0.8937f, 0.0f, Acts::All}};
    case Toner::SepiaSelenium: return {sepia, selenium};
    case Toner::Copper: return {{0.6184f, 1.0f, 1.1545f, 0.0f, Acts::All}};
    case Toner::Platinum: return {{0.944f, 1.0f, 1.0645f, 0.0f, Acts::All}};
    case Toner::Palladium: return {{0.7978f, 1.0f, 1.206f, 0.0f, Acts::All}};
    case Toner::Cyanotype: return {{1.8493f, 1.0f, 0.6007f, 0.0f, Acts::All}};
    case Toner::None: break;
  }
  return {};
}

float smooth01(float u) { return u * u * (3.0f - 2.0f * u); }

// Oklab L, a, b of a linear sRGB colour.
std::array<float, 3> srgb_oklab(std::array<float, 3> c) {
  const color::Mat3& m = color::oklab_space_data(Space::Srgb).rgb_to_lms;
  const float l = color::cube_root(m[0] * c[0] + m[1] * c[1] + m[2] * c[2]);
  const float mm = color::cube_root(m[3] * c[0] + m[4] * c[1] + m[5] * c[2]);
  const float s = color::cube_root(m[6] * c[0] + m[7] * c[1] + m[8] * c[2]);
  return {0.2104542553f * l + 0.7936177850f * mm - 0.0040720468f * s,
          1.9779984951f * l - 2.4285922050f * mm + 0.4505937099f * s,
          0.0259040371f * l + 0.7827717662f * mm - 0.8086757660f * s};
}

}  // namespace

// Solves for the scale s at which the curve t + (d - t) / (1 + ((d - t) / s)^pw)^(1 / pw) takes d
// = limit to exactly 1. At limit = 1 the inner power is 1, the difference 0, and the division
// fails.
float fit_scale(float limit) {
  const float t = color_constants::GAMUT_THRESHOLD, pw = color_constants::GAMUT_POWER;
  return (limit - t) / std::pow(std::pow((1.0f - t) / (limit - t), -pw) - 1.0f, 1.0f / pw);
}

Ends ends_of(float whites, float blacks) {
  const float w = clamp100(whites) / 100.0f, b = clamp100(blacks) / 100.0f;
  // The magnitude goes through pow and the sign is put back outside, since a negative base with a
  // fractional exponent gives NaN. Whites of 100 give a gain of 2^WHITE_STRETCH, and -100 gives
  // 2^-WHITE_PULL.
  const float stops = w >= 0.0f ? dc::WHITE_STRETCH * std::pow(w, dc::WHITE_CURVE)
                                : -dc::WHITE_PULL * std::pow(std::fabs(w), dc::WHITE_CURVE);
  const float k = std::pow(std::fabs(b), dc::BLACK_CURVE);
  return {std::exp2(stops), b < 0.0f ? dc::BLACK_POINT * k : 0.0f, b > 0.0f ? dc::BLACK_LIFT * k : 0.0f};
}

std::optional<std::array<std::array<float, 3>, TONING_ROWS>> toning_table(const Bw& bw) {
  if (bw.toner == Toner::None && bw.paper_tone == 0.0f) return std::nullopt;
  const float s = std::clamp(bw.toning / 100.0f, 0.0f, 1.0f);
  // 1.24 is the full range plus the 0.24 ramp, so reach runs from no effect to full cover: at 50,
  // p is 0.62, shadow toner fades out from x = 0.38 to 0.62 and highlight toner fades in over the
  // same stretch.
  const float p = 1.24f * std::clamp(bw.toning_reach / 100.0f, 0.0f, 1.0f);
  const float c = std::clamp(bw.paper_tone / 100.0f, -1.0f, 1.0f);
  const float hue = c >= 0.0f ? 80.0f : 240.0f;
  const float chroma = c >= 0.0f ? 0.018f * c : 0.012f * std::fabs(c);
  const float rad = hue * 3.14159265358979f / 180.0f;
  const float pa = chroma * std::cos(rad), pb = chroma * std::sin(rad);
  const std::vector<ToneEntry> entries = toner_entries(bw.toner);
  std::array<std::array<float, 3>, TONING_ROWS> table{};
  for (int i = 0; i < TONING_ROWS; ++i) {
    const float x = static_cast<float>(i) / 64.0f;
    float a = pa * x * x, b = pb * x * x, L = -0.025f * std::fabs(c) * x * x;
    float R = 1.0f, G = 1.0f, B = 1.0f;
    if (!entries.empty()) {
      const float u0 = std::clamp((x - (p - 0.24f)) / 0.24f, 0.0f, 1.0f);
      const float u1 = std::clamp((x - (1.0f - p)) / 0.24f, 0.0f, 1.0f);
      for (const ToneEntry& e : entries) {
        const float w = e.acts == Acts::Shadows ? s * (1.0f - smooth01(u0))
                        : e.acts == Acts::Highlights ? s * smooth01(u1)
                                                     : s;
        R += (e.r - 1.0f) * w;
        G += (e.g - 1.0f) * w;
        B += (e.b - 1.0f) * w;
        L += e.lightness * w * 4.0f * x * (1.0f - x);
      }
    }
    if (entries.empty() || (R == 1.0f && G == 1.0f && B == 1.0f)) {
      table[i] = {a, b, L};
      continue;
    }
    // A grey of Oklab lightness x has luminance x cubed; the floor keeps the density D finite, at
    // most 5. For x = 0.5, Y is 0.125 and D about 0.90.
    const double Y = std::max(static_cast<double>(x) * x * x, 0.00001);
    const double D = -std::log10(Y);
    double lo = 0.05, hi = 20.0;
    // Bisects for the density factor that gives the toned colour the grey's luminance. Luminance
    // falls as m rises; the toners' exponents lie between about 0.6 and 1.85, which puts the root
    // well inside 0.05 to 20.
    for (int k = 0; k < 50; ++k) {
      const double m = (lo + hi) / 2.0;
      const double toned = 0.2126 * std::pow(10.0, -m * R * D) + 0.7152 * std::pow(10.0, -m * G * D) +
                           0.0722 * std::pow(10.0, -m * B * D);
      if (toned > Y)
        lo = m;
      else
        hi = m;
    }
    const double k = (lo + hi) / 2.0;
    const std::array<float, 3> rgb = {static_cast<float>(std::pow(10.0, -k * R * D)),
                                      static_cast<float>(std::pow(10.0, -k * G * D)),
                                      static_cast<float>(std::pow(10.0, -k * B * D))};
    const std::array<float, 3> lab = srgb_oklab(rgb);
    table[i] = {a + lab[1], b + lab[2], L + lab[0] - x};
  }
  return table;
}

Setup finish_settings(const Develop& d) {
  Setup out;
  Settings& s = out.settings;
  out.mono = d.look == Look::Monochrome || d.bw.has_value();
  const LookRow look = look_row(d.look);
  const color::OklabSpace& pro = color::oklab_space_data(Space::ProPhoto);
  std::copy(pro.rgb_to_lms.begin(), pro.rgb_to_lms.end(), s.palette.begin());
  std::copy(pro.lms_to_rgb.begin(), pro.lms_to_rgb.end(), s.palette.begin() + 9);
  // Monochrome gets a rendering here too, but finish_prm leaves it out when mono is set.
  if (d.look != Look::Neutral) {
    s.rendering = film::build_rendering();
    s.rendering_on = true;
  }
  if (d.bw) {
    if (auto t = toning_table(*d.bw)) {
      s.toning = *t;
      s.toning_on = true;
    }
  }
  // Vivid with saturation 20 gives 1.25 * 1.2 = 1.5; saturation -100 gives 0 for any look.
  s.chroma = look.chroma * (1.0f + clamp100(d.saturation) / 100.0f);
  s.nature = look.nature;
  s.vibrance = clamp100(d.vibrance) / 100.0f;
  for (size_t i = 0; i < 8; ++i) {
    const auto& v = d.hsl[i];
    // Sliders of 40, -50 and 50 give a shift of 10 degrees, a chroma factor of 0.5 and a lightness
    // factor of 1.15.
    s.bands[i] = {clamp100(v[0]) / 100.0f * 25.0f, 1.0f + clamp100(v[1]) / 100.0f,
                  1.0f + clamp100(v[2]) / 100.0f * 0.3f};
    for (float x : v) s.bands_on = s.bands_on || x != 0.0f;
  }
  out.whites = d.whites;
  out.blacks = d.blacks;
  if (d.whites != 0.0f || d.blacks != 0.0f) out.ends = ends_of(d.whites, d.blacks);
  return out;
}

std::vector<float> finish_prm(const Setup& setup, Space space, bool masks, uint32_t part_x, uint32_t part_y) {
  const Settings& s = setup.settings;
  // Exact compares work because resting sliders give exactly 1 * (1 + 0) and 0. The palette step
  // then runs just for the bands.
  const bool plain = s.chroma == 1.0f && s.nature == 0.0f && s.vibrance == 0.0f;
  const color::GamutFit fit = color::GamutFit::create(Space::ProPhoto, space);
  // The knee's scale divides by zero at a limit of 1; every space's fit reaches at least 1.05.
  const float limit = fit.reach > 1.0f ? fit.reach : 1.05f;
  const mode::Curve curve = color::space_data(space).curve;
  // Designated initialisers must follow the struct's declaration order; the conditional blocks
  // below fill in the optional stages afterwards.
  gpu::FinishParams p{.mono = setup.mono ? 1.0f : 0.0f,
                      .palette_on = plain ? (s.bands_on ? 1.0f : 0.0f) : 1.0f,
                      .chroma = s.chroma,
                      .nature = s.nature,
                      .vibrance = s.vibrance,
                      .bands_on = s.bands_on ? 1.0f : 0.0f,
                      .to_space = color::space_to_space_matrix(Space::ProPhoto, space),
                      .fit = {.luma = fit.luma,
                              .reach = limit,
                              .scale = fit_scale(limit),
                              .to_lms = fit.target.rgb_to_lms,
                              .from_lms = fit.target.lms_to_rgb},
                      .curve_is_gamma = curve.tag == 0 ? 0.0f : 1.0f,
                      .gamma = curve.tag == 0 ? 1.0f : curve.gamma,
                      .masks_on = masks ? 1.0f : 0.0f,
                      .whites = setup.whites,
                      .blacks = setup.blacks,
                      .part_x = static_cast<float>(part_x),
                      .part_y = static_cast<float>(part_y)};
  if (setup.ends) {
    p.ends_on = 1.0f;
    p.ends_gain = setup.ends->gain;
    p.ends_black = setup.ends->black;
    p.ends_lift = setup.ends->lift;
  }
  for (size_t i = 0; i < 8; ++i) p.bands[i] = {s.bands[i][0], s.bands[i][1], s.bands[i][2]};
  std::copy(s.palette.begin(), s.palette.begin() + 9, p.palette_to_lms.begin());
  std::copy(s.palette.begin() + 9, s.palette.end(), p.palette_from_lms.begin());
  if (s.rendering_on && !setup.mono) {
    p.rendering_on = 1.0f;
    p.chroma_gain = s.rendering.chroma_gain;
    p.knee_start = s.rendering.knee_start;
    p.knee_end = s.rendering.knee_end;
    p.lightness_from_chroma = s.rendering.lightness_from_chroma;
    for (size_t i = 0; i < 36; ++i)
      p.hues[i] = {s.rendering.hue_shift[i], s.rendering.chroma[i], s.rendering.lightness[i]};
  }
  // Toning needs mono and the rendering above needs its absence, so one list never has both on.
  if (setup.mono && s.toning_on) {
    p.toning_on = 1.0f;
    for (int i = 0; i < TONING_ROWS; ++i) p.toning[i] = {s.toning[i][0], s.toning[i][1], s.toning[i][2]};
  }
  return gpu::floats_of(p);
}

}  // namespace finish
