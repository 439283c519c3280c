#include "color/color.h"

#include <lcms2.h>

// The eight-lane helpers below are internal; their argument passing never crosses a library boundary.
#pragma GCC diagnostic ignored "-Wpsabi"

#include <immintrin.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <cmath>
#include <limits>
#include <string>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "color/color_constants.h"
#include "color/curve_tables.h"
#include "base/numeric.h"

namespace color {
namespace cc = color_constants;

namespace {

// Transfer curve constants per space: Srgb, AdobeRgb, ProPhoto, DisplayP3.
constexpr uint32_t CURVE_TAG[4] = {0, 1, 1, 0};
constexpr float CURVE_GAMMA[4] = {0.0f, 2.19921875f, 1.8f, 0.0f};

// fmax and fmin without the library call: a NaN argument loses to a number, as there.
inline float max_n(float a, float b) { return (a >= b || b != b) ? a : b; }
inline float min_n(float a, float b) { return (a <= b || b != b) ? a : b; }

cmsCIExyY xyy(double x, double y) { return cmsCIExyY{x, y, 1.0}; }

void set_description(cmsHPROFILE p, const char* text) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  if (!mlu) return;
  cmsMLUsetASCII(mlu, "en", "US", text);
  cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
}

cmsHPROFILE make_rgb_profile(const cmsCIExyY& white, const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve,
                             const char* name) {
  if (!curve) return nullptr;
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  if (p) set_description(p, name);
  return p;
}

cmsToneCurve* srgb_tone_curve() {
  const cmsFloat64Number params[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
  return cmsBuildParametricToneCurve(nullptr, 4, params);
}

bool colorants(cmsHPROFILE p, double out[9]) {
  const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  for (int c = 0; c < 3; ++c) {
    auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(p, tags[c]));
    if (!xyz) return false;
    // Columns are the colorants: row 0 the X values, row 1 Y, row 2 Z.
    out[0 * 3 + c] = xyz->X;
    out[1 * 3 + c] = xyz->Y;
    out[2 * 3 + c] = xyz->Z;
  }
  return true;
}

double det3(const double m[9]) {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
         m[2] * (m[3] * m[7] - m[4] * m[6]);
}

void adjugate3(const double m[9], double a[9]) {
  a[0] = m[4] * m[8] - m[5] * m[7];
  a[1] = m[2] * m[7] - m[1] * m[8];
  a[2] = m[1] * m[5] - m[2] * m[4];
  a[3] = m[5] * m[6] - m[3] * m[8];
  a[4] = m[0] * m[8] - m[2] * m[6];
  a[5] = m[2] * m[3] - m[0] * m[5];
  a[6] = m[3] * m[7] - m[4] * m[6];
  a[7] = m[1] * m[6] - m[0] * m[7];
  a[8] = m[0] * m[4] - m[1] * m[3];
}

SpaceData build_space_data(unsigned index) {
  SpaceData d;
  d.curve = mode::Curve{CURVE_TAG[index], CURVE_GAMMA[index]};
  d.to_xyz = IDENTITY;
  d.from_xyz = IDENTITY;
  IccProfile p = built_in_profile(static_cast<Space>(index));
  double m[9];
  if (!p || !colorants(p.get(), m)) return d;
  for (int i = 0; i < 9; ++i) d.to_xyz[i] = static_cast<float>(m[i]);
  double det = det3(m);
  if (det != 0.0) {
    double a[9];
    adjugate3(m, a);
    for (int i = 0; i < 9; ++i) d.from_xyz[i] = static_cast<float>(a[i] / det);
  }
  return d;
}

inline Vec3 cbrt3(const Vec3& v) { return {cube_root(v[0]), cube_root(v[1]), cube_root(v[2])}; }
inline Vec3 cube3(const Vec3& v) { return {v[0] * v[0] * v[0], v[1] * v[1] * v[1], v[2] * v[2] * v[2]}; }

OklabSpace build_oklab(unsigned index) {
  const Mat3 bradford = {0.8951f, 0.2664f, -0.1614f, -0.7502f, 1.7135f, 0.0367f, 0.0389f, -0.0685f, 1.0296f};
  // Bradford with each row scaled by the ratio of the D65 to the D50 cone response.
  const Mat3 scaled = {0.84578806f, 0.25172377f, -0.15250832f, -0.76489365f, 1.7470611f,
                       0.037418816f, 0.0517922f, -0.09120221f, 1.3708291f};
  Mat3 bradford_inv = mat3_inverse(bradford).value_or(bradford);
  Mat3 adapt = mat_mul(bradford_inv, scaled);
  const Mat3 m1 = cc::OKLAB_M1;
  Mat3 p = mat_mul(mat_mul(m1, adapt), space_data(static_cast<Space>(index)).to_xyz);
  OklabSpace o;
  for (int r = 0; r < 3; ++r) {
    float sum = p[r * 3] + p[r * 3 + 1] + p[r * 3 + 2];
    for (int c = 0; c < 3; ++c) o.rgb_to_lms[r * 3 + c] = p[r * 3 + c] / sum;
  }
  o.lms_to_rgb = mat3_inverse(o.rgb_to_lms).value_or(o.rgb_to_lms);
  return o;
}

// sRGB decode with the power taken in double from f32 operands.
float srgb_decode_double_pow(float x) {
  if (x <= 0.04045f) return x / 12.92f;
  return static_cast<float>(std::pow(static_cast<double>((x + 0.055f) / 1.055f), static_cast<double>(2.4f)));
}

DisplayTable build_display_table(unsigned index) {
  DisplayTable t;
  const SpaceData& sd = space_data(static_cast<Space>(index));
  t.decode.resize(65536);
  for (uint32_t i = 0; i < 65535; ++i) {
    float x = static_cast<float>(i) / 65535.0f;
    t.decode[i] = sd.curve.tag == 1
                      ? static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(sd.curve.gamma)))
                      : srgb_decode_double_pow(x);
  }
  t.decode[65535] = 1.0f;
  t.fit = GamutFit::create(static_cast<Space>(index), Space::Srgb);
  t.to_srgb = space_to_space_matrix(static_cast<Space>(index), Space::Srgb);
  return t;
}

}  // namespace

float cube_root(float v) {
  if (!(v == v) || v == 0.0f || std::isinf(v)) return v;
  const double x = std::fabs(static_cast<double>(v));
  // Estimate from the exponent divided by three, then two Halley steps (cubic convergence to ~1e-12).
  double y = std::bit_cast<double>(std::bit_cast<uint64_t>(x) / 3 + 0x2A9F7893782DA1CEull);
  for (int i = 0; i < 2; ++i) {
    const double y3 = y * y * y;
    y = y * (y3 + 2.0 * x) / (2.0 * y3 + x);
  }
  const float r = static_cast<float>(y);
  return v < 0.0f ? -r : r;
}

std::string_view space_name(Space s) {
  static constexpr std::string_view NAMES[4] = {"sRGB", "Adobe RGB (1998)", "ProPhoto RGB", "Display P3"};
  return NAMES[space_index(s)];
}

const SpaceData& space_data(Space s) {
  switch (space_index(s)) {
    case 1: {
      static const SpaceData d = build_space_data(1);
      return d;
    }
    case 2: {
      static const SpaceData d = build_space_data(2);
      return d;
    }
    case 3: {
      static const SpaceData d = build_space_data(3);
      return d;
    }
    default: {
      static const SpaceData d = build_space_data(0);
      return d;
    }
  }
}

Mat3 mat_mul(const Mat3& a, const Mat3& b) {
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r[i * 3 + j] = a[i * 3 + 0] * b[0 * 3 + j] + a[i * 3 + 1] * b[1 * 3 + j] + a[i * 3 + 2] * b[2 * 3 + j];
  return r;
}

std::optional<Mat3> mat3_inverse(const Mat3& m) {
  double d[9];
  for (int i = 0; i < 9; ++i) d[i] = m[i];
  double det = det3(d);
  if (!std::isfinite(det) || std::fabs(det) < 1e-12) return std::nullopt;
  double a[9];
  adjugate3(d, a);
  Mat3 r{};
  for (int i = 0; i < 9; ++i) {
    float v = static_cast<float>(a[i] / det);
    if (!std::isfinite(v)) return std::nullopt;
    r[i] = v;
  }
  return r;
}

// --- transfer curves ---

float srgb_decode(float v) {
  float a = std::fabs(v);
  float r = a <= 0.04045f ? a / 12.92f : std::pow((a + 0.055f) / 1.055f, 2.4f);
  return v < 0.0f ? -r : r;
}

float srgb_encode(float v) {
  float a = std::fabs(v);
  float r = a <= 0.0031308f ? 12.92f * a : 1.055f * std::pow(a, 0.41666666f) - 0.055f;
  return v < 0.0f ? -r : r;
}

float curve_decode(const mode::Curve& c, float v) {
  if (c.tag == 0) return srgb_decode(v);
  float r = std::pow(std::fabs(v), c.gamma);
  return v < 0.0f ? -r : r;
}

float curve_encode(const mode::Curve& c, float v) {
  if (c.tag == 0) return srgb_encode(v);
  float r = std::pow(std::fabs(v), 1.0f / c.gamma);
  return v < 0.0f ? -r : r;
}

Vec3 decode_to_xyz(const Vec3& c, Space s) {
  const SpaceData& d = space_data(s);
  Vec3 lin = {curve_decode(d.curve, c[0]), curve_decode(d.curve, c[1]), curve_decode(d.curve, c[2])};
  return mul(d.to_xyz, lin);
}

Vec3 linear_to_working(const Vec3& c, Space s) {
  if (space_index(s) == 0) return c;
  Vec3 xyz = mul(space_data(s).to_xyz, c);
  return mul(space_data(Space::Srgb).from_xyz, xyz);
}

Vec3 decode_to_working(const Vec3& c, Space s) {
  const SpaceData& d = space_data(s);
  Vec3 lin = {curve_decode(d.curve, clamp01(c[0])), curve_decode(d.curve, clamp01(c[1])),
              curve_decode(d.curve, clamp01(c[2]))};
  return linear_to_working(lin, s);
}

Mat3 space_to_space_matrix(Space a, Space b) {
  const Mat3& from = space_data(b).from_xyz;
  const Mat3& to = space_data(a).to_xyz;
  return mat_mul(from, to);
}

