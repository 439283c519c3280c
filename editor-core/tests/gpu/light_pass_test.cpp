// The light step on the GPU against a CPU reference of its per-pixel formulas, and its analytic cases: neutral
// settings pass the light through, a grey stays grey under the as-shot white, vignetting, light at clipping and
// the stops floor.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "develop/light_params.h"
#include "gpu/hs_apply.h"
#include "gpu/light_pass.h"
#include "gpu_test_util.h"
#include "gpu_testing.h"
#include "support/dng_camera.h"

namespace {

using gpu::GpuTexture;
using gpu::TextureFormat;
using V3 = std::array<float, 3>;

// The weights add up to 1, so a grey's luminance is the grey itself, and mixing the channels with
// Y in pixel leaves Y unchanged.
constexpr float LUMA[3] = {0.28804f, 0.711874f, 0.000086f};

// ---- A CPU reference of the kernel, slot by slot.
struct Ref {
  // These are references, so the light::Params they come from has to outlive the Ref. Everything
  // in p is addressed by slot number, so a change in the parameter layout has to be followed here
  // by hand.
  const std::vector<float>& p;
  const std::vector<float>& maps;
  const std::vector<float>& grid;

  V3 mat(int o, V3 c) const {
    return {p[o] * c[0] + p[o + 1] * c[1] + p[o + 2] * c[2], p[o + 3] * c[0] + p[o + 4] * c[1] + p[o + 5] * c[2],
            p[o + 6] * c[0] + p[o + 7] * c[1] + p[o + 8] * c[2]};
  }
  // Scales the channels, applies the matrix at slot 8 and, when slot 45 is set, adds a second
  // matrix applied to the square roots of channel pairs. Doubling all three channels doubles those
  // roots too, so a common gain can be taken out before this step and put back after it, as pixel
  // does. Negative light is cut to zero for the roots only.
  V3 transform(V3 x) const {
    V3 b = {x[0] * p[33], x[1] * p[34], x[2] * p[35]};
    V3 o = mat(8, b);
    if (p[45] != 0) {
      V3 q = {std::max(b[0], 0.f), std::max(b[1], 0.f), std::max(b[2], 0.f)};
      V3 r = mat(36, {std::sqrt(q[0] * q[1]), std::sqrt(q[1] * q[2]), std::sqrt(q[0] * q[2])});
      for (int i = 0; i < 3; ++i) o[i] += r[i];
    }
    return o;
  }
  V3 entry(int off, int i) const { return {maps[off + 3 * i], maps[off + 3 * i + 1], maps[off + 3 * i + 2]}; }
  static V3 lerp(V3 a, V3 b, float t) { return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t}; }
  // Blends the hue shift, saturation scale and value scale out of a table whose header starts at
  // slot o. Hue comes in sixths of a turn, s and v run from 0 to 1. The table needs at least two
  // saturation steps, since the lower index is capped at sats - 2.
  V3 lookup(int o, float h, float s, float v) const {
    int hues = int(p[o + 1]), sats = int(p[o + 2]), vals = int(p[o + 3]), off = int(p[o + 5]);
    float hs = hues >= 2 ? h * hues / 6.0f : 0.0f, ss = s * (sats - 1);
    // The cap on s0 keeps s0 + 1 inside the table. With 3 saturation steps and s = 1, ss is 2, s0
    // is held at 1 and sf becomes 1, which picks the last entry exactly.
    int h0 = int(std::floor(std::max(hs, 0.f))), s0 = std::min(int(std::floor(std::max(ss, 0.f))), sats - 2);
    int h1 = h0 + 1;
    // Hue is a circle, so the last hue blends back into the first: with 6 hues, 5.5 lies half way
    // between entries 5 and 0. A table with a single hue ends up with h0 = h1 = 0.
    if (h0 >= hues - 1) {
      h0 = hues - 1;
      h1 = 0;
    }
    float hf = std::clamp(hs - h0, 0.f, 1.f), sf = std::clamp(ss - s0, 0.f, 1.f);
    // Entries run with saturation fastest, then hue, then value, so one value plane is hues * sats
    // triples long.
    auto plane = [&](int pl) {
      int pb = pl * hues * sats;
      return lerp(lerp(entry(off, pb + h0 * sats + s0), entry(off, pb + h1 * sats + s0), hf),
                  lerp(entry(off, pb + h0 * sats + s0 + 1), entry(off, pb + h1 * sats + s0 + 1), hf), sf);
    };
    // A table with one value plane ignores v and takes that plane as it is. Otherwise the cap at
    // vals - 2 does for the top plane what the cap on s0 does for saturation.
    if (vals >= 2) {
      float vs = std::clamp(v, 0.f, 1.f) * (vals - 1);
      int vi = std::min(int(std::floor(vs)), vals - 2);
      return lerp(plane(vi), plane(vi + 1), vs - vi);
    }
    return plane(0);
  }
  // The sRGB transfer curve and its inverse, used when a table scales value in encoded rather than
  // linear light.
  static float enc(float v) { return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 1 / 2.4f) - 0.055f; }
  static float dec(float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); }
  // Goes to hue, saturation and value, applies the table's blended entry and comes back. For {0.2,
  // 0.4, 0.8} the largest channel is 0.8 and the gap 0.6, which gives hue 4 - 0.2 / 0.6 = 3.667
  // and saturation 0.75.
  V3 hue_sat(int o, V3 c) const {
    for (float& x : c) x = std::max(x, 0.f);
    float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]}), gap = mx - mn;
    // Black leaves early, because the saturation below divides by the largest channel.
    if (mx <= 0) return {0, 0, 0};
    float hue = 0;
    if (gap > 0) {
      if (c[0] == mx) {
        hue = (c[1] - c[2]) / gap;
        // With red largest and blue above green the quotient is negative; adding a full turn
        // brings it into the range lookup expects.
        if (hue < 0) hue += 6;
      } else if (c[1] == mx) {
        hue = 2 + (c[2] - c[0]) / gap;
      } else {
        hue = 4 + (c[0] - c[1]) / gap;
      }
    }
    float s = gap > 0 ? gap / mx : 0, v = mx;
    bool e = p[o + 4] != 0;
    // The table covers values up to 1, so brighter light is looked up as 1 and keeps its own value
    // in v.
    float ve = std::min(v, 1.f);
    if (e) ve = enc(ve);
    V3 t = lookup(o, hue, s, ve);
    // The shift is in degrees and hue in sixths of a turn, so 20 degrees adds a third.
    hue += t[0] * 6 / 360;
    s = std::clamp(s * t[1], 0.f, 1.f);
    ve = std::clamp(ve * t[2], 0.f, 1.f);
    // Light above 1 is scaled in linear light without a ceiling, so highlights survive: 1.5 with a
    // scale of 1.2 gives 1.8. Light up to 1 is held at 1 after scaling, and is decoded first if it
    // was encoded for the table.
    float ov = v > 1 ? v * t[2] : (e ? dec(ve) : ve);
    if (s <= 0) return {ov, ov, ov};
    // Brings the hue back into one turn after the shift. A tiny negative hue can round up to
    // exactly 6, which the cap below turns into sector 5 with f = 1, the same red as hue 0.
    float h = hue - 6 * std::floor(hue / 6);
    int i = std::min(int(std::floor(h)), 5);
    // With the entry neutral, the example above returns unchanged: h = 3.667 gives sector 3 and f
    // = 0.667, so pp = 0.2, q = 0.4 and the result is {0.2, 0.4, 0.8}.
    float f = h - i, pp = ov * (1 - s), q = ov * (1 - s * f), tt = ov * (1 - s * (1 - f));
    switch (i) {
      case 0: return {ov, tt, pp};
      case 1: return {q, ov, pp};
      case 2: return {pp, ov, tt};
      case 3: return {pp, q, ov};
      case 4: return {tt, pp, ov};
      default: return {ov, pp, q};
    }
  }
  // The grid holds one 3x3 matrix per pair of steps, with j running fastest. The stride of 9
  // points is fixed here, so the step count in p[50] has to be 9 for local_balance to address the
  // right matrices.
  V3 gmul(int i, int j, V3 c) const {
    const float* m = &grid[(i * 9 + j) * 9];
    return {m[0] * c[0] + m[1] * c[1] + m[2] * c[2], m[3] * c[0] + m[4] * c[1] + m[5] * c[2],
            m[6] * c[0] + m[7] * c[1] + m[8] * c[2]};
  }
  V3 local_balance(V3 c, float t, float n) const {
    // A pixel with no local shift keeps its bits, with no matrix product to round them.
    if (t == 0 && n == 0) return c;
    int steps = int(p[50]);
    float span = p[51];
    // Maps -span to span onto the grid, holding values beyond either end at the edge. With 9
    // steps, zero falls on point 4, the middle, and half of span on point 6.
    float ft = std::clamp((t + span) / (2 * span), 0.f, 1.f) * (steps - 1);
    float fi = std::clamp((n + span) / (2 * span), 0.f, 1.f) * (steps - 1);
    // The lower corner stops one short of the last step so that i0 + 1 and j0 + 1 exist; at the
    // edge u or v is then 1.
    int i0 = std::min(int(ft), steps - 2), j0 = std::min(int(fi), steps - 2);
    float u = ft - i0, v = fi - j0;
    V3 a = lerp(gmul(i0, j0, c), gmul(i0 + 1, j0, c), u), b = lerp(gmul(i0, j0 + 1, c), gmul(i0 + 1, j0 + 1, c), u);
    return lerp(a, b, v);
  }
  // Developed light and stops of one pixel.
  std::pair<V3, float> pixel(int x, int y, V3 raw, std::array<float, 4> local, float dh) const {
    float g = p[2];
    if (p[3] != 0) {
      // Distance is taken from the pixel's centre, relative to the frame centre in slots 4 and 5
      // and in units of the radius in slot 6.
      float dx = x + 0.5f - p[4], dy = y + 0.5f - p[5];
      float r2 = (dx * dx + dy * dy) / (p[6] * p[6]);
      // At the radius the bracket is 1, so the full amount applies there; at r2 = 0.5 an amount of
      // -1 leaves 1 - 0.5 * 0.8 = 0.6. The floor of 0.05 keeps g from reaching zero or below when
      // the vignette darkens.
      g *= std::max(1 + p[3] * r2 * (0.6f + 0.4f * r2), 0.05f);
    }
    V3 c = {raw[0] * g, raw[1] * g, raw[2] * g};
    // Nearness to clipping is measured on the raw light, before gain and vignette, so changing the
    // exposure does not change which pixels count as clipped.
    float near = std::max({raw[0] / p[46], raw[1] / p[47], raw[2] / p[48]});
    if (near > 1) {
      float fade = p[7];
      // A pixel with an area value gets a fade of its own between 0.5 and 1; an area value of zero
      // keeps the frame's fade from slot 7. If p[53] + dh is 1, the fade is 0.75.
      if (p[52] != 0 && dh != 0) fade = 0.5f + 0.5f * std::clamp((p[53] + dh) / 2, 0.f, 1.f);
      // Past clipping, all channels move towards the strongest one. The pull grows with the excess
      // and is complete, apart from the fade, at 1.5 times the clipping level.
      float k = std::min((near - 1) * 2, 1.f) * fade, m = std::max({c[0], c[1], c[2]});
      for (float& v : c) v += (m - v) * k;
    }
    V3 o;
    if (p[17] != 0) {
      // The first table has to see the light without gain, or exposure and vignette would move the
      // value it is looked up at. The gain is therefore divided out and put back after the table.
      // The second table, at slot 23, comes after the gain and does see it.
      o = hue_sat(17, transform({c[0] / g, c[1] / g, c[2] / g}));
      for (float& v : o) v *= g;
    } else {
      o = transform(c);
      for (float& v : o) v = std::max(v, 0.f);
    }
    if (p[23] != 0) o = hue_sat(23, o);
    float lg = 1;
    if (p[49] != 0) {
      // The local matrices can push a channel below zero, hence the cut right after. Local
      // exposure waits in lg until the grey near clipping has been mixed.
      o = local_balance(o, local[1], local[2]);
      for (float& v : o) v = std::max(v, 0.f);
      lg = std::exp2(local[0]);
    }
    float Y = LUMA[0] * o[0] + LUMA[1] * o[1] + LUMA[2] * o[2];
    if (near > 0.9f) {
      // A smooth step from full colour at 0.9 of clipping to pure grey at 1. Half way, at 0.95, t
      // is 0.5 and k = 1 - 0.25 * 2 = 0.5.
      float t = std::clamp((near - 0.9f) / 0.1f, 0.f, 1.f), k = 1 - t * t * (3 - 2 * t);
      for (float& v : o) v = Y + (v - Y) * k;
    }
    for (float& v : o) v *= lg;
    // Stops follow the brightest channel after local exposure. The floor in slot 31 keeps black
    // from reaching the logarithm of zero.
    return {o, std::log2(std::max({o[0], o[1], o[2], p[31]})) - p[32]};
  }
};

