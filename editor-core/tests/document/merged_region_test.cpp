#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "document/merged_view.h"
#include "heal/spot_heal.h"
#include "support/cpu_compositor.h"

namespace {

Rgba16 ground(uint64_t x, uint64_t y) {
  return {static_cast<uint16_t>(10000 + 20 * x), static_cast<uint16_t>(15000 + 30 * y), 30000, 65535};
}

Document two_layers(uint64_t w, uint64_t h) {
  Document d = Document::new_with_layer(from_fn<Rgba16>(w, h, Rgba16{}, ground), "ground");
  // An empty layer above, where the healing of all layers paints; the blemish is on the ground.
  d.add_layer("repair", RasterRgba16::filled_rgba16(w, h, Rgba16{}));
  for (uint64_t y = 95; y < 105; ++y)
    for (uint64_t x = 95; x < 105; ++x) d.layers[0].pixels()->pixel_mut(x, y) = Rgba16{65535, 0, 0, 65535};
  return d;
}

// What the retouching tools that read every layer sample: the merged view over a rectangle.
TEST(MergedRegion, CompositesTheBlocksTheRectangleMeetsAndNothingOnFailure) {
  const Document d = two_layers(1500, 300);
  MergedView view(d);
  ASSERT_TRUE(view.ensure_rect(10, 10, 20, 20, doc_test::cpu_compositor()));
  const RasterRgba16& merged = view.merged;
  EXPECT_EQ(merged.width, 1500u);
  EXPECT_EQ(merged.pixel_at(500, 200), ground(500, 200));
  EXPECT_EQ(merged.pixel_at(1200, 200), Rgba16{}) << "the second block was not composited";
  MergedView failing(d);
  EXPECT_FALSE(failing.ensure_rect(10, 10, 20, 20, doc_test::failing_compositor()));
}

TEST(MergedRegion, HealingAllLayersPaintsTheHealedCompositeOntoAnEmptyLayer) {
  Document d = two_layers(300, 200);
  MergedView view(d);
  ASSERT_TRUE(view.ensure_rect(0, 0, 300, 200, doc_test::cpu_compositor()));
  RasterRgba16 target = *d.layers[1].pixels();
  const auto result = spot_heal(target, view.merged, std::vector<Point2>{{100, 100}}, 24, 0.8f, true, nullptr);
  ASSERT_TRUE(result);
  // The centre of the click is covered at full weight with the ground's own colour, not the red blemish.
  const Rgba16 p = target.pixel_at(100, 100);
  EXPECT_EQ(p.a, 65535);
  EXPECT_NEAR(p.r, ground(100, 100).r, 200);
  EXPECT_NEAR(p.g, ground(100, 100).g, 200);
  EXPECT_EQ(target.pixel_at(150, 150), Rgba16{}) << "outside the heal the layer stays empty";
}

}  // namespace
