// The local Laplacian tone map: its CPU steps with the worked values, and the whole build on the GPU against a
// CPU reference of every kernel on a small frame, with and without the masks' planes.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "gpu/hs_tables.h"
#include "gpu/tone_map.h"
#include "gpu_test_util.h"

namespace {

namespace steps = gpu::tone_map_steps;
using gpu::GpuTexture;
using gpu::TextureFormat;

TEST(ToneMapSteps, Grids) {
  // Without the masks' areas each control has one table for the photo's amount.
  auto one = steps::highlights_grid(0.7f, -1, 2, 1, false);
  EXPECT_EQ(one.count, 1u);
  EXPECT_EQ(one.below, 0u);
  EXPECT_EQ(one.at, 0.7f);
  // Amount 1 with masks adding -1..+2 at white 1: the top is 2.5, so 0..2.5 in steps of 0.25 (4 below, 6 above).
  auto g = steps::highlights_grid(1, -1, 2, 1, true);
  // The eleven tables are four below, the photo's own and six above: 1.0 / 0.25 and 1.5 / 0.25
  // steps.
  EXPECT_EQ(g.count, 11u);
  EXPECT_EQ(g.below, 4u);
  EXPECT_FLOAT_EQ(g.step_under, 0.25f);
  EXPECT_FLOAT_EQ(g.step_over, 0.25f);
  auto amounts = steps::grid_amounts(g);
  EXPECT_FLOAT_EQ(amounts.front(), 0.0f);
  // The amount at index `below` is the photo's own, so a pixel whose masks add nothing lands
  // exactly on a table and needs no blending.
  EXPECT_FLOAT_EQ(amounts[4], 1.0f);
  EXPECT_FLOAT_EQ(amounts.back(), 2.5f);
  // Shadows held within -3.3..3.3; a wide range gets r / 16 steps.
  auto s = steps::shadows_grid(0, -10, 10, true);
  EXPECT_EQ(s.count, 17u);
  // The held range is 6.6 wide, so a step is 6.6 / 16 = 0.4125, with eight tables on each side of
  // 0.
  EXPECT_NEAR(s.step_under, 3.3f / 8, 1e-6f);
  // Masks adding nothing, or not a number: one table.
  EXPECT_EQ(steps::shadows_grid(1, 0, 0, true).count, 1u);
  EXPECT_EQ(steps::highlights_grid(1, NAN, NAN, 1, true).count, 1u);
  // Only above the photo's amount: nothing below it.
  auto up = steps::shadows_grid(1, 0, 1, true);
  EXPECT_EQ(up.below, 0u);
  EXPECT_EQ(up.count, 5u);
  // With no tables below, this step has nothing to space; a value of 1 keeps a division by it, as
  // in Tables::position, finite.
  EXPECT_FLOAT_EQ(up.step_under, 1.0f);
}

TEST(ToneMapSteps, PercentilesLevelsAndSizes) {
  EXPECT_EQ(steps::plane_percentiles({}), std::make_pair(-8.0f, 3.6f));
  std::vector<float> v(1000);
  // 379 has no factor in common with 1000, so this is 0..999 in mixed order and each sorted value
  // equals its index.
  for (int i = 0; i < 1000; ++i) v[i] = float((i * 379) % 1000);
  EXPECT_EQ(steps::plane_percentiles(v), std::make_pair(2.0f, 997.0f));
  // Not a number sorts above everything.
  v[5] = NAN;
  // The NaN replaces 895 and sorts to the end, so the values above 895 move down one place and
  // index 997 now holds 998.
  EXPECT_EQ(steps::plane_percentiles(v).second, 998.0f);

  // A flat frame at level v: from floor(v - 0.5) up to at least v + 0.5, a quarter stop apart.
  auto g = steps::reference_levels(-2.3f, -2.3f);
  // floor(-2.3 - 0.5) is -3, and the levels -3, -2.75, -2.5, -2.25, -2, -1.75 are the six needed
  // to pass -1.8.
  EXPECT_EQ(g.front(), -3.0f);
  EXPECT_GE(g.back(), -1.8f);
  EXPECT_EQ(g.size(), 6u);
  // A range of 100 stops would need over 400 quarter-stop levels; the count is held at 160.
  EXPECT_EQ(steps::reference_levels(-60, 40).size(), 160u);
  EXPECT_EQ(steps::reference_levels(NAN, NAN).size(), 1u);

  using S = std::vector<std::pair<uint64_t, uint64_t>>;
  // Halving rounds up (1365 to 683, 171 to 86), as pyr_down and pyr_mode do below; reference_map
  // relies on the sizes agreeing.
  EXPECT_EQ(steps::level_sizes(2048, 1365),
            (S{{2048, 1365}, {1024, 683}, {512, 342}, {256, 171}, {128, 86}, {64, 43}, {32, 22}}));
  EXPECT_EQ(steps::level_sizes(3, 100), (S{{3, 100}}));
  EXPECT_EQ(steps::level_sizes(120, 80), (S{{120, 80}, {60, 40}, {30, 20}}));

  // K follows a table's steepest drop; a flat table gets the most, 8.
  std::vector<float> flat(10, 0.3f), steep = {0, -0.01f, -0.5f, -0.5f};
  EXPECT_EQ(steps::table_k(flat.data(), 10, 0.02f), 8.0f);
  EXPECT_EQ(steps::table_k(steep.data(), 4, 0.02f), 1.25f);
  // A drop of 0.01 over an entry spacing of 0.02 is a slope of 0.5 per stop, between the flat and
  // the steep case.
  EXPECT_NEAR(steps::table_k(std::vector<float>{0, -0.01f}.data(), 2, 0.02f), 1.8f, 1e-5f);

  // Shadows 2 over a mean lift of 1.6 stops is built for 1.5; a mean of 0.8 or less keeps it.
  EXPECT_FLOAT_EQ(steps::settled_shadows(2.0f, 1.6f), 1.5f);
  EXPECT_EQ(steps::settled_shadows(2.0f, 0.8f), 2.0f);
  // A negative amount is kept even with a mean lift well above the 0.8 where positive amounts
  // start to be reduced.
  EXPECT_EQ(steps::settled_shadows(-1.0f, 3.0f), -1.0f);
}

// ---- A CPU reference of the kernels.

struct Plane {
  int w = 0, h = 0;
  std::vector<float> v;
  Plane() = default;
  Plane(int w_, int h_) : w(w_), h(h_), v(size_t(w_) * h_, 0.0f) {}
  // Coordinates outside the plane read the nearest edge sample, so the filters need no special
  // case at borders. The plane must not be empty. The writing operator below does not clamp and
  // needs a position inside.
  float at(int x, int y) const { return v[size_t(std::clamp(y, 0, h - 1)) * w + std::clamp(x, 0, w - 1)]; }
  float& operator()(int x, int y) { return v[size_t(y) * w + x]; }
};

constexpr float KW[5] = {1, 4, 6, 4, 1};
// The same 1 4 6 4 1 weights as KW, addressed by distance from the centre and zero beyond 2, which
// lets up_at loop over one candidate too many.
float omega(int d) { return d == 0 ? 6 : std::abs(d) == 1 ? 4 : std::abs(d) == 2 ? 1 : 0; }

// Blurs with the 5 x 5 kernel and keeps the samples at even positions. The weights sum to 16 * 16
// = 256, so a constant plane keeps its value.
Plane pyr_down(const Plane& s) {
  Plane o((s.w + 1) / 2, (s.h + 1) / 2);
  for (int y = 0; y < o.h; ++y)
    for (int x = 0; x < o.w; ++x) {
      float a = 0;
      for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) a += KW[i] * KW[j] * s.at(2 * x + i - 2, 2 * y + j - 2);
      o(x, y) = a / 256;
    }
  return o;
}