// ---- Fixtures.
CameraColor camera(bool tables) {
  CameraColor cc = test_camera::two_matrix_camera();
  if (tables) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> shift(-20, 20), scale(0.7f, 1.3f);
    // The fixed seed gives the same tables on each call. The maps have four value planes in linear
    // light and the look has one with the sRGB flag, so both paths of lookup and both value
    // scalings run.
    auto table = [&](uint64_t hues, uint64_t sats, uint64_t vals, bool srgb) {
      HueSatMap t;
      t.hues = hues;
      t.sats = sats;
      t.vals = vals;
      t.srgb = srgb;
      for (uint64_t i = 0; i < hues * sats * vals; ++i) t.entries.push_back({shift(rng), scale(rng), scale(rng)});
      return t;
    };
    cc.hue_sat_map1 = table(6, 3, 4, false);
    cc.hue_sat_map2 = table(6, 3, 4, false);
    cc.look_table = table(8, 4, 1, true);
  }
  return cc;
}

std::vector<float> random_rgba(size_t n, uint32_t seed, float top) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(0.0f, top);
  std::vector<float> v(n * 4);
  for (size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) v[i * 4 + c] = d(rng);
    v[i * 4 + 3] = 1.0f;
  }
  return v;
}

struct Out {
  std::vector<float> rgba, stops;
};

