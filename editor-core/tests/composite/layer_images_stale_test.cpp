// A view's layer cache knows when it was made from pixels the document no longer has: a layer developed or
// painted since (any tile), its mask changed, or the layer gone; a cache of the document as it is is not stale.
#include <gtest/gtest.h>

#include <functional>

#include "composite/layer_images.h"
#include "document/document.h"
#include "raster/raster.h"

namespace {

RasterRgba16 pattern(uint16_t seed) {
  return from_fn<Rgba16>(600, 400, Rgba16{}, [seed](uint64_t x, uint64_t y) {
    return Rgba16{uint16_t(x + seed), uint16_t(y), seed, 65535};
  });
}

TEST(LayerImagesStale, ACacheOfOtherPixelsIsStale) {
  struct Case {
    const char* name;
    std::function<void(Document&)> change;
    bool stale;
  };
  const Case cases[] = {
      {"as cached", [](Document&) {}, false},
      {"the first layer developed again", [](Document& d) { *d.layers[0].pixels() = pattern(9); }, true},
      {"one pixel of the second painted", [](Document& d) { d.layers[1].pixels()->pixel_mut(599, 399) = Rgba16{}; }, true},
      {"the mask painted", [](Document& d) { d.layers[0].mask->pixel_mut(1, 1) = 0; }, true},
      {"the second layer gone", [](Document& d) { d.layers.pop_back(); }, true},
      {"a layer added above", [](Document& d) { d.add_layer("C", pattern(3)); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Document d = Document::new_with_layer(pattern(1), "A");
    d.add_layer("B", pattern(2));
    d.layers[0].mask = from_fn<uint16_t>(600, 400, uint16_t{0}, [](uint64_t x, uint64_t y) { return uint16_t(x * y); });
    // The first layer with its image on the device, the second only followed, as a view keeps its base layers.
    gpu::LayerTextureCache cache;
    cache.pixels.push_back({.tiles = d.layers[0].pixels()->tiles, .key = d.layers[0].id});
    cache.pixel_tracks.push_back({.tiles = d.layers[1].pixels()->tiles, .key = d.layers[1].id});
    cache.masks.push_back({.tiles = d.layers[0].mask->tiles, .key = d.layers[0].id});
    c.change(d);
    EXPECT_EQ(cache.holds_stale_images(d), c.stale);
    cache.empty_gpu_objects();
    EXPECT_FALSE(cache.holds_stale_images(d));
  }
}

}  // namespace
