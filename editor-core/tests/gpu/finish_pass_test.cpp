// The finish on the GPU against a CPU reference of its formulas, with the landed gamut fit as the CPU twin of
// the last step; a window of the frame equals the whole frame's result there.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "color/color_constants.h"
#include "color/gamut.h"
#include "develop/finish_settings.h"
#include "gpu/dev_constants.h"
#include "gpu/finish_pass.h"
#include "gpu_test_util.h"
#include "gpu_testing.h"

namespace {

using gpu::GpuTexture;
using gpu::TextureFormat;
using V3 = std::array<float, 3>;
namespace dc = gpu::dev_constants;

// Smooth step from 0 at a to 1 at b, with 0.5 halfway; a must be less than b.
float sstep(float a, float b, float x) {
  float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
  return t * t * (3 - 2 * t);
}
// Zero and negative bases give 0 without reaching the logarithm. NaN fails the test and passes
// through.
float powp(float v, float e) { return v <= 0 ? 0 : std::exp2(e * std::log2(v)); }

// ---- CPU reference of the kernel.
struct Ref {
  // The parameter list that finish_prm makes, read by the same fixed indices throughout; a change
  // of its layout must be followed here. It is held by reference, so the vector must outlive the
  // Ref.
  const std::vector<float>& p;
  color::OklabSpace pal;
  color::GamutFit fit;

