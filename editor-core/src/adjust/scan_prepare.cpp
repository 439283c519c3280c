/*
 * Turns scan settings into the two kinds of table that the per-pixel conversion reads. A film's
 * density curve is built from its sheet or from a formula, forced to rise, then inverted into log
 * exposure per channel; a print curve with its black and white points is baked into a second
 * table. Curve samples lie 0.01 log exposure apart throughout, and the ranges of both tables must
 * match those used by the lookups in densities and PreparedScan::apply. The sheets are built once
 * and shared, while each call to prepare makes its own result.
 */
#include <algorithm>
#include <cmath>
#include <mutex>

#include "adjust/film.h"
#include "filters/gradient.h"
#include "adjust/scan.h"

namespace {

using Row = std::array<float, 3>;

// Shape of a datasheet table we author: first knot, knot count, end densities per channel, and a small
// dip against the trend in the middle where the real stock has one.
struct SheetDef {
  // Knots lie 0.05 log exposure apart, so 81 of them span 4 units from start.
  ScanFilm film;
  float start;
  int knots;
  Row first, last;
  float dip = 0;
};

constexpr Row C_FIRST = {0.22f, 0.64f, 0.86f}, C_LAST = {1.6f, 2.06f, 2.55f};
constexpr Row same(float v) { return {v, v, v}; }

// Order is free because each row is stored under its film's number. Slide films start dense and
// end thin, as their density falls with exposure. The three generic films have no row.
const SheetDef SHEETS[] = {
    {ScanFilm::Portra160, -3.0f, 80, {0.21f, 0.625f, 0.846f}, {1.77f, 2.346f, 2.86f}},
    {ScanFilm::Portra400, -3.45f, 81, {0.220f, 0.647f, 0.867f}, {1.576f, 2.046f, 2.556f}},
    {ScanFilm::Portra800, -3.7f, 80, {0.308f, 0.706f, 1.021f}, {1.62f, 2.1f, 2.62f}},
    {ScanFilm::Ektar100, -2.85f, 81, {0.21f, 0.635f, 0.85f}, {1.909f, 2.385f, 3.02f}},
    {ScanFilm::Gold200, -3.0f, 78, {0.251f, 0.656f, 0.991f}, {1.812f, 2.284f, 2.722f}},
    {ScanFilm::UltraMax400, -3.4f, 80, {0.286f, 0.694f, 0.981f}, {1.91f, 2.416f, 2.936f}},
    {ScanFilm::ProImage100, -3.15f, 81, {0.24f, 0.66f, 0.9f}, {1.8f, 2.3f, 2.75f}},
    {ScanFilm::Fujifilm200, -3.6f, 78, {0.16f, 0.5f, 0.76f}, {1.95f, 2.45f, 2.78f}},
    {ScanFilm::FujicolorC200, -3.6f, 80, {0.16f, 0.49f, 0.75f}, {1.96f, 2.44f, 2.77f}},
    {ScanFilm::SuperiaXtra400, -3.6f, 78, {0.145f, 0.461f, 0.734f}, {1.999f, 2.487f, 2.813f}},
    {ScanFilm::Pro160NS, -3.6f, 82, {0.281f, 0.816f, 0.919f}, {1.968f, 2.29f, 2.479f}},
    {ScanFilm::TMax400, -3.7f, 75, same(0.290f), same(1.954f)},
    {ScanFilm::DoubleX, -2.95f, 51, same(0.231f), same(2.087f)},
    {ScanFilm::Acros100II, -3.25f, 75, same(0.145f), same(1.893f)},
    {ScanFilm::HP5Plus, -3.7f, 81, same(0.178f), same(2.114f)},
    {ScanFilm::FP4Plus, -3.35f, 81, same(0.095f), same(1.86f)},
    {ScanFilm::Delta3200, -3.8f, 85, same(0.3f), same(2.018f)},
    {ScanFilm::XP2Super, -3.75f, 86, same(0.263f), same(1.904f)},
    {ScanFilm::TMaxP3200, -3.75f, 77, same(0.356f), same(2.317f)},
    {ScanFilm::Fujifilm400, -3.6f, 78, {0.15f, 0.47f, 0.74f}, {2.0f, 2.48f, 2.8f}},
    {ScanFilm::Fujicolor100, -3.2f, 75, {0.17f, 0.52f, 0.78f}, {1.92f, 2.42f, 2.74f}},
    {ScanFilm::Superia400, -3.6f, 77, {0.15f, 0.465f, 0.735f}, {1.99f, 2.48f, 2.8f}},
    {ScanFilm::Pro400H, -3.6f, 86, {0.27f, 0.8f, 0.91f}, {1.95f, 2.3f, 2.5f}},
    {ScanFilm::Vision3_50D, -2.95f, 98, {0.175f, 0.584f, 0.856f}, {1.859f, 2.581f, 2.786f}},
    {ScanFilm::Vision3_250D, -3.6f, 93, {0.183f, 0.583f, 0.849f}, {1.819f, 2.519f, 2.703f}},
    {ScanFilm::Vision3_200T, -3.6f, 93, {0.185f, 0.586f, 0.85f}, {1.797f, 2.49f, 2.672f}},
    {ScanFilm::CineStill800T, -3.9f, 97, {0.195f, 0.587f, 0.845f}, {1.839f, 2.53f, 2.715f}},
    {ScanFilm::TriX400, -3.45f, 77, same(0.29f), same(2.07f)},
    {ScanFilm::TMax100, -3.15f, 77, same(0.21f), same(1.88f)},
    {ScanFilm::Velvia50, -2.8f, 81, {3.340f, 3.800f, 3.698f}, {0.149f, 0.150f, 0.150f}, 0.3f},
    {ScanFilm::Velvia100, -3.4f, 89, {3.3f, 3.7f, 3.6f}, same(0.15f)},
    {ScanFilm::Provia100F, -3.4f, 85, {3.286f, 3.417f, 3.331f}, same(0.149f)},
    {ScanFilm::EktachromeE100, -2.8f, 57, {3.5f, 3.6f, 3.55f}, same(0.14f)},
};

// A toe-and-shoulder curve through both ends (logistic, rescaled); a dip adds a bump against the trend.
std::vector<float> make_channel(int n, float first, float last, float dip) {
  auto logistic = [](double u) { return 1.0 / (1.0 + std::exp(-7.0 * (u - 0.5))); };
  // Subtracting l0 and dividing by the span makes s run from 0 to 1, as the bare logistic starts
  // near 0.03 and ends near 0.97.
  const double l0 = logistic(0), l1 = logistic(1);
  std::vector<float> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    double u = static_cast<double>(i) / (n - 1);
    double s = (logistic(u) - l0) / (l1 - l0);
    double d = first + (static_cast<double>(last) - first) * s;
    // The sign opposes the trend, so a falling curve gets a bump upward. It is narrow: with 81
    // knots and dip 0.3 the middle knot moves by 0.3 and its neighbours by about 0.2.
    if (dip != 0) d += dip * std::exp(-std::pow((u - 0.5) / 0.02, 2.0)) * (last > first ? -1 : 1);
    v[i] = static_cast<float>(d);
  }
  // Pins both ends to the given densities, free of rounding.
  v.front() = first;
  v.back() = last;
  return v;
}

