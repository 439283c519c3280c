#include "composite/screen_cpu.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <vector>

#include "raster/pool.h"

namespace gpu::screen {

namespace {

// The kernel's 4 x 4 ordered dither step (0..15) at a screen pixel.
int bayer(int x, int y) {
  const int a = (x ^ y) & 3, b = y & 3;
  return ((a & 1) << 3) | ((b & 1) << 2) | (a & 2) | ((b & 2) >> 1);
}

// The image's pixels one screen pixel spans along an axis, with the length of each under it.
struct Span {
  int first = 0;
  int count = 0;  // 0: the screen pixel lies off the image
  float weight[8] = {};
};

// Screen pixel i spans [origin + i x step, + step), cut to [0, size); a step under 7 spans at most 8 pixels.
Span span_of(float origin, float step, uint64_t i, float size, int last) {
  Span sp;
  const float x0 = origin + static_cast<float>(i) * step;
  const float a = std::max(x0, 0.0f), b = std::min(x0 + step, size);
  if (!(a < b)) return sp;
  sp.first = static_cast<int>(std::floor(a));
  const int end = std::min(static_cast<int>(std::ceil(b)) - 1, last);
  sp.count = std::min(end - sp.first + 1, 8);
  for (int k = 0; k < sp.count; ++k) {
    const int x = sp.first + k;
    sp.weight[k] = std::min(b, static_cast<float>(x + 1)) - std::max(a, static_cast<float>(x));
  }
  return sp;
}

// Pixels [x0, x1) of image row y as the kernel reads them: (r a, g a, b a, a), samples over 65535.
void premultiplied_row(const RasterRgba16& image, uint64_t y, int x0, int x1, std::vector<float>& out) {
  out.resize(static_cast<size_t>(x1 - x0) * 4);
  const float norm = 1.0f / 65535.0f;
  const uint64_t ty = y / TILE_SIDE, in_tile = (y % TILE_SIDE) * TILE_SIDE;
  for (int x = x0; x < x1; ++x) {
    const Tile<Rgba16>& t = image.tiles[ty * image.tiles_x + static_cast<uint64_t>(x) / TILE_SIDE];
    float* o = out.data() + static_cast<size_t>(x - x0) * 4;
    if (!t) {
      o[0] = o[1] = o[2] = o[3] = 0.0f;
      continue;
    }
    const Rgba16& p = t.data()[in_tile + static_cast<uint64_t>(x) % TILE_SIDE];
    const float a = std::clamp(static_cast<float>(p.a) * norm, 0.0f, 1.0f);
    o[0] = static_cast<float>(p.r) * norm * a;
    o[1] = static_cast<float>(p.g) * norm * a;
    o[2] = static_cast<float>(p.b) * norm * a;
    o[3] = a;
  }
}

}  // namespace

bool presents_on_cpu(const RasterRgba16& image, uint64_t width, uint64_t height, ViewGeometry geometry) {
  // A longer step would span more pixels than a Span holds; the first views this serves are of reduced copies
  // about the screen's size.
  return width != 0 && height != 0 && geometry.per_pixel >= 1.0 && geometry.per_pixel < 7.0 && image.width != 0 &&
         image.height != 0;
}

bool present_srgb_on_cpu_into(const RasterRgba16& image, uint64_t width, uint64_t height, ViewGeometry geometry,
                              uint8_t* out, bool* all_opaque) {
  if (!presents_on_cpu(image, width, height, geometry)) return false;
  std::atomic<bool> translucent{false};
  // The kernel's parameters are 32-bit floats: so is every position here.
  const float s = static_cast<float>(geometry.per_pixel);
  const float size_x = static_cast<float>(image.width), size_y = static_cast<float>(image.height);
  const int last_x = static_cast<int>(image.width) - 1, last_y = static_cast<int>(image.height) - 1;
  std::vector<Span> columns(width);
  for (uint64_t ox = 0; ox < width; ++ox)
    columns[ox] = span_of(static_cast<float>(geometry.x), s, ox, size_x, last_x);
  int x_begin = INT32_MAX, x_end = 0;
  for (const Span& c : columns)
    if (c.count) {
      x_begin = std::min(x_begin, c.first);
      x_end = std::max(x_end, c.first + c.count);
    }
  const float area = s * s;
  pool::parallel_for_chunks(height, 16, [&](size_t y_begin, size_t y_end) {
    // Image rows read for one screen row, kept for the next one, which mostly reads some of them again.
    std::vector<std::pair<int, std::vector<float>>> kept, fresh;
    std::vector<const float*> rows(8);
    for (size_t oy = y_begin; oy < y_end; ++oy) {
      uint8_t* dst = out + oy * width * 4;
      const Span r = span_of(static_cast<float>(geometry.y), s, oy, size_y, last_y);
      if (r.count == 0 || x_begin >= x_end) {
        std::fill(dst, dst + width * 4, uint8_t{0});
        translucent.store(true, std::memory_order_relaxed);
        continue;
      }
      fresh.resize(static_cast<size_t>(r.count));
      for (int k = 0; k < r.count; ++k) {
        const int y = r.first + k;
        auto it = std::find_if(kept.begin(), kept.end(), [y](const auto& e) { return e.first == y; });
        if (it != kept.end()) {
          fresh[static_cast<size_t>(k)].second.swap(it->second);
          it->first = -1;
        } else {
          premultiplied_row(image, static_cast<uint64_t>(y), x_begin, x_end, fresh[static_cast<size_t>(k)].second);
        }
        fresh[static_cast<size_t>(k)].first = y;
      }
      kept.swap(fresh);
      for (int k = 0; k < r.count; ++k) rows[static_cast<size_t>(k)] = kept[static_cast<size_t>(k)].second.data();
      int alphas = 255;
      for (uint64_t ox = 0; ox < width; ++ox, dst += 4) {
        const Span& c = columns[ox];
        float acc[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (c.count) {
          for (int k = 0; k < r.count; ++k) {
            const float* px = rows[static_cast<size_t>(k)] + static_cast<size_t>(c.first - x_begin) * 4;
            float row[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int j = 0; j < c.count; ++j)
              for (int ch = 0; ch < 4; ++ch) row[ch] += px[j * 4 + ch] * c.weight[j];
            for (int ch = 0; ch < 4; ++ch) acc[ch] += row[ch] * r.weight[k];
          }
          for (int ch = 0; ch < 4; ++ch) acc[ch] /= area;
        }
        // Every value rounded below is at least 0, where the floor is the truncation.
        const float alpha = std::clamp(acc[3], 0.0f, 1.0f);
        const int a8 = static_cast<int>(alpha * 255.0f + 0.5f);
        const float t = (static_cast<float>(bayer(static_cast<int>(ox), static_cast<int>(oy))) + 0.5f) / 16.0f;
        for (int ch = 0; ch < 3; ++ch) {
          const float v = acc[3] > 0.0f ? acc[ch] / acc[3] : 0.0f;
          const int o = std::min(static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255.0f + t), 255);
          dst[ch] = static_cast<uint8_t>(static_cast<float>(o) * static_cast<float>(a8) / 255.0f + 0.5f);
        }
        dst[3] = static_cast<uint8_t>(a8);
        alphas &= a8;
      }
      if (alphas != 255) translucent.store(true, std::memory_order_relaxed);
    }
  });
  if (all_opaque) *all_opaque = !translucent.load();
  return true;
}

}  // namespace gpu::screen
