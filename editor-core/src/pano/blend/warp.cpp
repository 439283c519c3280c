/*
 * Finds where a photo lands in the panorama and resamples it there. photo_box projects the photo's
 * border forward to get a block-aligned box; warp_photo then goes the other way, from each
 * panorama pixel of that box back into the photo, so the result has no holes. The seam labels must
 * cover the whole width x height panorama, because they are looked up by panorama pixel while the
 * output planes are indexed from the box's corner.
 */
#include "pano/blend/warp.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/numeric.h"
#include "pano/geom/projection.h"
#include "raster/half_table.h"
#include "raster/pool.h"

namespace pano::blend {

std::optional<PhotoBox> photo_box(const PanoFrame& frame, const WarpPhoto& photo, double f, uint64_t levels,
                                  uint64_t padded_width, uint64_t padded_height) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  double min_x = inf, min_y = inf, max_x = -inf, max_y = -inf;
  const double w = double(photo.width), h = double(photo.height);
  for (int j = 0; j <= 64; ++j) {
    const double t = j / 64.0;
    const geom::Point2 border[4] = {{t * w, 0}, {t * w, h}, {0, t * h}, {w, t * h}};
    for (const geom::Point2& b : border) {
      const auto p = geom::project_forward(frame.kind, geom::pixel_ray(photo.camera, f, b.x, b.y));
      if (!p) continue;  // points that cannot be placed are left out
      const double x = p->x * frame.scale - frame.offset_x, y = p->y * frame.scale - frame.offset_y;
      if (x < min_x) min_x = x;
      if (x > max_x) max_x = x;
      if (y < min_y) min_y = y;
      if (y > max_y) max_y = y;
    }
  }
  // The minimum is still infinite when no border point could be placed.
  if (!std::isfinite(min_x)) return std::nullopt;
  const uint64_t step = uint64_t(1) << levels;
  const double margin = double(uint64_t(2) << levels);
  // With 3 levels the step is 8 and the margin 16: a minimum of 30 becomes 14 and then 8, a
  // maximum of 100 becomes 116 and then 120. A minimum inside the margin is held at 0 before the
  // unsigned conversion.
  const auto down = [&](double v) { return sat_u64(std::fmax(0.0, v - margin)) / step * step; };
  // Limited to the padded frame before rounding up: the frame is a multiple of the step, so the order does not
  // change the box, and a saturated value cannot wrap.
  const auto up = [&](double v, uint64_t limit) {
    const uint64_t u = std::min(sat_u64(std::fmax(0.0, v + margin)), limit);
    return (u + step - 1) / step * step;
  };
  PhotoBox box{down(min_x), down(min_y), up(max_x, padded_width), up(max_y, padded_height)};
  // Only the upper sides are limited to the frame, so a photo lying wholly beyond it gets x0 >= x1
  // or y0 >= y1 and is dropped here, before width() or height() could wrap.
  if (box.x0 >= box.x1 || box.y0 >= box.y1) return std::nullopt;
  return box;
}

namespace {

// Catmull-Rom weights of the samples at offsets -1, 0, +1, +2 for the fraction t.
void cubic_weights(float t, float w[4]) {
  // The four weights sum to 1 for every t, so flat areas keep their value. For t = 0.25 they are
  // about -0.070, 0.867, 0.227 and -0.023; the outer ones are negative, so a result can overshoot
  // its samples.
  const float t2 = t * t, t3 = t2 * t;
  w[0] = 0.5f * (-t3 + 2 * t2 - t);
  w[1] = 0.5f * (3 * t3 - 5 * t2 + 2);
  w[2] = 0.5f * (-3 * t3 + 4 * t2 + t);
  w[3] = 0.5f * (t3 - t2);
}

}  // namespace

