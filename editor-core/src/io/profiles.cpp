/*
 * Fits opened pixels to the colour profile embedded in their file, using Little CMS. An RGB
 * profile is matched against the known spaces first, and pixels are converted only when that
 * fails; a gray profile is sampled into a table that is then interpolated for each pixel. Handles
 * are owned by color::IccProfile, while the raw tone curve and transform are freed by hand. A step
 * that fails yields an ignored or empty result, not an error.
 */
#include "io/profiles.h"

#include <cmath>

#include <lcms2.h>

#include "io/decoded_raster.h"
#include "raster/job.h"

namespace io {

namespace {

struct Chroma {
  double x = 0, y = 0;
};

// Each colorant's XYZ is reduced to chromaticity, x = X / (X + Y + Z), and a sum of zero or less
// gives (0, 0) instead of a division by zero. A profile without colorant tags, such as one built
// on lookup tables, returns false. The tag pointers belong to the profile and must not be freed.
bool primaries(cmsHPROFILE p, Chroma out[3]) {
  const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  for (int i = 0; i < 3; ++i) {
    auto* xyz = static_cast<cmsCIEXYZ*>(cmsReadTag(p, tags[i]));
    if (!xyz) return false;
    double s = xyz->X + xyz->Y + xyz->Z;
    out[i] = s <= 0 ? Chroma{0, 0} : Chroma{xyz->X / s, xyz->Y / s};
  }
  return true;
}

}  // namespace

bool primaries_within(color::IccHandle candidate, color::IccHandle profile) {
  Chroma c[3], p[3];
  if (!primaries(candidate, c) || !primaries(profile, p)) return false;
  // Each cross product tells on which side of one edge P lies. With R (1, 0), G (0, 1), B (0, 0)
  // and P (0.2, 0.2) they are 0.6, 0.2 and 0.2: one sign, so inside. Both signs are accepted
  // because the triangle may wind either way.
  const Chroma &R = c[0], &G = c[1], &B = c[2];
  for (const Chroma& P : p) {
    double d1 = (P.x - G.x) * (R.y - G.y) - (P.y - G.y) * (R.x - G.x);
    double d2 = (P.x - B.x) * (G.y - B.y) - (P.y - B.y) * (G.x - B.x);
    double d3 = (P.x - R.x) * (B.y - R.y) - (P.y - R.y) * (B.x - R.x);
    bool inside = (d1 >= -0.002 && d2 >= -0.002 && d3 >= -0.002) || (d1 <= 0.002 && d2 <= 0.002 && d3 <= 0.002);
    if (!inside) return false;
  }
  return true;
}

RgbProfileResult adopt_rgb_profile(const RasterRgba16& pixels, std::span<const uint8_t> bytes) {
  color::IccProfile prof = color::parse_icc_profile(bytes);
  if (!prof) return RgbProfileIgnored{};
  if (std::optional<Space> s = space_from_index(color::space_of_icc_profile(prof.get())))
    return RgbProfileRecognised{*s};
  if (cmsGetColorSpace(prof.get()) != cmsSigRgbData) return RgbProfileIgnored{};
  // ProPhoto is the fallback and is not tested for enclosure; the two smaller spaces are tried in
  // rising order, so the first hit is the tightest.
  Space target = Space::ProPhoto;
  color::IccProfile srgb = color::built_in_profile(Space::Srgb);
  color::IccProfile adobe = color::built_in_profile(Space::AdobeRgb);
  if (srgb && primaries_within(srgb.get(), prof.get()))
    target = Space::Srgb;
  else if (adobe && primaries_within(adobe.get(), prof.get()))
    target = Space::AdobeRgb;
  color::IccProfile to = color::built_in_profile(target);
  if (!to) return RgbProfileIgnored{};
  auto converted = color::convert_icc_tiles(pixels, prof.get(), to.get());
  if (!converted) return RgbProfileIgnored{};
  return RgbProfileConverted{std::move(*converted), target};
}

color::IccProfile gray_reference_profile() {
  // 563 / 256 = 2.19921875 is a whole number of 256ths, so the 8.8 form holds it without rounding.
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 563.0 / 256.0);
  if (!curve) return nullptr;
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  // Version 2 keeps the tone curve as one 8.8 gamma value (0x0233) in a curv tag.
  if (p) cmsSetProfileVersion(p, 2.1);
  cmsFreeToneCurve(curve);
  return color::IccProfile(p);
}