  // Negative channels are cut to zero before the conversion.
  V3 lab_of(V3 c) const { return color::oklab_from_linear(pal, {std::max(c[0], 0.f), std::max(c[1], 0.f), std::max(c[2], 0.f)}); }
  // The hue is in degrees and needs no wrapping, since sine and cosine repeat: shifts below 0 or
  // past 360 are fine.
  V3 rgb_of(float l, float c, float hd) const {
    const float r = hd * 3.14159265358979f / 180.0f;
    return color::oklab_to_linear(pal, {l, c * std::cos(r), c * std::sin(r)});
  }
  // Turns the angle into degrees from 0 up: -90 becomes 270. A tiny negative angle can round to
  // 360 itself, so readers of hue tables must wrap their index.
  static float hue(V3 lab) {
    float h = std::atan2(lab[2], lab[1]) * 180.0f / 3.14159265358979f;
    return h < 0 ? h + 360 : h;
  }
  static V3 ends_of(float w0, float b0) {
    auto e = finish::ends_of(w0, b0);
    return {e.gain, e.black, e.lift};
  }
  static float curve(float e, V3 en) {
    // A gain of 1 or more lifts the bright end, with full effect from WHITE_REACH up; a smaller
    // gain lowers values from WHITE_PULL_FROM up, so that 1 ends at the gain itself. A gain of
    // exactly 1 changes nothing.
    float v = en[0] >= 1 ? e * (1 + (en[0] - 1) * sstep(0, dc::WHITE_REACH, e))
                         : e * (1 - (1 - en[0]) * sstep(dc::WHITE_PULL_FROM, 1, e));
    // Cuts the black level and stretches the rest back: with 0.1, an input of 0.1 becomes 0 while
    // 1 stays 1. The lift comes afterwards, strongest at 0 and gone at BLACK_REACH.
    if (en[1] > 0) v = std::max(v - en[1], 0.f) / (1 - en[1]);
    v = v + en[2] * (1 - sstep(0, dc::BLACK_REACH, v));
    return std::clamp(v, 0.f, 1.f);
  }
  V3 render(V3 t) const {
    if (p[87] < 0.5f) return t;
    V3 lab = lab_of(t);
    float c = std::hypot(lab[1], lab[2]);
    // Near-grays have no usable hue and are returned as they are; the negated test sends NaN the
    // same way.
    if (!(c > 1e-7f)) return t;
    float fl = std::clamp(lab[0], 0.f, 1.f) * 10;
    // Eleven gains span lightness 0 to 1, and the cap at 9 keeps i + 1 inside them. Lightness 0.35
    // is halfway between the gains at 88 + 3 and 88 + 4; lightness 1 reads the last one in full.
    int i = std::min(int(fl), 9);
    float gl = p[88 + i] + (p[89 + i] - p[88 + i]) * (fl - i);
    float w = sstep(0, 0.04f, c), hd = hue(lab), hf = hd / 10;
    // Both indices wrap at 36 entries, so the table closes on itself: hue 355 mixes entries 35 and
    // 0 equally. Each entry holds a hue shift, a chroma factor and a lightness factor.
    int j0 = int(std::floor(hf)) % 36, j1 = (j0 + 1) % 36;
    float f = hf - std::floor(hf);
    V3 e;
    for (int k = 0; k < 3; ++k) e[k] = p[102 + 3 * j0 + k] + (p[102 + 3 * j1 + k] - p[102 + 3 * j0 + k]) * f;
    float h = hd + e[0] * w, c2 = c * gl * (1 + (e[1] - 1) * w);
    // Chroma above p[99] is bent so that it approaches p[100] without reaching it. With a knee of
    // 0.2 and a limit of 0.3, chroma 0.3 becomes 0.2 + 0.1 / 2 = 0.25.
    if (c2 > p[99]) {
      float x = c2 - p[99];
      c2 = p[99] + x / (1 + x / (p[100] - p[99]));
    }
    // The darkening uses the chroma after the limit, so very strong colours do not lose lightness
    // without bound.
    float l2 = std::max(lab[0] * (1 + (e[2] - 1) * w) - p[101] * c2 * c2, 0.f);
    return rgb_of(l2, c2, h);
  }
  V3 palette(V3 t, float more) const {
    // A mask's saturation must act even when the palette is switched off, so the early return also
    // asks for a factor of exactly 1.
    if (p[6] < 0.5f && more == 1) return t;
    V3 lab = lab_of(t);
    float c = std::hypot(lab[1], lab[2]);
    if (c < 1e-6f) return t;
    float hd = hue(lab), h = hd, k = p[7] * more, l = lab[0];
    // Hues from 140 to 265 get the whole adjustment, which fades out towards 105 and 300.
    if (p[8] != 0) k *= 1 + p[8] * sstep(105, 140, hd) * (1 - sstep(265, 300, hd));
    // Weak colours are moved most, and the effect ends at chroma 0.2. Hues from 40 to 70 get half
    // of it: close to gray at hue 55 the factor is 1 + 0.5 * p[9].
    if (p[9] != 0) k *= 1 + p[9] * (1 - sstep(0, 0.2f, c)) * (1 - 0.5f * sstep(20, 40, hd) * (1 - sstep(70, 90, hd)));
    if (p[10] > 0.5f) {
      // Hues before the first band centre are moved up a turn, so they fall into band 7, which
      // runs from its own centre to the first one plus 360. Band 7 is also the default when the
      // loop finds no other.
      float hh = hd < dc::BAND_HUES[0] ? hd + 360 : hd;
      int b0 = 7;
      for (int i = 0; i < 7; ++i)
        if (hh >= dc::BAND_HUES[i] && hh < dc::BAND_HUES[i + 1]) b0 = i;
      int b1 = (b0 + 1) % 8;
      float lo = dc::BAND_HUES[b0], hi = b0 == 7 ? dc::BAND_HUES[0] + 360 : dc::BAND_HUES[b1];
      // Raised-cosine weights: 1 at the lower centre, one half midway and 0 at the next centre.
      // They always sum to 1, so equal settings in neighbouring bands give no ripple.
      float w0 = (1 + std::cos(3.14159265358979f * (hh - lo) / (hi - lo))) / 2, w1 = 1 - w0;
      h += w0 * p[11 + 3 * b0] + w1 * p[11 + 3 * b1];
      k *= 1 + (w0 * p[12 + 3 * b0] + w1 * p[12 + 3 * b1] - 1);
      // The lightness change fades in with chroma up to 0.08, so near-grays, whose hue is
      // unstable, do not jump in brightness.
      l *= 1 + (w0 * p[13 + 3 * b0] + w1 * p[13 + 3 * b1] - 1) * sstep(0, 0.08f, c);
    }
    // The floor on the factor stops at gray; a negative one would turn the colour to the opposite
    // hue.
    return rgb_of(std::max(l, 0.f), c * std::max(k, 0.f), h);
  }
  static V3 to_white(V3 t) {
    const auto& L = color_constants::LUMA;
    float y = L[0] * t[0] + L[1] * t[1] + L[2] * t[2];
    // This return also keeps the divisor below from being reached with luminance at or past 1.
    if (y >= 1) return {1, 1, 1};
    float fade = sstep(dc::WHITE_FROM, 1, y), k = 1 - fade * fade, m = std::max({t[0], t[1], t[2]});
    // If the fade still leaves a channel above 1, the factor is solved so that the largest lands
    // on 1. With luminance 0.8, a maximum of 1.2 and k = 0.9 the result would be 1.16, so k
    // becomes 0.2 / 0.4 = 0.5. Luminance is kept, as all channels move towards it.
    if (y + (m - y) * k > 1) k = (1 - y) / (m - y);
    return {y + (t[0] - y) * k, y + (t[1] - y) * k, y + (t[2] - y) * k};
  }
  V3 toned(V3 t) const {
    V3 lab = lab_of(t);
    float f = std::clamp(lab[0], 0.f, 1.f) * 64;
    // The table has 65 entries of three, so the cap at 63 leaves a next entry for lightness 1.
    // Lightness 0.5 reads entry 32 exactly.
    int i = std::min(int(f), 63);
    float w = f - i;
    V3 add;
    for (int k = 0; k < 3; ++k) add[k] = p[216 + 3 * i + k] + (p[219 + 3 * i + k] - p[216 + 3 * i + k]) * w;
    // Table order differs from Lab order: the first two values shift the colour axes and the third
    // shifts lightness.
    return color::oklab_to_linear(pal, {std::max(lab[0] + add[2], 0.f), lab[1] + add[0], lab[2] + add[1]});
  }
  float encode(float v) const {
    float a = std::fabs(v);
    // Chooses the sRGB curve with its linear foot, or a pure power of 1 / p[86]. Negative input is
    // encoded by magnitude and gets its sign back.
    float e = p[85] < 0.5f ? (a <= 0.0031308f ? 12.92f * a : 1.055f * powp(a, 1 / 2.4f) - 0.055f) : powp(a, 1 / p[86]);
    return v < 0 ? -e : e;
  }
  V3 pixel(V3 t, std::array<float, 4> l) const {
    V3 ends = {p[1], p[2], p[3]};
    bool on = p[0] > 0.5f;
    float more = 1;
    if (p[210] > 0.5f) {
      if (l[0] != 0 || l[1] != 0) {
        // Mask amounts are added to the global settings before the curve's ends are worked out,
        // not applied as a second curve. They also switch the step on where the global settings
        // leave it off.
        ends = ends_of(p[211] + l[0], p[212] + l[1]);
        on = true;
      }
      // A mask saturation of -50 halves the chroma and -100 removes it; lower values stop at 0.
      more = std::max(1 + l[2] / 100, 0.f);
    }
    if (on) {
      V3 e;
      for (int k = 0; k < 3; ++k) e[k] = powp(std::max(t[k], 0.f), 1 / 2.2f);
      // Only the largest and smallest channels go through the curve, in a 2.2 encoding; the third
      // keeps its relative place between them. From 0.8, 0.5 and 0.2 the middle one stays halfway
      // between the curved ends, so the hue is not twisted channel by channel. Equal channels take
      // the curved value directly, avoiding a division by zero.
      float hi = std::max({e[0], e[1], e[2]}), lo = std::min({e[0], e[1], e[2]});
      float h2 = curve(hi, ends), l2 = curve(lo, ends);
      for (int k = 0; k < 3; ++k) e[k] = hi > lo ? l2 + (h2 - l2) * (e[k] - lo) / (hi - lo) : h2;
      for (int k = 0; k < 3; ++k) t[k] = powp(std::max(e[k], 0.f), 2.2f);
    }
    // Colour goes through the look, then the palette, then the fade to white. The other path skips
    // all three and applies only toning, if it is on.
    if (p[5] < 0.5f)
      t = to_white(palette(render(t), more));
    else if (p[215] > 0.5f)
      t = toned(t);
    // The matrix and the gamut fit work on linear values, so the encoding has to come last.
    const color::Mat3 m = {p[53], p[54], p[55], p[56], p[57], p[58], p[59], p[60], p[61]};
    V3 rgb = color::gamut_compress_color(fit, color::mul(m, t));
    return {encode(rgb[0]), encode(rgb[1]), encode(rgb[2])};
  }
};

std::vector<float> random_rgba(size_t n, uint32_t seed, float top) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0.0f, top);
  std::vector<float> v(n * 4);
  for (size_t i = 0; i < n; ++i) {
    // The product of two draws favours dark values yet still reaches up to top, so a top of 1.6
    // also supplies channels past white.
    for (int c = 0; c < 3; ++c) v[i * 4 + c] = d(rng) * d(rng) / top;
    v[i * 4 + 3] = 1.0f;
  }
  return v;
}