struct Sheets {
  std::array<scan::Datasheet, 36> tables;
  std::array<bool, 36> present{};
};

const Sheets& sheets() {
  // A function-local static is initialised once even with several threads, and the pointers
  // datasheet hands out stay valid because the tables are never rebuilt.
  static const Sheets s = [] {
    Sheets out;
    for (const SheetDef& sp : SHEETS) {
      unsigned i = static_cast<unsigned>(sp.film);
      scan::Datasheet& d = out.tables[i];
      d.start = sp.start;
      for (int c = 0; c < 3; ++c) d.density[c] = make_channel(sp.knots, sp.first[c], sp.last[c], sp.dip);
      out.present[i] = true;
    }
    return out;
  }();
  return s;
}

struct Lab {
  float contrast, saturation, crosstalk, red, green, blue, shadow_blue;
};
// Rows follow the order of ScanLab, whose value is the index in prepare.
constexpr Lab LABS[3] = {{1.1f, 1.14f, 0.1f, 0, 0.004f, 0, 0.012f},
                         {1.24f, 1.05f, 0, 0.012f, 0, -0.012f, 0},
                         {1.15f, 1.0f, 0, 0, 0, 0, 0}};

// Computes ln(1 + e^t); above 20 the extra part is lost in a float anyway, and returning t avoids
// overflow in exp.
float softplus(float t) { return t <= 20.0f ? std::log1p(std::exp(t)) : t; }