std::optional<GrayTable> gray_profile_table(std::span<const uint8_t> bytes) {
  color::IccProfile prof = color::parse_icc_profile(bytes);
  if (!prof || cmsGetColorSpace(prof.get()) != cmsSigGrayData) return std::nullopt;
  color::IccProfile ref = gray_reference_profile();
  if (!ref) return std::nullopt;
  cmsHTRANSFORM t = cmsCreateTransform(prof.get(), TYPE_GRAY_FLT, ref.get(), TYPE_GRAY_FLT, INTENT_PERCEPTUAL, 0);
  if (!t) return std::nullopt;
  std::array<float, 1025> in{}, out{};
  for (int i = 0; i < 1025; ++i) in[i] = static_cast<float>(i) / 1024.0f;
  cmsDoTransform(t, in.data(), out.data(), 1025);
  cmsDeleteTransform(t);
  bool changes = false;
  // A difference below 0.004, about one step of 8 bits, counts as none, and a table without a
  // larger one is dropped so the pixels stay untouched.
  for (int i = 0; i < 1025; ++i)
    if (!(std::fabs(out[i] - in[i]) < 0.004f)) changes = true;
  if (!changes) return std::nullopt;
  GrayTable table;
  for (int i = 0; i < 1025; ++i) table[i] = out[i] < 0.0f ? 0.0f : (out[i] > 1.0f ? 1.0f : out[i]);
  return table;
}

void apply_gray_table(RasterRgba16& raster, const GrayTable& table) {
  constexpr int n = 1025;
  // Only red is read, and the result goes to all three colours. A tile whose pixels all come out
  // equal returns nothing, as does every tile reached after a cancel.
  raster = map_changed_tiles(raster, [&](const Tile<Rgba16>& t) -> std::optional<Tile<Rgba16>> {
    if (job::is_cancelled()) return std::nullopt;
    Tile<Rgba16> c = Tile<Rgba16>::uninitialized();
    Rgba16* q = c.make_mut();
    const Rgba16* p = t.data();
    bool changed = false;
    for (size_t i = 0; i < TILE_SAMPLES; ++i) {
      float u = static_cast<float>(p[i].r) / 65535.0f;
      float v = std::min(u, 1.0f) * static_cast<float>(n - 1);
      int k = v > 0.0f ? static_cast<int>(v) : 0;
      // Full white gives v = 1024, where table[k + 1] would lie past the end; k = 1023 with a
      // fraction of 1 yields the last entry instead.
      if (k > n - 2) k = n - 2;
      float g = table[k] + (v - static_cast<float>(k)) * (table[k + 1] - table[k]);
      if (g < 0.0f) g = 0.0f;
      uint16_t gq = quantize_q(g);
      Rgba16 np{gq, gq, gq, quantize_q(static_cast<float>(p[i].a) / 65535.0f)};
      q[i] = np;
      if (!(np == p[i])) changed = true;
    }
    if (!changed) return std::nullopt;
    return c;
  });
}

void apply_gray_profile(RasterRgba16& raster, std::span<const uint8_t> profile) {
  auto t = gray_profile_table(profile);
  if (t) apply_gray_table(raster, *t);
}

std::vector<uint8_t> gray_icc_profile_bytes() {
  color::IccProfile p = gray_reference_profile();
  if (!p) return {};
  cmsUInt32Number len = 0;
  // The first call, without a buffer, only asks for the length; the second fills the buffer.
  if (!cmsSaveProfileToMem(p.get(), nullptr, &len) || len == 0) return {};
  std::vector<uint8_t> out(len);
  if (!cmsSaveProfileToMem(p.get(), out.data(), &len)) return {};
  out.resize(len);
  return out;
}

}  // namespace io