std::vector<float> run_finish(const gpu::ContextRef& ctx, int w, int h, const std::vector<float>& src,
                              const std::vector<float>& prm, const std::vector<float>* masks,
                              gpu::SharedTexture target = nullptr) {
  // The pool and textures are sized for the whole input frame. A given target may be smaller, and
  // the returned values then have the target's size. Without masks a null pointer is passed, which
  // must agree with the mask flag in prm.
  gpu::TexturePool pool(ctx, w, h);
  GpuTexture in = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, src);
  std::optional<GpuTexture> mt;
  if (masks) mt = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, *masks);
  gpu::ErrorScopes scopes(*ctx);
  gpu::KernelBatch batch(ctx, 0);
  gpu::SharedTexture out = gpu::record_finish(batch, pool, in, prm, mt ? &*mt : nullptr, target);
  batch.submit();
  auto got = gputest::read_float_texture(*ctx, *out);
  EXPECT_FALSE(scopes.pop_and_log());
  return got;
}

TEST(FinishPass, MatchesTheCpuReferenceForLooksControlsMasksAndSpaces) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 29, h = 19;
  struct Case {
    const char* what;
    Look look;
    Space space;
    float whites, blacks, saturation, vibrance;
    bool hsl, masks, bw;
  } cases[] = {
      {"neutral look into sRGB: the gamut fit and the curve alone", Look::Neutral, Space::Srgb, 0, 0, 0, 0, false,
       false, false},
      {"standard look with every colour control, Adobe RGB", Look::Standard, Space::AdobeRgb, 40, -30, 20, 30, true,
       false, false},
      {"vivid look with the masks' whites, blacks and saturation, ProPhoto", Look::Vivid, Space::ProPhoto, -60, 50,
       0, 0, false, true, false},
      {"black and white with sepia toning, Display P3", Look::Standard, Space::DisplayP3, 20, 10, 0, 0, false, false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Develop d;
    d.look = c.look;
    d.whites = c.whites;
    d.blacks = c.blacks;
    d.saturation = c.saturation;
    d.vibrance = c.vibrance;
    if (c.hsl) d.hsl = {{{20, -30, 10}, {0, 40, 0}, {-50, 0, 20}, {0, 0, 0}, {10, 10, -40}, {0, -60, 0}, {30, 0, 0}, {0, 20, 5}}};
    if (c.bw) {
      Bw bw;
      bw.toner = Toner::Sepia;
      bw.paper_tone = 30;
      d.bw = bw;
    }
    const finish::Setup setup = finish::finish_settings(d);
    const std::vector<float> prm = finish::finish_prm(setup, c.space, c.masks, 0, 0);
    auto src = random_rgba(size_t(w) * h, 17, 1.6f);
    std::vector<float> masks;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> mv(-100, 100);
    // Every fourth pixel has zero whites and blacks, so it uses the global ends while its
    // neighbours recompute theirs. Every seventh has saturation -100, the gray limit. Pixel 28
    // combines both.
    for (int i = 0; i < w * h; ++i) {
      const bool none = i % 4 == 0;
      masks.insert(masks.end(), {none ? 0 : mv(rng), none ? 0 : mv(rng), i % 7 == 0 ? -100.0f : mv(rng), 0});
    }
    auto got = run_finish(ctx, w, h, src, prm, c.masks ? &masks : nullptr);
    // The reference works in ProPhoto for every case; only the gamut fit and the parameters depend
    // on the output space.
    Ref ref{prm, color::oklab_space_data(Space::ProPhoto), color::GamutFit::create(Space::ProPhoto, c.space)};
    float worst = 0;
    size_t at = 0;
    for (int i = 0; i < w * h; ++i) {
      // The mask values are passed in every case, since the reference ignores them unless p[210]
      // is set.
      V3 want = ref.pixel({src[i * 4], src[i * 4 + 1], src[i * 4 + 2]},
                          {masks[i * 4], masks[i * 4 + 1], masks[i * 4 + 2], 0});
      for (int k = 0; k < 3; ++k) {
        const float e = std::fabs(got[i * 4 + k] - want[k]);
        // A NaN result fails the comparison and is recorded as infinity, so no finite error found
        // later can hide it.
        if (!(e <= worst)) {
          worst = std::isnan(e) ? INFINITY : e;
          at = i;
        }
      }
      EXPECT_EQ(got[i * 4 + 3], 1.0f);
    }
    EXPECT_LE(worst, 2e-3f) << "worst at pixel " << at;
  }
}

