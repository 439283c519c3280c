/*
 * Prepares the reduced colour image for the selection tools and supplies their pixel filters.
 * working_request turns a tool's scale rule into a size to ask for; make_working_image applies the
 * same rule to the composite received, resamples it if needed, flattens it to premultiplied RGB
 * and averages it. The filters and disc_pixels keep no state and share the row-major index y * w +
 * x.
 */
#include "selection/working_image.h"

#include <algorithm>
#include <cmath>

#include "base/numeric.h"
#include "raster/pool.h"
#include "raster/resample.h"

RgbTriples averaged_rgb_samples(std::span<const PremultipliedRgb> image, uint64_t w, uint64_t h) {
  if (w == 0 || h == 0 || image.size() / w < h) return {};
  RgbTriples out(static_cast<size_t>(w * h));
  pool::parallel_for(static_cast<size_t>(h), [&](size_t y) {
    // Both bounds are inclusive and clipped to the image.
    const size_t ya = y > 0 ? y - 1 : 0, yb = std::min<size_t>(y + 1, h - 1);
    for (size_t x = 0; x < w; ++x) {
      const size_t xa = x > 0 ? x - 1 : 0, xb = std::min<size_t>(x + 1, w - 1);
      float r = 0.0f, g = 0.0f, b = 0.0f;
      for (size_t yy = ya; yy <= yb; ++yy) {
        const PremultipliedRgb* row = image.data() + yy * w;
        for (size_t xx = xa; xx <= xb; ++xx) {
          r += row[xx].r;
          g += row[xx].g;
          b += row[xx].b;
        }
      }
      // Divides by the neighbours really summed: 9 inside, 6 along an edge and 4 in a corner of a
      // larger image.
      const float n = static_cast<float>((yb - ya + 1) * (xb - xa + 1));
      out[y * w + x] = {r / n, g / n, b / n};
    }
  });
  return out;
}

std::vector<float> box_blur_3x3(std::span<const float> plane, uint64_t w, uint64_t h) {
  if (w == 0 || h == 0 || plane.size() / w < h) return {};
  std::vector<float> t(static_cast<size_t>(w * h));
  pool::parallel_for(static_cast<size_t>(h), [&](size_t y) {
    const float* p = plane.data() + y * w;
    float* o = t.data() + y * w;
    for (size_t x = 0; x < w; ++x) {
      // Repeating the edge sample keeps the divisor at 3 everywhere, so a constant plane keeps its
      // level up to the border. A row 0, 3, 6 becomes 1, 3, 5.
      const float left = p[x > 0 ? x - 1 : 0], right = p[std::min<size_t>(x + 1, w - 1)];
      o[x] = (left + p[x] + right) / 3.0f;
    }
  });
  std::vector<float> out(t.size());
  // Works on the finished row means in t, since it needs the rows above and below.
  pool::parallel_for(static_cast<size_t>(h), [&](size_t y) {
    const float* up = t.data() + (y > 0 ? y - 1 : 0) * w;
    const float* mid = t.data() + y * w;
    const float* down = t.data() + std::min<size_t>(y + 1, h - 1) * w;
    float* o = out.data() + y * w;
    for (size_t x = 0; x < w; ++x) o[x] = (up[x] + mid[x] + down[x]) / 3.0f;
  });
  return out;
}