// Densities per channel, sampled every 0.01 log exposure from start.
struct Dense {
  float start = 0;
  std::array<std::vector<float>, 3> c;
};

// GenericSlide borrows the Provia100F sheet; GenericColor, GenericBw and values outside the enum
// use a formula instead.
Dense dense_curves(ScanFilm film, ScanMedium medium) {
  Dense d;
  unsigned v = static_cast<unsigned>(film);
  const scan::Datasheet* sheet = nullptr;
  if (film == ScanFilm::GenericSlide)
    sheet = scan::datasheet(ScanFilm::Provia100F);
  else if (v >= 1 && v <= 35 && film != ScanFilm::GenericBw)
    sheet = scan::datasheet(film);
  if (!sheet) {
    d.start = -3.5f;
    for (int c = 0; c < 3; ++c) d.c[c].resize(401);
    for (int i = 0; i < 401; ++i) {
      float x = -3.5f + 0.01f * static_cast<float>(i);
      if (film == ScanFilm::GenericBw) {
        float y = 0.62f / 6.0f * softplus(6.0f * (x + 2.6f)) + 0.25f;
        d.c[0][i] = d.c[1][i] = d.c[2][i] = y;
      } else {
        const float b[3] = {0.2f, 0.6f, 0.85f};
        // A flat toe at the base density that bends into a straight line of slope 0.6 near x =
        // -2.7. At x = -0.7 the softplus is about 14, so the first channel reads 1.2 + 0.2 = 1.4.
        for (int c = 0; c < 3; ++c) d.c[c][i] = 0.6f / 7.0f * softplus(7.0f * (x + 2.7f)) + b[c];
      }
    }
    return d;
  }
  const size_t n = sheet->density[0].size();
  d.start = sheet->start;
  // Five fine steps per knot interval, both ends included: 81 knots give 401 samples.
  const size_t grid = 5 * (n - 1) + 1;
  for (int c = 0; c < 3; ++c) {
    Knots k(n);
    for (size_t i = 0; i < n; ++i)
      k[i] = {sheet->start + 0.05f * static_cast<float>(i), sheet->density[c][std::min(i, sheet->density[c].size() - 1)]};
    d.c[c].resize(grid);
    for (size_t i = 0; i < grid; ++i) d.c[c][i] = film::monotone_eval(k, sheet->start + 0.01f * static_cast<float>(i));
  }
  (void)medium;
  return d;
}

// Forces a curve to rise strictly around its middle so that it can be inverted.
void make_rising(std::vector<float>& c) {
  // Expects a curve that rises overall, which is why prepare negates slide curves first. Samples
  // already far enough apart keep their values; the others are pushed away from the middle.
  const size_t n = c.size();
  const float half = (c[0] + c[n - 1]) / 2.0f;
  size_t mid = n / 2;
  for (size_t i = 0; i < n; ++i)
    if (c[i] >= half) {
      mid = i;
      break;
    }
  // Leaves a neighbour on each side of the middle for the two passes below.
  mid = std::clamp<size_t>(mid, 1, n - 2);
  size_t w = std::max<size_t>(n / 6, 2);
  size_t lo = mid >= w ? mid - w : 0, hi = std::min(mid + w, n - 1);
  float slope = (c[hi] - c[lo]) / (static_cast<float>(hi - lo) * 0.01f);
  // The least rise per sample is 0.4 of the average slope around the middle, that slope counting
  // as at least 0.2. A slope of 0.6 gives 0.0024.
  float step = std::fmax(slope, 0.2f) * 0.4f * 0.01f;
  // Both passes walk outwards, since each sample is limited by the neighbour that was just
  // settled. Left of the middle values can only drop, right of it they can only grow, so flat
  // stretches end up sloped and no later division meets a zero difference.
  for (size_t i = mid; i >= 1; --i) c[i - 1] = std::fmin(c[i - 1], c[i] - step);
  for (size_t i = mid; i + 1 <= n - 1 && i <= n - 2; ++i) c[i + 1] = std::fmax(c[i + 1], c[i] + step);
}

}  // namespace

