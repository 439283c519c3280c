/*
 * Grows a pixel selection outward from a picked disc with a cheapest-path search and turns the
 * result into soft coverage. MagicWand::build checks and stores the image and measures its noise;
 * select_at then takes colour centres from the disc and spreads from its pixels while the path
 * cost stays below 1. Costs start afresh in each pick that grows, but the selected bytes stay, so
 * picks add up. soften_wand_mask reads those bytes, closes small gaps with morph_3x3 and blurs the
 * edge.
 */
#include "selection/wand.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <utility>

#include "raster/pool.h"

namespace {

constexpr float DIAGONAL = 1.4142135f;
// Neighbour order of the growth, as (dx, dy): the four straight steps first.
constexpr int GROW_DX[8] = {-1, 1, 0, 0, -1, 1, -1, 1};
constexpr int GROW_DY[8] = {0, 0, -1, 1, -1, -1, 1, 1};

// The strict comparison keeps the lower index on ties, so the k-means assignment is repeatable.
// With no centres, or only NaN distances, the result is infinity and index 0.
float nearest_centre(const PremultipliedRgb& c, const std::vector<PremultipliedRgb>& centres, size_t* index) {
  float best = std::numeric_limits<float>::infinity();
  size_t bi = 0;
  for (size_t m = 0; m < centres.size(); ++m) {
    const float d = colour_distance(c, centres[m]);
    if (d < best) {
      best = d;
      bi = m;
    }
  }
  if (index) *index = bi;
  return best;
}

// The same distance with one square root: the root and the factor are monotonic, so the smallest weighted
// square gives exactly the smallest distance.
float nearest_centre_distance(const PremultipliedRgb& c, const std::vector<PremultipliedRgb>& centres) {
  float best = std::numeric_limits<float>::infinity();
  for (const PremultipliedRgb& m : centres) {
    const float dr = c.r - m.r, dg = c.g - m.g, db = c.b - m.b;
    const float sq = 0.35f * dr * dr + 0.45f * dg * dg + 0.2f * db * db;
    // A NaN square fails the comparison and is passed over, so the result can be infinity but not
    // NaN; select_at relies on this when it marks missing distances with NaN.
    best = sq < best ? sq : best;
  }
  return 1.7f * std::sqrt(best);
}

}  // namespace

float colour_distance(const PremultipliedRgb& a, const PremultipliedRgb& b) {
  const float dr = a.r - b.r, dg = a.g - b.g, db = a.b - b.b;
  return 1.7f * std::sqrt(0.35f * dr * dr + 0.45f * dg * dg + 0.2f * db * db);
}

WandPairDistances::WandPairDistances(std::span<const PremultipliedRgb> image, uint64_t w, uint64_t h)
    : image_(image), w_(w), h_(h) {}

// x_ and y_ keep the next pair's left pixel between calls. A width of 5 gives pairs at columns 0
// and 3; then x_ = 6 fails the test and the scan moves three rows down. The image must hold w * h
// pixels, which wand_noise_level checks first.
std::optional<float> WandPairDistances::next() {
  while (y_ < h_) {
    if (x_ + 1 < w_) {
      const size_t i = static_cast<size_t>(y_ * w_ + x_);
      x_ += 3;
      return colour_distance(image_[i], image_[i + 1]);
    }
    x_ = 0;
    y_ += 3;
  }
  return std::nullopt;
}

float wand_noise_level(std::span<const PremultipliedRgb> image, uint64_t w, uint64_t h) {
  // Dividing keeps a huge w * h from wrapping round, and testing w < 2 first keeps the divisor
  // above zero.
  if (w < 2 || image.size() / w < h) return 0.01f;
  std::vector<float> d;
  WandPairDistances pairs(image, w, h);
  while (std::optional<float> v = pairs.next()) d.push_back(*v);
  if (d.empty()) return 0.01f;
  // NaN last, so that the selection sees a strict order whatever the image holds.
  auto before = [](float a, float b) { return std::isnan(b) ? !std::isnan(a) : a < b; };
  const size_t mid = d.size() / 2;
  std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(mid), d.end(), before);
  // A median of 0.02 gives 0.03, and a flat image's 0 is raised to 0.004. fmax also turns a NaN
  // median into 0.004.
  return std::fmin(std::fmax(1.5f * d[mid], 0.004f), 0.06f);
}