// Halves the plane but moves towards the commonest value of the window instead of averaging across
// an edge. It starts at the weighted mean, then twice averages again with weights falling off with
// distance in value. With range 0.8 and the two right columns 4 stops below the rest, the mean is
// -1.25, the first pass gives about -0.017 and the second nearly 0.
Plane pyr_mode(const Plane& s, float range) {
  Plane o((s.w + 1) / 2, (s.h + 1) / 2);
  for (int y = 0; y < o.h; ++y)
    for (int x = 0; x < o.w; ++x) {
      float v[25], w[25], sw = 0, swv = 0;
      for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
          v[j * 5 + i] = s.at(2 * x + i - 2, 2 * y + j - 2);
          w[j * 5 + i] = KW[i] * KW[j];
          sw += w[j * 5 + i];
          swv += w[j * 5 + i] * v[j * 5 + i];
        }
      float m = swv / sw;
      for (int p = 0; p < 2; ++p) {
        float a = 0, b = 0;
        for (int k = 0; k < 25; ++k) {
          const float g = w[k] * std::exp(-(v[k] - m) * (v[k] - m) / (2 * range * range));
          a += g * v[k];
          b += g;
        }
        // The floor keeps the division finite should the weights all underflow to zero.
        m = a / std::max(b, 1e-12f);
      }
      o(x, y) = m;
    }
  return o;
}

