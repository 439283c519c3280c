/*
 * Turns linear RGB into black-and-white gray and fits a smooth local model of that conversion.
 * GrayParams::of condenses the settings once; pixel_gray then weighs the channels, brightens or
 * darkens by hue, and draws skin tones back towards the unfiltered gray. grays and grays_masked
 * run it over a frame in parallel, and fit_model turns their result into four coefficients per
 * pixel. The hue helpers and zone functions answer the panel's questions from the same control
 * points and limits.
 */
#include "develop/bw_gray.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "adjust/film.h"
#include "adjust/grade.h"
#include "color/gamut.h"
#include "filters/boxmean.h"
#include "raster/pool.h"

namespace bw {
namespace {

constexpr float PI = 3.14159265358979f;

// Smooth step from 0 to 1 with level ends: 0.25 gives about 0.156 and 0.5 gives 0.5. A NaN counts
// as 0.
float S(float x) {
  x = std::fmin(std::fmax(x, 0.0f), 1.0f);
  return x * x * (3.0f - 2.0f * x);
}
float clamp01(float v) { return std::fmin(std::fmax(v, 0.0f), 1.0f); }
// fmod keeps the sign, so -30 stays -30 until the turn is added and gives 330.
float wrap360(float h) {
  float r = std::fmod(h, 360.0f);
  if (r < 0) r += 360.0f;
  return r;
}
// Flipping the lower 31 bits of negative floats makes integer order equal number order, with -0
// before 0. Even a NaN gets a fixed place, which keeps the order valid for sorting.
bool total_less(float a, float b) {
  int32_t ia, ib;
  std::memcpy(&ia, &a, 4);
  std::memcpy(&ib, &b, 4);
  ia = ia < 0 ? (ia ^ 0x7FFFFFFF) : ia;
  ib = ib < 0 ? (ib ^ 0x7FFFFFFF) : ib;
  return ia < ib;
}

struct Segment {
  size_t left, right;
  float w;
};

// Needs a non-empty list sorted by hue. The last segment runs on to the first point plus 360, so
// hues below the first point are lifted by a turn. The weight w belongs to the left point and
// follows a cosine: a quarter of the way along it is about 0.85, halfway 0.5. Points of equal hue
// form an empty segment that is never chosen, so the width is never zero in the division.
Segment segment_at(const std::vector<HuePoint>& p, float h) {
  const size_t n = p.size();
  if (h < p[0].hue) h += 360.0f;
  for (size_t i = 0; i < n; ++i) {
    const size_t j = i + 1 < n ? i + 1 : 0;
    const float right = i + 1 < n ? p[j].hue : p[0].hue + 360.0f;
    if (p[i].hue <= h && h < right) {
      const float w = (std::cos(PI * (h - p[i].hue) / (right - p[i].hue)) + 1.0f) * 0.5f;
      return {i, j, w};
    }
  }
  // Reached by a NaN hue, or by exactly 360 when the first point lies at 0; the first point then
  // counts in full.
  return {0, n > 1 ? 1u : 0u, 1.0f};
}

// Gives the range of relative chroma over which the hue mix fades in. Reach 0 gives 0 to 0.13, 100
// narrows it to 0 to 0.0325, and -100 moves it to about 0.149 to 0.299, so that weak colours stay
// untouched. The floor is at most half the scale, which keeps their difference above zero for the
// division in pixel_gray.
void reach_of(float reach, float& floor, float& scale) {
  if (reach == 0.0f) {
    scale = 0.13f;
    floor = 0.0f;
    return;
  }
  const float r = std::fmin(std::fmax(reach / 100.0f, -1.0f), 1.0f);
  const float k = r > 0.0f ? -2.0f : -1.2f;
  scale = 0.13f * std::exp2(k * r);
  floor = std::fmax(-r, 0.0f) * (0.5f * scale);
}

Weights lerp(const Weights& a, const Weights& b, float t) {
  return {a[0] + t * (b[0] - a[0]), a[1] + t * (b[1] - a[1]), a[2] + t * (b[2] - a[2])};
}
float dot(const Weights& w, const std::array<float, 3>& c) { return w[0] * c[0] + w[1] * c[1] + w[2] * c[2]; }

}  // namespace

// Indexed by emulsion, then by filter. Column 0 is the response without a filter, from which
// filter strength blends. Weights may be negative, so a plain weighted sum can fall below zero and
// pixel_gray has to bound it.
const std::array<std::array<Weights, 6>, 14> EMULSION_RESPONSES = {{
    {{{0.3232f, 0.262f, 0.4148f}, {0.5152f, 0.5215f, -0.0367f}, {0.9334f, 0.1917f, -0.1251f}, {1.8119f, -0.5696f, -0.2422f}, {-0.0349f, 0.8581f, 0.1768f}, {0.1028f, 0.007f, 0.8902f}}},
    {{{0.0388f, 0.417f, 0.5442f}, {-0.1117f, 1.0409f, 0.0708f}, {-0.0181f, 0.9983f, 0.0199f}, {0.7703f, 0.1344f, 0.0953f}, {-0.1264f, 0.9252f, 0.2012f}, {0.0817f, 0.0139f, 0.9045f}}},
    {{{0.2993f, 0.6959f, 0.0048f}, {0.3218f, 0.7218f, -0.0435f}, {0.6544f, 0.4468f, -0.1011f}, {1.7859f, -0.5346f, -0.2513f}, {-0.0838f, 1.0469f, 0.0369f}, {0.0905f, 0.4264f, 0.483f}}},
    {{{0.3715f, 0.3329f, 0.2957f}, {0.5578f, 0.485f, -0.0428f}, {1.0322f, 0.1082f, -0.1404f}, {1.7837f, -0.5468f, -0.2368f}, {-0.0272f, 0.8576f, 0.1695f}, {0.0355f, 0.0381f, 0.9265f}}},
    {{{0.3232f, 0.262f, 0.4148f}, {0.5152f, 0.5215f, -0.0367f}, {0.9334f, 0.1917f, -0.1251f}, {1.8119f, -0.5696f, -0.2422f}, {-0.0349f, 0.8581f, 0.1768f}, {0.1028f, 0.007f, 0.8902f}}},
    {{{0.3188f, 0.2571f, 0.4241f}, {0.5226f, 0.5164f, -0.0389f}, {0.9316f, 0.1952f, -0.1268f}, {1.8284f, -0.5801f, -0.2483f}, {-0.0328f, 0.8522f, 0.1805f}, {0.0899f, -0.0025f, 0.9125f}}},
    {{{0.3095f, 0.3066f, 0.3839f}, {0.4766f, 0.56f, -0.0366f}, {0.8808f, 0.2398f, -0.1206f}, {1.8071f, -0.5634f, -0.2437f}, {-0.0457f, 0.889f, 0.1567f}, {0.0882f, 0.0097f, 0.9021f}}},
    {{{0.3183f, 0.3029f, 0.3788f}, {0.4928f, 0.5457f, -0.0385f}, {0.9014f, 0.2221f, -0.1235f}, {1.8077f, -0.5639f, -0.2438f}, {-0.0415f, 0.8835f, 0.158f}, {0.0853f, 0.0098f, 0.905f}}},
    {{{0.2952f, 0.2173f, 0.4874f}, {0.5299f, 0.5021f, -0.032f}, {0.9016f, 0.2175f, -0.119f}, {1.8126f, -0.5715f, -0.2412f}, {-0.0226f, 0.815f, 0.2076f}, {0.0818f, -0.0155f, 0.9337f}}},
    {{{0.4927f, 0.2827f, 0.2246f}, {0.6674f, 0.4118f, -0.0792f}, {0.9954f, 0.1472f, -0.1426f}, {1.8367f, -0.5815f, -0.2552f}, {-0.0047f, 0.902f, 0.1028f}, {0.1183f, 0.0224f, 0.8593f}}},
    {{{0.2032f, 0.2582f, 0.5387f}, {0.3249f, 0.663f, 0.0121f}, {0.7528f, 0.3369f, -0.0897f}, {1.7685f, -0.5469f, -0.2216f}, {-0.0646f, 0.8293f, 0.2354f}, {0.0877f, -0.0025f, 0.9147f}}},
    {{{0.2927f, 0.2443f, 0.463f}, {0.5035f, 0.5212f, -0.0247f}, {0.9591f, 0.1676f, -0.1266f}, {1.8125f, -0.5709f, -0.2416f}, {-0.033f, 0.8182f, 0.2148f}, {0.0832f, 0.0007f, 0.9161f}}},
    {{{0.2827f, 0.1952f, 0.5222f}, {0.5129f, 0.4974f, -0.0103f}, {0.9691f, 0.1396f, -0.1088f}, {1.7169f, -0.5158f, -0.2011f}, {-0.0402f, 0.7943f, 0.2459f}, {0.0969f, -0.0082f, 0.9113f}}},
    {{{0.2099f, 0.2585f, 0.5316f}, {0.3344f, 0.6566f, 0.009f}, {0.757f, 0.3341f, -0.0911f}, {1.773f, -0.5496f, -0.2234f}, {-0.0642f, 0.8339f, 0.2303f}, {0.0906f, -0.0013f, 0.9107f}}},
}};

// Joins the eight fixed hues and the free points into one sorted list. The index is the position
// in the source array, so skipping a non-finite point does not renumber those after it, and
// control_share_at_hue can still find each one.
std::vector<HuePoint> hue_points(const Bw& b) {
  std::vector<HuePoint> p;
  p.reserve(8);
  for (size_t i = 0; i < 8; ++i) p.push_back({MIX_HUES[i], b.mix[i], false, i});
  for (size_t i = 0; i < b.points.size(); ++i) {
    const auto [h, v] = b.points[i];
    if (!std::isfinite(h) || !std::isfinite(v)) continue;
    p.push_back({wrap360(h), std::fmin(std::fmax(v, -100.0f), 100.0f), true, i});
  }
  // The stable sort keeps a fixed hue ahead of a free point of the same hue.
  std::stable_sort(p.begin(), p.end(), [](const HuePoint& a, const HuePoint& c) { return total_less(a.hue, c.hue); });
  return p;
}

float mix_weight_at_hue(const Bw& b, float hue) {
  const auto p = hue_points(b);
  if (p.empty()) return 0.0f;
  const Segment s = segment_at(p, hue);
  const float v = s.w * p[s.left].value + (1.0f - s.w) * p[s.right].value;
  return std::fmin(std::fmax(v, -100.0f), 100.0f);
}

// The share of one control in the mix at a hue: the two neighbours split 1 between them, and every
// other control gets 0.
float control_share_at_hue(const Bw& b, bool free, uint64_t index, float hue) {
  const auto p = hue_points(b);
  if (p.empty()) return 0.0f;
  const Segment s = segment_at(p, hue);
  auto is = [&](size_t k) { return p[k].free == free && p[k].index == index; };
  if (is(s.left)) return s.w;
  if (is(s.right)) return 1.0f - s.w;
  return 0.0f;
}

ReachRange reach_range(float reach) {
  ReachRange r;
  reach_of(reach, r.floor, r.scale);
  return r;
}

float reach_weight(float reach, float x) { return reach_weight(reach_range(reach), x); }

std::array<float, 11> zone_curve(const Bw& b) {
  std::array<float, 11> y;
  for (int k = 0; k <= 10; ++k) {
    const float z = std::fmin(std::fmax(b.zones[k], -1.0f), 1.0f);
    y[k] = std::fmin(std::fmax(10.0f * k + 10.0f * z, 0.0f), 100.0f);
  }
  // The forward pass lifts each zone at least 1 above the one before, the top is capped at 100,
  // and the backward pass pulls down what no longer fits. With zones 9 and 10 both at 100, the top
  // stays at 100 and zone 9 drops to 99. The curve therefore always rises, as the bisection in
  // zone_input_for needs.
  for (int k = 1; k <= 9; ++k) y[k] = std::fmax(y[k], y[k - 1] + 1.0f);
  y[10] = std::fmin(std::fmax(y[10], y[9] + 1.0f), 100.0f);
  for (int k = 9; k >= 0; --k) y[k] = std::fmin(y[k], y[k + 1] - 1.0f);
  return y;
}

float zone_input_for(const std::array<float, 11>& curve, float level) {
  Knots knots;
  for (size_t k = 0; k < curve.size(); ++k) knots.emplace_back(10.0f * static_cast<float>(k), curve[k]);
  // Bisection on the monotone curve: levels beyond its ends settle just inside 0..100.
  float lo = 0.0f, hi = 100.0f;
  // 32 halvings shrink the interval of 100 to less than a float near 50 can resolve.
  for (int i = 0; i < 32; ++i) {
    const float mid = (lo + hi) / 2.0f;
    if (level > film::monotone_eval(knots, std::clamp(mid, 0.0f, 100.0f))) lo = mid;
    else hi = mid;
  }
  return (lo + hi) / 2.0f;
}

std::optional<std::pair<float, float>> zone_drag_limits(const Bw& b, uint32_t n) {
  // Only the eleven zones exist; any other number is refused rather than read past the curve.
  if (n > 10) return std::nullopt;
  // Limits come from the neighbours after correction, less the gap of 1. With all zones at 0, zone
  // 5 may go from 41 to 59, which is -0.9 to 0.9 in control units.
  const auto y = zone_curve(b);
  const float low = n == 0 ? 0.0f : y[n - 1] + 1.0f;
  const float high = n == 10 ? 100.0f : y[n + 1] - 1.0f;
  const float base = 10.0f * static_cast<float>(n);
  return std::pair<float, float>{std::fmax((low - base) / 10.0f, -1.0f), std::fmin((high - base) / 10.0f, 1.0f)};
}

GrayParams GrayParams::of(const Bw& b) {
  GrayParams p;
  p.mix_points = hue_points(b);
  // An empty list tells pixel_gray to skip the hue step altogether.
  if (std::all_of(p.mix_points.begin(), p.mix_points.end(), [](const HuePoint& h) { return h.value == 0.0f; }))
    p.mix_points.clear();
  const size_t e = std::min<size_t>(static_cast<size_t>(b.emulsion), 13);
  size_t f = std::min<size_t>(static_cast<size_t>(b.filter), 5);
  // Emulsion 1 never uses column 3: that filter counts as none here, and its red weights come from
  // column 2.
  if (e == 1 && f == 3) f = 0;
  const float s = std::fmin(std::fmax(b.filter_strength / 100.0f, 0.0f), 1.0f);
  const auto& T = EMULSION_RESPONSES[e];
  // Strength 0 gives the plain response whatever the filter, and 50 lies halfway.
  p.weights = lerp(T[0], T[f], s);
  p.red_weights = e == 1 ? T[2] : T[3];
  p.blue_weights = T[5];
  p.plain_weights = T[0];
  reach_of(b.reach, p.reach_floor, p.reach_scale);
  p.skin_amount = std::fmin(std::fmax(b.skin / 100.0f, 0.0f), 1.0f);
  p.skin_hue = p.skin_amount > 0.0f ? grade::srgb_to_oklch({0.85f, 0.63f, 0.52f})[2] : 0.0f;
  return p;
}

float pixel_gray(const GrayParams& p, const std::array<float, 3>& pixel, const color::Mat3& m, const Weights& w) {
  std::array<float, 3> c;
  for (int i = 0; i < 3; ++i) c[i] = std::isnan(pixel[i]) ? 0.0f : std::fmax(pixel[i], 0.0f);
  const float Y = dot(LUMA, c);
  if (Y == 0.0f || !std::isfinite(Y)) return 0.0f;
  // The gray may move only within fixed multiples of the pixel's own luminance, and it is bounded
  // again after each step that could leave that range.
  const float lo = Y * BW_LEAST, hi = Y * BW_MOST;
  // With weights 1.8119, -0.5696, -0.2422 a pure green would come out negative; it is raised to
  // the lower bound instead.
  const float A = std::fmin(hi, std::fmax(lo, dot(w, c)));
  const color::Vec3 lms = color::mul(m, c);
  const float l = color::cube_root(lms[0]), mm = color::cube_root(lms[1]), s = color::cube_root(lms[2]);
  const float L = 0.21045426f * l + 0.7936178f * mm - 0.004072047f * s;
  const float a = 1.9779985f * l - 2.4285922f * mm + 0.4505937f * s;
  const float bb = 0.025904037f * l + 0.78277177f * mm - 0.80867577f * s;
  const float C = std::hypot(a, bb);
  const float h = wrap360(std::atan2(bb, a) * 57.29578f);
  float g = 1.0f;
  if (!p.mix_points.empty()) {
    // Chroma is taken relative to lightness, so dark and bright versions of a colour react alike.
    // At reach 0 a ratio of 0.065 gives half the effect, and a neutral pixel, whose hue means
    // nothing, gets none.
    const float t = clamp01((C / std::fmax(L, 0.001f) - p.reach_floor) / (p.reach_scale - p.reach_floor));
    const float N = t * t * (3.0f - 2.0f * t);
    if (N > 0.0f) {
      const Segment sg = segment_at(p.mix_points, h);
      float v = sg.w * p.mix_points[sg.left].value + (1.0f - sg.w) * p.mix_points[sg.right].value;
      v = std::fmin(std::fmax(v, -100.0f), 100.0f);
      // The mix works in stops: at full effect 100 multiplies the gray by 4, 50 doubles it and
      // -100 quarters it.
      g = std::exp2(N * (v / 100.0f * 2.0f));
    }
  }
  float gray = std::fmin(hi, std::fmax(lo, A * g));
  if (p.skin_amount > 0.0f) {
    // The weight rises between chroma 0.015 and 0.04 and falls between 0.13 and 0.20, which leaves
    // out near-neutral and strongly coloured pixels.
    float weight = (1.0f - S((C - 0.13f) / 0.07f)) * S((C - 0.015f) / 0.025f);
    if (weight > 0.0f) {
      float d = wrap360(h - p.skin_hue);
      // Distance the short way round: hues 350 and 10 are 20 apart, not 340. A hue 24 degrees off
      // keeps about 0.37 of the weight.
      const float dm = std::fmin(d, 360.0f - d);
      d = std::isnan(dm) ? d : dm;
      weight *= std::exp(-(d / 24.0f) * (d / 24.0f));
    }
    const float ws = p.skin_amount * weight;
    if (ws > 0.0f) {
      const float base = std::fmin(hi, std::fmax(lo, dot(p.plain_weights, c)));
      // Blending the logarithms gives a geometric mean: 0.1 and 0.4 at half weight give 0.2.
      gray = std::exp2(std::log2(gray) * (1.0f - ws) + std::log2(base) * ws);
    }
  }
  return gray;
}

std::vector<float> grays(const GrayParams& p, const color::Mat3& m, std::span<const std::array<float, 3>> f) {
  std::vector<float> out(f.size());
  // Each chunk writes only its own indices of a vector sized beforehand, so no lock is needed.
  pool::parallel_for_chunks(f.size(), 4096, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) out[i] = pixel_gray(p, f[i], m, p.weights);
  });
  return out;
}