// Runs one light pass and reads it back. A null local or area means that plane is not bound, and
// it has to agree with the flags given to light_params. The optionals live to the end of the
// function because LightInputs points into them.
Out run_light(const gpu::ContextRef& ctx, int w, int h, const std::vector<float>& src, const light::Params& p,
              const std::vector<float>* local, const std::vector<float>* area, bool stops) {
  gpu::TexturePool pool(ctx, w, h);
  GpuTexture s = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, src);
  std::optional<GpuTexture> lt, at;
  if (local) lt = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, *local);
  if (area) at = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, *area);
  gpu::ErrorScopes scopes(*ctx);
  gpu::KernelBatch batch(ctx, 0);
  gpu::LightInputs in{&p.prm, &p.maps, &p.grid, lt ? &*lt : nullptr, at ? &*at : nullptr, stops};
  gpu::LightResult r = gpu::record_light(batch, pool, s, in);
  batch.submit();
  Out o{gputest::read_float_texture(*ctx, r.texture), {}};
  if (r.stops) o.stops = gputest::read_float_texture(*ctx, *r.stops);
  EXPECT_FALSE(scopes.pop_and_log());
  EXPECT_EQ(r.stops.has_value(), stops);
  return o;
}

// Only the kind and its value vary. The shape is not drawn here: the tests bind their own local
// and area planes, and the mask reaches the pass through light_params alone.
rawmask::Masks mask_with(size_t kind, float value) {
  rawmask::Mask m;
  m.amount = 1.0f;
  rawmask::Part part;
  part.shape.tag = 1;
  part.shape.radial.center = {0.5f, 0.5f};
  part.shape.radial.radii = {0.2f, 0.2f};
  m.parts.push_back(part);
  m.local.values[kind] = value;
  rawmask::Masks ms;
  ms.list = std::make_shared<const std::vector<rawmask::Mask>>(std::vector<rawmask::Mask>{m});
  return ms;
}