// Samples the next coarser plane at a fine position. Per axis, an even position weighs three
// coarse samples 1, 6, 1 and an odd one two samples 4, 4; both sum to 8, hence the division by 64.
float up_at(const Plane& c, int x, int y) {
  float s = 0;
  for (int j = y / 2 - 1; j <= y / 2 + 1; ++j)
    for (int i = x / 2 - 1; i <= x / 2 + 1; ++i) s += omega(x - 2 * i) * omega(y - 2 * j) * c.at(i, j);
  return s / 64;
}

float sstep(float a, float b, float x) {
  float t = std::clamp((x - a) / (b - a), 0.f, 1.f);
  return t * t * (3 - 2 * t);
}

// Averages the channels weighted by their own squares, so the brighter ones dominate: (1, 0.5, 0)
// gives 1.125 / 1.25 = 0.9 and a gray gives itself. Negative channels count as zero, and black
// returns 0 instead of dividing by zero.
float norm_of(const float* c) {
  float s2 = 0, s3 = 0;
  for (int k = 0; k < 3; ++k) {
    float v = std::max(c[k], 0.f);
    s2 += v * v;
    s3 += v * v * v;
  }
  return s2 <= 0 ? 0 : s3 / s2;
}

// Reads the flat vector the build returns: the highlights' tables, then the shadows', n entries
// each, then one K per table in the same order. It keeps a reference, so the vector must outlive
// it.
struct Tables {
  const std::vector<float>& s;
  uint64_t n;
  gpu::ToneGrid gh, gs;
  // The clamp is to the whole vector, not to one table; staying inside a table is up to lookup.
  float S(int64_t k) const { return s[std::clamp<int64_t>(k, 0, int64_t(s.size()) - 1)]; }
  // Entry i holds the shift at -16 + 0.02 * i stops, with linear blending between entries: x =
  // -2.47 gives f = 676.5, halfway between entries 676 and 677.
  float lookup(float x, int64_t base) const {
    const float f = (x + 16.0f) / 0.02f;
    // Written as a negation so that NaN also takes the first entry and never reaches the
    // conversion to an integer.
    if (!(f > 0)) return S(base);
    // Past the end the last step is continued as a straight line: with n = 1001, x = 4.04 gives f
    // = 1002 and adds two more steps to the last entry.
    if (f >= float(n - 1)) {
      const float last = S(base + n - 1);
      return last + (f - float(n - 1)) * (last - S(base + std::max<int64_t>(n - 2, 0)));
    }
    const int64_t i = int64_t(f);
    return S(base + i) + (S(base + i + 1) - S(base + i)) * (f - float(i));
  }
  struct Pos {
    int64_t i0, i1;
    float z;
  };
  // Turns an amount into two neighbouring tables and the fraction between them. With at = 1, below
  // = 4 and steps of 0.25, 1.6 gives f = 6.4: tables 6 and 7, z = 0.4. Amounts outside the grid
  // hold its end table, and NaN fails both comparisons and takes the photo's own.
  static Pos position(float a, const gpu::ToneGrid& g) {
    float f = float(g.below), last = float(g.count - 1);
    if (a < g.at) f = std::max(f - (g.at - a) / g.step_under, 0.f);
    else if (a > g.at) f = std::min(f + (a - g.at) / g.step_over, last);
    const int64_t i0 = int64_t(std::floor(f));
    return {i0, std::min<int64_t>(i0 + 1, int64_t(last)), f - float(i0)};
  }
  // `first` is the index of the control's first table: 0 for the highlights, gh.count for the
  // shadows.
  float shift(float x, Pos p, int64_t first) const {
    const float a = lookup(x, (first + p.i0) * n);
    return p.z == 0 ? a : a + (lookup(x, (first + p.i1) * n) - a) * p.z;
  }
  float k(Pos p, int64_t first) const {
    const int64_t base = n * (gh.count + gs.count);
    const float k0 = S(base + first + p.i0);
    // Blends the reciprocals, which leans to the smaller K: 8 and 2 at z = 0.5 give 1 / (0.0625 +
    // 0.25) = 3.2, not 5.
    return p.z == 0 ? k0 : 1 / ((1 - p.z) / k0 + p.z / S(base + first + p.i1));
  }
};

