// The blend a tile at a time against the same blend in one pass over the whole frame: tiles far smaller than the
// photos, so that tile edges cut through seams, photos and the margin of the padded frame; panorama sides that
// are no multiple of a tile or of the coarsest level's step; photos of hard 0-to-white steps and of the largest
// half-float values. The pixels and coverage must be the same bit for bit.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pano/blend/blend_panorama.h"
#include "pano/geom/projection.h"
#include "pano_scene.h"
#include "raster/half_table.h"

using namespace pano::blend;
using merge::PanoProjection;

namespace {

const std::atomic<uint32_t> not_cancelled{0};

struct Photos {
  std::vector<std::vector<uint16_t>> pixels;
  std::vector<WarpPhoto> list;
  PanoFrame frame;
  double f = 0;
  uint64_t width = 0, height = 0;
};

// A row of views of the scene, or of a pattern given as a function of the direction, panning `step` radians
// apart with the given gains, placed in the frame of their projected bounds.
template <class Value>
Photos pan(PanoProjection kind, double f, uint64_t w, uint64_t h, double step, const std::vector<float>& gains,
           Value value) {
  Photos p;
  p.f = f;
  const auto shots = pano_scene::pan_row(step, std::vector<float>(gains.size(), 1.0f), 0.04);
  std::vector<pano::geom::BoundsSource> sources;
  for (size_t k = 0; k < shots.size(); ++k) {
    const pano::geom::PanoCamera camera{pano_scene::shot_rotation(shots[k]), w / 2.0, h / 2.0};
    std::vector<uint16_t> px(w * h * 3);
    for (uint64_t y = 0; y < h; ++y)
      for (uint64_t x = 0; x < w; ++x) {
        const auto d = pano::geom::pixel_ray(camera, f, double(x), double(y));
        for (int c = 0; c < 3; ++c) px[(y * w + x) * 3 + c] = float_to_half(value(d, c));
      }
    p.pixels.push_back(std::move(px));
    sources.push_back({w, h, camera});
    p.list.push_back({{}, w, h, camera, gains[k]});
  }
  for (size_t k = 0; k < p.list.size(); ++k) p.list[k].pixels = p.pixels[k];
  const auto b = pano::geom::projected_bounds(kind, f, sources);
  EXPECT_TRUE(b.valid);
  p.frame = {f, b.min_x, b.min_y, kind};
  p.width = uint64_t(std::ceil(b.max_x - b.min_x));
  p.height = uint64_t(std::ceil(b.max_y - b.min_y));
  return p;
}

float scene(const pano::geom::Vec3& d, int c) { return pano_scene::radiance(d, uint32_t(c)); }

// Hard steps between black and white along both directions: the bicubic kernel and the band-pass levels
// overshoot on both sides of every step.
float steps(const pano::geom::Vec3& d, int c) {
  const double u = std::atan2(d[0], d[2]) * 40, v = d[1] / std::hypot(d[0], d[2]) * 40;
  return (int64_t(std::floor(u)) + int64_t(std::floor(v)) + c) % 2 == 0 ? 1.0f : 0.0f;
}

// The largest finite half floats next to zero and the smallest subnormals.
float extremes(const pano::geom::Vec3& d, int c) {
  const double u = std::atan2(d[0], d[2]) * 25 + c;
  switch (int64_t(std::floor(u)) & 3) {
    case 0: return 65504.0f;
    case 1: return 0.0f;
    case 2: return 5.96e-8f;
    default: return 1.0f;
  }
}

}  // namespace

TEST(PanoBlendTiles, TilesGiveTheSamePanoramaAsOnePassOverTheFrame) {
  struct Case {
    std::string name;
    Photos photos;
    uint64_t levels;
    std::vector<uint64_t> tiles;
  };
  std::vector<Case> cases;
  cases.push_back({"scene, spherical", pan(PanoProjection::Spherical, 300, 180, 130, 0.35, {1.0f, 0.6f, 1.7f}, scene),
                   3, {8, 24, 40, 100}});
  cases.push_back({"scene, one level", pan(PanoProjection::Cylindrical, 200, 97, 61, 0.3, {1.0f, 2.0f}, scene), 1,
                   {2, 6, 50}});
  cases.push_back(
      {"steps, perspective", pan(PanoProjection::Perspective, 260, 150, 110, 0.3, {1.0f, 2.0f, 0.5f}, steps), 2,
       {12, 36}});
  cases.push_back({"half-float extremes", pan(PanoProjection::Spherical, 250, 140, 90, 0.4, {1.0f, 1.0f}, extremes),
                   4, {16, 48}});
  for (const Case& c : cases) {
    const Photos& p = c.photos;
    const SeamLabels labels = seam_labels(p.frame, p.list, p.f, p.width, p.height);
    const auto whole = blend_panorama(p.frame, p.list, p.f, p.width, p.height, c.levels, labels, not_cancelled);
    ASSERT_TRUE(whole) << c.name;
    ASSERT_EQ(whole->pixels.size(), p.width * p.height) << c.name;
    uint64_t covered = 0;
    for (uint8_t v : whole->coverage) covered += v;
    ASSERT_GT(covered, p.width * p.height / 2) << c.name;
    for (uint64_t tile : c.tiles) {
      // The frame must really be cut: more than one tile across.
      ASSERT_LT(tile, p.width) << c.name;
      const auto tiled =
          blend_panorama(p.frame, p.list, p.f, p.width, p.height, c.levels, labels, not_cancelled, {UINT64_MAX, tile});
      ASSERT_TRUE(tiled) << c.name << ", tile " << tile;
      ASSERT_EQ(tiled->pixels.size(), whole->pixels.size());
      uint64_t differ = 0, first = 0;
      for (uint64_t i = 0; i < whole->pixels.size(); ++i)
        if (std::memcmp(&whole->pixels[i], &tiled->pixels[i], sizeof(Rgb)) != 0 && differ++ == 0) first = i;
      EXPECT_EQ(differ, 0u) << c.name << ", tile " << tile << ": first at " << first % p.width << ", "
                            << first / p.width << " of " << p.width << " x " << p.height;
      EXPECT_EQ(tiled->coverage, whole->coverage) << c.name << ", tile " << tile;
    }
  }
}