Vec3 srgb_to_space(const Vec3& c, Space s) {
  if (space_index(s) == 0) return c;
  Vec3 xyz = decode_to_xyz(c, Space::Srgb);
  const SpaceData& d = space_data(s);
  Vec3 lin = mul(d.from_xyz, xyz);
  return {clamp01(curve_encode(d.curve, lin[0])), clamp01(curve_encode(d.curve, lin[1])),
          clamp01(curve_encode(d.curve, lin[2]))};
}

// --- ICC ---

void ProfileCloser::operator()(void* p) const { cmsCloseProfile(p); }
void TransformDeleter::operator()(void* t) const { cmsDeleteTransform(t); }

IccProfile built_in_profile(Space s) {
  switch (space_index(s)) {
    case 1:  // Adobe RGB (1998): D65, 563/256 power
      return IccProfile(make_rgb_profile(xyy(0.3127, 0.3290),
                                         cmsCIExyYTRIPLE{xyy(0.64, 0.33), xyy(0.21, 0.71), xyy(0.15, 0.06)},
                                         cmsBuildGamma(nullptr, 2.19921875), "Adobe RGB (1998)"));
    case 2:  // ProPhoto RGB (ROMM): D50, power 1.8
      return IccProfile(make_rgb_profile(*cmsD50_xyY(),
                                         cmsCIExyYTRIPLE{xyy(0.7347, 0.2653), xyy(0.1596, 0.8404),
                                                         xyy(0.0366, 0.0001)},
                                         cmsBuildGamma(nullptr, 1.8), "ProPhoto RGB"));
    case 3:  // Display P3: DCI-P3 primaries, D65, the sRGB curve
      return IccProfile(make_rgb_profile(xyy(0.3127, 0.3290),
                                         cmsCIExyYTRIPLE{xyy(0.680, 0.320), xyy(0.265, 0.690), xyy(0.150, 0.060)},
                                         srgb_tone_curve(), "Display P3"));
    default: {
      // The library calls its sRGB "sRGB built-in"; embedded in files it carries the standard's name.
      cmsHPROFILE p = cmsCreate_sRGBProfile();
      if (p) set_description(p, "sRGB IEC61966-2.1");
      return IccProfile(p);
    }
  }
}

IccProfile parse_icc_profile(std::span<const uint8_t> bytes) {
  if (bytes.empty() || bytes.size() > std::numeric_limits<cmsUInt32Number>::max()) return IccProfile();
  return IccProfile(cmsOpenProfileFromMem(bytes.data(), static_cast<cmsUInt32Number>(bytes.size())));
}

IccTransform make_float_transform(cmsHPROFILE from, cmsHPROFILE to, bool with_alpha) {
  if (!from || !to) return IccTransform();
  cmsUInt32Number fmt = with_alpha ? TYPE_RGBA_FLT : TYPE_RGB_FLT;
  return IccTransform(cmsCreateTransform(from, fmt, to, fmt, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE));
}

uint8_t space_of_icc_profile(cmsHPROFILE profile) {
  if (!profile || cmsGetColorSpace(profile) != cmsSigRgbData) return 255;
  double given[9];
  if (!colorants(profile, given)) return 255;
  for (unsigned cand = 0; cand < 4; ++cand) {
    IccProfile cp = built_in_profile(static_cast<Space>(cand));
    double theirs[9];
    if (!cp || !colorants(cp.get(), theirs)) continue;
    bool close = true;
    for (int i = 0; i < 9; ++i) close = close && std::fabs(given[i] - theirs[i]) < 0.004;
    if (!close) continue;
    IccTransform t = make_float_transform(profile, cp.get(), false);
    if (!t) continue;
    const float greys[4] = {0.05f, 0.2f, 0.5f, 0.85f};
    float in[12], out[12] = {};
    for (int g = 0; g < 4; ++g) in[g * 3] = in[g * 3 + 1] = in[g * 3 + 2] = greys[g];
    cmsDoTransform(t.get(), in, out, 4);
    bool match = true;
    for (int i = 0; i < 12; ++i) match = match && std::fabs(out[i] - in[i]) < 0.01f;
    if (match) return static_cast<uint8_t>(cand);
  }
  return 255;
}

std::vector<uint8_t> icc_profile_bytes(Space s) {
  IccProfile p = built_in_profile(s);
  if (!p) return {};
  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(p.get(), nullptr, &size) || size == 0) return {};
  std::vector<uint8_t> bytes(size);
  if (!cmsSaveProfileToMem(p.get(), bytes.data(), &size)) return {};
  bytes.resize(size);
  return bytes;
}

// --- Oklab and gamut fitting ---

const OklabSpace& oklab_space_data(Space s) {
  switch (space_index(s)) {
    case 1: {
      static const OklabSpace o = build_oklab(1);
      return o;
    }
    case 2: {
      static const OklabSpace o = build_oklab(2);
      return o;
    }
    case 3: {
      static const OklabSpace o = build_oklab(3);
      return o;
    }
    default: {
      static const OklabSpace o = build_oklab(0);
      return o;
    }
  }
}

Vec3 oklab_from_linear(const OklabSpace& o, const Vec3& c) {
  return mul(cc::OKLAB_M2, cbrt3(mul(o.rgb_to_lms, c)));
}

Vec3 oklab_to_linear(const OklabSpace& o, const Vec3& lab) {
  return mul(o.lms_to_rgb, cube3(mul(cc::OKLAB_M2_INV, lab)));
}

std::optional<GamutScale> gamut_scale(const OklabSpace& o, const Vec3& c) {
  Vec3 lab = oklab_from_linear(o, c);
  float l = lab[0];
  if (!(l > 0.0f)) return std::nullopt;
  l = min_n(l, cc::GAMUT_L_CAP);
  const float a = lab[1], b = lab[2];
  float chroma = std::sqrt(a * a + b * b);
  if (chroma < cc::GAMUT_CHROMA_FLOOR) return GamutScale{0.0f, l, a, b};
  auto inside = [&](float k) {
    Vec3 rgb = oklab_to_linear(o, Vec3{l, a * k, b * k});
    for (float v : rgb)
      if (v < cc::GAMUT_INSIDE_LO || v > cc::GAMUT_INSIDE_HI) return false;
    return true;
  };
  float lo, hi;
  if (inside(1.0f)) {
    if (inside(2.0f)) return GamutScale{0.5f, l, a, b};
    lo = 1.0f;
    hi = 2.0f;
  } else {
    lo = 0.0f;
    hi = 1.0f;
  }
  for (int i = 0; i < 12; ++i) {
    float mid = (lo + hi) / 2.0f;
    if (inside(mid))
      lo = mid;
    else
      hi = mid;
  }
  return GamutScale{1.0f / max_n(lo, 1e-6f), l, a, b};
}

GamutFit GamutFit::create(Space a, Space b) {
  GamutFit fit;
  Mat3 m = space_to_space_matrix(a, b);
  fit.target = oklab_space_data(b);
  const Mat3& to_xyz = space_data(b).to_xyz;
  fit.luma = {to_xyz[3], to_xyz[4], to_xyz[5]};
  const Vec3 probes[6] = {{0.5f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}, {0.0f, 0.0f, 0.5f},
                          {0.5f, 0.5f, 0.0f}, {0.0f, 0.5f, 0.5f}, {0.5f, 0.0f, 0.5f}};
  float r = 1.0f;
  for (const Vec3& p : probes) {
    auto g = gamut_scale(fit.target, mul(m, p));
    if (g && g->d > r) r = g->d;
  }
  fit.reach = min_n(3.0f, max_n(1.05f, r));
  return fit;
}

namespace {
float knee_scale(float reach) {
  const float t = cc::GAMUT_THRESHOLD;
  const float p = cc::GAMUT_POWER;
  return (reach - t) / std::pow(std::pow((1.0f - t) / (reach - t), -p) - 1.0f, 1.0f / p);
}
}  // namespace

float GamutFit::scale() const { return knee_scale(reach); }

std::array<float, 23> GamutFit::gpu_block() const {
  std::array<float, 23> b{};
  b[0] = luma[0];
  b[1] = luma[1];
  b[2] = luma[2];
  b[3] = reach;
  b[4] = scale();
  for (int i = 0; i < 9; ++i) {
    b[5 + i] = target.rgb_to_lms[i];
    b[14 + i] = target.lms_to_rgb[i];
  }
  return b;
}

