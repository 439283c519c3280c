#include "pano_scene.h"

#include <cmath>

#include "raster/half_table.h"

namespace pano_scene {

namespace {

uint64_t mix(uint64_t z) {
  z += 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// A random value in 0 .. 1 for the grid cell (i, j) of one layer of one scene.
double cell(double lon, double lat, double size, uint32_t layer, uint32_t scene) {
  const int64_t i = int64_t(std::floor(lon / size)), j = int64_t(std::floor(lat / size));
  const uint64_t h = mix(uint64_t(i) * 0x100000001B3ull ^ mix(uint64_t(j) ^ (uint64_t(layer) << 40) ^
                                                              (uint64_t(scene) << 52)));
  return double(h >> 11) / double(1ull << 53);
}

}  // namespace

pano::geom::Mat3 shot_rotation(const Shot& s) {
  using pano::geom::Mat3;
  const Mat3 y{std::cos(s.yaw), 0, -std::sin(s.yaw), 0, 1, 0, std::sin(s.yaw), 0, std::cos(s.yaw)};
  const Mat3 p{1, 0, 0, 0, std::cos(s.pitch), std::sin(s.pitch), 0, -std::sin(s.pitch), std::cos(s.pitch)};
  const Mat3 r{std::cos(s.roll), -std::sin(s.roll), 0, std::sin(s.roll), std::cos(s.roll), 0, 0, 0, 1};
  return pano::geom::mul(r, pano::geom::mul(p, y));
}

float radiance(const pano::geom::Vec3& d, uint32_t scene) {
  const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (!(len > 0)) return 0.0f;
  const double lon = std::atan2(d[0], d[2]), lat = std::asin(d[1] / len);
  // Blocks at three sizes give corners at every scale the detector looks at; a slow wave gives the sky-to-ground
  // change of a real scene.
  const double coarse = cell(lon, lat, 0.11, 0, scene), mid = cell(lon + 0.013, lat - 0.007, 0.037, 1, scene),
               fine = cell(lon, lat, 0.0125, 2, scene);
  const double v = 0.03 + 0.45 * coarse * coarse + 0.3 * mid + 0.12 * fine + 0.1 * (1 + std::sin(2 * lon + lat));
  return float(v);
}

merge::PanoPhoto photograph(const Shot& shot, uint64_t width, uint64_t height, double f, uint32_t scene) {
  const pano::geom::PanoCamera cam{shot_rotation(shot), double(width) / 2, double(height) / 2};
  merge::PanoPhoto p;
  p.width = width;
  p.height = height;
  p.pixels.resize(width * height * 3);
  // A coloured cast that differs per channel, so that luminance is not just one channel.
  const float tint[3] = {1.0f, 0.9f, 0.75f};
  for (uint64_t y = 0; y < height; ++y)
    for (uint64_t x = 0; x < width; ++x) {
      float sum = 0;
      for (double oy : {-0.25, 0.25})
        for (double ox : {-0.25, 0.25}) sum += radiance(pano::geom::pixel_ray(cam, f, double(x) + ox, double(y) + oy), scene);
      const float v = sum / 4 * shot.exposure;
      for (int c = 0; c < 3; ++c) p.pixels[(y * width + x) * 3 + c] = float_to_half(v * tint[c]);
    }
  return p;
}

std::vector<Shot> pan_row(double step, const std::vector<float>& exposures, double pitch) {
  std::vector<Shot> shots;
  const double first = -step * double(exposures.size() - 1) / 2;
  for (size_t k = 0; k < exposures.size(); ++k) shots.push_back({first + step * double(k), pitch, 0, exposures[k]});
  return shots;
}

float pixel(const merge::PanoPhoto& photo, uint64_t x, uint64_t y, int c) {
  return half_table()[photo.pixels[(y * photo.width + x) * 3 + c]];
}

}  // namespace pano_scene