// The look's rendering reads an entry per 10 degrees of hue and a chroma gain per tenth of lightness at each
// pixel's own position: colours all round the hue circle (past the last entry back to the first, and on the
// entries themselves) at several lightness and chroma levels follow the CPU reference, with the look's own
// tables and with tables that differ at every entry (the look's are flat around red, where the circle closes).
TEST(FinishPass, TheRenderingFollowsItsTablesAllRoundTheHueCircle) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const color::OklabSpace pal = color::oklab_space_data(Space::ProPhoto);
  std::vector<float> src;
  for (float l : {0.08f, 0.35f, 0.62f, 0.9f, 0.97f})
    for (float c : {0.01f, 0.05f, 0.12f, 0.2f})
      for (int step = 0; step < 720; ++step) {
        // Every twentieth step lies exactly on a table entry, such as step 20 at 10 degrees; the
        // others are moved a little off, such as step 21 at 10.513.
        const float hd = step * 0.5f + (step % 20 == 0 ? 0.0f : 0.013f);
        const float r = hd * 3.14159265358979f / 180.0f;
        const V3 rgb = color::oklab_to_linear(pal, {l, c * std::cos(r), c * std::sin(r)});
        src.insert(src.end(), {rgb[0], rgb[1], rgb[2], 1});
      }
  // Each row holds one pair of lightness and chroma with the whole hue circle, 20 rows in all. The
  // failure message relies on this to turn a pixel index back into a hue.
  const int w = 720, h = int(src.size() / 4 / w);
  Develop d;
  d.look = Look::Standard;
  const std::vector<float> own = finish::finish_prm(finish::finish_settings(d), Space::ProPhoto, false, 0, 0);
  ASSERT_GT(own[87], 0.5f) << "the look has a rendering";
  std::vector<float> varied = own;
  // Neighbouring gains differ clearly, starting 1.0, 1.1, 1.3, 0.95, so reading the wrong entry
  // shows up as an error.
  for (int i = 0; i < 11; ++i) varied[88 + i] = 1.0f + 0.15f * float(i % 3) - 0.05f * float(i % 2);
  for (int j = 0; j < 36; ++j) {
    // Shifts stay within 4 degrees, chroma factors within 0.8 to 1.2 and lightness factors within
    // 0.94 to 1.06. Entries 35 and 0 differ too, which tests the closing of the circle.
    varied[102 + 3 * j] = 4.0f * std::sin(1.3f * float(j));
    varied[103 + 3 * j] = 1.0f + 0.2f * std::cos(1.7f * float(j));
    varied[104 + 3 * j] = 1.0f + 0.06f * std::sin(2.3f * float(j));
  }
  // The cast gives both list elements the same pointer type, which the loop needs to deduce its
  // list.
  for (const std::vector<float>* prm : {&own, static_cast<const std::vector<float>*>(&varied)}) {
    SCOPED_TRACE(prm == &own ? "the look's tables" : "tables that differ at every entry");
    const auto got = run_finish(ctx, w, h, src, *prm, nullptr);
    Ref ref{*prm, pal, color::GamutFit::create(Space::ProPhoto, Space::ProPhoto)};
    float worst = 0;
    int at = 0;
    for (int i = 0; i < w * h; ++i) {
      const V3 want = ref.pixel({src[i * 4], src[i * 4 + 1], src[i * 4 + 2]}, {0, 0, 0, 0});
      for (int k = 0; k < 3; ++k) {
        const float e = std::fabs(got[i * 4 + k] - want[k]);
        if (!(e <= worst)) {
          worst = std::isnan(e) ? INFINITY : e;
          at = i;
        }
      }
    }
    EXPECT_LE(worst, 2e-3f) << "worst at hue " << (at % w) * 0.5f << ", row " << at / w;
  }
}