TEST(LightPass, MatchesTheCpuReferenceAcrossProfilesTablesAndMasks) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 37, h = 21;
  const CameraColor plain = camera(false), tabled = camera(true);
  struct Case {
    const char* what;
    const CameraColor* color;
    std::array<float, 3> clip;
    float temperature, tint, exposure, highlights, vignette;
    bool local, area, stops;
    light::Frame frame;
  };
  // Frame lists the part's width and height, the full frame's width and height, then the part's
  // offset. The second case is thus a 37 x 21 part at (60, 40) of a 200 x 90 frame, where the
  // vignette has to be centred on the full frame.
  const Case cases[] = {
      {"no profile, warmer white, vignetting", nullptr, {1, 1, 1}, 3200, 10, 1.0f, 0, -0.5f, false, false, true,
       light::Frame::whole(w, h)},
      {"profile as shot, a band of a larger frame", &plain, {1, 1, 1}, 0, 0, -0.5f, 1.0f, 0.3f, false, false, true,
       {w, h, 200, 90, 60, 40}},
      {"profile with maps and look, chosen white", &tabled, {1, 1, 1}, 5200, -20, 0.5f, 3.0f, 0, false, false,
       false, light::Frame::whole(w, h)},
      {"merged photo with masks' planes", &tabled, {4, 4, 4}, 0, 15, 7.0f, 0.0f, 0, true, true, true,
       light::Frame::whole(w, h)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShotInfo shot;
    shot.shot_temperature = 4800;
    shot.shot_tint = 5;
    shot.baseline_ev = 0.8f;
    Develop d;
    d.temperature = c.temperature;
    d.tint = c.tint;
    d.exposure = c.exposure;
    d.highlights = c.highlights;
    d.vignette = c.vignette;
    if (c.area) d.masks = mask_with(4, 1.0f);
    const light::Params p = light::light_params(shot, d, {c.color, c.clip}, c.frame, c.stops, c.local, c.area);
    // Light up to past clipping, so the pull towards the strongest channel and the grey at clipping both run.
    const float top = c.clip[0] * 1.4f;
    auto src = random_rgba(size_t(w) * h, 3, top);
    std::vector<float> local, area;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> lv(-120, 120), ev(-1, 1);
    for (int i = 0; i < w * h; ++i) {
      // Every fifth pixel has no local temperature or tint at all.
      const bool none = i % 5 == 0;
      local.insert(local.end(), {ev(rng), none ? 0 : lv(rng), none ? 0 : lv(rng), 0});
      // Every third pixel has an area value of zero, so both ways of choosing the fade in
      // Ref::pixel are compared.
      area.insert(area.end(), {i % 3 == 0 ? 0.0f : 2 * ev(rng), 0, 0, 0});
    }
    Out got = run_light(ctx, w, h, src, p, c.local ? &local : nullptr, c.area ? &area : nullptr, c.stops);
    Ref ref{p.prm, p.maps, p.grid};
    // The colour error is absolute for values up to 1 and relative above, since an exposure of 7
    // makes light far too large for one absolute bound.
    float worst = 0, worst_stops = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int i = y * w + x;
        // The reference is handed the planes even in cases that bind none, and relies on slots 49
        // and 52 to leave them out.
        auto [o, st] = ref.pixel(x, y, {src[i * 4], src[i * 4 + 1], src[i * 4 + 2]},
                                 {local[i * 4], local[i * 4 + 1], local[i * 4 + 2], 0}, area[i * 4]);
        for (int ch = 0; ch < 3; ++ch)
          worst = std::max(worst, std::fabs(got.rgba[i * 4 + ch] - o[ch]) / std::max(1.0f, std::fabs(o[ch])));
        EXPECT_EQ(got.rgba[i * 4 + 3], 1.0f);
        if (c.stops) worst_stops = std::max(worst_stops, std::fabs(got.stops[i] - st));
      }
    EXPECT_LE(worst, 2e-5f);
    EXPECT_LE(worst_stops, 2e-4f);
  }
}