Result<MagicWand, ToolInputError> MagicWand::build(RgbTriples image, uint64_t w, uint64_t h, float scale) {
  // The negated comparison refuses NaN as well as zero and negative scales.
  if (!(scale > 0.0f) || !std::isfinite(scale)) return fail(ToolInputError::BadScale);
  // The first test bounds w * h by the image's size, so the product in the second cannot wrap.
  // Below 2^32 pixels, each index fits the low half of a heap entry in select_at.
  if ((w != 0 && image.size() / w < h) || w * h >= (uint64_t{1} << 32)) return fail(ToolInputError::ShortBuffer);
  MagicWand wand;
  wand.w_ = w;
  wand.h_ = h;
  wand.scale_ = scale;
  wand.image_ = std::move(image);
  wand.image_.resize(static_cast<size_t>(w * h));
  wand.cost_.assign(static_cast<size_t>(w * h), std::numeric_limits<float>::infinity());
  wand.selected_.assign(static_cast<size_t>(w * h), 0);
  wand.noise_ = wand_noise_level(wand.image_, w, h);
  return wand;
}

void MagicWand::select_at(float x, float y, float radius) {
  const float px = x * scale_, py = y * scale_;
  // The disc is at least one working pixel in radius, however far the image was reduced.
  const float r = std::fmax(radius * scale_, 1.0f);
  const std::vector<uint32_t> seeds = disc_pixels(px, py, r, w_, h_);
  const size_t n = seeds.size();
  if (n == 0) return;
  size_t already = 0;
  for (uint32_t s : seeds) already += selected_[s];
  // A pick whose disc is already 95% selected is skipped, cost_ included: of 20 seeds, 19 give 380
  // >= 380. With 4 seeds all must be selected, since 3 give 60 < 76.
  if (already * 20 >= n * 19) return;

  // Colour centres of the disc: up to three, six rounds of k-means over at most about 3000 samples.
  const size_t step = std::max<size_t>(1, n / 1500);
  std::vector<PremultipliedRgb> samples;
  for (size_t i = 0; i < n; i += step) samples.push_back(image_[seeds[i]]);
  const size_t l = samples.size(), k = std::min<size_t>(l, 3);
  std::vector<PremultipliedRgb> centres(k);
  // Starting centres are spread evenly through the samples, so equal input gives equal centres: 10
  // samples start from numbers 0, 3 and 6.
  for (size_t m = 0; m < k; ++m) centres[m] = samples[m * l / k];
  std::vector<size_t> member(l);
  for (int round = 0; round < 6; ++round) {
    for (size_t i = 0; i < l; ++i) nearest_centre(samples[i], centres, &member[i]);
    for (size_t m = 0; m < k; ++m) {
      float sr = 0.0f, sg = 0.0f, sb = 0.0f;
      size_t count = 0;
      for (size_t i = 0; i < l; ++i) {
        if (member[i] != m) continue;
        sr += samples[i].r;
        sg += samples[i].g;
        sb += samples[i].b;
        ++count;
      }
      // A centre that lost all its samples, as a duplicate of an earlier one does, stays where it
      // is; this also avoids dividing by zero.
      if (count == 0) continue;
      const float c = static_cast<float>(count);
      centres[m] = {sr / c, sg / c, sb / c};
    }
  }
  float spread = 0.0f;
  for (size_t i = 0; i < l; ++i) spread += nearest_centre(samples[i], centres, nullptr);
  // Twice the mean distance to the centres, so a mottled disc accepts a wider range of colours; a
  // disc of one flat colour gets 0.06.
  const float tolerance = 2.0f * (spread / static_cast<float>(l)) + 0.06f;

  // Only the costs restart. Pixels selected by earlier picks can be crossed again at this pick's
  // own cost.
  std::fill(cost_.begin(), cost_.end(), std::numeric_limits<float>::infinity());
  // Distance of each pixel to its nearest centre, worked out once per pick when first needed.
  std::vector<float> centre_distance(cost_.size(), std::numeric_limits<float>::quiet_NaN());
  // Entries pack the cost's bits above the pixel index: costs are never negative, so the integers order as
  // (cost, index) pairs do, smaller index first on equal costs.
  auto entry = [](float cost, uint32_t index) { return (uint64_t{std::bit_cast<uint32_t>(cost)} << 32) | index; };
  std::vector<uint64_t> heap;
  heap.reserve(seeds.size() * 8);
  std::priority_queue<uint64_t, std::vector<uint64_t>, std::greater<uint64_t>> queue(std::greater<uint64_t>{},
                                                                                    std::move(heap));
  for (uint32_t s : seeds) {
    cost_[s] = 0.0f;
    selected_[s] = 1;
    queue.push(entry(0.0f, s));
  }
  // Limits the reach even over flat colour: with a long side of 1000 each straight step costs
  // 0.0025, so the cost reaches 1 after about 400 steps.
  const float length_term = 1.0f / (0.4f * static_cast<float>(std::max(w_, h_)));
  const int64_t w = static_cast<int64_t>(w_), h = static_cast<int64_t>(h_);
  while (!queue.empty()) {
    const uint64_t top = queue.top();
    queue.pop();
    const float c = std::bit_cast<float>(static_cast<uint32_t>(top >> 32));
    const uint32_t p = static_cast<uint32_t>(top);
    // A pixel is pushed again when a cheaper path is found, and its older entry stays in the heap;
    // that entry is recognised here by its higher cost.
    if (c > cost_[p]) continue;
    const uint32_t w32 = static_cast<uint32_t>(w_);
    const int64_t x0 = p % w32, y0 = p / w32;
    for (int j = 0; j < 8; ++j) {
      const int64_t qx = x0 + GROW_DX[j], qy = y0 + GROW_DY[j];
      // Must come before q is formed, because a column of -1 would otherwise index the end of the
      // previous row.
      if (qx < 0 || qy < 0 || qx >= w || qy >= h) continue;
      const uint32_t q = static_cast<uint32_t>(qy * w + qx);
      // Every step adds a positive length term, so a pixel already as cheap as p cannot improve.
      if (cost_[q] <= c) continue;
      const float len = j < 4 ? 1.0f : DIAGONAL;
      float& dc = centre_distance[q];
      if (std::isnan(dc)) dc = nearest_centre_distance(image_[q], centres);
      const float ds = colour_distance(image_[p], image_[q]);
      // Two charges per unit of length: the colour jump from p beyond the noise, and the distance
      // to the centres beyond the tolerance. On a 1000-pixel side, a straight step 0.035 above the
      // noise costs 0.5 + 0.0025 = 0.5025 when the colour is within tolerance; a second one brings
      // 1.005 and is refused.
      const float cq = c + len * ((14.285714f * std::max(ds - noise_, 0.0f) + length_term) +
                                  8.333334f * std::max(dc - tolerance, 0.0f));
      // A NaN cost fails this test, so such a pixel is not entered. Finite values in cost_ are
      // therefore below 1.
      if (cq < 1.0f && cost_[q] > cq) {
        cost_[q] = cq;
        selected_[q] = 1;
        queue.push(entry(cq, q));
      }
    }
  }
}