// The filter plane needs a value for every pixel. Positive values blend the weights towards red
// and negative ones towards blue, reaching them fully at 100; 0 and NaN keep the global weights.
std::vector<float> grays_masked(const GrayParams& p, const color::Mat3& m, std::span<const std::array<float, 3>> f,
                                std::span<const float> filter) {
  std::vector<float> out(f.size());
  pool::parallel_for_chunks(f.size(), 4096, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) {
      // The clamp keeps a NaN (fmin/fmax would turn it into -100, the blue filter) so the test below sees it.
      const float raw = filter[i];
      const float v = raw < -100.0f ? -100.0f : raw > 100.0f ? 100.0f : raw;
      Weights w = p.weights;
      if (v != 0.0f && std::isfinite(v)) {
        const float t = std::fmin(std::fabs(v) / 100.0f, 1.0f);
        w = lerp(p.weights, v > 0.0f ? p.red_weights : p.blue_weights, t);
      }
      out[i] = pixel_gray(p, f[i], m, w);
    }
  });
  return out;
}

// Describes the gray around each pixel as a weighted sum of red, green and blue plus an offset, by
// a regularised least-squares fit over windowed means. Each result holds the three weights and
// then the offset.
std::vector<std::array<float, 4>> fit_model(std::span<const std::array<float, 3>> frame, uint64_t w, uint64_t h,
                                            const std::optional<std::vector<float>>& filter, const Bw& b) {
  const size_t n = w * h;
  std::vector<std::array<float, 3>> I(n);
  for (size_t i = 0; i < n; ++i)
    for (int c = 0; c < 3; ++c) {
      // Pixels missing from a short frame read as black, and negative or non-finite samples become
      // 0, so that one bad sample cannot spread through the box means.
      const float v = i < frame.size() ? frame[i][c] : 0.0f;
      I[i][c] = std::isfinite(v) && v > 0.0f ? v : 0.0f;
    }
  const GrayParams gp = GrayParams::of(b);
  const color::Mat3 m = color::oklab_space_data(Space::ProPhoto).rgb_to_lms;
  // A filter plane whose size differs from the frame is ignored.
  const std::vector<float> p = filter && filter->size() == n ? grays_masked(gp, m, I, *filter) : grays(gp, m, I);
  auto plane = [&](auto f) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = f(i);
    return box_mean_f32(v, w, h, 2);
  };
  std::array<std::vector<float>, 3> mean;
  for (int c = 0; c < 3; ++c) mean[c] = plane([&](size_t i) { return I[i][c]; });
  // The product matrix is symmetric, so six planes hold its nine entries; idx below finds them,
  // with row 2, column 1 reading plane 4, the product of green and blue.
  const int pr[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
  std::array<std::vector<float>, 6> prod;
  for (int k = 0; k < 6; ++k) prod[k] = plane([&](size_t i) { return I[i][pr[k][0]] * I[i][pr[k][1]]; });
  const std::vector<float> pm = plane([&](size_t i) { return p[i]; });
  std::array<std::vector<float>, 3> cp;
  for (int c = 0; c < 3; ++c) cp[c] = plane([&](size_t i) { return I[i][c] * p[i]; });
  std::array<std::vector<float>, 4> coef;
  for (auto& v : coef) v.resize(n);
  pool::parallel_for_chunks(n, 4096, [&](size_t bgn, size_t end) {
    for (size_t i = bgn; i < end; ++i) {
      const float R = mean[0][i], G = mean[1][i], B = mean[2][i];
      const float Yb = LUMA[0] * R + LUMA[1] * G + LUMA[2] * B;
      // A nearly black window gets its mean gray as a constant, which avoids dividing by a
      // luminance close to zero.
      if (Yb <= 1e-9f) {
        coef[0][i] = coef[1][i] = coef[2][i] = 0.0f;
        coef[3][i] = pm[i];
        continue;
      }
      // The regularisation adds 0.0001 Yb² along the gray axis and 0.01 Yb² across it, so
      // differences in colour are damped a hundred times more than differences in brightness.
      // Scaling by Yb² makes the fit independent of exposure.
      const float g = 0.01f * Yb * Yb, hh = (1e-4f * Yb * Yb - g) / 3.0f;
      const float mu[3] = {R, G, B};
      float S3[3][3];
      const int idx[3][3] = {{0, 1, 2}, {1, 3, 4}, {2, 4, 5}};
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) S3[r][c] = prod[idx[r][c]][i] - mu[r] * mu[c] + hh + (r == c ? g : 0.0f);
      // The fit is pulled towards this start, luminance scaled to the window's mean gray. In a
      // flat window the covariances vanish and the solution is exactly the start, with offset 0.
      const float a0s = pm[i] / Yb;
      const float a0[3] = {a0s * LUMA[0], a0s * LUMA[1], a0s * LUMA[2]};
      float rhs[3];
      for (int r = 0; r < 3; ++r) {
        float reg = 0.0f;
        for (int c = 0; c < 3; ++c) reg += (hh + (r == c ? g : 0.0f)) * a0[c];
        rhs[r] = (cp[r][i] - mu[r] * pm[i]) + reg;
      }
      // The determinant subtracts products of nearly equal size, so it is computed in double.
      double s[3][3];
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) s[r][c] = S3[r][c];
      const double det = s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[1][2]) - s[0][1] * (s[0][1] * s[2][2] - s[0][2] * s[1][2]) +
                         s[0][2] * (s[0][1] * s[1][2] - s[1][1] * s[0][2]);
      // Stays zero when the matrix cannot be inverted; the weights are then 0 and the offset is
      // the mean gray.
      float inv[3][3] = {};
      if (std::isfinite(det) && std::fabs(det) >= 1e-30) {
        const double adj[3][3] = {{s[1][1] * s[2][2] - s[1][2] * s[2][1], s[0][2] * s[2][1] - s[0][1] * s[2][2], s[0][1] * s[1][2] - s[0][2] * s[1][1]},
                                  {s[1][2] * s[2][0] - s[1][0] * s[2][2], s[0][0] * s[2][2] - s[0][2] * s[2][0], s[0][2] * s[1][0] - s[0][0] * s[1][2]},
                                  {s[1][0] * s[2][1] - s[1][1] * s[2][0], s[0][1] * s[2][0] - s[0][0] * s[2][1], s[0][0] * s[1][1] - s[0][1] * s[1][0]}};
        for (int r = 0; r < 3; ++r)
          for (int c = 0; c < 3; ++c) inv[r][c] = static_cast<float>(adj[r][c] / det);
      }
      float a[3];
      for (int r = 0; r < 3; ++r) a[r] = inv[r][0] * rhs[0] + inv[r][1] * rhs[1] + inv[r][2] * rhs[2];
      coef[0][i] = a[0];
      coef[1][i] = a[1];
      coef[2][i] = a[2];
      // The offset makes the model pass through the window's mean colour and mean gray.
      coef[3][i] = pm[i] - (a[0] * R + a[1] * G + a[2] * B);
    }
  });
  std::array<std::vector<float>, 4> smooth;
  // Averaging the coefficients of neighbouring windows lets the model change smoothly from pixel
  // to pixel.
  for (int k = 0; k < 4; ++k) smooth[k] = box_mean_f32(coef[k], w, h, 2);
  std::vector<std::array<float, 4>> tex(n);
  for (size_t i = 0; i < n; ++i) tex[i] = {smooth[0][i], smooth[1][i], smooth[2][i], smooth[3][i]};
  return tex;
}

}  // namespace bw