namespace {

float compress_with_scale(float d, float s) {
  const float t = cc::GAMUT_THRESHOLD;
  const float p = cc::GAMUT_POWER;
  float x = (d - t) / s;
  return t + s * x / std::pow(1.0f + std::pow(x, p), 1.0f / p);
}

// Step 1 and 2 of the fit: the result when no probe is needed, else none.
inline bool fit_without_probe(const GamutFit& fit, const Vec3& c, Vec3& out) {
  float y = fit.luma[0] * c[0] + fit.luma[1] * c[1] + fit.luma[2] * c[2];
  if (!(y > 0.0f) || !std::isfinite(y)) {
    out = {0.0f, 0.0f, 0.0f};
    return true;
  }
  float mx = max_n(max_n(c[0], c[1]), c[2]);
  float mn = min_n(min_n(c[0], c[1]), c[2]);
  if (mx <= 1.0f && (y - mn) / y <= cc::GAMUT_SAFE) {
    out = {max_n(c[0], 0.0f), max_n(c[1], 0.0f), max_n(c[2], 0.0f)};
    return true;
  }
  return false;
}

// Steps 3 to 5, given the probe's answer.
inline Vec3 fit_with_probe(const GamutFit& fit, float scale, const Vec3& c, const std::optional<GamutScale>& g) {
  if (!g) return {0.0f, 0.0f, 0.0f};
  if (g->d > cc::GAMUT_THRESHOLD) {
    float k = compress_with_scale(g->d, scale) / g->d;
    Vec3 rgb = oklab_to_linear(fit.target, Vec3{g->l, g->a * k, g->b * k});
    return {clamp01(rgb[0]), clamp01(rgb[1]), clamp01(rgb[2])};
  }
  return {clamp01(c[0]), clamp01(c[1]), clamp01(c[2])};
}

// Eight probes at once, one per lane, with exactly the scalar operations of gamut_scale in every lane.
typedef float v8f __attribute__((vector_size(32)));
typedef int v8i __attribute__((vector_size(32)));
// Two vectors of eight: the bisection is a chain of dependent steps, and two chains side by side fill its gaps.
constexpr int W = 8;
constexpr int LANES = 2 * W;

// Broadcast constants. Vectors of eight never cross a call by value: the copy built without AVX would pass them
// differently (clang refuses it), so the helpers below take and give them by reference.
#define KESTRAVA_SPLAT8(v) v8f{v, v, v, v, v, v, v, v}
constexpr v8f ZERO8 = KESTRAVA_SPLAT8(0.0f);
constexpr v8f ONE8 = KESTRAVA_SPLAT8(1.0f);
constexpr v8f TWO8 = KESTRAVA_SPLAT8(2.0f);
constexpr v8f L_CAP8 = KESTRAVA_SPLAT8(cc::GAMUT_L_CAP);
constexpr v8f INSIDE_LO8 = KESTRAVA_SPLAT8(cc::GAMUT_INSIDE_LO);
constexpr v8f INSIDE_HI8 = KESTRAVA_SPLAT8(cc::GAMUT_INSIDE_HI);
constexpr v8f MIN_LO8 = KESTRAVA_SPLAT8(1e-6f);
constexpr v8f THRESHOLD8 = KESTRAVA_SPLAT8(cc::GAMUT_THRESHOLD);
#undef KESTRAVA_SPLAT8

// The colour of Oklab (l, a * k, b * k) in the linear RGB of `o`, eight lanes: the operations of oklab_to_linear.
__attribute__((always_inline)) inline void oklab_rgb8(const OklabSpace& o, const v8f& l, const v8f& a, const v8f& b,
                                                      const v8f& k, v8f& r, v8f& g, v8f& bl) {
  const auto& mi = cc::OKLAB_M2_INV;
  const v8f ak = a * k, bk = b * k;
  v8f x = mi[0] * l + mi[1] * ak + mi[2] * bk;
  v8f y = mi[3] * l + mi[4] * ak + mi[5] * bk;
  v8f z = mi[6] * l + mi[7] * ak + mi[8] * bk;
  x = x * x * x;
  y = y * y * y;
  z = z * z * z;
  const auto& m = o.lms_to_rgb;
  r = m[0] * x + m[1] * y + m[2] * z;
  g = m[3] * x + m[4] * y + m[5] * z;
  bl = m[6] * x + m[7] * y + m[8] * z;
}

__attribute__((always_inline)) inline void inside8(const OklabSpace& o, const v8f& l, const v8f& a, const v8f& b,
                                                   const v8f& k, v8i& inside) {
  v8f r, g, bl;
  oklab_rgb8(o, l, a, b, k, r, g, bl);
  const v8f lo = INSIDE_LO8, hi = INSIDE_HI8;
  const v8i out = (r < lo) | (r > hi) | (g < lo) | (g > hi) | (bl < lo) | (bl > hi);
  inside = out == 0;
}

// clamp01 of eight lanes, in place (no vector of eight crosses a call by value).
__attribute__((always_inline)) inline void clamp01_8(v8f& v) { v = v > ZERO8 ? (v < ONE8 ? v : ONE8) : ZERO8; }

// The probe's bisection ends on lo, a multiple of 1 / 4096 below 2, so the knee's factor compress(d) / d of its
// distance d = 1 / lo takes one of 8192 values: tabulated once per scale, the two powers leave the pixel loop.
constexpr int KNEE_STEPS = 8192;
constexpr float NO_KNEE = -1.0f;  // d at or below the threshold: the colour is kept

struct KneeTable {
  uint32_t key = 0;
  float k[KNEE_STEPS];
};

KneeTable* build_knee_table(float scale) {
  auto* t = new KneeTable;
  t->key = std::bit_cast<uint32_t>(scale);
  for (int i = 0; i < KNEE_STEPS; ++i) {
    const float lo = static_cast<float>(i) / 4096.0f;
    const float d = 1.0f / max_n(lo, 1e-6f);
    t->k[i] = d > cc::GAMUT_THRESHOLD ? compress_with_scale(d, scale) / d : NO_KNEE;
  }
  return t;
}

// The table of one scale, shared by all threads; none when more scales than slots were asked for.
const float* knee_factors(float scale) {
  static std::atomic<KneeTable*> slots[32];
  const uint32_t key = std::bit_cast<uint32_t>(scale);
  for (auto& slot : slots) {
    KneeTable* t = slot.load(std::memory_order_acquire);
    if (!t) {
      KneeTable* fresh = build_knee_table(scale);
      if (slot.compare_exchange_strong(t, fresh, std::memory_order_acq_rel)) return fresh->k;
      delete fresh;  // another thread filled this slot first; t is its table
    }
    if (t->key == key) return t->k;
  }
  return nullptr;
}

// The bisection steps every colour takes before the colours whose answer is already known leave. After three
// steps a colour that fits at once (lo >= 1) and has lo >= 1.125 keeps a distance 1 / lo <= 0.9 whatever the
// remaining steps find, so the fit keeps it as it is; only the others need lo exactly.
constexpr int EARLY_STEPS = 3;
constexpr size_t PROBE_RUN = 256;

// One bisection step of two vectors of eight.
__attribute__((always_inline)) inline void bisect_step(const OklabSpace& o, const v8f* l, const v8f* a, const v8f* b,
                                                       v8f* lo, v8f* hi) {
  const v8f mid0 = (lo[0] + hi[0]) / 2.0f, mid1 = (lo[1] + hi[1]) / 2.0f;
  v8i i0, i1;
  inside8(o, l[0], a[0], b[0], mid0, i0);
  inside8(o, l[1], a[1], b[1], mid1, i1);
  lo[0] = i0 ? mid0 : lo[0];
  hi[0] = i0 ? hi[0] : mid0;
  lo[1] = i1 ? mid1 : lo[1];
  hi[1] = i1 ? hi[1] : mid1;
}

typedef float v4f __attribute__((vector_size(16)));
typedef int32_t v4i __attribute__((vector_size(16)));
typedef double v4d __attribute__((vector_size(32)));
typedef int64_t v4l __attribute__((vector_size(32)));
typedef uint64_t v4u __attribute__((vector_size(32)));

// cube_root of four floats, the same operations lane by lane. Its first estimate divides the bits of the double
// by three; a float's double has its 29 low bits clear, so with U the bits above them, bits / 3 is
// (U / 3) * 2^29 plus (U mod 3) * 2^29 / 3, and U < 2^34 divides exactly in double arithmetic.
__attribute__((always_inline)) inline v4f cube_root4(const v4f& v) {
  const v4f inf = {INFINITY, INFINITY, INFINITY, INFINITY};
  const v4f zero = {0.0f, 0.0f, 0.0f, 0.0f};
  const v4i plain = (v == v) & (v != zero) & (v != inf) & (v != -inf);
  const v4l plain64 = __builtin_convertvector(plain, v4l);
  const v4d one = {1.0, 1.0, 1.0, 1.0};
  const v4d x = plain64 ? (v4d)((v4u)__builtin_convertvector(v, v4d) & 0x7FFFFFFFFFFFFFFFull) : one;
  const v4u u = (v4u)x >> 29;
  const double magic = 4503599627370496.0;  // 2^52: integers below it in the low mantissa bits
  const v4d ud = (v4d)(u | 0x4330000000000000ull) - magic;
  // (U - 1) / 3 is U / 3 rounded down, give or take a third: adding 2^52 rounds it to that integer.
  const v4u q = (v4u)((ud - 1.0) / 3.0 + magic) - 0x4330000000000000ull;
  const v4u rem = u - (q + q + q);
  const v4u part = (v4u)((rem == 1) ? (v4l){178956970, 178956970, 178956970, 178956970}
                                     : ((rem == 2) ? (v4l){357913941, 357913941, 357913941, 357913941}
                                                   : (v4l){0, 0, 0, 0}));
  v4d y = (v4d)((q << 29) + part + 0x2A9F7893782DA1CEull);
  for (int it = 0; it < 2; ++it) {
    const v4d y3 = y * y * y;
    y = y * (y3 + 2.0 * x) / (2.0 * y3 + x);
  }
  const v4f r = __builtin_convertvector(y, v4f);
  return plain ? (v < zero ? -r : r) : v;
}

// The fit of up to PROBE_RUN colours that all need the probe (three planes; the output may be the input): every
// colour gets the operations of gamut_scale and fit_with_probe. Built with and without AVX2 and picked at load
// time: the same IEEE operations either way.
__attribute__((target_clones("avx2", "default"))) void probe_fit_run(const OklabSpace& o, const float* knee,
                                                                      float scale, float chroma_sq_floor,
                                                                      const float* const* c, size_t n,
                                                                      float* const* f) {
  // The colours still open after the early steps: their Oklab L (capped), a, b, bracket and index.
  float open_l[PROBE_RUN + LANES], open_a[PROBE_RUN + LANES], open_b[PROBE_RUN + LANES];
  float open_lo[PROBE_RUN + LANES], open_hi[PROBE_RUN + LANES];
  uint32_t open_at[PROBE_RUN];
  size_t open = 0;
  for (size_t base = 0; base < n; base += LANES) {
    const size_t m = std::min<size_t>(LANES, n - base);
    v8f cin[3][2];
    for (int ch = 0; ch < 3; ++ch)
      for (int i = 0; i < LANES; ++i) cin[ch][i / W][i % W] = static_cast<size_t>(i) < m ? c[ch][base + i] : 1.0f;
    // oklab_from_linear of every lane, its cube roots four at a time.
    const auto& ml = o.rgb_to_lms;
    v8f cr[3][2];
    for (int r = 0; r < 3; ++r)
      for (int h = 0; h < 2; ++h) {
        const v8f v = ml[r * 3] * cin[0][h] + ml[r * 3 + 1] * cin[1][h] + ml[r * 3 + 2] * cin[2][h];
        const v4f low = cube_root4(__builtin_shufflevector(v, v, 0, 1, 2, 3));
        const v4f high = cube_root4(__builtin_shufflevector(v, v, 4, 5, 6, 7));
        cr[r][h] = __builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7);
      }
    const auto& m2 = cc::OKLAB_M2;
    v8f l[2], a[2], b[2], capped[2], lo[2], hi[2];
    v8i in1[2], in2[2];
    for (int h = 0; h < 2; ++h) {
      l[h] = m2[0] * cr[0][h] + m2[1] * cr[1][h] + m2[2] * cr[2][h];
      a[h] = m2[3] * cr[0][h] + m2[4] * cr[1][h] + m2[5] * cr[2][h];
      b[h] = m2[6] * cr[0][h] + m2[7] * cr[1][h] + m2[8] * cr[2][h];
      capped[h] = l[h] < L_CAP8 ? l[h] : L_CAP8;
      inside8(o, capped[h], a[h], b[h], ONE8, in1[h]);
      // Twice the chroma matters only where the colour fits at once; colours far out often fill all eight lanes.
      bool any_in1 = false;
      for (int j = 0; j < W; ++j) any_in1 |= in1[h][j] != 0;
      if (any_in1)
        inside8(o, capped[h], a[h], b[h], TWO8, in2[h]);
      else
        in2[h] = in1[h];
      lo[h] = in1[h] ? ONE8 : ZERO8;
      hi[h] = in1[h] ? TWO8 : ONE8;
    }
    for (int i = 0; i < EARLY_STEPS; ++i) bisect_step(o, capped, a, b, lo, hi);
    // Settled colours: none without lightness (black), kept without hue, when twice the chroma still fits
    // (distance 0.5) or when lo already gives a distance within the threshold. Every colour gets the kept result
    // now; the open ones are gathered and overwritten once their bisection ends.
    for (int h = 0; h < 2; ++h) {
      const v8i valid = l[h] > ZERO8;
      const v8f floor_sq = ZERO8 + chroma_sq_floor;
      const v8i no_hue = (a[h] * a[h] + b[h] * b[h]) < floor_sq;
      const v8f lo_floor = lo[h] >= MIN_LO8 ? lo[h] : MIN_LO8;
      const v8i near = ONE8 / lo_floor > THRESHOLD8;
      const v8i opened = valid & ~no_hue & ~(in1[h] & in2[h]) & near;
      v8f kept[3];
      for (int ch = 0; ch < 3; ++ch) {
        kept[ch] = cin[ch][h];
        clamp01_8(kept[ch]);
        kept[ch] = valid ? kept[ch] : ZERO8;
      }
      for (int j = 0; j < W; ++j) {
        const size_t i = static_cast<size_t>(h * W + j);
        if (i >= m) break;
        const size_t x = base + i;
        for (int ch = 0; ch < 3; ++ch) f[ch][x] = kept[ch][j];
        open_l[open] = capped[h][j];
        open_a[open] = a[h][j];
        open_b[open] = b[h][j];
        open_lo[open] = lo[h][j];
        open_hi[open] = hi[h][j];
        open_at[open] = static_cast<uint32_t>(x);
        open += opened[j] != 0;
      }
    }
  }
  // The open colours finish the bisection side by side and move by the knee's factor of their lo.
  for (size_t i = open; i < open + LANES; ++i) {
    open_l[i] = 0.5f;
    open_a[i] = open_b[i] = open_lo[i] = 0.0f;
    open_hi[i] = 1.0f;
  }
  for (size_t base = 0; base < open; base += LANES) {
    v8f l[2], a[2], b[2], lo[2], hi[2];
    for (int h = 0; h < 2; ++h) {
      std::memcpy(&l[h], open_l + base + h * W, sizeof(v8f));
      std::memcpy(&a[h], open_a + base + h * W, sizeof(v8f));
      std::memcpy(&b[h], open_b + base + h * W, sizeof(v8f));
      std::memcpy(&lo[h], open_lo + base + h * W, sizeof(v8f));
      std::memcpy(&hi[h], open_hi + base + h * W, sizeof(v8f));
    }
    for (int i = EARLY_STEPS; i < 12; ++i) bisect_step(o, l, a, b, lo, hi);
    const size_t m = std::min<size_t>(LANES, open - base);
    for (int h = 0; h < 2; ++h) {
      v8f k;
      for (int j = 0; j < W; ++j) {
        if (knee) {
          k[j] = knee[static_cast<int>(lo[h][j] * 4096.0f) & (KNEE_STEPS - 1)];
        } else {
          const float d = 1.0f / max_n(lo[h][j], 1e-6f);
          k[j] = d > cc::GAMUT_THRESHOLD ? compress_with_scale(d, scale) / d : NO_KNEE;
        }
      }
      v8f r, g, bl;
      oklab_rgb8(o, l[h], a[h], b[h], k, r, g, bl);
      clamp01_8(r);
      clamp01_8(g);
      clamp01_8(bl);
      for (int j = 0; j < W; ++j) {
        const size_t i = static_cast<size_t>(h * W + j);
        if (i >= m) break;
        const uint32_t x = open_at[base + i];
        if (k[j] != NO_KNEE) {  // else f holds the colour as it is, written with the settled ones
          f[0][x] = r[j];
          f[1][x] = g[j];
          f[2][x] = bl[j];
        }
      }
    }
  }
}