// The share of a pixel's own shift at distance u from a reference level: none within `near`, then
// rising to at most 1. With near = 0.35 and k = 1.25, u = 1 gives 0.81. As `near` is positive
// here, u = 0 returns before the division.
float own(float u, float near, float k) { return u <= near ? 0 : std::min(k * (u - near) / u, 1.f); }

// The map's four channels by a CPU reference, given the tables and the level range the GPU build used.
std::vector<float> reference_map(const std::vector<float>& frame, int w, int h, const Tables& t, float lo, float hi,
                                 const std::vector<float>* ex, const std::vector<float>* ar) {
  Plane l0(w, h);
  // The floor is 2^-16, so black becomes -16 stops, the position of a table's first entry, instead
  // of minus infinity.
  for (int i = 0; i < w * h; ++i) l0.v[i] = std::log2(std::max(norm_of(&frame[i * 4]), 1.52587890625e-05f));
  // Reach.
  Plane rh(w, h), rs(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      float sw = 0, swd = 0;
      for (int dy = -5; dy <= 5; ++dy)
        for (int dx = -5; dx <= 5; ++dx) {
          const int px = x + dx, py = y + dy;
          // Pixels outside the frame are left out, not repeated as in Plane::at; dividing by the
          // summed weights makes up for the smaller window.
          if (px < 0 || py < 0 || px >= w || py >= h) continue;
          const float dv = l0(px, py) - l0(x, y);
          // The second term nearly removes pixels across an edge: 1.4 stops away weighs exp(-8),
          // about 0.0003. What remains measures texture, not the edge itself.
          const float g = std::exp(-float(dx * dx + dy * dy) / (2 * 2.5f * 2.5f) - dv * dv / (2 * 0.35f * 0.35f));
          sw += g;
          swd += g * dv * dv;
        }
      // The local deviation sets how far from a reference level a pixel still counts as detail. At
      // 0.13 stops tt is 0.5, giving reaches of 0.675 and 1.175.
      const float tt = sstep(0.06f, 0.2f, std::sqrt(swd / std::max(sw, 1e-6f)));
      rh(x, y) = 0.35f + (1.0f - 0.35f) * tt;
      rs(x, y) = 0.6f + (1.75f - 0.6f) * tt;
    }
  const auto sizes = steps::level_sizes(w, h);
  const size_t top = sizes.size() - 1;
  std::vector<Plane> modes = {l0};
  // These planes only choose which reference levels a pixel blends at each pyramid level; their
  // values are not summed into the result.
  for (size_t l = 1; l <= top; ++l) modes.push_back(pyr_mode(modes.back(), 0.8f));
  std::vector<Plane> outs;
  for (auto [lw, lh] : sizes) outs.emplace_back(int(lw), int(lh));
  const auto gammas = steps::reference_levels(lo, hi);
  // A single level has no neighbour to measure a distance to; a spacing of 1 keeps the weights
  // below defined.
  const float spacing = gammas.size() > 1 ? gammas[1] - gammas[0] : 1, lowest = gammas.front(), highest = gammas.back();
  for (size_t first = 0; first < gammas.size(); first += 4) {
    float g4[4];
    // Levels go in fours. A last group that is not full is padded with levels at least four
    // spacings above the highest, which get zero weight because v is clamped to `highest`.
    for (size_t k = 0; k < 4; ++k) g4[k] = first + k < gammas.size() ? gammas[first + k] : highest + float(2 * k + 2) * spacing;
    std::vector<std::vector<Plane>> r(4);
    for (int k = 0; k < 4; ++k) r[k].emplace_back(w, h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int i = y * w + x;
        // The first plane's value offsets the position in the highlights' tables only, for the
        // pixel and the reference level alike; the second plane adds to the photo's two amounts.
        const float v = l0(x, y), e = ex ? (*ex)[i * 4] : 0;
        const auto ph = Tables::position(t.gh.at + (ar ? (*ar)[i * 4] : 0), t.gh);
        const auto ps = Tables::position(t.gs.at + (ar ? (*ar)[i * 4 + 1] : 0), t.gs);
        const int64_t nh = t.gh.count;
        const float kh = t.k(ph, 0), ks = t.k(ps, nh), oh = t.shift(v - e, ph, 0), os = t.shift(v, ps, nh);
        for (int k = 0; k < 4; ++k) {
          const float u = std::fabs(v - g4[k]), th = own(u, rh(x, y), kh), ts = own(u, rs(x, y), ks);
          // Near the reference level a pixel takes that level's shift, so its difference from the
          // level survives; far from it, it takes its own shift, as a plain curve would give.
          r[k][0](x, y) = v + th * oh + (1 - th) * t.shift(g4[k] - e, ph, 0) + ts * os + (1 - ts) * t.shift(g4[k], ps, nh);
        }
      }
    for (int k = 0; k < 4; ++k)
      for (size_t l = 1; l <= top; ++l) r[k].push_back(pyr_down(r[k].back()));
    for (size_t l = 0; l <= top; ++l)
      for (int y = 0; y < outs[l].h; ++y)
        for (int x = 0; x < outs[l].w; ++x) {
          // After the clamp v lies between two levels whose weights sum to 1. They may fall in
          // different groups of four, so `outs` has to start at zero and add up over the groups.
          const float v = std::clamp(modes[l](x, y), lowest, highest);
          float add = 0;
          bool any = false;
          for (int k = 0; k < 4; ++k) {
            const float wk = std::max(0.f, 1 - std::fabs(v - g4[k]) / spacing);
            any = any || wk > 0;
            // The top level contributes the remapped plane itself, the others only their detail:
            // the plane minus its expanded coarser one.
            add += wk * (r[k][l](x, y) - (l == top ? 0 : up_at(r[k][l + 1], x, y)));
          }
          // Pixels with no weight in this group are skipped, so a non-finite value times zero
          // cannot turn their sum into NaN.
          if (any) outs[l](x, y) += add;
        }
  }
  Plane p = outs[top];
  // Collapses from coarse to fine, adding each level's detail to the expanded sum. With a single
  // level the loop does not run and p is already the result.
  for (size_t l = top; l-- > 0;) {
    Plane q(outs[l].w, outs[l].h);
    for (int y = 0; y < q.h; ++y)
      for (int x = 0; x < q.w; ++x) q(x, y) = up_at(p, x, y) + outs[l](x, y);
    p = q;
  }
  std::vector<float> m;
  for (int i = 0; i < w * h; ++i) {
    float s = p.v[i] - l0.v[i];
    if (std::isnan(s)) s = 0;
    m.insert(m.end(), {l0.v[i], s, rh.v[i], rs.v[i]});
  }
  return m;
}

