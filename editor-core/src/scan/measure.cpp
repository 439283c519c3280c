/*
 * Works out a scan's conversion settings from samples of its frame. The film base comes first,
 * because the densities of all later steps are prepared with it. From those densities an iterative
 * gray balance finds gain and offset per channel, and the balanced luminance then gives anchor,
 * dark and bright. The two pickers take the same formulas to a single pixel. Each function returns
 * a new value and leaves its input scan as it was.
 */
#include "scan/measure.h"

#include <algorithm>
#include <cmath>

#include "raster/pool.h"
#include "scan/films.h"
#include "scan/order.h"

namespace scan {

namespace {

bool valid_factors(const std::optional<Rgb>& f) {
  if (!f) return false;
  for (float v : *f)
    if (!std::isfinite(v) || v < 0.7f || v > 1.4f) return false;
  return true;
}

Rgb measure_base(std::span<const ScanSample> samples, bool linear) {
  struct Lit {
    Rgb lin;
    float sum;
  };
  std::vector<Lit> cands;
  auto take = [&](const ScanSample& s) {
    Lit l{{order::decode(s.red, linear), order::decode(s.green, linear), order::decode(s.blue, linear)}, 0};
    l.sum = l.lin[0] + l.lin[1] + l.lin[2];
    cands.push_back(l);
  };
  for (const ScanSample& s : film_base_samples(samples, linear)) take(s);
  // A frame clipped everywhere still has a base: the brightest of all.
  if (cands.empty())
    for (const ScanSample& s : samples) take(s);
  std::stable_sort(cands.begin(), cands.end(), [](const Lit& a, const Lit& b) { return order::less(b.sum, a.sum); });
  // The brightest 1/200, at least one: 1000 candidates give five, and each channel takes its third
  // brightest of them. Channels are picked separately, so the base need not equal one sample.
  const size_t k = std::max<size_t>(cands.size() / 200, 1);
  Rgb base{};
  for (int c = 0; c < 3; ++c) {
    std::vector<float> v(k);
    for (size_t i = 0; i < k; ++i) v[i] = cands[i].lin[c];
    // The floor keeps the logarithm finite and the density at 5 or below; linear light of 0.1
    // reads as 1.0.
    base[c] = -std::log10(std::fmax(order::select(v, k / 2), 1e-5f));
  }
  return base;
}

struct Balance {
  Rgb gain{1, 1, 1};
  Rgb offset{0, 0, 0};
};

Rgb balanced(const Balance& b, const Rgb& x) {
  return {b.gain[0] * x[0] + b.offset[0], b.gain[1] * x[1] + b.offset[1], b.gain[2] * x[2] + b.offset[2]};
}

// The gray balance: gains turn the neutral tones' cast from dark to bright flat, offsets remove the dark
// tones' cast; each within the stock's limits (a named stock's curves are trusted more than the generic's).
Balance gray_balance(const std::vector<Rgb>& X, float t, float o) {
  Balance b;
  const size_t n = X.size();
  struct Entry {
    float c;
    Rgb d;
    float m;
  };
  for (int pass = 0; pass < 6; ++pass) {
    std::vector<float> ms(n);
    std::vector<Rgb> ys(n);
    for (size_t i = 0; i < n; ++i) {
      ys[i] = balanced(b, X[i]);
      ms[i] = (ys[i][0] + ys[i][1] + ys[i][2]) / 3.0f;
    }
    std::vector<float> sorted = ms;
    std::sort(sorted.begin(), sorted.end(), order::less);
    const float lo = sorted[3 * n / 100], hi = sorted[97 * n / 100];
    std::vector<Entry> band;
    for (size_t i = 0; i < n; ++i) {
      const float m = ms[i];
      if (order::less(m, lo) || order::less(hi, m)) continue;
      Entry e{0, {ys[i][0] - m, ys[i][1] - m, ys[i][2] - m}, m};
      // A sample's cast is its largest channel departure from its own mean; the smaller it is, the
      // likelier the subject was gray.
      e.c = std::fmax(std::fmax(std::fabs(e.d[0]), std::fabs(e.d[1])), std::fabs(e.d[2]));
      band.push_back(e);
    }
    // Too few samples to judge by: the balance stays as the passes so far left it, which on the
    // first pass is no change.
    if (band.size() < 24) break;
    std::stable_sort(band.begin(), band.end(), [](const Entry& a, const Entry& e) { return order::less(a.c, e.c); });
    const size_t q = band.size();
    const size_t z = static_cast<size_t>(std::count_if(band.begin(), band.end(), [](const Entry& e) { return e.c < 0.05f; }));
    size_t k;
    float w;
    // With enough near-neutral samples they are used at double weight, up to a quarter of the
    // band; otherwise the least coloured 1/20 stand in. For a band of 400, 60 near-neutrals give k
    // = 60, while 10 give k = 24.
    if (z >= 24) {
      k = std::max(std::min(z, q / 4), size_t{24});
      w = 0.7f;
    } else {
      k = std::max(q / 20, size_t{24});
      w = 0.35f;
    }
    // The chosen samples are put back in order of density so they split into a dark and a bright
    // half; k is at least 24, so neither half is empty.
    std::stable_sort(band.begin(), band.begin() + static_cast<std::ptrdiff_t>(k),
                     [](const Entry& a, const Entry& e) { return order::less(a.m, e.m); });
    const size_t h = k / 2;
    double dd[3] = {0, 0, 0}, bd[3] = {0, 0, 0}, dm = 0, bm = 0;
    for (size_t i = 0; i < k; ++i) {
      double* d = i < h ? dd : bd;
      for (int ch = 0; ch < 3; ++ch) d[ch] += band[i].d[ch];
      (i < h ? dm : bm) += band[i].m;
    }
    for (int ch = 0; ch < 3; ++ch) {
      dd[ch] /= static_cast<double>(h);
      bd[ch] /= static_cast<double>(k - h);
    }
    dm /= static_cast<double>(h);
    bm /= static_cast<double>(k - h);
    const float spread = static_cast<float>(bm - dm);
    Rgb g2, off2;
    for (int ch = 0; ch < 3; ++ch) {
      float g = b.gain[ch];
      // If red's cast grows from 0 to 0.1 over a spread of 1.0, weight 0.7 takes its gain from 1
      // to 0.93. Halves closer than 0.15 show no reliable slope, and dividing by so small a spread
      // would exaggerate it.
      if (spread > 0.15f) g = b.gain[ch] * (1.0f - w * static_cast<float>(bd[ch] - dd[ch]) / spread);
      g2[ch] = std::clamp(g, 1.0f - t, 1.0f + t);
      // The gain change pivots around the dark half's mean; the dark half's cast goes with weight w.
      const float r = 1.0f - g2[ch] / b.gain[ch];
      // Before the cast term, an old balanced value y becomes (1 - r) * y + r * dm, so a tone at
      // dm stays put: with r = 0.07 and dm = 0.5, 1.5 becomes 1.43.
      off2[ch] = b.offset[ch] * (1.0f - r) - w * static_cast<float>(dd[ch]) + r * static_cast<float>(dm);
    }
    // Green's offset stays; red and blue are held within the stock's limits around it.
    const float a = std::clamp((off2[0] + off2[2]) / 2.0f - off2[1], -o / 2.0f, o / 2.0f);
    // Red and blue split into a shift they share and one that parts them, limited separately. With
    // o = 0.35, offsets 0.3, 0, 0.1 give a = 0.175 and bb = 0.1, so red ends at 0.275 and blue at
    // 0.075.
    const float bb = std::clamp((off2[0] - off2[2]) / 2.0f, -o, o);
    b.offset = {off2[1] + a + bb, off2[1], off2[1] + a - bb};
    b.gain = g2;
  }
  return b;
}

}  // namespace

Scan auto_measure(const Scan& scan, std::span<const ScanSample> samples, std::optional<Rgb> base_override,
                  std::optional<Rgb> calibration) {
  Scan out = scan;
  if (valid_factors(calibration)) out.reads = *calibration;
  // Without samples only the calibration is taken over; the earlier measurements stay.
  if (samples.empty()) return out;
  out.base = base_override ? *base_override : measure_base(samples, scan.linear);

  // The base and reads set above must be in place before prepare. Gain and offset are neutral
  // because gray_balance starts from 1 and 0, not from the scan's former balance.
  Scan flat = out;
  flat.gain = {1, 1, 1};
  flat.offset = {0, 0, 0};
  const std::shared_ptr<const PreparedScan> prepared = flat.prepare();
  std::vector<size_t> used;
  for (size_t i = 0; i < samples.size(); ++i)
    if (!samples[i].border) used.push_back(i);
  // Too little interior to measure, so the border samples count as well.
  if (used.size() < 16) {
    used.resize(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) used[i] = i;
  }
  std::vector<Rgb> X(used.size());
  pool::parallel_for_chunks(used.size(), 4096, [&](size_t b, size_t e) {
    for (size_t i = b; i < e; ++i) {
      const ScanSample& s = samples[used[i]];
      X[i] = densities(*prepared, {s.red, s.green, s.blue});
    }
  });

  const ScanMedium medium = scan_medium(scan.film);
  Balance bal;
  if (medium != ScanMedium::Bw) {
    const bool generic = scan.film == generic_film(medium);
    bal = gray_balance(X, generic ? 0.18f : 0.07f, generic ? 0.5f : 0.35f);
  }

  const size_t n = X.size();
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) {
    const Rgb y = balanced(bal, X[i]);
    // Black-and-white film is measured on the first channel alone, with no balance applied. The
    // colour weights sum to 1, so a neutral tone keeps its value.
    v[i] = medium == ScanMedium::Bw ? y[0] : 0.27f * y[0] + 0.55f * y[1] + 0.18f * y[2];
  }
  std::sort(v.begin(), v.end(), order::less);
  const size_t lo = n / 50, hi = std::max(n - n / 50, n / 50 + 1);
  double sum = 0;
  for (size_t i = lo; i < hi; ++i) sum += v[i];
  // The mean of the middle 96 %. If it is 0.6 while the 99.7 % value is 2.4, the anchor rises to
  // 0.85.
  const float mean = static_cast<float>(sum / static_cast<double>(hi - lo));
  // The highlights end up at most 1.55 above the anchor.
  out.anchor = medium == ScanMedium::Slide ? 0.0f : std::fmax(mean, v[std::min(997 * n / 1000, n - 1)] - 1.55f);
  out.dark = v[n / 500];
  out.bright = v[std::min(998 * n / 1000, n - 1)];
  // Dark, bright and anchor were measured through this balance, so they belong with it.
  out.gain = bal.gain;
  out.offset = bal.offset;
  return out;
}

