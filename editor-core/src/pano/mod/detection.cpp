/*
 * Reduces photos to small luminance pictures by averaging blocks of source pixels. Samples pass
 * through a lookup table, are averaged there, and only the mean gets the gamma curve. Whole photos
 * keep both the plain and the gamma values, while a window of one photo yields gamma values alone.
 * Work runs in parallel by output row, each task writing only its own row.
 */
#include "pano/mod/detection.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "raster/half_table.h"
#include "raster/pool.h"

namespace pano {

namespace {

constexpr float kGamma = 0.45454544f;

// Counts the full rows the buffer holds by division, so huge dimensions cannot overflow a product:
// a 4 x 2 photo needs 24 samples, and 24 / 3 / 4 = 2. The width test must come first to avoid
// dividing by zero.
bool has_pixels(const merge::PanoPhoto& p) {
  return p.width > 0 && p.height > 0 && p.pixels.size() / 3 / p.width >= p.height;
}

// Start and end (exclusive) of block k of n over `extent` source pixels from `origin`: never empty.
std::pair<uint64_t, uint64_t> block(uint64_t origin, uint64_t extent, uint64_t n, uint64_t k) {
  // Five pixels in two blocks split into 0..2 and 2..5, without gap or overlap. With more blocks
  // than pixels they repeat: two pixels in four blocks start at 0, 0, 1, 1, each one pixel long.
  const uint64_t start = origin + k * extent / n;
  return {start, std::max(origin + (k + 1) * extent / n, start + 1)};
}

float block_mean(const merge::PanoPhoto& p, const float* table, std::pair<uint64_t, uint64_t> xs,
                 std::pair<uint64_t, uint64_t> ys) {
  float sum = 0;
  for (uint64_t y = ys.first; y < ys.second; ++y) {
    const uint16_t* row = p.pixels.data() + (y * p.width) * 3;
    for (uint64_t x = xs.first; x < xs.second; ++x) {
      const uint16_t* px = row + x * 3;
      // The middle channel counts twice, so the weights add up to the divisor 4.
      sum += (table[px[0]] + 2.0f * table[px[1]] + table[px[2]]) / 4.0f;
    }
  }
  return sum / float((xs.second - xs.first) * (ys.second - ys.first));
}

// A negative base with a fractional exponent would give NaN. The argument order also turns a NaN
// mean into 0.
float to_gamma(float mean) { return std::pow(std::max(0.0f, mean), kGamma); }

DetectionImage reduce(const merge::PanoPhoto& p, const float* table) {
  DetectionImage d;
  std::tie(d.width, d.height) = detection_size(p.width, p.height);
  d.gamma.assign(d.width * d.height, 0.0f);
  d.linear.assign(d.width * d.height, 0.0f);
  // The picture keeps its size and stays zero, so the list still has one entry per photo and
  // centres can be computed.
  if (!has_pixels(p)) return d;
  pool::parallel_for(d.height, [&](size_t y) {
    const auto ys = block(0, p.height, d.height, y);
    for (uint64_t x = 0; x < d.width; ++x) {
      const float mean = block_mean(p, table, block(0, p.width, d.width, x), ys);
      d.linear[y * d.width + x] = mean;
      d.gamma[y * d.width + x] = to_gamma(mean);
    }
  });
  return d;
}

}  // namespace

// Shrinks the longer side to 1600 but never enlarges: 6000 x 4000 becomes 1600 x 1067, and 800 x
// 600 stays. A side is at least 1, even for a zero input.
std::pair<uint64_t, uint64_t> detection_size(uint64_t width, uint64_t height) {
  const uint64_t longest = std::max(width, height);
  const double s = longest == 0 ? 1.0 : std::min(1.0, 1600.0 / double(longest));
  auto side = [&](uint64_t v) { return std::max<uint64_t>(1, uint64_t(std::round(double(v) * s))); };
  return {side(width), side(height)};
}

std::vector<DetectionImage> detection_pictures(std::span<const merge::PanoPhoto> photos) {
  half_table_init();
  // Fetched once after initialisation, then only read by the parallel reductions.
  const float* table = half_table();
  return pool::map_collect(photos.size(), [&](size_t i) { return reduce(photos[i], table); });
}

// The index must be within the span; nothing checks it. A 1600 x 1067 picture has its centre at
// (800, 533.5).
geom::Point2 detection_centre(std::span<const DetectionImage> pictures, size_t photo) {
  const DetectionImage& d = pictures[photo];
  return {double(d.width) / 2.0, double(d.height) / 2.0};
}

std::vector<float> window_luminance(const merge::PanoPhoto& photo, uint64_t left, uint64_t top, uint64_t w,
                                    uint64_t h, uint64_t out_w, uint64_t out_h) {
  // Returned as zeros when a check below fails. Those checks compare w with photo.width - left
  // because left + w could wrap; left >= photo.width is ruled out first, so the subtraction
  // cannot.
  std::vector<float> out(out_w * out_h, 0.0f);
  // A window reaching outside the photo, or a photo without its pixels, reads nothing.
  if (!has_pixels(photo) || out.empty() || w == 0 || h == 0 || left >= photo.width || top >= photo.height ||
      w > photo.width - left || h > photo.height - top)
    return out;
  half_table_init();
  const float* table = half_table();
  pool::parallel_for(out_h, [&](size_t y) {
    const auto ys = block(top, h, out_h, y);
    for (uint64_t x = 0; x < out_w; ++x) out[y * out_w + x] = to_gamma(block_mean(photo, table, block(left, w, out_w, x), ys));
  });
  return out;
}

}  // namespace pano