// The least float s whose rounded square root is at least the chroma floor: the square root is rounded
// monotonically, so sqrt(s) < floor exactly when s is below it.
float chroma_sq_floor() {
  static const float t = [] {
    float v = cc::GAMUT_CHROMA_FLOOR * cc::GAMUT_CHROMA_FLOOR;
    while (std::sqrt(v) >= cc::GAMUT_CHROMA_FLOOR) v = std::nextafter(v, 0.0f);
    while (!(std::sqrt(v) >= cc::GAMUT_CHROMA_FLOOR)) v = std::nextafter(v, INFINITY);
    return v;
  }();
  return t;
}

// The same for any number of colours, a run at a time.
void probe_fit(const OklabSpace& o, const float* knee, float scale, const float* const* c, size_t n,
               float* const* f) {
  const float floor_sq = chroma_sq_floor();
  for (size_t start = 0; start < n; start += PROBE_RUN) {
    const float* const cs[3] = {c[0] + start, c[1] + start, c[2] + start};
    float* const fs[3] = {f[0] + start, f[1] + start, f[2] + start};
    probe_fit_run(o, knee, scale, floor_sq, cs, std::min(PROBE_RUN, n - start), fs);
  }
}

}  // namespace

float gamut_compress_distance(float d, float reach) {
  if (!(d > cc::GAMUT_THRESHOLD)) return d;
  return compress_with_scale(d, knee_scale(reach));
}

Vec3 gamut_compress_color(const GamutFit& fit, const Vec3& c) {
  Vec3 out;
  if (fit_without_probe(fit, c, out)) return out;
  return fit_with_probe(fit, fit.scale(), c, gamut_scale(fit.target, c));
}

void gamut_compress_colors(const GamutFit& fit, float scale, Vec3* c, size_t n) {
  // Colours that need the probe are gathered into planes so that the lanes share each bisection step.
  constexpr size_t RUN = 256;
  const float* knee = knee_factors(scale);
  float planes[3][RUN];
  uint32_t idx[RUN];
  float* const p[3] = {planes[0], planes[1], planes[2]};
  for (size_t start = 0; start < n; start += RUN) {
    const size_t m = std::min(RUN, n - start);
    size_t k = 0;
    for (size_t i = start; i < start + m; ++i) {
      Vec3 out;
      if (fit_without_probe(fit, c[i], out)) {
        c[i] = out;
        continue;
      }
      idx[k] = static_cast<uint32_t>(i);
      for (int ch = 0; ch < 3; ++ch) planes[ch][k] = c[i][ch];
      ++k;
    }
    probe_fit(fit.target, knee, scale, p, k, p);
    for (size_t j = 0; j < k; ++j) c[idx[j]] = {planes[0][j], planes[1][j], planes[2][j]};
  }
}

SpaceConversion SpaceConversion::create(Space from, Space to) {
  SpaceConversion conv;
  conv.fit = GamutFit::create(from, to);
  conv.matrix = space_to_space_matrix(from, to);
  conv.from = from;
  conv.to = to;
  conv.scale = conv.fit.scale();
  return conv;
}

Vec4 convert_pixel_between_spaces(const SpaceConversion& conv, const Vec4& pixel) {
  const mode::Curve& src = space_data(conv.from).curve;
  const mode::Curve& dst = space_data(conv.to).curve;
  Vec3 lin = {curve_decode(src, pixel[0]), curve_decode(src, pixel[1]), curve_decode(src, pixel[2])};
  Vec3 f = gamut_compress_color(conv.fit, mul(conv.matrix, lin));
  return {curve_encode(dst, f[0]), curve_encode(dst, f[1]), curve_encode(dst, f[2]), pixel[3]};
}

namespace {

// The fit and encode of up to 256 linear colours of the source space, written over `out` (alpha kept).
inline void fit_and_encode(const SpaceConversion& conv, const mode::Curve& dst, Vec3* buf, size_t m,
                           RgbaF32* out) {
  for (size_t i = 0; i < m; ++i) buf[i] = mul(conv.matrix, buf[i]);
  gamut_compress_colors(conv.fit, conv.scale, buf, m);
  for (size_t i = 0; i < m; ++i)
    out[i] = {curve_encode(dst, buf[i][0]), curve_encode(dst, buf[i][1]), curve_encode(dst, buf[i][2]), out[i].a};
}

}  // namespace

namespace {

// curve_decode(c, v), looked up when v is exactly a 16-bit sample's fraction (as the pixels of a picture made from
// 16-bit samples are): the table holds the decode of that very float, so the result is the same bit for bit.
inline float decode_looked_up(const float* table, const mode::Curve& c, float v) {
  const float s = v * 65535.0f;
  if (s >= 0.0f && s <= 65535.0f) {  // NaN fails
    const uint16_t k = static_cast<uint16_t>(static_cast<int32_t>(s + 0.5f));
    if (unorm16(k) == v) return table[k];  // -0 matches 0, and both decode to +0
  }
  return curve_decode(c, v);
}

}  // namespace