Scan measure_frame(const Scan& scan, const RasterRgbaF32& image, std::optional<Rgb> base_override,
                   std::optional<Rgb> calibration) {
  const std::vector<ScanSample> samples = sample_frame(image);
  return auto_measure(scan, samples, base_override, calibration);
}

Scan gray_point(const Scan& scan, const Rgb& pixel) {
  if (scan_medium(scan.film) == ScanMedium::Bw) return scan;
  Scan out = scan;
  const Rgb x = densities(*scan.prepare(), pixel);
  Rgb y;
  for (int c = 0; c < 3; ++c) y[c] = scan.gain[c] * x[c] + scan.offset[c];
  const float r = (y[0] + y[1] + y[2]) / 3.0f;
  // Each channel moves to the pixel's own mean, so its level stays: balanced values 0.9, 1.0, 1.1
  // change the offsets by +0.1, 0 and -0.1.
  for (int c = 0; c < 3; ++c) out.offset[c] -= y[c] - r;
  if (scan.dark > -98.0f) {
    // The luminance statistics follow the changed offsets.
    const float delta = r - (0.27f * y[0] + 0.55f * y[1] + 0.18f * y[2]);
    // The weights sum to 1, so the new offsets move the luminance of every tone by this same
    // amount, 0.009 in that example.
    out.dark += delta;
    out.bright += delta;
  }
  out.warmth = 0;
  out.tint = 0;
  return out;
}

// Uses the same floor and logarithm as measure_base, so a picked base can serve as the
// base_override of auto_measure.
Rgb base_at(const Rgb& pixel, bool linear) {
  Rgb out;
  for (int c = 0; c < 3; ++c) out[c] = -std::log10(std::fmax(order::decode(pixel[c], linear), 1e-5f));
  return out;
}

}  // namespace scan
