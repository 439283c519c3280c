// Owners of the panorama's 4 x 4 cells and the largest rectangle of covered blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "pano/blend/covered_rect.h"
#include "pano/blend/seam_labels.h"
#include "raster/job.h"

using namespace pano::blend;
using merge::PanoProjection;
using pano::geom::Mat3;

namespace {

// A camera turned by `a` radians to the right: it looks along longitude a.
Mat3 yaw(double a) { return {std::cos(a), 0, -std::sin(a), 0, 1, 0, std::sin(a), 0, std::cos(a)}; }

WarpPhoto photo(uint64_t w, uint64_t h, double cx, double cy, Mat3 rotation = pano::geom::kIdentity) {
  WarpPhoto p;
  p.width = w;
  p.height = h;
  p.camera = {rotation, cx, cy};
  return p;
}

// Perspective with scale = f = 10: output pixel x lands on photo column x + offset + cx.
PanoFrame flat(double ox, double oy) { return {10, ox, oy, PanoProjection::Perspective}; }

}  // namespace

TEST(PanoSeamLabels, CellsTakeTheMostCentralPhotoAndEarlierPhotosKeepTies) {
  struct Case {
    const char* what;
    PanoFrame frame;
    std::vector<WarpPhoto> photos;
    uint64_t cell, across;
    uint16_t owner;
  };
  const Case cases[] = {
      {"no photos", flat(0, 0), {}, 0, 1, NO_OWNER},
      {"equal weights: the first", flat(-4, -4), {photo(8, 8, 4, 4), photo(8, 8, 4, 4)}, 0, 1, 0},
      // Centre x = 2 lands on column 2 - 6.5 + 4 = -0.5: seen with weight 0, and owned while nobody else sees it.
      {"left edge, alone", flat(-6.5, -4), {photo(8, 8, 4, 4)}, 0, 1, 0},
      {"left edge, another sees it", flat(-6.5, -4), {photo(8, 8, 4, 4), photo(16, 8, 8, 4)}, 0, 1, 1},
      {"just past the left edge", flat(-6.6, -4), {photo(8, 8, 4, 4)}, 0, 1, NO_OWNER},
      // At a corner both factors are -1/8: the weight is their product 1/64, above the first photo's weight,
      // 0 from the factors 7/16 and -1/8.
      {"corner beats a negative product", flat(-6.5, -6.5), {photo(16, 8, 8, 4), photo(8, 8, 4, 4)}, 0, 1, 1},
      {"a negative product still owns", flat(-6.5, -6.5), {photo(16, 8, 8, 4)}, 0, 1, 0},
      {"behind the camera", flat(-4, -4), {photo(8, 8, 4, 4, Mat3{-1, 0, 0, 0, 1, 0, 0, 0, -1})}, 0, 1, NO_OWNER},
      {"spherical beyond the pole", {10, -2, 14, PanoProjection::Spherical}, {photo(8, 8, 4, 4)}, 0, 1, NO_OWNER},
      {"spherical below the pole", {10, -2, -2, PanoProjection::Spherical}, {photo(8, 8, 4, 4)}, 0, 1, 0},
      // A 5 x 5 panorama has 2 x 2 cells; the right cell's centre (6, 2) is evaluated though outside it.
      {"right cell seen", flat(-4, -4), {photo(8, 8, 4, 4)}, 1, 2, 0},
      {"right cell unseen", flat(-2.5, -2.5), {photo(5, 5, 2.5, 2.5)}, 1, 2, NO_OWNER},
  };
  for (const Case& c : cases)
    EXPECT_EQ(best_photo_at(c.cell, c.across, c.frame, c.photos, 10), c.owner) << c.what;
}

TEST(PanoSeamLabels, GridCoversTheWholePanoramaInCellOrder) {
  // Two photos 1 radian apart on a cylinder at scale 10; cell centres at longitudes -0.2, 0.2, 0.6, 1.0, 1.4: each
  // goes to the photo whose centre is nearer, the last seen by the second photo only.
  const std::vector<WarpPhoto> photos = {photo(20, 20, 10, 10), photo(20, 20, 10, 10, yaw(1))};
  const SeamLabels l = seam_labels({10, -4, -2.5, PanoProjection::Cylindrical}, photos, 10, 17, 5);
  ASSERT_EQ(l.across, 5u);
  ASSERT_EQ(l.down, 2u);
  EXPECT_EQ(l.owners, (std::vector<uint16_t>{0, 0, 1, 1, 1, 0, 0, 1, 1, 1}));
  EXPECT_EQ(l.at_pixel(16, 4), 1);
  EXPECT_EQ(l.at_pixel(7, 0), 0);
}

TEST(PanoSeamLabels, ThreeHundredPhotosKeepTheirOwners) {
  // One photo every 0.02 radians from longitude -3, each centred on one 4-pixel cell of a spherical panorama at
  // scale 200; five photos see every cell, the one centred on it owns it, also past photo 255.
  std::vector<WarpPhoto> photos;
  for (int k = 0; k < 300; ++k) photos.push_back(photo(20, 20, 10, 10, yaw(0.02 * k + 0.01 - 3)));
  const PanoFrame frame{200, -600, -4, PanoProjection::Spherical};
  SeamLabels one, many;
  for (unsigned threads : {1u, 4u})
    job::run_on_named_pool("operation-", threads,
                           [&] { (threads == 1 ? one : many) = seam_labels(frame, photos, 200, 1200, 8); });
  ASSERT_EQ(one.across, 300u);
  ASSERT_EQ(one.down, 2u);
  for (uint64_t c = 0; c < 300; ++c) {
    EXPECT_EQ(one.owners[c], c);
    EXPECT_EQ(one.owners[300 + c], c);
  }
  EXPECT_EQ(one.owners, many.owners);
}

TEST(PanoCoveredRect, LargestRectangleOfSetCellsFirstMetOnTies) {
  struct Case {
    const char* what;
    std::vector<uint8_t> grid;
    uint64_t n, m;
    CoveredRect rect;
  };
  const Case cases[] = {
      {"nothing set", {0, 0, 0, 0}, 2, 2, {}},
      {"no columns", {}, 0, 3, {}},
      {"no rows", {}, 3, 0, {}},
      {"all set", {1, 1, 1, 1, 1, 1}, 3, 2, {true, 0, 0, 3, 2}},
      {"equal area 6 later is not larger", {1, 1, 0, 1, 1, 1, 1, 1, 1}, 3, 3, {true, 0, 0, 2, 3}},
      {"one cell", {0, 0, 0, 7}, 2, 2, {true, 1, 1, 2, 2}},
      {"wide band beats a tall column",
       {1, 0, 0, 0, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0}, 4, 5, {true, 0, 2, 4, 4}},
      {"short grid buffer is refused", {1, 1, 1}, 2, 2, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(largest_covered_rect(c.grid, c.n, c.m), c.rect) << c.what;
}
