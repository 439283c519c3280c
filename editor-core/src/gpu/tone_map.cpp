/*
 * Builds the tone map by alternating GPU kernels with small CPU steps. Two read-backs come first,
 * one for brightness (skipped when no highlights are lifted) and one for the level range and mean
 * lift; they decide the shift tables and the reference levels. Then the levels are remapped four
 * at a time, reduced to pyramids and summed into one buffer per pyramid size, and the sums are
 * collapsed from coarsest to finest and packed. Working textures come from the pool and go back
 * once their last reader is recorded, on the failure returns too.
 */
#include "gpu/tone_map.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "gpu/hs_tables.h"
#include "gpu/param_block.h"
#include "gpu/stops_params.h"
#include "gpu/submit.h"

namespace gpu {

namespace {

constexpr float STOPS_FLOOR = 1.52587890625e-05f;  // 2^-16
constexpr float LOG2_GREY = -3.6082323f;
// At a quarter stop apart, 160 levels span 39.75 stops and take 40 runs of four.
constexpr size_t MOST_LEVELS = 160;

// The kernels' parameter blocks, member for member.
struct GatherPlaneParams {
  float plane_width, sample_step, count;
};
struct PlainParams {
  float radius, range, plain_spread, textured_spread;
  float highlights_plain_reach, highlights_textured_reach, shadows_plain_reach, shadows_textured_reach;
};
struct PyrModeParams {
  float range;
};
struct PyrUpParams {
  float add_plane;
};
struct RemapParams {
  float levels[4];
  float table_lo, table_step, table_entries, exposure_on, areas_on;
  ToneGridParams highlights, shadows;
};
struct AccumulateParams {
  float levels[4];
  float spacing, lowest, highest, coarsest;
};

// An Rgba32Float texture of any size, from the pool's idle textures first.
GpuTexture take_quad(TexturePool& pool, uint64_t w, uint64_t h) {
  if (w == pool.alloc_width && h == pool.alloc_height) return pool.take(TextureFormat::Rgba32Float);
  for (size_t i = 0; i < pool.others.size(); ++i) {
    GpuTexture& t = pool.others[i];
    if (t.width == w && t.height == h && t.format == TextureFormat::Rgba32Float) {
      GpuTexture found = std::move(t);
      // The last idle texture fills the gap, so removal moves one element; the test avoids moving
      // an element onto itself.
      if (i + 1 != pool.others.size()) pool.others[i] = std::move(pool.others.back());
      pool.others.pop_back();
      return found;
    }
  }
  if (auto t = shared_texture_pool::take(*pool.context, w, h, TextureFormat::Rgba32Float)) return std::move(*t);
  return GpuTexture::create(pool.context->device, w, h, TextureFormat::Rgba32Float);
}

// Ascending IEEE total order (negative NaN first, positive NaN last).
bool total_less(float a, float b) {
  // Non-negative floats keep their bit pattern as key, while negative ones are flipped so that
  // larger magnitudes sort lower: -0.0 becomes -1, just under +0.0 at 0. With a plain < a NaN
  // would break the ordering that nth_element needs.
  auto key = [](float v) {
    const int32_t i = std::bit_cast<int32_t>(v);
    return i < 0 ? ~i ^ INT32_MIN : i;
  };
  return key(a) < key(b);
}

// Places amounts from lo to hi so that one of them is exactly at, with its own even step on either
// side. For at 0, lo -1.9 and hi 2.5 the target step is 4.4 / 16 = 0.275, giving 7 amounts below
// at 0.271 apart and 10 above at 0.25 apart, 18 in all. The range is cut into 16 steps at most, so
// 18 is also the largest count.
ToneGrid grid_over(float at, float lo, float hi) {
  ToneGrid g;
  g.at = at;
  const float r = hi - lo;
  if (std::isnan(r) || r <= 0.0001f) return g;
  const float step = std::max(r / 16.0f, 0.25f);
  // The 0.001 keeps a quotient that rounding pushed just over a whole number from adding a step.
  const float nb = std::max(std::ceil((at - lo) / step - 0.001f), 0.0f);
  const float na = std::max(std::ceil((hi - at) / step - 0.001f), 0.0f);
  g.step_under = nb > 0 ? (at - lo) / nb : 1.0f;
  g.step_over = na > 0 ? (hi - at) / na : 1.0f;
  g.below = static_cast<uint64_t>(nb);
  g.count = static_cast<uint64_t>(nb) + static_cast<uint64_t>(na) + 1;
  return g;
}

}  // namespace

namespace tone_map_steps {

// Covers the masks' amounts around the photo's own, cut to between -1.9 and 2.5 stops above the
// clipping level: white 4 gives a top of 4.5. The cuts never push out at itself, so an amount
// beyond them still lies on the grid. Without area masks a single amount is enough.
ToneGrid highlights_grid(float at, float least, float most, float white, bool areas) {
  if (!areas) return ToneGrid{0, 1, at, 1.0f, 1.0f};
  const float top = std::max(std::log2(std::max(white, 1.0f)), 0.0f) + 2.5f;
  const float lo = std::min(at, std::max(at + least, -1.9f));
  float capped = std::min(at + most, top);
  if (std::isnan(capped)) capped = at + most;
  return grid_over(at, lo, std::max(capped, at));
}

ToneGrid shadows_grid(float at, float least, float most, bool areas) {
  if (!areas) return ToneGrid{0, 1, at, 1.0f, 1.0f};
  const float lo = std::min(at, std::max(at + least, -3.3f));
  const float hi = std::max(std::min(at + most, 3.3f), at);
  return grid_over(at, lo, hi);
}

std::pair<float, float> plane_percentiles(const std::vector<float>& values) {
  if (values.empty()) return {-8.0f, 3.6f};
  const size_t s = std::max<size_t>(1, values.size() / 200000);
  std::vector<float> taken;
  taken.reserve(values.size() / s + 1);
  for (size_t i = 0; i < values.size(); i += s) taken.push_back(values[i]);
  const size_t f = taken.size();
  // For 200,000 values the ranks are 400 and 199,599; below 500 values f / 500 is 0 and they
  // become the least and the greatest.
  const size_t low_rank = f / 500;
  const size_t high_rank = std::min(f - 1, f - f / 500 - 1);
  std::nth_element(taken.begin(), taken.begin() + low_rank, taken.end(), total_less);
  const float low = taken[low_rank];
  std::nth_element(taken.begin(), taken.begin() + high_rank, taken.end(), total_less);
  return {low, taken[high_rank]};
}

// Starts at a whole stop at least half a stop under lo and climbs by quarter stops to at least hi
// + 0.5, unless MOST_LEVELS cuts it short. For lo -8 and hi 3.6 that is -9 to 4.25, 54 levels.
std::vector<float> reference_levels(float lo, float hi) {
  const float g0 = std::floor(lo - 0.5f);
  const float top = std::max(hi + 0.5f, lo - 0.25f);
  const float c = std::ceil((top - g0) * 4.0f);
  size_t count = 1;
  // The cap at 1e6 comes before the cast, which is undefined for a float too large for the
  // integer; a NaN range fails the test above and leaves one level.
  if (c >= 0.0f) count = std::min<size_t>(static_cast<size_t>(std::min(c, 1e6f)) + 1, MOST_LEVELS);
  std::vector<float> g(count);
  for (size_t k = 0; k < count; ++k) g[k] = g0 + 0.25f * static_cast<float>(k);
  return g;
}

// The number of halvings follows the longer side: 1920 x 1080 gives log2(48) = 5.58, rounded to 6,
// so the sizes run from 1920 x 1080 down to 30 x 17. Halving rounds up and stops early once a side
// is under 4, so a tiny frame has just its own size.
std::vector<std::pair<uint64_t, uint64_t>> level_sizes(uint64_t w, uint64_t h) {
  const double longer = static_cast<double>(std::max(w, h));
  const double l = std::round(std::log2(std::max(0.025 * longer, 2.0)));
  const int most = static_cast<int>(std::clamp(l, 1.0, 8.0));
  std::vector<std::pair<uint64_t, uint64_t>> sizes = {{w, h}};
  for (int i = 0; i < most; ++i) {
    auto [lw, lh] = sizes.back();
    if (lw < 4 || lh < 4) break;
    sizes.push_back({(lw + 1) / 2, (lh + 1) / 2});
  }
  return sizes;
}

float table_k(const float* table, uint64_t n, float step) {
  float drop = 0.0f;
  if (n < 2) drop = 0.001f;
  for (uint64_t t = 1; t < n; ++t) drop = std::max(drop, (table[t - 1] - table[t]) / step);
  return std::min(8.0f, std::max(1.25f, 0.9f / std::max(drop, 0.001f)));
}

std::vector<float> grid_amounts(const ToneGrid& g) {
  std::vector<float> a(g.count);
  for (uint64_t k = 0; k < g.count; ++k) {
    // Amounts are counted outwards from at, so the entry at below equals it bit for bit;
    // build_tone_map compares against the shadows amount with == and depends on that.
    if (k < g.below) a[k] = g.at - static_cast<float>(g.below - k) * g.step_under;
    else if (k == g.below) a[k] = g.at;
    else a[k] = g.at + static_cast<float>(k - g.below) * g.step_over;
  }
  return a;
}

// Above a mean lift of 0.8, only half of the excess is kept: at a lift of 1.2, a shadows amount of
// 1 becomes (0.8 + 0.2) / 1.2 = 0.83. The factor is 1 at exactly 0.8, so there is no jump. Negated
// tests let NaN through unchanged.
float settled_shadows(float shadows, float mean_lift) {
  if (!(shadows > 0.0f) || !(mean_lift > 0.8f)) return shadows;
  return shadows * (0.8f + (mean_lift - 0.8f) * 0.5f) / mean_lift;
}

}  // namespace tone_map_steps

Result<std::vector<float>> sample_plane(KernelBatch& batch, const GpuTexture& plane) {
  const GpuContext& ctx = *batch.context;
  const uint64_t total = plane.width * plane.height;
  // Whole-number division keeps more than 200,000 values on most large planes: 750,000 pixels give
  // step 3 and 250,000 values.
  const uint64_t step = std::max<uint64_t>(1, total / 200000);
  const uint64_t count = (total + step - 1) / step;
  if (count == 0) return std::vector<float>{};
  Buffer out = ctx.device->create_buffer(count * 4, BufferUsage::Storage);
  const GatherPlaneParams prm{.plane_width = static_cast<float>(plane.width),
                              .sample_step = static_cast<float>(step),
                              .count = static_cast<float>(count)};
  run_kernel_over(batch, "gather_plane",
                  {Binding::read(plane), Binding::buf(out), Binding::buf(gpu_params_buffer(ctx, floats_of(prm)))},
                  count, 1);
  // The gather has to be submitted before the wait, or the buffer would be mapped without its
  // values.
  batch.submit();
  if (!map_read_wait(ctx, out) || !out->host) return fail(GpuDevelopError::Failed);
  std::vector<float> values(count);
  std::memcpy(values.data(), out->host, count * 4);
  ctx.device->unmap(out);
  return values;
}

Result<SharedToneMap> build_tone_map(KernelBatch& batch, TexturePool& pool, const GpuTexture& frame,
                                     std::optional<GpuTexture> stops, float highlights, float shadows,
                                     const std::vector<float>& tone_curve, float white, bool measured,
                                     const ToneMasks& masks) {
  namespace steps = tone_map_steps;
  const GpuContext& ctx = *batch.context;
  const uint64_t w = pool.width, h = pool.height;
  if (tone_curve.size() < TONE_CURVE_ENTRIES) {
    if (stops) pool.give_back(std::move(*stops));
    return fail(GpuDevelopError::Failed);
  }
  const bool areas = masks.areas != nullptr;
  ToneGrid gh = steps::highlights_grid(highlights, masks.highlights_least, masks.highlights_most, white, areas);
  ToneGrid gs = steps::shadows_grid(shadows, masks.shadows_least, masks.shadows_most, areas);

  // Brightness: the 99.8 % value of each pixel's strongest channel, on the plane halved up to twice.
  float bright = 0.0f;
  // With a single amount that is zero or negative, bright stays 0 and a whole read-back is saved.
  // A grid of several amounts is measured whatever the photo's own amount.
  if (gh.count == 1 && !(highlights > 0.0f)) {
    if (stops) pool.give_back(std::move(*stops));
  } else {
    GpuTexture plane = stops ? std::move(*stops) : pool.take(TextureFormat::R32Float);
    if (!stops) {
      const MaxStopsParams prm{.light_floor = STOPS_FLOOR, .grey_stops = LOG2_GREY};
      run_kernel_over(
          batch, "max_stops",
          {Binding::read(frame), Binding::written(plane), Binding::buf(gpu_params_buffer(ctx, floats_of(prm)))}, w, h);
    }
    uint64_t pw = w, ph = h;
    // Sides under 16 are not halved further. A 1920 x 1080 plane ends at 480 x 270, few enough
    // pixels for sample_plane to take them all.
    for (int i = 0; i < 2 && pw >= 16 && ph >= 16; ++i) {
      pw = (pw + 1) / 2;
      ph = (ph + 1) / 2;
      GpuTexture half = pool.take_plane(pw, ph);
      run_kernel_over(batch, "pyr_down", {Binding::read(plane), Binding::written(half)}, pw, ph);
      pool.give_back(std::move(plane));
      plane = std::move(half);
    }
    auto sample = sample_plane(batch, plane);
    pool.give_back(std::move(plane));
    if (!sample) return fail(sample.error());
    bright = steps::plane_percentiles(*sample).second;
  }

  // The level plane and its range.
  GpuTexture level0 = pool.take(TextureFormat::R32Float);
  const ToneLevelParams level_prm{.light_floor = STOPS_FLOOR, .mono = 0.0f};
  run_kernel_over(
      batch, "tone_level",
      {Binding::read(frame), Binding::written(level0), Binding::buf(gpu_params_buffer(ctx, floats_of(level_prm)))}, w,
      h);
  auto sample = sample_plane(batch, level0);
  if (!sample) {
    pool.give_back(std::move(level0));
    return fail(sample.error());
  }
  auto [lo, hi] = steps::plane_percentiles(*sample);
  // Widens the range from the percentiles to the sample's extremes, so that the reference levels
  // reach stray dark and bright pixels too. NaN values are passed over.
  for (float x : *sample) {
    if (std::isnan(x)) continue;
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }

  // The photo's tables, then the shadows amount settled by the frame's mean lift.
  auto own = shift_tables({highlights}, {shadows}, highlights, bright, white, measured, tone_curve);
  if (!own) {
    pool.give_back(std::move(level0));
    return fail(own.error());
  }
  const uint64_t n = own->n;
  double lift_sum = 0.0;
  for (float x : *sample) {
    const float f = (x - TABLE_LO) / TABLE_STEP;
    // Values below the table, and NaN, read entry 0, and values above it read the last. The cap at
    // 1e9 keeps the cast defined.
    const uint64_t t = f > 0.0f ? std::min<uint64_t>(static_cast<uint64_t>(std::min(f, 1e9f)), n - 1) : 0;
    // The highlights table fills the first n values, so the shadows table starts at n.
    lift_sum += own->values[n + t];
  }
  const float mean = static_cast<float>(lift_sum / static_cast<double>(std::max<size_t>(sample->size(), 1)));
  const float settled = steps::settled_shadows(shadows, mean);

  ShiftTables tables;
  // Without area masks each grid holds one amount, and the tables made for the mean lift serve
  // again unless settling changed the shadows amount.
  if (gh.count == 1 && gs.count == 1) {
    if (settled == shadows) {
      tables = std::move(*own);
    } else {
      auto again = shift_tables({highlights}, {settled}, highlights, bright, white, measured, tone_curve);
      tables = std::move(*again);
    }
  } else {
    std::vector<float> ha = steps::grid_amounts(gh), sa = steps::grid_amounts(gs);
    for (float& a : sa) {
      // Positive mask amounts shrink in the same proportion as the photo's: with shadows 1 settled
      // to 0.8, an amount of 2 becomes 1.6, while -1 stays. Only the tables change; gs keeps the
      // original amounts, which are what the kernels and the finished map receive.
      if (a == shadows) a = settled;
      else if (settled < shadows && a > 0.0f) a = a * settled / shadows;
    }
    auto grid_tables = shift_tables(ha, sa, highlights, bright, white, measured, tone_curve);
    tables = std::move(*grid_tables);
  }

  // K of every table, then the least and most shift of every pair.
  const uint64_t nh = gh.count, ns = gs.count;
  // Layout of the list: nh highlights tables and ns shadows tables of n values each, then one K
  // per table in the same order, then a least and most for each pair. The pair (i, j) starts at
  // (nh + ns) * (n + 1) + 2 * (i * ns + j). The kernels and the finished map share this list, so
  // its order must not change on one side alone.
  auto list = std::make_shared<std::vector<float>>(std::move(tables.values));
  std::vector<float>& shift = *list;
  for (uint64_t t = 0; t < nh + ns; ++t) shift.push_back(steps::table_k(shift.data() + t * n, n, TABLE_STEP));
  float range_lo = 0.0f, range_hi = 0.0f;
  for (uint64_t i = 0; i < nh; ++i)
    for (uint64_t j = 0; j < ns; ++j) {
      // Both start at 0, so the range of a pair includes no shift at all, even when its tables
      // only lift or only lower.
      float least = 0.0f, most = 0.0f;
      for (uint64_t t = 0; t < n; ++t) {
        const float v = shift[i * n + t] + shift[(nh + j) * n + t];
        least = std::min(least, v);
        most = std::max(most, v);
      }
      shift.push_back(least);
      shift.push_back(most);
      // The pair of the photo's own amounts supplies the range stored in the map.
      if (i == gh.below && j == gs.below) {
        range_lo = least;
        range_hi = most;
      }
    }
  const Buffer shift_buffer = gpu_params_buffer(ctx, shift);

  // Reference levels.
  const std::vector<float> gammas = steps::reference_levels(lo, hi);
  const float spacing = gammas.size() > 1 ? gammas[1] - gammas[0] : 1.0f;
  const float lowest = gammas.front(), highest = gammas.back();

  // Reach.
  GpuTexture reach = pool.take(TextureFormat::Rgba32Float);
  const PlainParams plain_prm{.radius = 2.5f,
                              .range = 0.35f,
                              .plain_spread = 0.06f,
                              .textured_spread = 0.2f,
                              .highlights_plain_reach = 0.35f,
                              .highlights_textured_reach = 1.0f,
                              .shadows_plain_reach = 0.6f,
                              .shadows_textured_reach = 1.75f};
  run_kernel_over(
      batch, "tm_plain",
      {Binding::read(level0), Binding::written(reach), Binding::buf(gpu_params_buffer(ctx, floats_of(plain_prm)))}, w,
      h);

  // The mode pyramid (G0 is the level plane itself).
  const auto sizes = steps::level_sizes(w, h);
  const size_t top = sizes.size() - 1;
  std::vector<GpuTexture> modes;
  const PyrModeParams mode_prm{.range = 0.8f};
  // Level l is stored at modes[l - 1], since level 0 is the level plane and is not copied.
  for (size_t l = 1; l <= top; ++l) {
    GpuTexture g = pool.take_plane(sizes[l].first, sizes[l].second);
    run_kernel_over(batch, "pyr_mode",
                    {Binding::read(l == 1 ? level0 : modes.back()), Binding::written(g),
                     Binding::buf(gpu_params_buffer(ctx, floats_of(mode_prm)))},
                    sizes[l].first, sizes[l].second);
    modes.push_back(std::move(g));
  }
  auto mode = [&](size_t l) -> const GpuTexture& { return l == 0 ? level0 : modes[l - 1]; };

  // Output buffers, summed in place across all runs: they must start at zero.
  std::vector<Buffer> outs;
  for (const auto& [lw, lh] : sizes) {
    const uint64_t bytes = std::max<uint64_t>(lw * lh, 1) * 4;
    Buffer b = ctx.device->create_buffer(bytes, BufferUsage::Storage);
    if (b->host) std::memset(b->host, 0, bytes);
    outs.push_back(std::move(b));
  }

  // Stand in for absent masks in the remap bindings; exposure_on and areas_on are 0 in that case.
  const auto& dummies = dummy_textures_init(ctx);
  RemapParams remap_prm{.levels = {},
                        .table_lo = TABLE_LO,
                        .table_step = TABLE_STEP,
                        .table_entries = static_cast<float>(n),
                        .exposure_on = masks.exposure ? 1.0f : 0.0f,
                        .areas_on = areas ? 1.0f : 0.0f,
                        .highlights = grid_params(gh),
                        .shadows = grid_params(gs)};
  size_t run = 0;
  // Each run handles four reference levels, one per channel. With 54 levels there are 14 runs and
  // the last has two slots to fill: they get levels 6 and 8 spacings above the highest, 1.5 and 2
  // stops, clear of the real ones.
  for (size_t first = 0; first < gammas.size(); first += 4, ++run) {
    std::array<float, 4> g4;
    for (size_t k = 0; k < 4; ++k)
      g4[k] = first + k < gammas.size() ? gammas[first + k] : highest + static_cast<float>(2 * k + 2) * spacing;
    std::copy(g4.begin(), g4.end(), remap_prm.levels);
    std::vector<GpuTexture> r;
    r.push_back(pool.take(TextureFormat::Rgba32Float));
    run_kernel_over(
        batch, "llf_remap4",
        {Binding::read(level0), Binding::written(r[0]), Binding::buf(gpu_params_buffer(ctx, floats_of(remap_prm))),
         Binding::buf(shift_buffer), Binding::read(reach), Binding::read(masks.exposure ? *masks.exposure : dummies[0]),
         Binding::read(areas ? *masks.areas : dummies[1])},
        w, h);
    for (size_t l = 1; l <= top; ++l) {
      GpuTexture next = take_quad(pool, sizes[l].first, sizes[l].second);
      run_kernel_over(batch, "pyr_down4", {Binding::read(r.back()), Binding::written(next)}, sizes[l].first,
                      sizes[l].second);
      r.push_back(std::move(next));
    }
    for (size_t l = 0; l <= top; ++l) {
      // Each level is read together with the next coarser one, from which its detail band is
      // formed. The top level has none, so it is bound twice and marked coarsest.
      const AccumulateParams acc{.levels = {g4[0], g4[1], g4[2], g4[3]},
                                 .spacing = spacing,
                                 .lowest = lowest,
                                 .highest = highest,
                                 .coarsest = l == top ? 1.0f : 0.0f};
      run_kernel_over(batch, "llf_acc4",
                      {Binding::read(mode(l)), Binding::read(r[l]), Binding::read(r[l == top ? l : l + 1]),
                       Binding::buf(outs[l]), Binding::buf(gpu_params_buffer(ctx, floats_of(acc)))},
                      sizes[l].first, sizes[l].second);
    }
    for (GpuTexture& t : r) pool.give_back(std::move(t));
    // Submitting every second run bounds the work held in the batch; a last run with an even index
    // stays recorded for a later submit.
    if (run % 2 == 1) batch.submit();
  }
  for (GpuTexture& g : modes) pool.give_back(std::move(g));

  // Collapse.
  auto to_plane = [&](size_t l) {
    GpuTexture p = pool.take_plane(sizes[l].first, sizes[l].second);
    run_kernel_over(batch, "buf_to_plane", {Binding::buf(outs[l]), Binding::written(p)}, sizes[l].first,
                    sizes[l].second);
    return p;
  };
  GpuTexture filtered = to_plane(top);
  const PyrUpParams up_prm{.add_plane = 1.0f};
  // Runs from top - 1 down to 0, each pass adding the level's own sum to the enlarged result so
  // far. With a single size the loop is skipped and filtered is already full size.
  for (size_t l = top; l-- > 0;) {
    GpuTexture q = to_plane(l);
    GpuTexture p = pool.take_plane(sizes[l].first, sizes[l].second);
    run_kernel_over(batch, "pyr_up",
                    {Binding::read(filtered), Binding::read(q), Binding::written(p),
                     Binding::buf(gpu_params_buffer(ctx, floats_of(up_prm)))},
                    sizes[l].first, sizes[l].second);
    pool.give_back(std::move(q));
    pool.give_back(std::move(filtered));
    filtered = std::move(p);
  }

  // Pack.
  auto map = std::make_shared<GpuTexture>(GpuTexture::create(ctx.device, w, h, TextureFormat::Rgba32Float));
  run_kernel_over(batch, "tm_pack",
                  {Binding::read(level0), Binding::read(filtered), Binding::read(reach), Binding::written(*map)}, w, h);
  pool.give_back(std::move(filtered));
  pool.give_back(std::move(reach));
  pool.give_back(std::move(level0));

  auto tm = std::make_shared<ToneMap>();
  tm->map = std::move(map);
  tm->shift = std::move(list);
  tm->context = ctx.generation;
  tm->range_lo = range_lo;
  tm->range_hi = range_hi;
  tm->n = n;
  tm->highlights = gh;
  tm->shadows = gs;
  // near_h and near_s repeat highlights_textured_reach and shadows_textured_reach from the reach
  // pass; change them together.
  tm->near_h = 1.0f;
  // The K values follow the (nh + ns) * n table entries, highlights first, so the shadows one is a
  // further nh along.
  tm->k_h = shift[(nh + ns) * n + gh.below];
  tm->near_s = 1.75f;
  tm->k_s = shift[(nh + ns) * n + nh + gs.below];
  tm->table_lo = TABLE_LO;
  tm->table_step = TABLE_STEP;
  return SharedToneMap(std::move(tm));
}

}  // namespace gpu