std::vector<float> frame(int w, int h) {
  std::mt19937 rng(21);
  std::uniform_real_distribution<float> n(0.8f, 1.2f);
  std::vector<float> v;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // A dark wall with bricks, a bright opening, and a smooth sky above.
      float b = y < h / 3 ? 0.6f + 0.4f * x / w : (x > w / 2 && x < 3 * w / 4 ? 1.4f : 0.01f * (1 + 0.5f * ((x / 4 + y / 3) % 2)));
      // This noise is shared by the three channels; red and blue get a second factor below, so the
      // pixels are not neutral. The fixed seed repeats the frame on every call.
      b *= n(rng);
      v.insert(v.end(), {b * n(rng), b, b * n(rng), 1});
    }
  return v;
}

std::vector<float> display_curve() {
  std::vector<float> c(2048);
  // Flat at 1 from 0 stops up, which is from entry 1638 on.
  for (int i = 0; i < 2048; ++i) c[i] = std::pow(std::min(std::exp2(-16.0f + 20.0f * i / 2047.0f), 1.0f), 1 / 2.2f);
  return c;
}

TEST(ToneMap, MatchesTheCpuReference) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 120, h = 80;
  const auto src = frame(w, h);
  const auto curve = display_curve();
  std::mt19937 rng(4);
  std::uniform_real_distribution<float> m(-0.6f, 0.6f);
  std::vector<float> ex, ar;
  for (int i = 0; i < w * h; ++i) {
    ex.insert(ex.end(), {m(rng), 0, 0, 0});
    // The second channel spans -1.2..1.2, twice the first, matching the ranges handed over in
    // tm_masks; an amount beyond its range would be held at an end table.
    ar.insert(ar.end(), {m(rng), 2 * m(rng), 0, 0});
  }
  std::vector<float> unmasked;
  for (bool masks : {false, true}) {
    SCOPED_TRACE(masks ? "with the masks' planes" : "without masks");
    gpu::TexturePool pool(ctx, w, h);
    GpuTexture tex = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, src);
    GpuTexture et = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, ex);
    GpuTexture at = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, ar);
    gpu::ToneMasks tm_masks;
    if (masks) tm_masks = {&et, &at, -0.6f, 0.6f, -1.2f, 1.2f};
    gpu::ErrorScopes scopes(*ctx);
    gpu::KernelBatch batch(ctx, 0);
    auto built = gpu::build_tone_map(batch, pool, tex, std::nullopt, 0.8f, 1.5f, curve, 2.0f, true, tm_masks);
    ASSERT_TRUE(built.ok());
    batch.submit();
    const gpu::ToneMap& tm = **built;
    auto got = gputest::read_float_texture(*ctx, *tm.map);
    EXPECT_FALSE(scopes.pop_and_log());
    EXPECT_EQ(tm.context, ctx->generation);
    EXPECT_EQ(tm.highlights.count > 1, masks);
    const uint64_t nh = tm.highlights.count, ns = tm.shadows.count;
    // After the tables and their K values come 2 * nh * ns further entries, which Tables does not
    // read.
    ASSERT_EQ(tm.shift->size(), (nh + ns) * tm.n + nh + ns + 2 * nh * ns);
    EXPECT_LE(tm.range_lo, 0.0f);
    EXPECT_GE(tm.range_hi, 0.0f);

    // The level range the build saw, from the level plane itself (the frame is under 200,000 pixels).
    std::vector<float> levels(w * h);
    for (int i = 0; i < w * h; ++i) levels[i] = std::log2(std::max(norm_of(&src[i * 4]), 1.52587890625e-05f));
    const float lo = *std::min_element(levels.begin(), levels.end());
    const float hi = *std::max_element(levels.begin(), levels.end());
    // The reference uses the build's own tables, so a mismatch here points at the kernels; the
    // tests below compare table contents.
    Tables t{*tm.shift, tm.n, tm.highlights, tm.shadows};
    auto want = reference_map(src, w, h, t, lo, hi, masks ? &ex : nullptr, masks ? &ar : nullptr);
    ASSERT_EQ(got.size(), want.size());
    float worst[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < want.size(); ++i) worst[i % 4] = std::max(worst[i % 4], std::fabs(got[i] - want[i]));
    EXPECT_LE(worst[0], 1e-5f);  // level
    EXPECT_LE(worst[1], 1e-4f);  // shift, summed over the pyramid
    EXPECT_LE(worst[2], 1e-5f);  // reaches
    EXPECT_LE(worst[3], 1e-5f);
    // The masks' planes move the shift.
    if (!masks) unmasked = got;
    else {
      float moved = 0;
      // Channel 1 is the shift. The run without masks has to come first in the loop, as it
      // supplies `unmasked`.
      for (size_t i = 1; i < got.size(); i += 4) moved = std::max(moved, std::fabs(got[i] - unmasked[i]));
      EXPECT_GT(moved, 0.05f);
    }
    // The shift moves something: the wall is lifted.
    EXPECT_GT(got[(h - 1) * w * 4 + 1], 0.1f);
  }
}

