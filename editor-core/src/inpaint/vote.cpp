/*
 * Recomputes pixels from the matches of the patches that overlap them. vote_par collects a new
 * feature for each listed pixel in parallel without touching the level, and vote then writes them
 * back and measures the change. This separation matters because proposals point into the level's
 * features, and every pixel has to see the same state from before the vote.
 */
#include "inpaint/vote.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "raster/pool.h"

namespace inpaint {

namespace {

// Total order of floats as the integer order of their sign-folded bit patterns.
inline int32_t total_key(float f) {
  // Flipping all bits but the sign of a negative value makes larger magnitudes sort lower. Even
  // NaN gets a fixed place, so the order stays valid for nth_element.
  int32_t i;
  std::memcpy(&i, &f, sizeof i);
  return i < 0 ? static_cast<int32_t>(static_cast<uint32_t>(i) ^ 0x7FFFFFFFu) : i;
}
inline bool total_less(float a, float b) { return total_key(a) < total_key(b); }

struct Proposal {
  float distance;
  const float* feature;
};

std::optional<Feature> vote_pixel(const PyramidLevel& level, const Nnf& field, uint32_t p, const uint8_t* mask,
                                  bool final, std::vector<Proposal>& props, std::vector<float>& finite) {
  const int64_t W = static_cast<int64_t>(level.width), H = static_cast<int64_t>(level.height);
  const int64_t x = p % W, y = p / W;
  props.clear();
  for (int64_t dy = -3; dy <= 3; ++dy)
    for (int64_t dx = -3; dx <= 3; ++dx) {
      const int64_t nx = x + dx, ny = y + dy;
      if (nx < 0 || ny < 0 || nx >= W || ny >= H) continue;
      const size_t n = static_cast<size_t>(ny * W + nx);
      if (mask && mask[n] != 0) continue;
      const int32_t ti = level.target_index[n];
      if (ti < 0) continue;
      const uint32_t s = field.sources[static_cast<size_t>(ti)];
      // The neighbour's patch shows this pixel at offset (-dx, -dy) from its centre, so its source
      // does too: with dx = 2 and a source centre at (50, 40), the proposal is pixel (48, 40).
      const int64_t sx = s % W - dx, sy = s / W - dy;
      props.push_back({field.distances[static_cast<size_t>(ti)], level.feature(static_cast<size_t>(sy * W + sx))});
    }
  if (props.empty()) return std::nullopt;
  Feature out{};
  if (final) {
    size_t best = 0;
    // The strict comparison keeps the first of equal distances, in scan order.
    for (size_t i = 1; i < props.size(); ++i)
      if (total_less(props[i].distance, props[best].distance)) best = i;
    std::copy_n(props[best].feature, FEATURES, out.begin());
    return out;
  }
  finite.clear();
  for (const Proposal& q : props)
    if (std::isfinite(q.distance)) finite.push_back(q.distance);
  float weights[49];
  if (!finite.empty()) {
    // Index of the upper quartile: 49 finite distances give 36. A proposal at that distance gets
    // weight exp(-0.5), about 0.61, unless the floor of 0.01 applies, which prevents a division by
    // zero on perfect matches.
    const size_t k = static_cast<size_t>(static_cast<float>(finite.size() - 1) * 0.75f);
    std::nth_element(finite.begin(), finite.begin() + static_cast<std::ptrdiff_t>(k), finite.end(), total_less);
    const float s = std::max(finite[k], 0.01f);
    // An infinite distance gets weight 0 here. Only when no distance is finite do all proposals
    // count equally.
    for (size_t i = 0; i < props.size(); ++i) weights[i] = std::exp(-props[i].distance / (2.0f * s));
  } else {
    for (size_t i = 0; i < props.size(); ++i) weights[i] = 1.0f;
  }
  float total = 0.0f;
  for (size_t i = 0; i < props.size(); ++i) total += weights[i];
  // Written as a negation so that a NaN total is refused as well as 0; the pixel then keeps its
  // old feature.
  if (!(total > 0.0f)) return std::nullopt;
  for (int c = 0; c < FEATURES; ++c) {
    float acc = 0.0f;
    for (size_t i = 0; i < props.size(); ++i) acc += weights[i] * props[i].feature[c];
    out[static_cast<size_t>(c)] = acc / total;
  }
  return out;
}

}  // namespace

std::vector<std::optional<Feature>> vote_par(const PyramidLevel& level, const Nnf& field,
                                             const std::vector<uint32_t>& pixels, const uint8_t* mask, bool final) {
  std::vector<std::optional<Feature>> out(pixels.size());
  pool::parallel_for_chunks(pixels.size(), 256, [&](size_t begin, size_t end) {
    // Scratch lists are shared by the pixels of one chunk, which saves allocations and keeps
    // threads apart.
    std::vector<Proposal> props;
    std::vector<float> finite;
    props.reserve(49);
    finite.reserve(49);
    for (size_t i = begin; i < end; ++i) out[i] = vote_pixel(level, field, pixels[i], mask, final, props, finite);
  });
  return out;
}

float vote(PyramidLevel& level, const Nnf& field, const std::vector<uint32_t>& pixels, const uint8_t* mask,
           bool final) {
  const std::vector<std::optional<Feature>> results = vote_par(level, field, pixels, mask, final);
  double total = 0.0;
  for (size_t i = 0; i < pixels.size(); ++i) {
    if (!results[i]) continue;
    float* f = level.feature(pixels[i]);
    const Feature& nf = *results[i];
    // Only the three colours count towards the change, though all six features are replaced.
    for (int c = 0; c < 3; ++c) total += static_cast<double>(std::fabs(nf[static_cast<size_t>(c)] - f[c]));
    std::copy(nf.begin(), nf.end(), f);
  }
  // Pixels without a result still count in the divisor, as unchanged; an empty list returns 0.
  return static_cast<float>(total / (static_cast<double>(std::max<size_t>(pixels.size(), 1)) * 3.0));
}

}  // namespace inpaint