// The dispatch counts its groups from the kernel's row: the groups cover the frame with none wholly past it, for
// frames smaller than a group, of whole groups and one place past them.
TEST(FinishPass, ItsDispatchCoversTheFrameInGroupsOfItsRow) {
  GPU_CONTEXT_OR_SKIP(ctx);
  // The group size comes from the kernel table, so the checks below follow if it changes.
  const gpu::KernelDef& row = *gpu::find_kernel("finish");
  Develop d;
  d.look = Look::Neutral;
  const auto prm = finish::finish_prm(finish::finish_settings(d), Space::ProPhoto, false, 0, 0);
  for (auto [w, h] : {std::pair{1, 1}, {64, 4}, {65, 5}, {130, 3}, {3, 70}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    std::vector<float> src;
    for (int i = 0; i < w * h; ++i) {
      // Values rise from pixel to pixel, so one left unwritten or written in the wrong place does
      // not match its expected value.
      const float v = 0.02f + 0.6f * float(i) / float(w * h);
      src.insert(src.end(), {v, v * 0.9f, v * 0.8f, 1});
    }
    // Recording starts just before the run, and taking the list once empties it of earlier
    // kernels.
    gpu::testing::record_kernels(true);
    (void)gpu::testing::take_recorded_kernels();
    const auto got = run_finish(ctx, w, h, src, prm, nullptr);
    const auto recorded = gpu::testing::take_recorded_kernels();
    // Recording is switched off before the first assertion on the list, because a failed ASSERT
    // leaves the test at once and would keep it on for later tests.
    gpu::testing::record_kernels(false);
    ASSERT_EQ(recorded.size(), 1u);
    ASSERT_EQ(recorded[0].name, "finish");
    const gpu::Groups g = recorded[0].groups;
    // Together the two bounds mean division rounded up. If a group were 8 wide, a width of 65
    // would need 9 groups: 72 covers it, and the ninth starts at 64, still inside.
    EXPECT_GE(uint64_t(g.x) * row.group_x, uint64_t(w));
    EXPECT_LT(uint64_t(g.x - 1) * row.group_x, uint64_t(w));
    EXPECT_GE(uint64_t(g.y) * row.group_y, uint64_t(h));
    EXPECT_LT(uint64_t(g.y - 1) * row.group_y, uint64_t(h));
    // Every place was written: neutral settings into ProPhoto only encode by the space's curve.
    for (int i = 0; i < w * h * 4; ++i)
      if (i % 4 != 3) ASSERT_NEAR(got[i], std::pow(src[i], 1 / 1.8f), 2e-5f) << i;
  }
}

TEST(FinishPass, AnalyticCasesAndAWindowOfTheFrame) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 40, h = 24;
  // Neutral settings into ProPhoto: colours inside the gamut with a small spread come out only encoded by the
  // space's curve (a pure gamma of 1.8).
  {
    Develop d;
    d.look = Look::Neutral;
    const auto prm = finish::finish_prm(finish::finish_settings(d), Space::ProPhoto, false, 0, 0);
    std::vector<float> src;
    for (int i = 0; i < w * h; ++i) {
      const float v = 0.02f + 0.6f * i / (w * h);
      src.insert(src.end(), {v, v * 0.9f, v * 0.8f, 1});
    }
    auto got = run_finish(ctx, w, h, src, prm, nullptr);
    for (int i = 0; i < w * h * 4; ++i)
      if (i % 4 != 3) {
        EXPECT_NEAR(got[i], std::pow(src[i], 1 / 1.8f), 2e-5f) << i;
      }
  }
  // Luminance 1 or more is white; masks' saturation -100 greys a colour even with the palette off.
  {
    Develop d;
    d.look = Look::Neutral;
    const auto prm = finish::finish_prm(finish::finish_settings(d), Space::ProPhoto, true, 0, 0);
    std::vector<float> src = {1.2f, 1.0f, 0.9f, 1, 0.4f, 0.2f, 0.1f, 1};
    // The second pixel's only mask value is its saturation, which makes the chroma factor 1 - 100
    // / 100 = 0.
    std::vector<float> masks = {0, 0, 0, 0, 0, 0, -100, 0};
    auto got = run_finish(ctx, 2, 1, src, prm, &masks);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], 1.0f, 1e-6f);
    // Only equality of the channels is checked, since the gray's level depends on the colour
    // conversion.
    EXPECT_NEAR(got[4], got[5], 1e-4f);
    EXPECT_NEAR(got[4], got[6], 1e-4f);
  }
  // A window of the frame written into a smaller target reads the input at the window's offset.
  {
    Develop d;
    d.whites = 30;
    d.saturation = 25;
    const finish::Setup setup = finish::finish_settings(d);
    auto src = random_rgba(size_t(w) * h, 8, 1.2f);
    auto whole = run_finish(ctx, w, h, src, finish::finish_prm(setup, Space::Srgb, false, 0, 0), nullptr);
    // The window ends at column 30 and row 16, well inside the 40 x 24 frame.
    const int px = 13, py = 7, pw = 17, ph = 9;
    auto target = std::make_shared<GpuTexture>(GpuTexture::create(ctx->device, pw, ph, TextureFormat::Rgba32Float));
    // The input is still the whole frame; only the offset in the parameters and the target's size
    // change. Window pixel (0, 0) must equal frame pixel (13, 7), at index 7 * 40 + 13 = 293, and
    // exactly, because the same arithmetic runs on the same input.
    auto part = run_finish(ctx, w, h, src, finish::finish_prm(setup, Space::Srgb, false, px, py), nullptr, target);
    ASSERT_EQ(part.size(), size_t(pw) * ph * 4);
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x)
        for (int k = 0; k < 4; ++k)
          ASSERT_EQ(part[(y * pw + x) * 4 + k], whole[((y + py) * w + x + px) * 4 + k]) << x << "," << y;
  }
}

