#include "merge/bracket_guess.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace merge {

namespace {

// A quarter stop as the shots' floats carry it: the float nearest 2^0.25 sits a hair below it, and a step of
// exactly a quarter stop must still count as a step.
constexpr double QUARTER_STOP = 0.25 - 1e-6;

// Sorted, with anything but a finite positive value taken as missing (a damaged tag must not break the sort).
std::vector<float> sorted(std::span<const float> values) {
  std::vector<float> out;
  out.reserve(values.size());
  for (const float v : values) out.push_back(std::isfinite(v) && v > 0.0f ? v : 0.0f);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

bool same_exposure(float a, float b) {
  if (!(a > 0.0f) || !(b > 0.0f)) return false;
  return std::abs(std::log2(double(b) / double(a))) < QUARTER_STOP;
}

bool is_bracket_size(std::span<const float> exposures, size_t n) {
  const size_t count = exposures.size();
  if (n == 0 || count % n != 0 || count / n < 2) return false;
  const std::vector<float> first = sorted(exposures.first(n));
  if (!(first.front() > 0.0f) || !(double(first.back()) >= 2.0 * double(first.front()))) return false;
  for (size_t i = 1; i < n; ++i)
    if (same_exposure(first[i - 1], first[i])) return false;
  for (size_t start = n; start < count; start += n) {
    const std::vector<float> group = sorted(exposures.subspan(start, n));
    for (size_t i = 0; i < n; ++i)
      if (!same_exposure(group[i], first[i])) return false;
  }
  return true;
}

MergeMode guess_mode(std::span<const float> exposures) {
  // Distinct exposures: within a quarter stop of the last one kept counts as the same; a missing one is kept.
  size_t distinct = 0;
  float last = 0.0f;
  for (const float v : sorted(exposures)) {
    if (distinct > 0 && same_exposure(last, v)) continue;
    last = v;
    ++distinct;
  }
  if (distinct < 2) return MergeMode::Panorama;
  const size_t top = std::min<size_t>(exposures.size(), 9);
  for (size_t n = 2; n <= top; ++n)
    if (is_bracket_size(exposures, n)) return MergeMode::PanoramaHdr;
  return MergeMode::Hdr;
}

}  // namespace merge
