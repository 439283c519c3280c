/*
 * Per-sample arithmetic on float planes, run in parallel chunks and written back in place.
 * CombineRule::of turns a filter into a small rule once, so the loop in combine_filtered_plane
 * does not inspect the variant for each sample.
 */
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

void unpremultiply_plane(std::span<float> p, std::span<const float> a) {
  // The shorter span sets the count; samples of p past it stay as they are.
  const size_t n = std::min(p.size(), a.size());
  pool::parallel_for_chunks(n, 1 << 15, [&](size_t i0, size_t i1) {
    for (size_t i = i0; i < i1; ++i) p[i] = unpremultiplied(p[i], a[i]);
  });
}

CombineRule CombineRule::of(const Filter& f) {
  CombineRule r;
  if (std::holds_alternative<Filter::HighPass>(f.v)) {
    // High Pass sets only the kind; amount and threshold are copied for Unsharp alone.
    r.kind = HighPass;
  } else if (const auto* u = std::get_if<Filter::Unsharp>(&f.v)) {
    r.kind = Unsharp;
    r.amount = u->amount;
    r.threshold = u->threshold;
  }
  return r;
}

void combine_filtered_plane(const Filter& filter, std::span<float> p, std::span<const float> o) {
  const size_t n = std::min(p.size(), o.size());
  const CombineRule rule = CombineRule::of(filter);
  if (rule.kind == CombineRule::None) return;
  pool::parallel_for_chunks(n, 1 << 15, [&](size_t i0, size_t i1) {
    // p is both the rule's second operand and the destination, so its previous contents are lost.
    for (size_t i = i0; i < i1; ++i) p[i] = rule(o[i], p[i]);
  });
}