TEST(ToneMap, TablesFollowTheSettingsAndShortCurvesFail) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 20, h = 12;
  const auto src = frame(w, h);
  const auto curve = display_curve();
  gpu::TexturePool pool(ctx, w, h);
  GpuTexture tex = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, src);
  gpu::ErrorScopes scopes(*ctx);
  gpu::KernelBatch batch(ctx, 0);
  // Highlights 0 and no masks: the tables are the photo's own, the highlights' one all zeros.
  auto built = gpu::build_tone_map(batch, pool, tex, std::nullopt, 0.0f, 1.0f, curve, 1.0f, true, {});
  ASSERT_TRUE(built.ok());
  const auto& tm = **built;
  // 20 stops in steps of 0.02, both ends included: -16..4.
  ASSERT_EQ(tm.n, 1001u);
  // The brightness is given as 0 here, not measured from the frame; with highlights at 0 the
  // tables still have to agree exactly.
  auto own = gpu::shift_tables({0.0f}, {1.0f}, 0.0f, 0.0f, 1.0f, true, curve);
  ASSERT_TRUE(own.ok());
  for (uint64_t i = 0; i < 2 * tm.n; ++i) ASSERT_EQ((*tm.shift)[i], own->values[i]) << i;
  EXPECT_EQ(tm.k_h, 8.0f);
  // A tone curve one entry short is refused, and a given stops plane goes back to the pool.
  const size_t idle = pool.planes.size();
  std::vector<float> short_curve(2047, 0.5f);
  auto refused = gpu::build_tone_map(batch, pool, tex, pool.take(TextureFormat::R32Float), 1.0f, 1.0f, short_curve,
                                     1.0f, true, {});
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), gpu::GpuDevelopError::Failed);
  EXPECT_EQ(pool.planes.size(), std::max<size_t>(idle, 1));
  // The first build's work is still recorded in the batch and must run without errors after the
  // refusal.
  batch.submit();
  EXPECT_FALSE(scopes.pop_and_log());
}

}  // namespace

