/*
 * Builds the data each pyramid level needs before a search can run on it: masks, features, and the
 * lists of targets and source centres. level0_features turns the picture into features,
 * downsample_masks and downsample_features_par derive the next coarser level from a finished one,
 * and PyramidLevel::make joins the pieces. Masks, features and lists share one row-major pixel
 * index, so all of them must be built for the same width and height. Hole pixels are kept out of
 * gradients and averages, so that colours to be replaced do not spread into the coarser levels.
 */
#include "inpaint/pyramid.h"

#include <algorithm>
#include <cmath>

#include "raster/pool.h"

namespace inpaint {

// The square window is split into a pass along rows and a pass along columns over the first one's
// result. In the input mask only bytes equal to 1 count as set.
std::vector<uint8_t> dilate7(const std::vector<uint8_t>& mask, uint64_t w, uint64_t h) {
  if (w == 0 || h == 0) return {};
  std::vector<uint8_t> horiz(w * h, 0), out(w * h, 0);
  for (uint64_t y = 0; y < h; ++y) {
    const uint8_t* row = mask.data() + y * w;
    // Distance to the last 1 seen scanning right, then left, so each pixel costs a constant.
    int64_t last = -1000;
    for (uint64_t x = 0; x < w; ++x) {
      if (row[x] == 1) last = static_cast<int64_t>(x);
      if (static_cast<int64_t>(x) - last <= 3) horiz[y * w + x] = 1;
    }
    // This start value lies more than 3 beyond every x, so nothing is marked until a set pixel has
    // been met; -1000 does the same for the other direction.
    last = static_cast<int64_t>(w) + 1000;
    for (uint64_t x = w; x-- > 0;) {
      if (row[x] == 1) last = static_cast<int64_t>(x);
      if (last - static_cast<int64_t>(x) <= 3) horiz[y * w + x] = 1;
    }
  }
  for (uint64_t x = 0; x < w; ++x) {
    int64_t last = -1000;
    for (uint64_t y = 0; y < h; ++y) {
      if (horiz[y * w + x]) last = static_cast<int64_t>(y);
      if (static_cast<int64_t>(y) - last <= 3) out[y * w + x] = 1;
    }
    last = static_cast<int64_t>(h) + 1000;
    for (uint64_t y = h; y-- > 0;) {
      if (horiz[y * w + x]) last = static_cast<int64_t>(y);
      if (last - static_cast<int64_t>(y) <= 3) out[y * w + x] = 1;
    }
  }
  return out;
}

// A centre is valid when no pixel outside the sampling area lies within 3 pixels of it, so
// dilating the complement of the area answers the question for all centres at once.
std::vector<uint8_t> valid_centres(const std::vector<uint8_t>& sample, uint64_t w, uint64_t h) {
  std::vector<uint8_t> valid(w * h, 0);
  if (w < 7 || h < 7) return valid;
  std::vector<uint8_t> complement(w * h);
  for (size_t i = 0; i < complement.size(); ++i) complement[i] = sample[i] ? 0 : 1;
  const std::vector<uint8_t> d = dilate7(complement, w, h);
  // dilate7 clips its window at the edges and marks nothing there, so the loop bounds enforce the
  // 3-pixel margin. With w = 7 only x = 3 qualifies.
  for (uint64_t y = 3; y + 4 <= h; ++y)
    for (uint64_t x = 3; x + 4 <= w; ++x) valid[y * w + x] = d[y * w + x] ? 0 : 1;
  return valid;
}

HalvedMasks downsample_masks(const std::vector<uint8_t>& hole, const std::vector<uint8_t>& sample, uint64_t w,
                             uint64_t h) {
  HalvedMasks m;
  // Rounding up keeps the last column of an odd width: w = 7 gives 4, and coarse column 3 then
  // reads fine columns 5 and 6.
  m.width = w - w / 2;
  m.height = h - h / 2;
  m.hole.assign(m.width * m.height, 0);
  m.sample.assign(m.width * m.height, 0);
  for (uint64_t j = 0; j < m.height; ++j)
    for (uint64_t i = 0; i < m.width; ++i) {
      // The test for 0 keeps the unsigned 2 * j - 1 from wrapping in the first row; the columns
      // below do the same.
      const uint64_t y0 = 2 * j == 0 ? 0 : 2 * j - 1, y1 = std::min(2 * j + 1, h - 1);
      const uint64_t x0 = 2 * i == 0 ? 0 : 2 * i - 1, x1 = std::min(2 * i + 1, w - 1);
      bool any_hole = false, all_sample = true;
      for (uint64_t y = y0; y <= y1; ++y)
        for (uint64_t x = x0; x <= x1; ++x) {
          if (hole[y * w + x] == 1) any_hole = true;
          if (!sample[y * w + x]) all_sample = false;
        }
      m.hole[j * m.width + i] = any_hole ? 1 : 0;
      m.sample[j * m.width + i] = (!any_hole && all_sample) ? 1 : 0;
    }
  return m;
}

// Sums and counts slide along each row, then the row results slide down each column, so a pixel's
// cost does not grow with the window's area. An absent value adds to neither sum nor count.
std::vector<float> box_mean_gradient(const std::vector<std::optional<float>>& values, uint64_t w, uint64_t h,
                                     uint64_t before, uint64_t after) {
  std::vector<float> out(w * h, 0.0f);
  if (w == 0 || h == 0) return out;
  std::vector<float> hsum(w * h);
  std::vector<float> hcount(w * h);
  const int64_t b = static_cast<int64_t>(before), a = static_cast<int64_t>(after);
  const int64_t W = static_cast<int64_t>(w), H = static_cast<int64_t>(h);
  for (int64_t y = 0; y < H; ++y) {
    const std::optional<float>* row = values.data() + y * W;
    float s = 0.0f, n = 0.0f;
    // Preloads the window of x = 0 except for its last column, which the first step of the next
    // loop adds.
    for (int64_t x = -b; x <= a - 1; ++x)
      if (x >= 0 && x < W && row[x]) s += *row[x], n += 1.0f;
    for (int64_t x = 0; x < W; ++x) {
      const int64_t add = x + a, rem = x - b;
      if (add >= 0 && add < W && row[add]) s += *row[add], n += 1.0f;
      hsum[y * W + x] = s;
      hcount[y * W + x] = n;
      // The leaving value is taken off only after the sums are stored, because x - before still
      // belongs to the window of x.
      if (rem >= 0 && rem < W && row[rem]) s -= *row[rem], n -= 1.0f;
    }
  }
  for (int64_t x = 0; x < W; ++x) {
    float s = 0.0f, n = 0.0f;
    for (int64_t y = -b; y <= a - 1; ++y)
      if (y >= 0 && y < H) s += hsum[y * W + x], n += hcount[y * W + x];
    for (int64_t y = 0; y < H; ++y) {
      const int64_t add = y + a, rem = y - b;
      if (add >= 0 && add < H) s += hsum[add * W + x], n += hcount[add * W + x];
      // Dividing once at the end gives the mean over all present values, not a mean of row means,
      // which would favour rows with few values.
      out[y * W + x] = n > 0.0f ? s / n : 0.0f;
      if (rem >= 0 && rem < H) s -= hsum[rem * W + x], n -= hcount[rem * W + x];
    }
  }
  return out;
}

std::vector<float> level0_features(const std::vector<RgbaF32>& rgba, const std::vector<uint8_t>& hole, uint64_t w,
                                   uint64_t h, uint64_t window) {
  const size_t n = w * h;
  std::vector<float> luma(n);
  for (size_t p = 0; p < n; ++p)
    luma[p] = (0.2126f * rgba[p].r + 0.7152f * rgba[p].g + 0.0722f * rgba[p].b) * 255.0f;
  std::vector<std::optional<float>> gx(n), gy(n);
  for (uint64_t y = 0; y < h; ++y)
    for (uint64_t x = 0; x < w; ++x) {
      const size_t p = y * w + x;
      // At an edge the pixel stands in for its missing neighbour, so the difference spans 1 pixel
      // instead of 2. In an image one pixel wide both are the same and the horizontal value stays
      // absent.
      const size_t left = x > 0 ? p - 1 : p, right = x + 1 < w ? p + 1 : p;
      if (left != right && !hole[left] && !hole[p] && !hole[right])
        gx[p] = std::fabs(luma[right] - luma[left]) / static_cast<float>(right - left);
      const size_t up = y > 0 ? p - w : p, down = y + 1 < h ? p + w : p;
      if (up != down && !hole[up] && !hole[p] && !hole[down])
        gy[p] = std::fabs(luma[down] - luma[up]) / static_cast<float>((down - up) / w);
    }
  // An even window reaches one pixel further left and up: window 8 gives 4 before and 3 after.
  const uint64_t before = window / 2, after = window - window / 2 - 1;
  const std::vector<float> mx = box_mean_gradient(gx, w, h, before, after);
  const std::vector<float> my = box_mean_gradient(gy, w, h, before, after);
  std::vector<float> f(n * FEATURES);
  for (size_t p = 0; p < n; ++p) {
    float* o = f.data() + p * FEATURES;
    o[0] = 255.0f * rgba[p].r;
    o[1] = 255.0f * rgba[p].g;
    o[2] = 255.0f * rgba[p].b;
    o[3] = GRADIENT_WEIGHT * mx[p];
    o[4] = GRADIENT_WEIGHT * my[p];
    o[5] = rgba[p].a;
  }
  return f;
}

PyramidLevel PyramidLevel::make(uint64_t w, uint64_t h, std::vector<float> features, std::vector<uint8_t> hole,
                                std::vector<uint8_t> sample) {
  PyramidLevel l;
  l.width = w;
  l.height = h;
  l.features = std::move(features);
  l.hole = std::move(hole);
  l.sample = std::move(sample);
  // Reads l.hole because the parameter has already been moved from.
  const std::vector<uint8_t> touched = dilate7(l.hole, w, h);
  l.target_index.assign(w * h, -1);
  for (size_t p = 0; p < touched.size(); ++p)
    if (touched[p]) {
      // target_index is the inverse of targets: it turns a pixel into its slot in the per-target
      // arrays of a field.
      l.target_index[p] = static_cast<int32_t>(l.targets.size());
      l.targets.push_back(static_cast<uint32_t>(p));
    }
  l.valid = valid_centres(l.sample, w, h);
  for (size_t p = 0; p < l.valid.size(); ++p)
    if (l.valid[p]) l.valid_list.push_back(static_cast<uint32_t>(p));
  return l;
}

void downsample_feature(const PyramidLevel& fine, uint64_t coarse_w, uint64_t coarse_pixel, float* out) {
  const int64_t i = static_cast<int64_t>(coarse_pixel % coarse_w), j = static_cast<int64_t>(coarse_pixel / coarse_w);
  const int64_t W = static_cast<int64_t>(fine.width), H = static_cast<int64_t>(fine.height);
  float r = 0, g = 0, b = 0, a = 0, ws = 0;
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int64_t x = 2 * i + dx, y = 2 * j + dy;
      if (x < 0 || y < 0 || x >= W || y >= H) continue;
      const size_t p = static_cast<size_t>(y * W + x);
      if (fine.hole[p] == 1) continue;
      // Gaussian falloff: weight 1 at the centre, about 0.80 beside it and 0.64 at the corners.
      // Dividing by ws later makes up for pixels skipped as hole or outside.
      const float wt = std::exp(-static_cast<float>(dx * dx + dy * dy) / 4.5f);
      const float* f = fine.feature(p);
      r += wt * f[0];
      g += wt * f[1];
      b += wt * f[2];
      a += wt * f[5];
      ws += wt;
    }
  if (ws > 0.0f) {
    out[0] = r / ws;
    out[1] = g / ws;
    out[2] = b / ws;
    out[5] = a / ws;
  } else {
    out[0] = out[1] = out[2] = out[5] = 0.0f;
  }
  // Gradients come from one fine pixel, already weighted, and are not averaged. The centre exists
  // because the coarse size is half rounded up, so 2i is at most width - 1.
  const float* centre = fine.feature(static_cast<size_t>(2 * j * W + 2 * i));
  out[3] = centre[3];
  out[4] = centre[4];
}

std::vector<float> downsample_features_par(const PyramidLevel& fine, uint64_t coarse_w, uint64_t coarse_h) {
  std::vector<float> out(coarse_w * coarse_h * FEATURES);
  // Each index writes just its own slot and reads only the fine level, so the split into chunks
  // does not affect the result.
  pool::parallel_for_chunks(coarse_w * coarse_h, 1024, [&](size_t begin, size_t end) {
    for (size_t p = begin; p < end; ++p) downsample_feature(fine, coarse_w, p, out.data() + p * FEATURES);
  });
  return out;
}

}  // namespace inpaint