// A frame taller and wider than a group gives, place for place, the bits its bands give as parts of it: every
// row and column is reached once, whatever the frame's size, with the tables and the masks' planes.
TEST(LightPass, ATallFrameEqualsItsBandsBitForBit) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 19, h = 150, band = 30;
  const CameraColor tabled = camera(true);
  ShotInfo shot;
  shot.shot_temperature = 4800;
  Develop d;
  d.exposure = 1.5f;
  d.masks = mask_with(4, 1.0f);
  const std::array<float, 3> clip = {1, 1, 1};
  auto src = random_rgba(size_t(w) * h, 5, 1.4f);
  std::vector<float> local, area;
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> lv(-120, 120), ev(-1, 1);
  for (int i = 0; i < w * h; ++i) {
    local.insert(local.end(), {ev(rng), lv(rng), lv(rng), 0});
    area.insert(area.end(), {2 * ev(rng), 0, 0, 0});
  }
  const light::Params whole = light::light_params(shot, d, {&tabled, clip}, light::Frame::whole(w, h), true, true, true);
  const Out all = run_light(ctx, w, h, src, whole, &local, &area, true);
  ASSERT_EQ(all.rgba.size(), size_t(w) * h * 4);
  // The band height has to divide h, as 30 divides 150; otherwise the last slice would run past
  // the end of the planes.
  for (int y0 = 0; y0 < h; y0 += band) {
    SCOPED_TRACE(testing::Message() << "band from row " << y0);
    const light::Params p = light::light_params(shot, d, {&tabled, clip}, {uint64_t(w), uint64_t(band), uint64_t(w),
                                                                           uint64_t(h), 0, uint64_t(y0)},
                                                true, true, true);
    const size_t from = size_t(y0) * w, to = size_t(y0 + band) * w;
    const std::vector<float> ps(src.begin() + from * 4, src.begin() + to * 4),
        pl(local.begin() + from * 4, local.begin() + to * 4), pa(area.begin() + from * 4, area.begin() + to * 4);
    const Out got = run_light(ctx, w, band, ps, p, &pl, &pa, true);
    // The sizes are settled first because memcmp takes its length from got. Comparing bytes also
    // tells 0 from -0, which comparing floats would not.
    ASSERT_EQ(got.rgba.size(), (to - from) * 4);
    ASSERT_EQ(got.stops.size(), to - from);
    EXPECT_EQ(std::memcmp(got.rgba.data(), all.rgba.data() + from * 4, got.rgba.size() * 4), 0);
    EXPECT_EQ(std::memcmp(got.stops.data(), all.stops.data() + from, got.stops.size() * 4), 0);
  }
}

