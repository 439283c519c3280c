/*
 * Measures how unevenly a scanner reads the three dyes and keeps the result per device. A frame's
 * samples become densities, and eight passes adjust three factors until no channel drifts from the
 * common mean as density rises. The factors are then added to the device's entry as logarithms,
 * and read back later as their mean. The entries live in a list the caller owns, matched by the
 * exact text of the device key.
 */
#include "scan/calibrate.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "scan/films.h"
#include "scan/order.h"
#include "settings/settings_lists.h"

namespace scan {

std::string device_key(std::optional<std::string_view> raw_camera, bool linear) {
  if (raw_camera) {
    std::string_view s = *raw_camera;
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return std::string(s);
  }
  // The linear flag counts only without a camera; a camera name of nothing but white space trims
  // to the same empty key as a non-linear scan.
  return linear ? ":linear" : "";
}

std::optional<std::array<float, 3>> device_factors(std::span<const ScannerCal> scanners, std::string_view device) {
  for (const ScannerCal& c : scanners) {
    // An entry no calibration could have made (infinite or out-of-range factors) counts as none.
    if (c.device != device || c.frames == 0 || !valid_scanner_calibration(c)) continue;
    std::array<float, 3> f;
    // Averaging logarithms treats a factor and its inverse as equal and opposite: frames of 0.9
    // and 1.1 sum to about -0.0101, and exp(-0.0101 / 2) gives 0.995.
    for (int i = 0; i < 3; ++i) f[i] = std::exp(c.log_sum[i] / static_cast<float>(c.frames));
    return f;
  }
  return std::nullopt;
}

// Factors must be above zero, since their logarithms are stored; those from calibration_factors
// lie within 0.7 to 1.4. Only the first entry of the device is updated.
void remember_factors(std::vector<ScannerCal>& scanners, std::string_view device,
                      const std::array<float, 3>& factors) {
  for (ScannerCal& c : scanners) {
    if (c.device != device) continue;
    // An entry of no frames, or one that is no valid calibration, starts again: what it holds is no frame's.
    if (c.frames == 0 || !valid_scanner_calibration(c)) c = ScannerCal{c.device, {0, 0, 0}, 0};
    // A count at its largest would wrap to no frames; one frame more would not move the mean anyway.
    if (c.frames == UINT32_MAX) return;
    for (int i = 0; i < 3; ++i) c.log_sum[i] += std::log(factors[i]);
    c.frames += 1;
    return;
  }
  scanners.push_back({std::string(device), {std::log(factors[0]), std::log(factors[1]), std::log(factors[2])}, 1});
}

void forget_device(std::vector<ScannerCal>& scanners, std::string_view device) {
  std::erase_if(scanners, [&](const ScannerCal& c) { return c.device == device; });
}

Result<std::array<float, 3>, CalRefusal> calibration_factors(const Scan& scan, std::span<const ScanSample> samples) {
  // Only a known stock's curves say how its dyes should read.
  if (scan_medium(scan.film) == ScanMedium::Bw || scan.film == ScanFilm::GenericColor ||
      scan.film == ScanFilm::GenericSlide)
    return fail(CalRefusal::Stock);
  std::vector<std::array<float, 3>> interior;
  for (const ScanSample& s : samples)
    if (!s.border) interior.push_back({s.red, s.green, s.blue});
  if (interior.size() < 256) return fail(CalRefusal::TooFewSamples);

  struct Entry {
    std::array<float, 3> dev;
    float m;
  };
  // Each pass measures with the factors found so far and multiplies in what trend is left, so this
  // starts from no correction.
  std::array<float, 3> r{1, 1, 1};
  const size_t n = interior.size();
  for (int pass = 0; pass < 8; ++pass) {
    Scan s = scan;
    s.reads = r;
    s.gain = {1, 1, 1};
    s.offset = {0, 0, 0};
    const std::shared_ptr<const PreparedScan> p = s.prepare();
    std::vector<Entry> entries(n);
    for (size_t i = 0; i < n; ++i) {
      const std::array<float, 3> x = densities(*p, interior[i]);
      const float m = (x[0] + x[1] + x[2]) / 3.0f;
      entries[i] = {{x[0] - m, x[1] - m, x[2] - m}, m};
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return order::less(a.m, b.m); });
    // The outer 3 % at each end are dropped as outliers. The smallest accepted frame, 256 samples,
    // keeps entries 7 to 247, about 30 for each of the eight bins.
    const size_t lo = 3 * n / 100, hi = 97 * n / 100;
    // The frame must span a range of tones for a trend to show.
    if (hi == lo || entries[hi - 1].m - entries[lo].m < 0.4f) return fail(CalRefusal::NarrowRange);
    const size_t span = hi - lo;
    std::array<std::array<float, 3>, 8> bin_dev{};
    std::array<float, 8> bin_m{};
    for (size_t b = 0; b < 8; ++b) {
      const size_t first = lo + span * b / 8, end = lo + span * (b + 1) / 8;
      const size_t len = end - first;
      if (len == 0) return fail(CalRefusal::NarrowRange);
      for (int c = 0; c < 3; ++c) {
        std::vector<float> v(len);
        for (size_t i = 0; i < len; ++i) v[i] = entries[first + i].dev[c];
        // The median keeps a few strongly coloured subjects in a bin from passing for the dye's
        // own trend.
        bin_dev[b][c] = order::select(v, len / 2);
      }
      bin_m[b] = entries[first + len / 2].m;
    }
    double M = 0;
    for (float m : bin_m) M += m;
    M /= 8.0;
    double V = 0;
    for (float m : bin_m) V += (m - M) * (m - M);
    V = std::max(V, 1e-6);
    std::array<float, 3> factor;
    for (int c = 0; c < 3; ++c) {
      double mean_dev = 0;
      for (size_t b = 0; b < 8; ++b) mean_dev += bin_dev[b][c];
      mean_dev /= 8.0;
      double cov = 0;
      for (size_t b = 0; b < 8; ++b) cov += (bin_dev[b][c] - mean_dev) * (bin_m[b] - M);
      // The least-squares slope of the channel's deviation over the mean density: a channel that
      // gains 0.05 per 1.0 of density gets 1.05. The clamp bounds one pass, not the final result.
      factor[c] = std::clamp(static_cast<float>(1.0 + cov / V), 0.5f, 2.0f);
    }
    std::array<float, 3> L;
    for (int c = 0; c < 3; ++c) L[c] = std::log(factor[c] * r[c]);
    // Taking out the mean logarithm keeps the product of the factors at 1, so only the balance
    // between channels changes: 1.1, 1, 1 becomes about 1.066, 0.969, 0.969.
    const float mean_l = (L[0] + L[1] + L[2]) / 3.0f;
    for (int c = 0; c < 3; ++c) r[c] = std::exp(L[c] - mean_l);
  }
  // The same limits as valid_factors in measure.cpp, so factors accepted here are not ignored by
  // auto_measure.
  for (float v : r)
    if (!std::isfinite(v) || v < 0.7f || v > 1.4f) return fail(CalRefusal::OutOfRange);
  return r;
}

}  // namespace scan