std::vector<uint32_t> disc_pixels(float x, float y, float r, uint64_t w, uint64_t h) {
  std::vector<uint32_t> out;
  // Saturating conversions: a NaN or infinite centre gives an empty range, never a huge loop.
  const uint64_t i0 = sat_u64(std::floor(x - r)), i1 = std::min(sat_u64(std::ceil(x + r)), w);
  const uint64_t j0 = sat_u64(std::floor(y - r)), j1 = std::min(sat_u64(std::ceil(y + r)), h);
  const float rr = r * r;
  for (uint64_t j = j0; j < j1; ++j) {
    const float dy = static_cast<float>(j) + 0.5f - y;
    for (uint64_t i = i0; i < i1; ++i) {
      const float dx = static_cast<float>(i) + 0.5f - x;
      // Measured to pixel centres, rim included: centre (2.5, 2.5) with radius 1 gives pixel (2,
      // 2) and its four straight neighbours. The index must fit 32 bits, so callers keep w * h
      // within that range.
      if (dx * dx + dy * dy <= rr) out.push_back(static_cast<uint32_t>(j * w + i));
    }
  }
  // A small disc can fall between centres: at (3, 3) with radius 0.5 the nearest centre is about
  // 0.71 away, so pixel (3, 3) is taken instead.
  if (out.empty()) {
    const float fx = std::floor(x), fy = std::floor(y);
    if (fx >= 0.0f && fy >= 0.0f && fx < static_cast<float>(w) && fy < static_cast<float>(h)) {
      // A very large side may round up when converted to float, so the index is clamped to the
      // last pixel.
      const uint64_t px = std::min(sat_u64(fx), w - 1), py = std::min(sat_u64(fy), h - 1);
      out.push_back(static_cast<uint32_t>(py * w + px));
    }
  }
  return out;
}

float working_scale(WorkingTool tool, uint64_t w, uint64_t h, float radius) {
  const float side = static_cast<float>(std::max<uint64_t>(std::max(w, h), 1));
  // A long side of 4096 gives 0.25; images up to 1024 are not enlarged.
  if (tool == WorkingTool::Wand) return std::fmin(1.0f, 1024.0f / side);
  // fmax/fmin: a NaN radius counts as the smallest brush.
  return std::fmin(std::fmin(48.0f / std::fmax(radius, 0.5f), 2048.0f / side), 1.0f);
}

namespace {

uint64_t scaled_side(uint64_t side, float s) {
  // A thin image keeps at least one pixel: a side of 3 at scale 0.1 rounds to 0 and becomes 1.
  return std::max<uint64_t>(sat_u64(std::round(static_cast<float>(side) * s)), 1);
}

}  // namespace

WorkingSize working_request(WorkingTool tool, uint64_t doc_w, uint64_t doc_h, float radius) {
  const uint64_t w = std::max<uint64_t>(doc_w, 1), h = std::max<uint64_t>(doc_h, 1);
  const float s = working_scale(tool, w, h, radius);
  return {scaled_side(w, s), scaled_side(h, s)};
}

WorkingImage make_working_image(const RasterRgbaF32& composite, WorkingTool tool, uint64_t doc_w, float radius,
                                WorkingSize requested) {
  const uint64_t dw = std::max<uint64_t>(doc_w, 1);
  const float request_ratio = static_cast<float>(requested.w) / static_cast<float>(dw);
  WorkingImage out;
  out.scale = request_ratio;
  const uint64_t u = composite.width, v = composite.height;
  if (u == 0 || v == 0) return out;
  // The canvas may answer with another size: the tool's rule is applied again to the size it got.
  const float r = radius * request_ratio;
  const float s = working_scale(tool, u, v, r);
  uint64_t x = scaled_side(u, s), y = scaled_side(v, s);
  // When both sides are within one pixel of the target, the composite is used as it is, sparing a
  // resample that would only blur it. The larger value is the one subtracted from, because
  // unsigned differences would wrap.
  if (tool == WorkingTool::QuickSelect && (x > u ? x - u : u - x) < 2 && (y > v ? y - v : v - y) < 2) {
    x = u;
    y = v;
  }
  RgbTriples flat;
  if (x == u && y == v) {
    flat = premultiplied_rgb_samples(composite);
  } else {
    flat = premultiplied_rgb_samples(resampled_rgba_f32(composite, x, y));
  }
  // Averaging comes after the resample, so the 3 x 3 mean covers working pixels, the same grid the
  // tools compare colours on.
  out.image = averaged_rgb_samples(flat, x, y);
  out.width = x;
  out.height = y;
  out.scale = request_ratio * (static_cast<float>(x) / static_cast<float>(u));
  return out;
}