// Without a tone map the highlights and shadows pass only takes the colour to white near clipping; the light
// pass asked to make that step on its own colour gives that pass's bits, and its stops plane stays the light's.
TEST(LightPass, TheWayToWhiteNearClippingMadeHereEqualsThePassAfterIt) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const CameraColor tabled = camera(true);
  ShotInfo shot;
  shot.shot_temperature = 5200;
  struct Case {
    int w, h;
    float clipping;
    bool masks;
  } cases[] = {{1, 1, 1.0f, false}, {33, 7, 1.0f, false}, {130, 70, 0.6f, false}, {19, 150, 2.5f, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << ", clipping " << c.clipping);
    Develop d;
    d.exposure = 0.7f;
    if (c.masks) d.masks = mask_with(4, 1.0f);
    auto src = random_rgba(size_t(c.w) * c.h, 11 + c.w, 3.0f);
    // Black, a grey exactly at the start of the way to white, and far past clipping.
    const float awkward[][3] = {{0, 0, 0}, {0.4f, 0.4f, 0.4f}, {40, 30, 20}};
    // The single-pixel frame has room for the black pixel only.
    for (size_t i = 0; i < std::size(awkward) && i < size_t(c.w) * c.h; ++i)
      for (int k = 0; k < 3; ++k) src[i * 4 + k] = awkward[i][k];
    std::vector<float> local;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> lv(-60, 60), ev(-1, 1);
    for (int i = 0; i < c.w * c.h; ++i) local.insert(local.end(), {ev(rng), lv(rng), lv(rng), 0});
    const light::Params p = light::light_params(shot, d, {&tabled, {1, 1, 1}}, light::Frame::whole(c.w, c.h), true,
                                                c.masks, false);
    gpu::TexturePool pool(ctx, c.w, c.h);
    GpuTexture s = gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::Rgba32Float, src);
    std::optional<GpuTexture> lt;
    if (c.masks) lt = gputest::make_float_texture(*ctx, c.w, c.h, TextureFormat::Rgba32Float, local);
    gpu::ErrorScopes scopes(*ctx);
    gpu::KernelBatch batch(ctx, 0);
    gpu::LightInputs in{&p.prm, &p.maps, &p.grid, lt ? &*lt : nullptr, nullptr, true};
    gpu::LightResult plain = gpu::record_light(batch, pool, s, in);
    gpu::LightResult apart = gpu::record_light(batch, pool, s, in);
    GpuTexture after = gpu::record_local_apply(batch, pool, apart.texture, nullptr, c.clipping, nullptr, nullptr);
    // Set after plain and apart are recorded, so those two hold the light alone. Moving it up
    // would put the step on both sides of the comparison.
    in.near_clip = c.clipping;
    gpu::LightResult here = gpu::record_light(batch, pool, s, in);
    batch.submit();
    const auto want = gputest::read_float_texture(*ctx, after), got = gputest::read_float_texture(*ctx, here.texture);
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * 4), 0);
    // The step acted: colours near clipping are greyer than the light alone leaves them.
    const auto alone = gputest::read_float_texture(*ctx, plain.texture);
    size_t greyed = 0;
    for (size_t i = 0; i < got.size(); ++i) greyed += got[i] != alone[i];
    // The 1 x 1 frame is left out: its one pixel is black, which the way to white does not change.
    if (c.w * c.h > 3) EXPECT_GT(greyed, 0u);
    ASSERT_TRUE(apart.stops && here.stops);
    const auto stops_apart = gputest::read_float_texture(*ctx, *apart.stops);
    const auto stops_here = gputest::read_float_texture(*ctx, *here.stops);
    EXPECT_EQ(std::memcmp(stops_here.data(), stops_apart.data(), stops_here.size() * 4), 0);
    EXPECT_FALSE(scopes.pop_and_log());
  }
}

// The dispatch counts its groups from the kernel's row: each group covers the row's width and LIGHT_ROWS_EACH
// times its height, and the groups cover the frame with none wholly past it, for frames smaller than a group, of
// whole groups and one place past them.
TEST(LightPass, ItsDispatchCoversTheFrameInGroupsOfItsRow) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const gpu::KernelDef& row = *gpu::find_kernel("light");
  // Widened before the product, so the comparisons with the frame size below are made in 64 bits.
  const uint64_t across = row.group_x, down = uint64_t(row.group_y) * gpu::LIGHT_ROWS_EACH;
  for (auto [w, h] : {std::pair{1, 1}, {64, 16}, {65, 17}, {130, 5}, {3, 70}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    const auto src = random_rgba(size_t(w) * h, 5, 0.8f);
    const light::Params p = light::light_params(ShotInfo{}, Develop{}, {}, light::Frame::whole(w, h), false,
                                                false, false);
    // Recordings left from earlier work are dropped before the run, and recording is switched off
    // before the first ASSERT, which would otherwise leave the test with it still on.
    gpu::testing::record_kernels(true);
    (void)gpu::testing::take_recorded_kernels();
    const Out got = run_light(ctx, w, h, src, p, nullptr, nullptr, false);
    const auto recorded = gpu::testing::take_recorded_kernels();
    gpu::testing::record_kernels(false);
    ASSERT_EQ(recorded.size(), 1u);
    ASSERT_EQ(recorded[0].name, "light");
    const gpu::Groups g = recorded[0].groups;
    // Each pair of checks pins the count from both sides. For a group 64 across and a width of 65
    // only 2 passes: 128 reaches 65, and 64 alone does not.
    EXPECT_GE(g.x * across, uint64_t(w));
    EXPECT_LT((g.x - 1) * across, uint64_t(w));
    EXPECT_GE(g.y * down, uint64_t(h));
    EXPECT_LT((g.y - 1) * down, uint64_t(h));
    // Every place was written: neutral settings pass the light through.
    for (size_t i = 0; i < src.size(); ++i) ASSERT_NEAR(got.rgba[i], src[i], 2e-6f) << i;
  }
}