void convert_pixels_between_spaces(const SpaceConversion& conv, RgbaF32* px, size_t n) {
  const mode::Curve src = space_data(conv.from).curve;
  const mode::Curve dst = space_data(conv.to).curve;
  const float* dec = decode16_table(conv.from);
  Vec3 buf[256];
  for (size_t start = 0; start < n; start += 256) {
    const size_t m = std::min<size_t>(256, n - start);
    RgbaF32* p = px + start;
    for (size_t i = 0; i < m; ++i)
      buf[i] = Vec3{decode_looked_up(dec, src, p[i].r), decode_looked_up(dec, src, p[i].g),
                    decode_looked_up(dec, src, p[i].b)};
    fit_and_encode(conv, dst, buf, m, p);
  }
}

namespace {

// fit_without_probe over up to 256 colours in planes: each colour it settles is written in place, and the others
// are marked in `open`. True when some colour is open.
bool settle_without_probe_plain(const GamutFit& fit, float* r, float* g, float* b, size_t m, uint8_t* open) {
  bool any = false;
  for (size_t i = 0; i < m; ++i) {
    Vec3 out;
    open[i] = !fit_without_probe(fit, {r[i], g[i], b[i]}, out);
    if (open[i]) {
      any = true;
      continue;
    }
    r[i] = out[0];
    g[i] = out[1];
    b[i] = out[2];
  }
  return any;
}

// The same operations eight colours at a time.
__attribute__((target("avx2"))) bool settle_without_probe_avx2(const GamutFit& fit, float* r, float* g, float* b,
                                                                size_t m, uint8_t* open) {
  const size_t whole = m / 8 * 8;
  const __m256 l0 = _mm256_set1_ps(fit.luma[0]), l1 = _mm256_set1_ps(fit.luma[1]), l2 = _mm256_set1_ps(fit.luma[2]);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f), safe = _mm256_set1_ps(cc::GAMUT_SAFE);
  const __m256 inf = _mm256_set1_ps(std::numeric_limits<float>::infinity());
  __m256 any = _mm256_setzero_ps();
  for (size_t i = 0; i < whole; i += 8) {
    const __m256 cr = _mm256_loadu_ps(r + i), cg = _mm256_loadu_ps(g + i), cb = _mm256_loadu_ps(b + i);
    const __m256 y = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(l0, cr), _mm256_mul_ps(l1, cg)), _mm256_mul_ps(l2, cb));
    // y > 0 and finite; otherwise black.
    const __m256 valid = _mm256_and_ps(_mm256_cmp_ps(y, zero, _CMP_GT_OQ), _mm256_cmp_ps(y, inf, _CMP_LT_OQ));
    // With y finite every channel is (an infinite or NaN one makes y so), and max and min need no NaN rule.
    const __m256 mx = _mm256_max_ps(_mm256_max_ps(cr, cg), cb);
    const __m256 mn = _mm256_min_ps(_mm256_min_ps(cr, cg), cb);
    const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(mx, one, _CMP_LE_OQ),
                                        _mm256_cmp_ps(_mm256_div_ps(_mm256_sub_ps(y, mn), y), safe, _CMP_LE_OQ));
    const __m256 kept = _mm256_and_ps(valid, inside);
    const __m256 settled = _mm256_or_ps(kept, _mm256_andnot_ps(valid, _mm256_castsi256_ps(_mm256_set1_epi32(-1))));
    // max_n(c, 0) of a kept colour: c where c >= 0 (a negative zero stays), else 0; black where not valid.
#define KESTRAVA_KEEP(c) _mm256_and_ps(valid, _mm256_blendv_ps(zero, c, _mm256_cmp_ps(c, zero, _CMP_GE_OQ)))
    _mm256_storeu_ps(r + i, _mm256_blendv_ps(cr, KESTRAVA_KEEP(cr), settled));
    _mm256_storeu_ps(g + i, _mm256_blendv_ps(cg, KESTRAVA_KEEP(cg), settled));
    _mm256_storeu_ps(b + i, _mm256_blendv_ps(cb, KESTRAVA_KEEP(cb), settled));
#undef KESTRAVA_KEEP
    const int open_bits = ~_mm256_movemask_ps(settled) & 0xFF;
    for (int j = 0; j < 8; ++j) open[i + j] = (open_bits >> j) & 1;
    any = _mm256_or_ps(any, _mm256_xor_ps(settled, _mm256_castsi256_ps(_mm256_set1_epi32(-1))));
  }
  const bool tail = settle_without_probe_plain(fit, r + whole, g + whole, b + whole, m - whole, open + whole);
  return tail || _mm256_movemask_ps(any) != 0;
}

using SettleWithoutProbe = bool (*)(const GamutFit&, float*, float*, float*, size_t, uint8_t*);

SettleWithoutProbe settle_without_probe() {
  static const SettleWithoutProbe f =
      __builtin_cpu_supports("avx2") ? settle_without_probe_avx2 : settle_without_probe_plain;
  return f;
}

// gamut_compress_colors and the 16-bit encode of up to 256 linear colours of the source space in planes (which
// it overwrites), to 16-bit samples at out[i * stride].
void fit_and_encode16(const SpaceConversion& conv, float* const* c, size_t m, uint16_t* out, size_t stride) {
  constexpr size_t RUN = 256;
  uint8_t open[RUN];
  if (settle_without_probe()(conv.fit, c[0], c[1], c[2], m, open)) {
    float planes[3][RUN];
    uint32_t idx[RUN];
    size_t k = 0;
    for (size_t i = 0; i < m; ++i) {
      idx[k] = static_cast<uint32_t>(i);
      for (int ch = 0; ch < 3; ++ch) planes[ch][k] = c[ch][i];
      k += open[i];
    }
    float* const p[3] = {planes[0], planes[1], planes[2]};
    probe_fit(conv.fit.target, knee_factors(conv.scale), conv.scale, p, k, p);
    for (size_t j = 0; j < k; ++j)
      for (int ch = 0; ch < 3; ++ch) c[ch][idx[j]] = planes[ch][j];
  }
  // The fit leaves every channel within 0..1, where the table encode is the f32 curve quantised.
  uint16_t code[3][RUN];
  for (int ch = 0; ch < 3; ++ch) encode16_clamped(conv.to, c[ch], code[ch], m);
  for (size_t i = 0; i < m; ++i, out += stride) {
    out[0] = code[0][i];
    out[1] = code[1][i];
    out[2] = code[2][i];
  }
}

}  // namespace

void convert_pixels_to_16(const SpaceConversion& conv, const RgbaF32* px, size_t n, uint16_t* out, size_t stride) {
  const mode::Curve src = space_data(conv.from).curve;
  const float* dec = decode16_table(conv.from);
  constexpr size_t RUN = 256;
  float planes[3][RUN];
  float* const c[3] = {planes[0], planes[1], planes[2]};
  for (size_t start = 0; start < n; start += RUN) {
    const size_t m = std::min<size_t>(RUN, n - start);
    const RgbaF32* p = px + start;
    for (size_t i = 0; i < m; ++i) {
      const Vec3 v = mul(conv.matrix, Vec3{decode_looked_up(dec, src, p[i].r), decode_looked_up(dec, src, p[i].g),
                                           decode_looked_up(dec, src, p[i].b)});
      for (int ch = 0; ch < 3; ++ch) planes[ch][i] = v[ch];
    }
    fit_and_encode16(conv, c, m, out + start * stride, stride);
  }
}

void convert_samples_to_16(const SpaceConversion& conv, const float* decode, const Rgba16* px, size_t n,
                           uint16_t* out, size_t stride) {
  constexpr size_t RUN = 256;
  float planes[3][RUN];
  float* const c[3] = {planes[0], planes[1], planes[2]};
  const Mat3& mx = conv.matrix;
  for (size_t start = 0; start < n; start += RUN) {
    const size_t m = std::min<size_t>(RUN, n - start);
    const Rgba16* p = px + start;
    for (size_t i = 0; i < m; ++i) {
      const float r = decode[p[i].r], g = decode[p[i].g], b = decode[p[i].b];
      planes[0][i] = mx[0] * r + mx[1] * g + mx[2] * b;
      planes[1][i] = mx[3] * r + mx[4] * g + mx[5] * b;
      planes[2][i] = mx[6] * r + mx[7] * g + mx[8] * b;
    }
    fit_and_encode16(conv, c, m, out + start * stride, stride);
  }
}

// --- display ---

const DisplayTable& display_table(Space s) {
  switch (space_index(s)) {
    case 1: {
      static const DisplayTable t = build_display_table(1);
      return t;
    }
    case 2: {
      static const DisplayTable t = build_display_table(2);
      return t;
    }
    case 3: {
      static const DisplayTable t = build_display_table(3);
      return t;
    }
    default: {
      static const DisplayTable t = build_display_table(0);
      return t;
    }
  }
}

const std::vector<float>& srgb8_encode_table() {
  static const std::vector<float> table = [] {
    std::vector<float> t(65536);
    const mode::Curve& curve = space_data(Space::Srgb).curve;
    for (uint32_t i = 0; i < 65536; ++i) t[i] = curve_encode(curve, static_cast<float>(i) / 65535.0f) * 255.0f;
    return t;
  }();
  return table;
}

const std::vector<float>& srgb8_decode_table() {
  static const std::vector<float> table = [] {
    std::vector<float> t(256);
    for (uint32_t i = 0; i < 256; ++i) t[i] = srgb_decode(static_cast<float>(i) / 255.0f);
    return t;
  }();
  return table;
}

void srgb_lut_init() { (void)srgb8_encode_table(); }

float dither_offset(uint64_t x, uint64_t y) {
  static constexpr uint8_t M[16] = {0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};
  return (static_cast<float>(M[(y & 3) * 4 + (x & 3)]) + 0.5f) * 0.0625f;
}

DisplayContext DisplayContext::create(Space s, bool warn) {
  DisplayContext ctx;
  const DisplayTable& t = display_table(s);
  ctx.encode = srgb8_encode_table().data();
  ctx.table = space_index(s) == 0 ? nullptr : &t;
  ctx.warn = warn;
  ctx.scale = t.fit.scale();
  return ctx;
}