namespace scan {

// Null for a number outside the enum and for the three generic films.
const Datasheet* datasheet(ScanFilm f) {
  unsigned i = static_cast<unsigned>(f);
  if (i >= 36 || !sheets().present[i]) return nullptr;
  return &sheets().tables[i];
}

float curve_at(const std::vector<float>& c, float start, float x) {
  const size_t n = c.size();
  // Not clamped: beyond the ends the segment index is held but the fraction leaves 0..1, which
  // extends the end segment as a straight line. The curve needs at least two points.
  float f = (x - start) / 0.01f;
  size_t i;
  if (f <= 0)
    i = 0;
  else if (f >= static_cast<float>(n - 1))
    i = n - 2;
  else
    i = std::min(static_cast<size_t>(f), n - 2);
  return c[i] + (c[i + 1] - c[i]) * (f - static_cast<float>(i));
}

float lookup(const std::vector<float>& a, float lo, float hi, float v) {
  const size_t n = a.size();
  float f = std::fmin(std::fmax((v - lo) / (hi - lo), 0.0f), 1.0f) * static_cast<float>(n - 1);
  // Holding i at n - 2 lets v = hi read the last entry through a fraction of 1.
  size_t i = std::min(static_cast<size_t>(f), n - 2);
  return a[i] + (a[i + 1] - a[i]) * (f - static_cast<float>(i));
}

}  // namespace scan