TEST(LightPass, AnalyticCases) {
  GPU_CONTEXT_OR_SKIP(ctx);
  ShotInfo shot;
  const int w = 16, h = 10;
  // Neutral settings without a profile pass the light through (below the near-clipping grey).
  {
    auto src = random_rgba(size_t(w) * h, 4, 0.85f);
    light::Params p = light::light_params(shot, Develop{}, {}, light::Frame::whole(w, h), false, false, false);
    Out got = run_light(ctx, w, h, src, p, nullptr, nullptr, false);
    for (size_t i = 0; i < src.size(); ++i) EXPECT_NEAR(got.rgba[i], src[i], 2e-6f) << i;
  }
  // A grey stays grey under the as-shot white (decoded pixels come balanced by the shot's multipliers).
  {
    const CameraColor cc = camera(false);
    std::vector<float> src;
    for (int i = 0; i < w * h; ++i) {
      // The greys run from 0.05 to 0.845, below the 0.9 where the mix towards grey starts and
      // would hide a colour cast.
      const float k = 0.05f + 0.8f * i / (w * h);
      src.insert(src.end(), {k, k, k, 1});
    }
    light::Params p = light::light_params(shot, Develop{}, {&cc, {1, 1, 1}}, light::Frame::whole(w, h), false,
                                          false, false);
    Out got = run_light(ctx, w, h, src, p, nullptr, nullptr, false);
    for (int i = 0; i < w * h; ++i) {
      const float g = got.rgba[i * 4 + 1];
      EXPECT_GT(g, 0.0f);
      EXPECT_NEAR(got.rgba[i * 4] / g, 1.0f, 2e-3f) << i;
      EXPECT_NEAR(got.rgba[i * 4 + 2] / g, 1.0f, 2e-3f) << i;
    }
  }
  // Vignetting -1: corners at 0.05 of the centre. Light at the clipping level leaves grey of its luminance,
  // 0.95 half way; a black pixel reads the stops floor, -16 + 3.6082323.
  {
    const int n = 64;
    std::vector<float> src(size_t(n) * n * 4, 0.0f);
    for (int i = 0; i < n * n; ++i) {
      src[i * 4] = src[i * 4 + 1] = src[i * 4 + 2] = 0.25f;
      src[i * 4 + 3] = 1;
    }
    Develop d;
    d.vignette = -1.0f;
    light::Params p = light::light_params(shot, d, {}, light::Frame::whole(n, n), false, false, false);
    // Pixel (0, 0)'s centre sits at r^2 = 1 - 1/n + ..., so compare with the formula there, then the limit.
    Out got = run_light(ctx, n, n, src, p, nullptr, nullptr, false);
    const float centre = got.rgba[((n / 2) * n + n / 2) * 4];
    EXPECT_NEAR(centre, 0.25f, 1e-3f);
    // Pixel (0, 0) is 31.5 from the centre each way, so r2 is about 0.969 if the corner counts as
    // 1. The formula then gives about 0.043, and the floor lifts it to 0.05.
    EXPECT_NEAR(got.rgba[0], 0.25f * 0.05f, 1e-4f);

    // Four pixels: one exactly at clipping, one half way into the grey, one black and one
    // ordinary. The first has near = 1, which is not above 1, so the pull to the strongest channel
    // stays out and the result is its luminance, about 0.644.
    std::vector<float> clip = {1.0f, 0.5f, 0.2f, 1, 0.95f, 0.5f, 0.2f, 1, 0, 0, 0, 1, 0.5f, 0.4f, 0.3f, 1};
    light::Params q = light::light_params(shot, Develop{}, {}, light::Frame::whole(4, 1), true, false, false);
    Out c = run_light(ctx, 4, 1, clip, q, nullptr, nullptr, true);
    auto luma = [&](int i) { return LUMA[0] * c.rgba[i * 4] + LUMA[1] * c.rgba[i * 4 + 1] + LUMA[2] * c.rgba[i * 4 + 2]; };
    EXPECT_NEAR(c.rgba[0], c.rgba[1], 1e-6f);
    EXPECT_NEAR(c.rgba[0], c.rgba[2], 1e-6f);
    EXPECT_NEAR(c.rgba[0], LUMA[0] * 1.0f + LUMA[1] * 0.5f + LUMA[2] * 0.2f, 1e-5f);
    // The luminance can be read from the output because the mix preserves it: about 0.630, so red
    // is expected at about 0.790.
    const float y1 = luma(1);
    EXPECT_NEAR(c.rgba[4], y1 + (0.95f - y1) * 0.5f, 1e-5f);
    EXPECT_NEAR(c.stops[2], -16.0f + 3.6082323f, 1e-5f);
    EXPECT_NEAR(c.stops[3], std::log2(0.5f) + 3.6082323f, 1e-5f);
  }
}