WarpedPhoto warp_photo(const PanoFrame& frame, const WarpPhoto& photo, uint16_t index, double f, const PhotoBox& box,
                       uint64_t width, uint64_t height, const SeamLabels& labels) {
  half_table_init();
  const float* half = half_table();
  const uint64_t bw = box.width(), bh = box.height();
  WarpedPhoto out{RgbImage(bw, bh), Plane(bw, bh), Plane(bw, bh)};
  const double pw = double(photo.width), ph = double(photo.height);
  const int64_t last_x = int64_t(photo.width) - 1, last_y = int64_t(photo.height) - 1;
  // The inverse projection's longitude depends on the column alone and its latitude on the row alone, so their
  // sines and cosines are taken once a column and once a row; the directions come out as the projection's own.
  const uint64_t cols = box.x0 < width ? std::min(box.x1, width) - box.x0 : 0;
  // Only columns inside the real panorama are prepared; the padded ones are never visited and keep
  // their zeros.
  std::vector<double> col_u(cols), col_sin(cols), col_cos(cols);
  for (uint64_t c = 0; c < cols; ++c) {
    col_u[c] = (double(box.x0 + c) + frame.offset_x) / frame.scale;
    col_sin[c] = std::sin(col_u[c]);
    col_cos[c] = std::cos(col_u[c]);
  }
  pool::parallel_for(bh, [&](size_t r) {
    const uint64_t y = box.y0 + r;
    // Rows of the padding have no seam labels, so they must be left before at_pixel is reached.
    if (y >= height) return;
    const double v = (double(y) + frame.offset_y) / frame.scale;
    // Beyond a quarter turn from the horizon a spherical row has no direction of its own, so it
    // stays empty.
    if (frame.kind == merge::PanoProjection::Spherical && std::fabs(v) > 1.5707963267948966) return;
    const double sin_v = std::sin(v), cos_v = std::cos(v);
    for (uint64_t c = 0; c < cols; ++c) {
      const uint64_t x = box.x0 + c;
      geom::Vec3 d;
      switch (frame.kind) {
        case merge::PanoProjection::Spherical: d = {col_sin[c] * cos_v, sin_v, col_cos[c] * cos_v}; break;
        case merge::PanoProjection::Cylindrical: d = {col_sin[c], v, col_cos[c]}; break;
        case merge::PanoProjection::Perspective: d = {col_u[c], v, 1.0}; break;
        default: return;
      }
      const auto q = geom::project_ray(photo.camera, f, d);
      // Pixel centres are at whole numbers, so the photo reaches half a pixel past its first and
      // last centres. The negated test also drops NaN positions.
      if (!q || !(q->x >= -0.5 && q->x <= pw - 0.5 && q->y >= -0.5 && q->y <= ph - 0.5)) continue;
      const double fx0 = std::floor(q->x), fy0 = std::floor(q->y);
      float wx[4], wy[4];
      cubic_weights(float(q->x - fx0), wx);
      cubic_weights(float(q->y - fy0), wy);
      const int64_t ix = int64_t(fx0), iy = int64_t(fy0);
      uint64_t taps[4];
      // A position of 10.25 reads columns 9 to 12. At -0.4 the floor is -1 and the columns -2 to 1
      // are clamped to 0, 0, 0, 1, which repeats the edge sample.
      for (int k = 0; k < 4; ++k) taps[k] = uint64_t(std::clamp<int64_t>(ix - 1 + k, 0, last_x));
      Rgb sum{0, 0, 0};
      for (int j = 0; j < 4; ++j) {
        const uint16_t* row = photo.pixels.data() + uint64_t(std::clamp<int64_t>(iy - 1 + j, 0, last_y)) * photo.width * 3;
        Rgb across{0, 0, 0};
        for (int k = 0; k < 4; ++k)
          for (int ch = 0; ch < 3; ++ch) across[ch] += wx[k] * half[row[taps[k] * 3 + ch]];
        for (int ch = 0; ch < 3; ++ch) sum[ch] += wy[j] * across[ch];
      }
      Rgb& o = out.image.at(c, r);
      // The negative weights can pull a sum below zero beside a bright edge. fmax also turns a NaN
      // sum into 0.
      for (int ch = 0; ch < 3; ++ch) o[ch] = std::fmax(sum[ch] * photo.gain, 0.0f);
      out.coverage.at(c, r) = 1;
      if (labels.at_pixel(x, y) == index) out.seam.at(c, r) = 1;
    }
  });
  return out;
}

}  // namespace pano::blend
