#include "filters/filters.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "base/numeric.h"
#include "raster/pool.h"

#include "filters/filter_kernels_impl.h"

using namespace filter_impl;

// ---------------------------------------------------------------------------------------------------------
// Plane arithmetic: constants, unpremultiplication, High Pass and Unsharp Mask combination
// ---------------------------------------------------------------------------------------------------------

void plane_subtract_clamp(std::span<float> samples, float c) {
  pool::parallel_for_chunks(samples.size(), 1 << 15, [&](size_t a, size_t b) {
    for (size_t i = a; i < b; ++i) samples[i] = clamp01(samples[i] - c);
  });
}

void plane_reverse_subtract_clamp(std::span<float> samples, float c) {
  pool::parallel_for_chunks(samples.size(), 1 << 15, [&](size_t a, size_t b) {
    for (size_t i = a; i < b; ++i) samples[i] = clamp01(1.0f + c - samples[i]);
  });
}

void unpremultiply_plane(std::span<float> p, std::span<const float> a) {
  const size_t n = std::min(p.size(), a.size());
  pool::parallel_for_chunks(n, 1 << 15, [&](size_t i0, size_t i1) {
    for (size_t i = i0; i < i1; ++i) p[i] = unpremultiplied(p[i], a[i]);
  });
}

void combine_filtered_plane(const Filter& filter, std::span<float> p, std::span<const float> o) {
  const size_t n = std::min(p.size(), o.size());
  if (std::holds_alternative<Filter::HighPass>(filter.v)) {
    pool::parallel_for_chunks(n, 1 << 15, [&](size_t i0, size_t i1) {
      for (size_t i = i0; i < i1; ++i) p[i] = clamp01(o[i] - p[i] + 0.5f);
    });
  } else if (const auto* u = std::get_if<Filter::Unsharp>(&filter.v)) {
    const float amount = u->amount;
    const float threshold = u->threshold;
    pool::parallel_for_chunks(n, 1 << 15, [&](size_t i0, size_t i1) {
      for (size_t i = i0; i < i1; ++i) {
        float d = o[i] - p[i];
        p[i] = threshold > std::fabs(d) ? o[i] : clamp01(o[i] + d * amount);
      }
    });
  }
}