std::vector<uint8_t> morph_3x3(std::span<const uint8_t> mask, uint64_t w, uint64_t h, bool dilate) {
  if (w == 0 || h == 0 || mask.size() / w < h) return {};
  // The bytes are joined bitwise, so the mask should hold only 0 and 1: eroding 1 with 2 would
  // give 0.
  auto join = [dilate](uint8_t a, uint8_t b, uint8_t c) -> uint8_t {
    return dilate ? static_cast<uint8_t>(a | b | c) : static_cast<uint8_t>(a & b & c);
  };
  std::vector<uint8_t> t(static_cast<size_t>(w * h));
  pool::parallel_for(static_cast<size_t>(h), [&](size_t y) {
    const uint8_t* in = mask.data() + y * w;
    uint8_t* out = t.data() + y * w;
    for (size_t x = 0; x < w; ++x) out[x] = join(in[x > 0 ? x - 1 : x], in[x], in[x + 1 < w ? x + 1 : x]);
  });
  std::vector<uint8_t> out(t.size());
  // Reads the rows above and below from t, so the row pass has to be complete. Each call writes
  // only its own output row.
  pool::parallel_for(static_cast<size_t>(h), [&](size_t y) {
    const uint8_t* up = t.data() + (y > 0 ? y - 1 : y) * w;
    const uint8_t* mid = t.data() + y * w;
    const uint8_t* down = t.data() + (y + 1 < h ? y + 1 : y) * w;
    uint8_t* o = out.data() + y * w;
    for (size_t x = 0; x < w; ++x) o[x] = join(up[x], mid[x], down[x]);
  });
  return out;
}

// Dilating before eroding fills gaps up to two pixels wide while straight edges return to their
// place. The blurs turn a hard edge 0, 0, 1, 1 into 1/9, 1/3, 2/3, 8/9, so the 0.5 cut still falls
// between the same two pixels.
std::vector<float> soften_wand_mask(const MagicWand& wand) {
  const uint64_t w = wand.width(), h = wand.height();
  const std::vector<uint8_t> closed = morph_3x3(morph_3x3(wand.selected(), w, h, true), w, h, false);
  std::vector<float> plane(closed.size());
  for (size_t i = 0; i < closed.size(); ++i) plane[i] = closed[i] ? 1.0f : 0.0f;
  return box_blur_3x3(box_blur_3x3(plane, w, h), w, h);
}