// Steps that the parameters leave off are compiled out of the light's pipeline. For settings that turn each step
// on and off, that pipeline gives the bits of the kernel with every step compiled in, on light from black to far
// past clipping.
TEST(LightPass, PipelineMadeForTheSettingsGivesTheFullKernelsBits) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 21, h = 19;
  const CameraColor plain = camera(false), tabled = camera(true);
  struct Case {
    const char* what;
    const CameraColor* color;
    float vignette;
    bool local, area, stops;
  } cases[] = {
      {"no profile, nothing else", nullptr, 0, false, false, false},
      {"profile without tables, vignetting and stops", &plain, -0.5f, false, false, true},
      {"profile with tables", &tabled, 0, false, false, false},
      {"masks' planes", &plain, 0, true, true, false},
  };
  auto src = random_rgba(size_t(w) * h, 29, 1.6f);
  // The first three pixels become black, exactly 1, and 30 in each channel, so both ends and the
  // clipping level itself are covered.
  for (int k = 0; k < 3; ++k) src[k] = 0, src[4 + k] = 1, src[8 + k] = 30.0f;
  std::vector<float> local, area;
  for (int i = 0; i < w * h; ++i) {
    // The zeros come at intervals of 3, 5, 7 and 2, which share no factor, so each mix of zero and
    // non-zero values occurs within 210 of the 399 pixels.
    local.insert(local.end(), {i % 3 ? 0.5f : 0.0f, i % 5 ? 40.0f : 0.0f, i % 7 ? -25.0f : 0.0f, 0});
    area.insert(area.end(), {i % 2 ? 0.7f : 0.0f, 0, 0, 0});
  }
  ShotInfo shot;
  shot.shot_temperature = 4800;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Develop d;
    d.vignette = c.vignette;
    d.exposure = 0.5f;
    if (c.area) d.masks = mask_with(4, 1.0f);
    const light::Params p =
        light::light_params(shot, d, {c.color, {1, 1, 1}}, light::Frame::whole(w, h), c.stops, c.local, c.area);
    Out made = run_light(ctx, w, h, src, p, c.local ? &local : nullptr, c.area ? &area : nullptr, c.stops);
    // The kernel with every step in, bound as the pass binds it.
    GpuTexture s = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, src);
    GpuTexture lt = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, local);
    GpuTexture at = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, area);
    GpuTexture out = GpuTexture::create(ctx->device, w, h, TextureFormat::Rgba32Float);
    GpuTexture stops = GpuTexture::create(ctx->device, w, h, TextureFormat::R32Float);
    const auto& dummies = gpu::dummy_textures_init(*ctx);
    // An empty table or grid is sent as a single zero, so its binding still has a buffer with
    // something in it.
    auto floats = [&](const std::vector<float>& v) {
      return gpu::Binding::buf(gpu::gpu_params_buffer(*ctx, v.empty() ? std::vector<float>{0.0f} : v));
    };
    gpu::KernelBatch batch(ctx, 0);
    const gpu::Groups groups = gpu::groups_over("light", uint64_t(w), uint64_t(h), gpu::LIGHT_ROWS_EACH);
    // The bindings go by position and each slot has to be filled. The source fills the local and
    // area slots, and a dummy the stops slot, when a case leaves them off; the flags in p.prm then
    // decide what the kernel uses.
    gpu::run_kernel(batch, "light",
                    {gpu::Binding::read(s), gpu::Binding::written(out), floats(p.prm), floats(p.maps),
                     gpu::Binding::written(c.stops ? stops : dummies[0]), gpu::Binding::written(dummies[1]),
                     gpu::Binding::read(c.local ? lt : s), floats(p.grid), gpu::Binding::read(c.area ? at : s)},
                    groups.x, groups.y);
    batch.submit();
    const auto full = gputest::read_float_texture(*ctx, out);
    ASSERT_EQ(made.rgba.size(), full.size());
    EXPECT_EQ(std::memcmp(made.rgba.data(), full.data(), full.size() * 4), 0);
    // Without stops, run_light returns an empty vector, so there is nothing to compare.
    if (c.stops) {
      const auto full_stops = gputest::read_float_texture(*ctx, stops);
      EXPECT_EQ(std::memcmp(made.stops.data(), full_stops.data(), full_stops.size() * 4), 0);
    }
  }
}

}  // namespace
