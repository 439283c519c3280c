// Rendered planes handed to a layer found by id.
#include <gtest/gtest.h>

#include "document/layer_planes.h"

TEST(LayerPlanes, InstalledByIdOrDropped) {
  Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(4, 4, Rgba16{1, 2, 3, 65535}), "a");
  d.add_layer("group", Group{});
  const uint64_t pixels_id = d.layers[0].id, group_id = d.layers[1].id;
  const RasterRgba16 red = RasterRgba16::filled_rgba16(4, 4, Rgba16{65535, 0, 0, 65535});
  EXPECT_TRUE(install_layer_planes(d.layers, pixels_id, red, std::nullopt, RasterU16::new_constant_plane(4, 4, 7)));
  EXPECT_EQ(d.layers[0].pixels()->pixel_at(3, 3), (Rgba16{65535, 0, 0, 65535}));
  ASSERT_TRUE(d.layers[0].mask);
  EXPECT_EQ(d.layers[0].mask->pixel_at(0, 0), 7);
  EXPECT_FALSE(d.layers[0].k_plane) << "no K plane given, none made";
  // Without a mask given the mask stays; another kind becomes a pixel layer.
  EXPECT_TRUE(install_layer_planes(d.layers, pixels_id, red, red, std::nullopt));
  EXPECT_TRUE(d.layers[0].mask && d.layers[0].k_plane);
  EXPECT_TRUE(install_layer_planes(d.layers, group_id, red, std::nullopt, std::nullopt));
  EXPECT_TRUE(d.layers[1].is_pixels());
  EXPECT_FALSE(install_layer_planes(d.layers, 999, red, std::nullopt, std::nullopt));
}