void display_pixel_rgba8(const DisplayContext& ctx, const Vec4& px, uint64_t x, uint64_t y, uint8_t* out) {
  const float a = px[3];
  const uint8_t a8 = sat_u8(clamp01(a) * 255.0f + 0.5f);
  const float t = dither_offset(x, y);
  out[3] = a8;
  if (!ctx.table) {
    for (int c = 0; c < 3; ++c) out[c] = sat_u8(clamp01(px[c]) * 255.0f + t);
    return;
  }
  const DisplayTable& tab = *ctx.table;
  Vec3 lin = {tab.decode[step16(px[0])], tab.decode[step16(px[1])], tab.decode[step16(px[2])]};
  Vec3 s = mul(tab.to_srgb, lin);
  bool outside = false;
  for (float v : s) outside = outside || v < -0.002f || v > 1.002f;
  if (outside && ctx.warn && a > 0.0f) {
    out[0] = out[1] = out[2] = 128;
    return;
  }
  Vec3 f = gamut_compress_color(tab.fit, s);
  for (int c = 0; c < 3; ++c) out[c] = sat_u8(ctx.encode[step16(f[c])] + t);
}

namespace {

inline Vec4 as_vec4(const RgbaF32& p) { return {p.r, p.g, p.b, p.a}; }

// For 16-bit lanes: v / 65535 clamped times 255, and the alpha byte, per value (the same f32 operations).
struct Lanes16 {
  std::vector<float> scaled;
  std::vector<uint8_t> alpha;
};
const Lanes16& lanes16() {
  static const Lanes16 t = [] {
    Lanes16 l;
    l.scaled.resize(65536);
    l.alpha.resize(65536);
    for (uint32_t v = 0; v < 65536; ++v) {
      float f = clamp01(unorm16(static_cast<uint16_t>(v)));
      l.scaled[v] = f * 255.0f;
      l.alpha[v] = sat_u8(f * 255.0f + 0.5f);
    }
    return l;
  }();
  return t;
}

inline float dither_row_offset(uint64_t y, uint64_t x) { return dither_offset(x, y); }

// The display of a run of up to 256 16-bit pixels of a non-sRGB space is every step of display_pixel_rgba8 per
// pixel, in three passes: `prep` decodes, applies the matrix, flags the gamut warning and the colours that need the
// fit's probe, and keeps the fit's result for the others; the probe fits the flagged colours; `encode` dithers and
// writes the bytes. Each pass has an AVX2 form (gathers, eight lanes) chosen at run time and a plain one; the same
// IEEE operations either way.
constexpr uint8_t WARNED = 1, PROBED = 2;

struct Run16 {
  const float* dec;
  const Mat3* m;
  const Vec3* luma;
  const float* enc;
  const Rgba16* px;
  size_t n;
  bool warn;
  float s[3][256];  // linear sRGB
  float f[3][256];  // the fit's result
  uint8_t flags[256];
};

inline void prep_one(Run16& r, size_t i) {
  const Mat3& m = *r.m;
  const Vec3& luma = *r.luma;
  const Rgba16 p = r.px[i];
  const float lr = r.dec[p.r], lg = r.dec[p.g], lb = r.dec[p.b];
  const float s0 = m[0] * lr + m[1] * lg + m[2] * lb;
  const float s1 = m[3] * lr + m[4] * lg + m[5] * lb;
  const float s2 = m[6] * lr + m[7] * lg + m[8] * lb;
  const bool outside =
      (s0 < -0.002f) | (s0 > 1.002f) | (s1 < -0.002f) | (s1 > 1.002f) | (s2 < -0.002f) | (s2 > 1.002f);
  const bool warned = outside & r.warn & (p.a > 0);
  const float y = luma[0] * s0 + luma[1] * s1 + luma[2] * s2;
  const bool black = !(y > 0.0f) | !(std::fabs(y) <= std::numeric_limits<float>::max());
  const float mx = max_n(max_n(s0, s1), s2);
  const float mn = min_n(min_n(s0, s1), s2);
  const bool safe = (mx <= 1.0f) & ((y - mn) / y <= cc::GAMUT_SAFE);
  r.s[0][i] = s0;
  r.s[1][i] = s1;
  r.s[2][i] = s2;
  r.f[0][i] = black ? 0.0f : max_n(s0, 0.0f);
  r.f[1][i] = black ? 0.0f : max_n(s1, 0.0f);
  r.f[2][i] = black ? 0.0f : max_n(s2, 0.0f);
  r.flags[i] = static_cast<uint8_t>((warned ? WARNED : 0) | ((!warned & !black & !safe) ? PROBED : 0));
}

inline void encode_one(const Run16& r, const float* t4, size_t i, uint8_t* out) {
  const float t = t4[i & 3];
  uint8_t* o = out + i * 4;
  const bool warned = r.flags[i] & WARNED;
  for (int c = 0; c < 3; ++c) o[c] = warned ? uint8_t{128} : sat_u8(r.enc[step16(r.f[c][i])] + t);
  o[3] = sat_u8(clamp01(unorm16(r.px[i].a)) * 255.0f + 0.5f);
}

bool has_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}

// fmax-like selections of display_run's max_n and min_n (a NaN operand loses to a number).
__attribute__((target("avx2"))) inline __m256 max_n8(__m256 a, __m256 b) {
  return _mm256_blendv_ps(b, a, _mm256_or_ps(_mm256_cmp_ps(a, b, _CMP_GE_OQ), _mm256_cmp_ps(b, b, _CMP_UNORD_Q)));
}
__attribute__((target("avx2"))) inline __m256 min_n8(__m256 a, __m256 b) {
  return _mm256_blendv_ps(b, a, _mm256_or_ps(_mm256_cmp_ps(a, b, _CMP_LE_OQ), _mm256_cmp_ps(b, b, _CMP_UNORD_Q)));
}
__attribute__((target("avx2"))) inline __m256 dot8(const float* w, __m256 x, __m256 y, __m256 z) {
  return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(w[0]), x), _mm256_mul_ps(_mm256_set1_ps(w[1]), y)),
                       _mm256_mul_ps(_mm256_set1_ps(w[2]), z));
}

// The channels of eight Rgba16 pixels as 32-bit lanes.
__attribute__((target("avx2"))) inline void load8(const Rgba16* px, __m256i& r, __m256i& g, __m256i& b,
                                                  __m256i& a) {
  const __m256i v0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px));
  const __m256i v1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + 4));
  const __m256i zero = _mm256_setzero_si256();
  // 32-bit lanes r, b, r, b... and g, a, g, a... of pixels 0-3 and 4-7.
  const __m256 rb0 = _mm256_castsi256_ps(_mm256_blend_epi16(v0, zero, 0xAA));
  const __m256 rb1 = _mm256_castsi256_ps(_mm256_blend_epi16(v1, zero, 0xAA));
  const __m256 ga0 = _mm256_castsi256_ps(_mm256_srli_epi32(v0, 16));
  const __m256 ga1 = _mm256_castsi256_ps(_mm256_srli_epi32(v1, 16));
  // Even lanes of both give pixels 0 1 4 5 | 2 3 6 7; the permute puts them in order.
  r = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(rb0, rb1, _MM_SHUFFLE(2, 0, 2, 0))), 0xD8);
  b = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(rb0, rb1, _MM_SHUFFLE(3, 1, 3, 1))), 0xD8);
  g = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(ga0, ga1, _MM_SHUFFLE(2, 0, 2, 0))), 0xD8);
  a = _mm256_permute4x64_epi64(_mm256_castps_si256(_mm256_shuffle_ps(ga0, ga1, _MM_SHUFFLE(3, 1, 3, 1))), 0xD8);
}

__attribute__((target("avx2"))) inline __m256 out_of8(__m256 v, __m256 lo, __m256 hi) {
  return _mm256_or_ps(_mm256_cmp_ps(v, lo, _CMP_LT_OQ), _mm256_cmp_ps(v, hi, _CMP_GT_OQ));
}

__attribute__((target("avx2"))) void prep_avx2(Run16& r) {
  const Mat3& m = *r.m;
  const Vec3& luma = *r.luma;
  const __m256 lo = _mm256_set1_ps(-0.002f), hi = _mm256_set1_ps(1.002f), zero = _mm256_setzero_ps();
  const __m256 one = _mm256_set1_ps(1.0f), safe_share = _mm256_set1_ps(cc::GAMUT_SAFE);
  const __m256 fmax = _mm256_set1_ps(std::numeric_limits<float>::max());
  const __m256 abs_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 warn = r.warn ? _mm256_castsi256_ps(_mm256_set1_epi32(-1)) : zero;
  const size_t n8 = r.n & ~size_t{7};
  for (size_t i = 0; i < n8; i += 8) {
    __m256i ir, ig, ib, ia;
    load8(r.px + i, ir, ig, ib, ia);
    const __m256 lr = _mm256_i32gather_ps(r.dec, ir, 4);
    const __m256 lg = _mm256_i32gather_ps(r.dec, ig, 4);
    const __m256 lb = _mm256_i32gather_ps(r.dec, ib, 4);
    const __m256 s0 = dot8(&m[0], lr, lg, lb), s1 = dot8(&m[3], lr, lg, lb), s2 = dot8(&m[6], lr, lg, lb);
    const __m256 outside = _mm256_or_ps(_mm256_or_ps(out_of8(s0, lo, hi), out_of8(s1, lo, hi)), out_of8(s2, lo, hi));
    const __m256 visible = _mm256_castsi256_ps(_mm256_xor_si256(_mm256_cmpeq_epi32(ia, _mm256_setzero_si256()),
                                                                _mm256_set1_epi32(-1)));
    const __m256 warned = _mm256_and_ps(_mm256_and_ps(outside, warn), visible);
    const __m256 y = dot8(&luma[0], s0, s1, s2);
    const __m256 lit = _mm256_and_ps(_mm256_cmp_ps(y, zero, _CMP_GT_OQ),
                                     _mm256_cmp_ps(_mm256_and_ps(y, abs_mask), fmax, _CMP_LE_OQ));
    const __m256 mx = max_n8(max_n8(s0, s1), s2);
    const __m256 mn = min_n8(min_n8(s0, s1), s2);
    const __m256 safe = _mm256_and_ps(_mm256_cmp_ps(mx, one, _CMP_LE_OQ),
                                      _mm256_cmp_ps(_mm256_div_ps(_mm256_sub_ps(y, mn), y), safe_share, _CMP_LE_OQ));
    _mm256_storeu_ps(r.s[0] + i, s0);
    _mm256_storeu_ps(r.s[1] + i, s1);
    _mm256_storeu_ps(r.s[2] + i, s2);
    _mm256_storeu_ps(r.f[0] + i, _mm256_and_ps(lit, max_n8(s0, zero)));
    _mm256_storeu_ps(r.f[1] + i, _mm256_and_ps(lit, max_n8(s1, zero)));
    _mm256_storeu_ps(r.f[2] + i, _mm256_and_ps(lit, max_n8(s2, zero)));
    const int wm = _mm256_movemask_ps(warned);
    const int pm = _mm256_movemask_ps(_mm256_andnot_ps(warned, _mm256_andnot_ps(safe, lit)));
    for (int j = 0; j < 8; ++j)
      r.flags[i + j] = static_cast<uint8_t>(((wm >> j) & 1) * WARNED | ((pm >> j) & 1) * PROBED);
  }
  for (size_t i = n8; i < r.n; ++i) prep_one(r, i);
}

