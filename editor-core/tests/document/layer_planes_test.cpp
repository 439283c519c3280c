// Finished planes put into a layer by id: pixels always, the K plane and mask only when given; a missing id
// changes nothing. And the knot move the pen's point drags use.
#include <gtest/gtest.h>

#include "document/layer_planes.h"
#include "selection/paths.h"

TEST(LayerPlanes, TheLayerWithTheIdTakesThePlanesGiven) {
  Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(4, 3, Rgba16{1, 2, 3, 65535}), "a");
  d.layers[0].k_plane = RasterRgba16::filled_rgba16(4, 3, Rgba16{9, 9, 9, 65535});
  d.layers[0].mask = RasterU16::new_constant_plane(4, 3, 100);
  const RasterRgba16 fresh = RasterRgba16::filled_rgba16(4, 3, Rgba16{7, 7, 7, 65535});
  // Pixels only: the K plane and the mask stay.
  ASSERT_TRUE(install_layer_planes(d.layers, 1, {fresh, std::nullopt, std::nullopt}));
  EXPECT_EQ(d.layers[0].pixels()->pixel_at(3, 2), (Rgba16{7, 7, 7, 65535}));
  EXPECT_EQ(d.layers[0].k_plane->pixel_at(0, 0), (Rgba16{9, 9, 9, 65535}));
  EXPECT_EQ(d.layers[0].mask->pixel_at(0, 0), 100);
  // With a K plane and a mask both are replaced; a group becomes a pixel layer.
  d.layers[0].kind = Group{};
  ASSERT_TRUE(install_layer_planes(d.layers, 1,
                                   {fresh, RasterRgba16::filled_rgba16(4, 3, Rgba16{5, 5, 5, 65535}),
                                    RasterU16::new_constant_plane(4, 3, 200)}));
  EXPECT_TRUE(d.layers[0].is_pixels());
  EXPECT_EQ(d.layers[0].k_plane->pixel_at(1, 1), (Rgba16{5, 5, 5, 65535}));
  EXPECT_EQ(d.layers[0].mask->pixel_at(1, 1), 200);
  // No layer with the id: dropped.
  EXPECT_FALSE(install_layer_planes(d.layers, 42, {RasterRgba16::filled_rgba16(1, 1, Rgba16{}), std::nullopt,
                                                   std::nullopt}));
  EXPECT_EQ(d.layers[0].pixels()->width, 4u);
}

TEST(PathKnotMove, AnchorAndBothHandlesMoveTogether) {
  PathKnot k{{10, 10}, {5, 10}, {15, 10}};
  PathKnot::translate(k, 2, -1);
  EXPECT_EQ(k, (PathKnot{{12, 9}, {7, 9}, {17, 9}}));
}