namespace {

// The pyramid's sums start from zero every time: building the same map again, on memory the last build has just
// given up, gives the same map.
TEST(ToneMap, SumsStartClearedOnEveryBuild) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 120, h = 80;
  const auto src = frame(w, h);
  const auto curve = display_curve();
  std::vector<std::vector<float>> maps;
  for (int round = 0; round < 4; ++round) {
    gpu::TexturePool pool(ctx, w, h);
    GpuTexture tex = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, src);
    gpu::KernelBatch batch(ctx, 0);
    auto built = gpu::build_tone_map(batch, pool, tex, std::nullopt, 0.5f, 1.0f, curve, 1.0f, false, {});
    ASSERT_TRUE(built.ok());
    batch.submit();
    maps.push_back(gputest::read_float_texture(*ctx, *(*built)->map));
    // The pool, texture and batch are destroyed at the end of each round, so the GPU must be done
    // with them before the next round can reuse their memory.
    ctx->wait_idle();
  }
  for (size_t i = 1; i < maps.size(); ++i) EXPECT_EQ(maps[i], maps[0]) << "build " << i;
}

}  // namespace

namespace {

// A frame with a side under 4 has only level 0, which is the residual; a max-stops plane given by the caller is
// used for the brightness (and goes back to the pool).
TEST(ToneMap, NarrowFrameAndAGivenStopsPlane) {
  GPU_CONTEXT_OR_SKIP(ctx);
  const int w = 3, h = 40;
  const auto src = frame(w, h);
  const auto curve = display_curve();
  gpu::TexturePool pool(ctx, w, h);
  GpuTexture tex = gputest::make_float_texture(*ctx, w, h, TextureFormat::Rgba32Float, src);
  std::vector<float> stops(w * h);
  // `stops` stays on the CPU because the texture made from it is moved into the build, while the
  // percentile check below needs the same values.
  for (int i = 0; i < w * h; ++i)
    stops[i] = std::log2(std::max({src[i * 4], src[i * 4 + 1], src[i * 4 + 2], 1.52587890625e-05f})) + 3.6082323f;
  GpuTexture given = gputest::make_float_texture(*ctx, w, h, TextureFormat::R32Float, stops);
  gpu::ErrorScopes scopes(*ctx);
  gpu::KernelBatch batch(ctx, 0);
  auto built = gpu::build_tone_map(batch, pool, tex, std::move(given), 1.0f, 1.0f, curve, 4.0f, true, {});
  ASSERT_TRUE(built.ok());
  batch.submit();
  const auto& tm = **built;
  auto got = gputest::read_float_texture(*ctx, *tm.map);
  EXPECT_FALSE(scopes.pop_and_log());
  // The brightness the tables were built with is the 99.8 % stops of the given plane (under 16 wide: unhalved).
  const float bright = steps::plane_percentiles(stops).second;
  auto own = gpu::shift_tables({1.0f}, {1.0f}, 1.0f, bright, 4.0f, true, curve);
  ASSERT_TRUE(own.ok());
  // Only the first n entries, the highlights' table, are compared here.
  for (uint64_t i = 0; i < tm.n; ++i) ASSERT_EQ((*tm.shift)[i], own->values[i]) << i;
  std::vector<float> levels(w * h);
  for (int i = 0; i < w * h; ++i) levels[i] = std::log2(std::max(norm_of(&src[i * 4]), 1.52587890625e-05f));
  Tables t{*tm.shift, tm.n, tm.highlights, tm.shadows};
  auto want = reference_map(src, w, h, t, *std::min_element(levels.begin(), levels.end()),
                            *std::max_element(levels.begin(), levels.end()), nullptr, nullptr);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-4f) << i;
}

}  // namespace