// Steps that the settings leave off are compiled out of the finish's pipeline. For settings that turn each step on
// and off, that pipeline gives the bits of the kernel with every step compiled in, on awkward pixels: black, white,
// past white, negative, one channel alone and not a number.
TEST(FinishPass, PipelineMadeForTheSettingsGivesTheFullKernelsBits) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 23, h = 17;
  struct Case {
    const char* what;
    Look look;
    float whites, vibrance;
    bool hsl, masks, bw;
  } cases[] = {
      {"neutral look, nothing else", Look::Neutral, 0, 0, false, false, false},
      {"standard look with whites", Look::Standard, 30, 0, false, false, false},
      {"vibrance and the colour bands", Look::Neutral, 0, 40, true, false, false},
      {"the masks alone", Look::Neutral, 0, 0, false, true, false},
      {"black and white with toning", Look::Standard, 0, 0, false, false, true},
  };
  auto src = random_rgba(size_t(w) * h, 23, 1.6f);
  const float awkward[][3] = {{0, 0, 0}, {1, 1, 1}, {4, 4, 4}, {3, 0, 0}, {-0.2f, 0.4f, 0.1f}, {std::nanf(""), 0.5f, 0.5f}};
  // The awkward colours go into pixels 0, 5, 10, 15, 20 and 25, among ordinary ones; their alpha
  // stays 1.
  for (size_t i = 0; i < std::size(awkward); ++i)
    for (int k = 0; k < 3; ++k) src[i * 4 * 5 + k] = awkward[i][k];
  std::vector<float> masks;
  // The periods 3, 4 and 5 mix zero and nonzero amounts: pixel 12 has neither whites nor blacks,
  // and each awkward pixel has saturation -100.
  for (int i = 0; i < w * h; ++i) masks.insert(masks.end(), {i % 3 ? 40.0f : 0.0f, i % 4 ? -30.0f : 0.0f, i % 5 ? 50.0f : -100.0f, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Develop d;
    d.look = c.look;
    d.whites = c.whites;
    d.vibrance = c.vibrance;
    if (c.hsl) d.hsl = {{{20, -30, 10}, {0, 40, 0}, {-50, 0, 20}, {0, 0, 0}, {10, 10, -40}, {0, -60, 0}, {30, 0, 0}, {0, 20, 5}}};
    if (c.bw) {
      Bw bw;
      bw.toner = Toner::Sepia;
      d.bw = bw;
    }
    const std::vector<float> prm = finish::finish_prm(finish::finish_settings(d), Space::Srgb, c.masks, 0, 0);
    auto made = run_finish(ctx, w, h, src, prm, c.masks ? &masks : nullptr);
    // The kernel with every step in, bound as the pass binds it.
    GpuTexture in = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, src);
    GpuTexture mt = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, masks);
    GpuTexture out = GpuTexture::create(ctx->device, w, h, TextureFormat::Rgba32Float);
    // The kernel takes the look's tables as a texture besides the parameter buffer, so both must
    // be made from the same prm.
    const GpuTexture tables = gpu::finish_tables(*ctx, prm);
    gpu::KernelBatch batch(ctx, 0);
    const gpu::Groups groups = gpu::groups_over("finish", uint64_t(w), uint64_t(h));
    // Without masks the input fills the mask slot, as the kernel's binding list still has that
    // place. The parameters keep it from being used as masks.
    gpu::run_kernel(batch, "finish",
                    {gpu::Binding::read(in), gpu::Binding::written(out),
                     gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, prm)),
                     gpu::Binding::read(c.masks ? mt : in), gpu::Binding::read(tables)},
                    groups.x, groups.y);
    batch.submit();
    const auto full = gputest::read_float_texture(*ctx, out);
    ASSERT_EQ(made.size(), full.size());
    // Bytes are compared, not floats: a NaN never equals itself, and 0 equals -0, so a float
    // comparison would reject matching NaNs and miss a changed sign of zero.
    EXPECT_EQ(std::memcmp(made.data(), full.data(), full.size() * 4), 0);
  }
}

}  // namespace
