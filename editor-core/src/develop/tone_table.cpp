/*
 * Builds the table that maps scene light to output levels. Settings are reduced to a contrast
 * factor and a shift in stops, and the base curve is sampled with them at 2048 evenly spaced
 * stops. Split-grade printing blends a soft and a hard sampling instead. Zone adjustments are
 * applied last, to the finished levels.
 */
#include "develop/tone_table.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "adjust/film.h"
#include "develop/bw_gray.h"

namespace develop {

namespace {

constexpr float GREY_TO_WHITE = 2.473931f;  // log2(1 / 0.18)
constexpr float PIVOT = 1.17f;              // stops below mid gray that contrast turns about

// Pairs of input stops from mid gray and output stops relative to 0.18, in rising order.
const Knots& base_knots() {
  static const Knots k = {{-9, -11.2f},  {-7, -9.1f},  {-6, -7.9f},   {-5, -6.4f},  {-4.5f, -5.53f}, {-4, -4.65f},
                          {-3.5f, -3.7f}, {-3, -2.84f}, {-2.5f, -2.0f}, {-2, -1.22f}, {-1.5f, -0.45f}, {-1, 0.24f},
                          {-0.5f, 0.9f}, {0, 1.41f},    {0.5f, 1.79f},  {1, 2.08f},   {1.5f, 2.26f},   {2, 2.38f},
                          {2.5f, 2.44f}, {3, 2.46f},    {3.5f, 2.47f}};
  return k;
}

// Index 0 is -16 stops and index 2047 is +4.
float scene_stops(int i) { return -16.0f + 20.0f * static_cast<float>(i) / 2047.0f; }

// The output level of the base curve at f stops from mid gray.
float base_level(float f) {
  float g;
  if (f <= -9.0f) g = f + 9.0f - 11.2f;  // the deep shadows go on at slope 1
  else if (f >= 3.5f) g = GREY_TO_WHITE;
  else g = film::monotone_eval(base_knots(), f);
  // At f = 0 the knots give 1.41, so the level is 0.18 * 2^1.41, about 0.48. The caps keep the
  // result at or below 1.
  return std::min(0.18f * std::exp2(std::min(g, GREY_TO_WHITE)), 1.0f);
}

float look_factor(Look l) {
  constexpr std::array<float, 6> f = {0.75f, 1.0f, 1.12f, 0.9f, 1.06f, 1.04f};
  // Indexed by the enum's value, so the order of the factors must follow the enum; a value past
  // the end takes the last factor.
  return f[std::min<size_t>(static_cast<size_t>(l), f.size() - 1)];
}

float kind_factor(BwKind k) {
  constexpr std::array<float, 11> f = {1.04f, 0.86f, 1.4f, 1.12f, 1.06f, 0.95f, 1.1f, 1.15f, 0.9f, 1.15f, 1.0f};
  return f[std::min<size_t>(static_cast<size_t>(k), f.size() - 1)];
}

float kind_shift(BwKind k) { return k == BwKind::HighKey ? 0.5f : k == BwKind::LowKey ? -0.5f : 0.0f; }

// Paper grades -1..5 to the paper's exposure range.
constexpr std::array<float, 7> RANGES = {170, 140, 110, 95, 80, 60, 50};

// Linear between neighbouring grades: 2.5 gives 95 + 0.5 * (80 - 95) = 87.5. The index stops at 5
// so that grade 5 still has an entry after it.
float range_of_grade(float g) {
  const float x = std::clamp(g, -1.0f, 5.0f) + 1.0f;
  const size_t i = std::min<size_t>(static_cast<size_t>(x), 5);
  return RANGES[i] + (x - static_cast<float>(i)) * (RANGES[i + 1] - RANGES[i]);
}

// The inverse of range_of_grade. RANGES falls as the grade rises, so the first entry at or below r
// closes the segment: 87.5 lies between 95 and 80, giving 2.5.
float grade_of_range(float r) {
  size_t i = 5;  // the segment whose ends bracket r, the last by default
  for (size_t k = 0; k < 5; ++k)
    if (r >= RANGES[k + 1]) {
      i = k;
      break;
    }
  const float t = (r - RANGES[i]) / (RANGES[i + 1] - RANGES[i]);
  return std::clamp(static_cast<float>(i) - 1.0f + t, -1.0f, 5.0f);
}

struct SplitRow {
  float grade, weight, soft, hard;
};
constexpr std::array<SplitRow, 13> SPLIT = {{{-1.0f, 0.0f, 0.0f, -1.2205f},
                                             {-0.5f, 0.0511f, 0.2139f, -1.1364f},
                                             {0.0f, 0.1096f, 0.4616f, -1.0523f},
                                             {0.5f, 0.1770f, 0.7598f, -0.9709f},
                                             {1.0f, 0.2566f, 1.0975f, -0.8499f},
                                             {1.5f, 0.3026f, 1.2819f, -0.7769f},
                                             {2.0f, 0.3535f, 1.4982f, -0.7085f},
                                             {2.5f, 0.4114f, 1.7257f, -0.6263f},
                                             {3.0f, 0.4791f, 1.9703f, -0.5313f},
                                             {3.5f, 0.5902f, 2.3952f, -0.3988f},
                                             {4.0f, 0.7483f, 2.8945f, -0.2243f},
                                             {4.5f, 0.8566f, 3.2030f, -0.1212f},
                                             {5.0f, 1.0f, 3.5115f, 0.0f}}};

// CIE lightness (L*) of a linear level, 0 to 100; from_lightness undoes it. The two formulas meet
// at lightness 8.
float print_lightness(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  return v > 0.008856452f ? 116.0f * std::cbrt(v) - 16.0f : v * 24389.0f / 27.0f;
}

float from_lightness(float l) {
  if (l > 8.0f) {
    const float c = (l + 16.0f) / 116.0f;
    return c * c * c;
  }
  return l * 27.0f / 24389.0f;
}

}  // namespace

std::vector<float> base_tone_table(float k, float shift) {
  std::vector<float> t(TONE_TABLE_ENTRIES);
  // Light at -(GREY_TO_WHITE + PIVOT) - shift, about -3.64 stops without a shift, lands on f =
  // -PIVOT whatever k is, so contrast turns about that point.
  for (int i = 0; i < TONE_TABLE_ENTRIES; ++i)
    t[i] = base_level((scene_stops(i) + shift + GREY_TO_WHITE + PIVOT) * k - PIVOT);
  return t;
}

// A factor of 1.4 gives a range of about 67.9, which is about grade 3.6.
float type_grade(BwKind kind) { return grade_of_range(std::clamp(95.0f / kind_factor(kind), 50.0f, 170.0f)); }

std::vector<float> tone_curve_table(const Develop& d) {
  // Contrast 100 multiplies the slope by 2^0.6, about 1.52, and -100 divides it by the same.
  const float e = std::exp2(std::clamp(d.contrast, -100.0f, 100.0f) / 100.0f * 0.6f);
  if (!d.bw) return base_tone_table(e * look_factor(d.look), 0.0f);
  const Bw& b = *d.bw;
  // A set grade replaces the type's own factor, with grade 2 (range 95) giving 1. The type's shift
  // applies either way.
  float k = b.grade ? 95.0f / range_of_grade(*b.grade) : kind_factor(b.kind);
  const float shift = kind_shift(b.kind);
  std::vector<float> t;
  if (!b.split) {
    t = base_tone_table(k * e, shift);
  } else {
    if (b.grade) k = std::max(k, 0.001f);
    const float r = std::clamp(95.0f / k, 50.0f, 170.0f);
    const float g = grade_of_range(r);
    // Rows are half a grade apart. Stopping at 11 leaves a row above for interpolation, so grade 5
    // uses the last pair with u = 1.
    const size_t row = std::min<size_t>(static_cast<size_t>((1.0f + g) * 2.0f), 11);
    const SplitRow& lo = SPLIT[row];
    const SplitRow& hi = SPLIT[row + 1];
    const float u = (g - lo.grade) / (hi.grade - lo.grade);
    const float w = lo.weight + u * (hi.weight - lo.weight);
    const float so = lo.soft + u * (hi.soft - lo.soft);
    const float ho = lo.hard + u * (hi.hard - lo.hard);
    t.resize(TONE_TABLE_ENTRIES);
    for (int i = 0; i < TONE_TABLE_ENTRIES; ++i) {
      const float x = scene_stops(i) + shift;
      // The slopes are 95 / 170 and 95 / 50, the softest and hardest ends of RANGES. The pair in
      // b.split shifts the soft and hard exposures separately, in stops.
      const float soft = base_level((so + x + b.split->first + GREY_TO_WHITE + PIVOT) * 0.5588235f * e - PIVOT);
      const float hard = base_level((x + ho + b.split->second + GREY_TO_WHITE + PIVOT) * 1.9f * e - PIVOT);
      // A weighted geometric mean: at grade -1 the weight is 0 and the soft print remains, at
      // grade 5 it is 1 and the hard print remains.
      t[i] = std::pow(hard, w) * std::pow(soft, 1.0f - w);
    }
  }
  if (std::any_of(b.zones.begin(), b.zones.end(), [](float z) { return z != 0.0f; })) {
    const auto curve = bw::zone_curve(b);
    Knots knots;
    // Entry k2 of the zone curve is the new lightness for lightness 10 * k2, so levels go to
    // lightness and back around the lookup.
    for (size_t k2 = 0; k2 < curve.size(); ++k2) knots.emplace_back(10.0f * static_cast<float>(k2), curve[k2]);
    for (float& v : t) {
      const float l = std::clamp(print_lightness(v), 0.0f, 100.0f);
      v = std::clamp(from_lightness(film::monotone_eval(knots, l)), 0.0f, 1.0f);
    }
  }
  return t;
}

}  // namespace develop