// step16 of eight values: NaN to 0, clamped to 0..1, times 65535 plus a half, truncated.
__attribute__((target("avx2"))) inline __m256i step16_8(__m256 v) {
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  __m256 c = _mm256_blendv_ps(v, zero, _mm256_cmp_ps(v, zero, _CMP_LT_OQ));
  c = _mm256_blendv_ps(c, one, _mm256_cmp_ps(c, one, _CMP_GT_OQ));
  c = _mm256_andnot_ps(_mm256_cmp_ps(v, v, _CMP_UNORD_Q), c);
  return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(c, _mm256_set1_ps(65535.0f)), _mm256_set1_ps(0.5f)));
}

// sat_u8 of eight values.
__attribute__((target("avx2"))) inline __m256i sat_u8_8(__m256 v) {
  const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f);
  __m256 c = _mm256_and_ps(_mm256_cmp_ps(v, zero, _CMP_GT_OQ), v);
  c = _mm256_blendv_ps(c, top, _mm256_cmp_ps(c, top, _CMP_GE_OQ));
  return _mm256_cvttps_epi32(c);
}

__attribute__((target("avx2"))) void encode_avx2(const Run16& r, const float* t4, uint8_t* out) {
  const __m256 t = _mm256_setr_ps(t4[0], t4[1], t4[2], t4[3], t4[0], t4[1], t4[2], t4[3]);
  const size_t n8 = r.n & ~size_t{7};
  for (size_t i = 0; i < n8; i += 8) {
    __m256i ch[3];
    for (int c = 0; c < 3; ++c)
      ch[c] = sat_u8_8(_mm256_add_ps(_mm256_i32gather_ps(r.enc, step16_8(_mm256_loadu_ps(r.f[c] + i)), 4), t));
    uint64_t fl;
    std::memcpy(&fl, r.flags + i, 8);
    const __m256i warned =
        _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<long long>(fl))),
                                            _mm256_set1_epi32(WARNED)),
                           _mm256_set1_epi32(WARNED));
    __m256i ir, ig, ib, ia;
    load8(r.px + i, ir, ig, ib, ia);
    const __m256 af = _mm256_div_ps(_mm256_cvtepi32_ps(ia), _mm256_set1_ps(65535.0f));
    const __m256 a01 = _mm256_and_ps(_mm256_cmp_ps(af, _mm256_setzero_ps(), _CMP_GT_OQ),
                                     _mm256_min_ps(af, _mm256_set1_ps(1.0f)));
    const __m256i a8 = sat_u8_8(_mm256_add_ps(_mm256_mul_ps(a01, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
    const __m256i rgb = _mm256_or_si256(_mm256_or_si256(ch[0], _mm256_slli_epi32(ch[1], 8)), _mm256_slli_epi32(ch[2], 16));
    const __m256i grey = _mm256_set1_epi32(0x808080);
    const __m256i px = _mm256_or_si256(_mm256_blendv_epi8(rgb, grey, warned), _mm256_slli_epi32(a8, 24));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i * 4), px);
  }
  for (size_t i = n8; i < r.n; ++i) encode_one(r, t4, i, out);
}

void display_run16(Run16& r, const OklabSpace& target, const float* knee, float scale, const float* t4,
                   uint8_t* out) {
  if (has_avx2())
    prep_avx2(r);
  else
    for (size_t i = 0; i < r.n; ++i) prep_one(r, i);
  // The colours that need the probe, gathered; their fits go back to their pixels.
  float pv[3][256];
  uint32_t at[256];
  size_t k = 0;
  for (size_t i = 0; i < r.n; ++i) {
    at[k] = static_cast<uint32_t>(i);
    pv[0][k] = r.s[0][i];
    pv[1][k] = r.s[1][i];
    pv[2][k] = r.s[2][i];
    k += (r.flags[i] & PROBED) != 0;
  }
  if (k > 0) {
    float* const planes[3] = {pv[0], pv[1], pv[2]};
    probe_fit(target, knee, scale, planes, k, planes);
    for (size_t j = 0; j < k; ++j)
      for (int c = 0; c < 3; ++c) r.f[c][at[j]] = pv[c][j];
  }
  if (has_avx2())
    encode_avx2(r, t4, out);
  else
    for (size_t i = 0; i < r.n; ++i) encode_one(r, t4, i, out);
}

template <class T>
void display_row_impl(const DisplayContext& ctx, const T* px, uint64_t n, uint64_t y, uint8_t* out) {
  if (!ctx.table) {
    if constexpr (std::is_same_v<T, Rgba16>) {
      const Lanes16& l = lanes16();
      float t4[4];
      for (uint64_t x = 0; x < 4; ++x) t4[x] = dither_row_offset(y, x);
      for (uint64_t x = 0; x < n; ++x) {
        const float t = t4[x & 3];
        uint8_t* o = out + x * 4;
        o[0] = sat_u8(l.scaled[px[x].r] + t);
        o[1] = sat_u8(l.scaled[px[x].g] + t);
        o[2] = sat_u8(l.scaled[px[x].b] + t);
        o[3] = l.alpha[px[x].a];
      }
    } else {
      for (uint64_t x = 0; x < n; ++x) display_pixel_rgba8(ctx, as_vec4(px[x]), x, y, out + x * 4);
    }
    return;
  }
  // The fit runs over runs of up to 256 pixels so that colours needing the probe share its lanes.
  const DisplayTable& tab = *ctx.table;
  Vec3 buf[256];
  uint32_t at[256];
  if constexpr (std::is_same_v<T, Rgba16>) {
    // Runs start at multiples of 256, so the dither column of pixel i of a run is i & 3.
    float t4[4];
    for (uint64_t x = 0; x < 4; ++x) t4[x] = dither_offset(x, y);
    const float* knee = knee_factors(ctx.scale);
    Run16 run;
    run.dec = tab.decode.data();
    run.m = &tab.to_srgb;
    run.luma = &tab.fit.luma;
    run.enc = ctx.encode;
    run.warn = ctx.warn;
    for (uint64_t start = 0; start < n; start += 256) {
      run.px = px + start;
      run.n = std::min<uint64_t>(256, n - start);
      display_run16(run, tab.fit.target, knee, ctx.scale, t4, out + start * 4);
    }
    return;
  }
  for (uint64_t start = 0; start < n; start += 256) {
    const uint64_t m = std::min<uint64_t>(256, n - start);
    size_t k = 0;
    for (uint64_t i = 0; i < m; ++i) {
      const uint64_t x = start + i;
      uint8_t* o = out + x * 4;
      Vec3 lin;
      bool visible;
      if constexpr (std::is_same_v<T, Rgba16>) {
        // A 16-bit value v read as v / 65535 steps back to index v exactly.
        const Rgba16& p = px[x];
        o[3] = lanes16().alpha[p.a];
        lin = {tab.decode[p.r], tab.decode[p.g], tab.decode[p.b]};
        visible = p.a > 0;
      } else {
        const RgbaF32& p = px[x];
        o[3] = sat_u8(clamp01(p.a) * 255.0f + 0.5f);
        lin = {tab.decode[step16(p.r)], tab.decode[step16(p.g)], tab.decode[step16(p.b)]};
        visible = p.a > 0.0f;
      }
      Vec3 s = mul(tab.to_srgb, lin);
      bool outside = false;
      for (float v : s) outside = outside || v < -0.002f || v > 1.002f;
      if (outside && ctx.warn && visible) {
        o[0] = o[1] = o[2] = 128;
        continue;
      }
      at[k] = static_cast<uint32_t>(x);
      buf[k++] = s;
    }
    gamut_compress_colors(tab.fit, ctx.scale, buf, k);
    for (size_t j = 0; j < k; ++j) {
      const uint64_t x = at[j];
      const float t = dither_offset(x, y);
      uint8_t* o = out + x * 4;
      for (int c = 0; c < 3; ++c) o[c] = sat_u8(ctx.encode[step16(buf[j][c])] + t);
    }
  }
}

}  // namespace

void display_row_rgba8(const DisplayContext& ctx, const RgbaF32* px, uint64_t n, uint64_t y, uint8_t* out) {
  display_row_impl(ctx, px, n, y, out);
}
void display_row_rgba8(const DisplayContext& ctx, const Rgba16* px, uint64_t n, uint64_t y, uint8_t* out) {
  display_row_impl(ctx, px, n, y, out);
}

Vec3 oklch_to_srgb(float l, float c, float h) {
  float a = c * std::cos(h * 0.017453292f);
  float b = c * std::sin(h * 0.017453292f);
  Vec3 lin = mul(cc::OKLAB_LMS_TO_SRGB, cube3(mul(cc::OKLAB_M2_INV, Vec3{l, a, b})));
  return {srgb_encode(clamp01(lin[0])), srgb_encode(clamp01(lin[1])), srgb_encode(clamp01(lin[2]))};
}

// --- whole rasters ---