// The steps depend on their order: curves are negated and made rising before the minimum density
// is read and the inverse filled, and contrast, brightness and anchor are stored before the end
// points are placed with them.
std::shared_ptr<const PreparedScan> Scan::prepare() const {
  auto p = std::make_shared<PreparedScan>();
  const ScanMedium medium = scan_medium(film);
  const bool slide = medium == ScanMedium::Slide;
  Dense d = dense_curves(film, medium);
  // Slide density falls with exposure; negated, it rises, so one inversion serves both kinds of
  // film.
  if (slide)
    for (auto& c : d.c)
      for (float& v : c) v = -v;
  for (auto& c : d.c) make_rising(c);
  Row dmin;
  // The thinnest density sits at the first sample of a negative and at the last of a slide, where
  // the sign is turned back.
  for (int c = 0; c < 3; ++c) dmin[c] = slide ? -d.c[c].back() : d.c[c][0];
  for (int c = 0; c < 3; ++c) {
    const std::vector<float>& cv = d.c[c];
    const size_t n = cv.size();
    const float r = std::fmax(reads[c], 0.1f);
    p->inverse[c].resize(4096);
    for (int i = 0; i < 4096; ++i) {
      // Entry 0 stands for density -0.4 above base and entry 4095 for 4.4. The read factor divides
      // it, so with reads 2 a measured 1.0 looks up film density 0.5 above the minimum.
      float D = (-0.4f + 4.8f * static_cast<float>(i) / 4095.0f) / r + dmin[c];
      if (slide) D = -D;
      float E;
      // Densities beyond the curve continue along its first or last segment, so the inverse keeps
      // rising instead of going flat.
      if (D <= cv[0]) {
        E = d.start + (D - cv[0]) / ((cv[1] - cv[0]) / 0.01f);
      } else if (D >= cv[n - 1]) {
        E = d.start + static_cast<float>(n - 1) * 0.01f + (D - cv[n - 1]) / ((cv[n - 1] - cv[n - 2]) / 0.01f);
      } else {
        // The binary search needs the sorted curve that make_rising leaves; k and k + 1 then
        // enclose D.
        size_t j = static_cast<size_t>(std::lower_bound(cv.begin(), cv.end(), D) - cv.begin());
        j = std::clamp<size_t>(j, 1, n - 1);
        size_t k = j - 1;
        E = d.start + 0.01f * (static_cast<float>(k) + (D - cv[k]) / (cv[k + 1] - cv[k]));
      }
      p->inverse[c][i] = E;
    }
  }
  // An unknown lab value uses the first row.
  const Lab& lab_p = LABS[static_cast<unsigned>(lab) < 3 ? static_cast<unsigned>(lab) : 0];
  // The setting is an exponent, so +100 multiplies by about 1.52 and -100 divides by the same
  // amount.
  p->contrast = std::exp2(std::clamp(contrast, -100.0f, 100.0f) / 100.0f * 0.6f);
  p->brightness = std::clamp(brightness, -100.0f, 100.0f) / 100.0f * 0.4f;
  p->saturation = lab_p.saturation;
  p->crosstalk = lab_p.crosstalk;
  p->shadow_blue = lab_p.shadow_blue;
  p->lab_shift = {lab_p.red, lab_p.green, lab_p.blue};
  // Offsets in log exposure: warmth 100 adds 0.12 to red and takes 0.12 from blue, and tint 100
  // takes 0.12 from green.
  p->filtration = {0.0012f * warmth, -0.0012f * tint, -0.0012f * warmth};
  p->base = base;
  p->gain = gain;
  p->offset = offset;
  p->anchor = anchor;
  p->linear = linear;
  p->medium = medium;

  const float k = (medium == ScanMedium::Bw ? 1.3f * 4.0f : 4.0f) * lab_p.contrast / 2.3200002f;
  // Linear print brightness at log exposure L, rising with L. Slides read their own green curve,
  // above its minimum density. The others use an S-curve in which k cancels at L = 0, so 10^-P is
  // about 0.18 there whatever the contrast; the two constants after it rescale the result to run
  // from 0 to 1.
  auto V = [&](float L) -> float {
    if (slide) {
      float G = -scan::curve_at(d.c[1], d.start, L);
      return std::pow(10.0f, -std::fmax(G - dmin[1], 0.0f));
    }
    float P = 2.3200002f / (1.0f + std::exp((L + 0.7491653f / k) * k));
    return std::fmax((std::pow(10.0f, -P) - 0.004786299f) / 0.9952137f, 0.0f);
  };
  float Zb = 0, Wt = 1;
  // The default of -99 for both means no measured end points, which leaves black at 0 and white at
  // 1.
  if (dark > -98.0f && dark < bright) {
    // The same anchor, contrast and brightness step as in PreparedScan::apply, so the end points
    // land where such pixels will.
    float ed = (dark - anchor) * p->contrast + p->brightness;
    float eb = (bright - anchor) * p->contrast + p->brightness;
    float vd = V(ed), vb = V(eb);
    if (vb > vd + 0.02f) {
      // Solves for the points that put dark at 0.0012 and bright at 0.95 of the output range; the
      // clamps below may hold them short of that. Ends closer than 0.02 are ignored above, as they
      // would stretch the picture too far.
      float span = (vb - vd) / 0.9488f;
      Zb = std::clamp(vd - 0.0012f * span, 0.0f, 0.05f);
      Wt = std::fmax(std::fmin(std::fmax(span + Zb, 0.7f), 1.0f), Zb + 0.2f);
    }
  }
  // Positive blacks lower the black point, which lifts the shadows; +100 moves it by 0.03.
  const float black = std::fmin(std::fmax(Zb - std::clamp(blacks, -100.0f, 100.0f) / 100.0f * 0.03f, -0.03f), 0.2f);
  // Positive whites lower the white point and brighten the picture. Staying 0.1 above black keeps
  // the divisor below positive.
  const float white =
      std::fmin(std::fmax(Wt - std::clamp(whites, -100.0f, 100.0f) / 100.0f * 0.25f, black + 0.1f), 1.5f);
  const std::array<float, 4097>& e = gradient::srgb_encode_table();
  p->print.resize(8192);
  for (int i = 0; i < 8192; ++i) {
    // Covers -8..6, the range apply passes to lookup; changing one without the other shifts the
    // tones.
    float L = -8.0f + 14.0f * static_cast<float>(i) / 8191.0f;
    // Clipping to 0..1 happens here, before encoding, so the finished table needs no further
    // limits.
    float u = std::fmin(std::fmax((V(L) - black) / (white - black), 0.0f), 1.0f) * 4096.0f;
    size_t j = std::min(static_cast<size_t>(u), size_t{4095});
    p->print[i] = e[j] + (e[j + 1] - e[j]) * (u - static_cast<float>(j));
  }
  return p;
}