namespace {

template <class T>
Raster<T> same_tiles(const Raster<T>& src) {
  return src;  // copies tile handles only
}

Tile<RgbaF32> perceptual_tile_f32(const SpaceConversion& conv, const Tile<RgbaF32>& in) {
  // Decoded straight from the source tile into the new one: the pixels are read once and written once.
  Tile<RgbaF32> t = Tile<RgbaF32>::uninitialized();
  RgbaF32* d = t.make_mut();
  const RgbaF32* s = in.data();
  const mode::Curve src = space_data(conv.from).curve;
  const mode::Curve dst = space_data(conv.to).curve;
  Vec3 buf[256];
  for (size_t start = 0; start < TILE_SAMPLES; start += 256) {
    const size_t m = std::min<size_t>(256, TILE_SAMPLES - start);
    for (size_t i = 0; i < m; ++i) {
      const RgbaF32& p = s[start + i];
      buf[i] = Vec3{curve_decode(src, p.r), curve_decode(src, p.g), curve_decode(src, p.b)};
      d[start + i].a = p.a;
    }
    fit_and_encode(conv, dst, buf, m, d + start);
  }
  return t;
}

Tile<Rgba16> perceptual_tile_16(const SpaceConversion& conv, const Tile<Rgba16>& in) {
  Tile<Rgba16> t = Tile<Rgba16>::uninitialized();
  Rgba16* d = t.make_mut();
  const Rgba16* s = in.data();
  const float* dec = decode16_table(conv.from);
  const mode::Curve dst = space_data(conv.to).curve;
  Vec3 lin[256];
  RgbaF32 buf[256];
  for (size_t start = 0; start < TILE_SAMPLES; start += 256) {
    for (size_t i = 0; i < 256; ++i) {
      const Rgba16& p = s[start + i];
      lin[i] = {dec[p.r], dec[p.g], dec[p.b]};
      buf[i].a = unorm16(p.a);
    }
    fit_and_encode(conv, dst, lin, 256, buf);
    for (size_t i = 0; i < 256; ++i)
      d[start + i] = {quantize16(buf[i].r), quantize16(buf[i].g), quantize16(buf[i].b), quantize16(buf[i].a)};
  }
  return t;
}

std::optional<Tile<RgbaF32>> relative_tile_f32(cmsHTRANSFORM xf, const Tile<RgbaF32>& in) {
  Tile<RgbaF32> t = Tile<RgbaF32>::filled(RgbaF32{});
  RgbaF32* d = t.make_mut();
  const RgbaF32* s = in.data();
  cmsDoTransform(xf, s, d, static_cast<cmsUInt32Number>(TILE_SAMPLES));
  for (size_t i = 0; i < TILE_SAMPLES; ++i) d[i] = {clamp01(d[i].r), clamp01(d[i].g), clamp01(d[i].b), s[i].a};
  return t;
}

// The relative route between two built-in spaces, which are matrix-and-curve profiles: decode through the source
// curve, the space-to-space matrix, every channel clipped to 0..1 and encoded with the target curve.
struct MatrixRoute {
  const float* decode = nullptr;
  Mat3 matrix{};
  Space to = Space::Srgb;
};

Tile<Rgba16> relative_tile_16_matrix(const MatrixRoute& route, const Tile<Rgba16>& in) {
  Tile<Rgba16> t = Tile<Rgba16>::uninitialized();
  Rgba16* d = t.make_mut();
  const Rgba16* s = in.data();
  const float* dec = route.decode;
  const Mat3& m = route.matrix;
  constexpr size_t RUN = 256;
  float lin[3][RUN];
  uint16_t q[3][RUN];
  for (size_t start = 0; start < TILE_SAMPLES; start += RUN) {
    const Rgba16* p = s + start;
    for (size_t i = 0; i < RUN; ++i) {
      const float r = dec[p[i].r], g = dec[p[i].g], b = dec[p[i].b];
      lin[0][i] = m[0] * r + m[1] * g + m[2] * b;
      lin[1][i] = m[3] * r + m[4] * g + m[5] * b;
      lin[2][i] = m[6] * r + m[7] * g + m[8] * b;
    }
    for (int c = 0; c < 3; ++c) encode16_clamped(route.to, lin[c], q[c], RUN);
    Rgba16* o = d + start;
    // v / 65535 quantised again is v for every 16-bit value: alpha is copied.
    for (size_t i = 0; i < RUN; ++i) o[i] = {q[0][i], q[1][i], q[2][i], p[i].a};
  }
  return t;
}

std::optional<Tile<Rgba16>> relative_tile_16(cmsHTRANSFORM xf, const Tile<Rgba16>& in) {
  std::vector<RgbaF32> buf(TILE_SAMPLES), out(TILE_SAMPLES);
  const Rgba16* s = in.data();
  for (size_t i = 0; i < TILE_SAMPLES; ++i) buf[i] = {unorm16(s[i].r), unorm16(s[i].g), unorm16(s[i].b), unorm16(s[i].a)};
  cmsDoTransform(xf, buf.data(), out.data(), static_cast<cmsUInt32Number>(TILE_SAMPLES));
  Tile<Rgba16> t = Tile<Rgba16>::uninitialized();
  Rgba16* d = t.make_mut();
  for (size_t i = 0; i < TILE_SAMPLES; ++i)
    d[i] = {quantize16(out[i].r), quantize16(out[i].g), quantize16(out[i].b), quantize16(buf[i].a)};
  return t;
}

}  // namespace

namespace {

// Both ends of a conversion must name a space; an unknown number is refused rather than read as sRGB.
std::optional<FileError> unknown_space(Space from, Space to) {
  for (Space s : {from, to})
    if (!space_from_index(static_cast<unsigned>(s)))
      return FileError{"unknown colour space " + std::to_string(static_cast<unsigned>(s)), FileErrorKind::Unsupported};
  return std::nullopt;
}

FileError no_transform(Space from, Space to) {
  return FileError{"no ICC transform from " + std::string(space_name(from)) + " to " + std::string(space_name(to)),
                   FileErrorKind::Unsupported};
}

}  // namespace

Result<RasterRgbaF32> image_between_spaces(const RasterRgbaF32& src, Space from, Space to, bool relative) {
  if (auto e = unknown_space(from, to)) return fail(std::move(*e));
  if (from == to) return same_tiles(src);
  if (relative) {
    IccProfile a = built_in_profile(from), b = built_in_profile(to);
    IccTransform xf = make_float_transform(a.get(), b.get(), true);
    if (!xf) return fail(no_transform(from, to));
    return map_changed_tiles(src, [&](const Tile<RgbaF32>& in) -> std::optional<Tile<RgbaF32>> {
      if (job::is_cancelled()) return std::nullopt;
      return relative_tile_f32(xf.get(), in);
    });
  }
  const SpaceConversion conv = SpaceConversion::create(from, to);
  return map_changed_tiles(src, [&](const Tile<RgbaF32>& in) -> std::optional<Tile<RgbaF32>> {
    if (job::is_cancelled()) return std::nullopt;
    return perceptual_tile_f32(conv, in);
  });
}

std::optional<RasterRgba16> convert_icc_tiles(const RasterRgba16& src, cmsHPROFILE from, cmsHPROFILE to) {
  IccTransform xf = make_float_transform(from, to, true);
  if (!xf) return std::nullopt;
  return map_changed_tiles(src, [&](const Tile<Rgba16>& in) -> std::optional<Tile<Rgba16>> {
    if (job::is_cancelled()) return std::nullopt;
    return relative_tile_16(xf.get(), in);
  });
}

Result<RasterRgba16> convert_space_tiles(const RasterRgba16& src, Space from, Space to, bool relative) {
  if (auto e = unknown_space(from, to)) return fail(std::move(*e));
  if (from == to) return same_tiles(src);
  if (relative) {
    const MatrixRoute route{decode16_table(from), space_to_space_matrix(from, to), to};
    return map_changed_tiles(src, [&](const Tile<Rgba16>& in) -> std::optional<Tile<Rgba16>> {
      if (job::is_cancelled()) return std::nullopt;
      return relative_tile_16_matrix(route, in);
    });
  }
  const SpaceConversion conv = SpaceConversion::create(from, to);
  return map_changed_tiles(src, [&](const Tile<Rgba16>& in) -> std::optional<Tile<Rgba16>> {
    if (job::is_cancelled()) return std::nullopt;
    return perceptual_tile_16(conv, in);
  });
}

Result<RasterRgba16> image_between_spaces_icc(const RasterRgba16& src, Space from, Space to) {
  return convert_space_tiles(src, from, to, true);
}

namespace {

// A zero-filled buffer of n bytes. A large one is advised as huge-page memory before the fill: touched 4 KiB page
// by page, the page faults of a 24-megapixel picture (costly on virtual machines) took longer than converting it.
std::vector<uint8_t> output_bytes(size_t n) {
  std::vector<uint8_t> out;
  out.reserve(n);
#ifdef __linux__
  if (n >= (size_t{4} << 20)) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(out.data()) & ~uintptr_t{4095};
    madvise(reinterpret_cast<void*>(begin), reinterpret_cast<uintptr_t>(out.data()) + n - begin, MADV_HUGEPAGE);
  }
#endif
  out.resize(n);
  return out;
}

template <class T>
std::vector<uint8_t> display_rows(const Raster<T>& rgb, Space space, bool warn) {
  const uint64_t w = rgb.width, h = rgb.height;
  std::vector<uint8_t> out = output_bytes(static_cast<size_t>(w * h * 4));
  if (w == 0 || h == 0) return out;
  const DisplayContext ctx = DisplayContext::create(space, warn);
  // Straight from the tiles: each tile's part of a row is contiguous and starts at a multiple of 256 columns, so
  // the dither sees the same columns as a whole row would.
  pool::parallel_for_chunks(static_cast<size_t>(h), 1, [&](size_t begin, size_t end) {
    for (size_t y = begin; y < end; ++y) {
      const uint64_t ty = y >> TILE_SHIFT;
      const size_t base = static_cast<size_t>((y & TILE_MASK) << TILE_SHIFT);
      for (uint64_t tx = 0; tx < rgb.tiles_x; ++tx) {
        const uint64_t x0 = tx << TILE_SHIFT;
        if (x0 >= w) break;
        const uint64_t n = std::min<uint64_t>(w - x0, TILE_SIDE);
        display_row_rgba8(ctx, rgb.tiles[ty * rgb.tiles_x + tx].data() + base, n, y, out.data() + (y * w + x0) * 4);
      }
    }
  });
  return out;
}

}  // namespace

std::vector<uint8_t> display_rgb_rows_rgba8(const RasterRgbaF32& rgb, Space space, bool warn) {
  return display_rows(rgb, space, warn);
}
std::vector<uint8_t> display_rgb_rows_rgba8(const RasterRgba16& rgb, Space space, bool warn) {
  return display_rows(rgb, space, warn);
}

}  // namespace color
