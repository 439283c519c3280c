// Layer thumbnails are keyed by the fingerprints of the rasters they show: only what changed is uploaded again.
#include "panels/layer_thumbnails.h"

#include <gtest/gtest.h>

#include <set>

#include "counting_textures.h"
#include "layer_stacks.h"

using namespace stacks;

namespace {

// 20 pixel layers of 600 x 600 (several tiles each), every fifth with a mask.
Document twenty_layers() {
  std::vector<Layer> ls;
  for (uint64_t id = 1; id <= 20; ++id) {
    Layer l = pixels(id, std::nullopt, 600);
    if (id % 5 == 0) l.mask = RasterU16::new_constant_plane(600, 600, 30000);
    ls.push_back(std::move(l));
  }
  return document(std::move(ls), 600);
}

}  // namespace

TEST(LayerThumbnails, SizesKeepTheLongSideAt76AndNeverDropToZero) {
  struct Case {
    uint64_t w, h;
    int ew, eh;
  };
  for (const Case& c : std::vector<Case>{{6000, 4000, 76, 50}, {10, 4000, 1, 76}, {76, 76, 76, 76}, {1, 1, 76, 76},
                                         {0, 0, 1, 1}, {30000, 30000, 76, 76}}) {
    const auto [w, h] = layers::thumbnail_size(c.w, c.h);
    EXPECT_EQ(w, c.ew) << c.w << "x" << c.h;
    EXPECT_EQ(h, c.eh) << c.w << "x" << c.h;
  }
}

TEST(LayerThumbnails, OneTileEditOnOneOfTwentyLayersUploadsOnePicture) {
  CountingTextures t;
  layers::DocumentThumbnails thumbs;
  Document d = twenty_layers();
  EXPECT_EQ(layers::refresh_thumbnails(thumbs, d, t.hooks()), 24u);  // 20 pictures, 4 masks
  EXPECT_EQ(t.creates, 24);
  EXPECT_EQ(layers::refresh_thumbnails(thumbs, d, t.hooks()), 0u);

  d.layers[7].pixels()->pixel_mut(3, 3) = Rgba16{1, 2, 3, 65535};
  EXPECT_EQ(layers::refresh_thumbnails(thumbs, d, t.hooks()), 1u);
  EXPECT_EQ(t.updates, 1);  // the same texture, its picture replaced

  // Opacity and blend mode are not in any picture.
  d.layers[3].opacity = 0.3f;
  d.layers[4].blend = BlendMode::Multiply;
  EXPECT_EQ(layers::refresh_thumbnails(thumbs, d, t.hooks()), 0u);

  // A mask edit rebuilds that mask only.
  d.layers[4].mask->pixel_mut(0, 0) = 0;
  EXPECT_EQ(layers::refresh_thumbnails(thumbs, d, t.hooks()), 1u);
}

TEST(LayerThumbnails, ModeChangeRebuildsEveryPicture) {
  CountingTextures t;
  layers::DocumentThumbnails thumbs;
  Document d = twenty_layers();
  layers::refresh_thumbnails(thumbs, d, t.hooks());
  d.mode = Mode::Gray;  // same tiles, another context
  EXPECT_EQ(layers::refresh_thumbnails(thumbs, d, t.hooks()), 24u);
}

TEST(LayerThumbnails, GoneLayersAndMasksReleaseTheirTextures) {
  CountingTextures t;
  layers::DocumentThumbnails thumbs;
  Document d = twenty_layers();
  layers::refresh_thumbnails(thumbs, d, t.hooks());
  ASSERT_EQ(t.live.size(), 24u);
  d.remove_layers(std::vector<uint64_t>{5});  // a layer with a mask
  d.layers[0].mask.reset();                    // no mask on layer 1 anyway
  d.layers[8].mask.reset();                    // layer 10's mask
  layers::refresh_thumbnails(thumbs, d, t.hooks());
  EXPECT_EQ(t.live.size(), 21u);
  EXPECT_FALSE(thumbs.textures.count({5, false}));
  EXPECT_FALSE(thumbs.textures.count({10, true}));
  layers::release_thumbnails(thumbs, t.hooks());
  EXPECT_TRUE(t.live.empty());
  EXPECT_TRUE(thumbs.keys.empty());
}

TEST(LayerThumbnails, PicturesShowTheLayerAndTheMaskAsGrey) {
  Layer l = pixels(1, std::nullopt, 40);
  l.kind = RasterRgba16::filled_rgba16(40, 20, Rgba16{65535, 0, 0, 65535});
  const auto rgba = layers::pixel_thumbnail(l, Mode::Rgb, Space::Srgb, 4, 2);
  ASSERT_EQ(rgba.size(), 4u * 2u * 4u);
  EXPECT_GE(rgba[0], 250);
  EXPECT_LE(rgba[1], 5);
  EXPECT_EQ(rgba[3], 255);
  const auto grey = layers::mask_thumbnail(RasterU16::new_constant_plane(40, 20, 32768), 4, 2);
  ASSERT_EQ(grey.size(), 4u * 2u * 4u);
  EXPECT_EQ(grey[0], 128);
  EXPECT_EQ(grey[1], 128);
  EXPECT_EQ(grey[3], 255);
}

TEST(LayerThumbnails, AFailedTextureIsTriedAgainLater) {
  layers::DocumentThumbnails thumbs;
  Document d = document({pixels(1)});
  layers::TextureHooks none{[](int, int, const uint8_t*) { return ImTextureID{}; }, nullptr, nullptr};
  EXPECT_EQ(layers::refresh_thumbnails(thumbs, d, none), 0u);
  CountingTextures t;
  EXPECT_EQ(layers::refresh_thumbnails(thumbs, d, t.hooks()), 1u);
}

// A document of many new layers gets its pictures over several limited calls, the panel's first rows (the top
// layers) first; an edit meanwhile neither loses pictures already made nor releases them.
TEST(LayerThumbnails, ALimitedRefreshMakesTheTopPicturesFirstAndTheRestLater) {
  CountingTextures t;
  layers::DocumentThumbnails thumbs;
  Document d = twenty_layers();
  const layers::RefreshLimit ten{10, std::nullopt};
  EXPECT_EQ(layers::refresh_thumbnails(thumbs, d, t.hooks(), ten), 10u);
  EXPECT_TRUE(thumbs.pending);
  EXPECT_TRUE(thumbs.textures.count({20, true}));
  EXPECT_TRUE(thumbs.textures.count({20, false}));
  EXPECT_FALSE(thumbs.textures.count({1, false}));

  d.layers[19].pixels()->pixel_mut(3, 3) = Rgba16{1, 2, 3, 65535};  // the top layer, pictured already
  EXPECT_EQ(layers::refresh_thumbnails(thumbs, d, t.hooks(), ten), 10u);
  EXPECT_TRUE(thumbs.pending);
  EXPECT_EQ(t.updates, 1);
  EXPECT_EQ(t.live.size(), 19u);
  EXPECT_EQ(layers::refresh_thumbnails(thumbs, d, t.hooks(), ten), 5u);
  EXPECT_FALSE(thumbs.pending);
  EXPECT_EQ(t.live.size(), 24u);
  EXPECT_EQ(layers::refresh_thumbnails(thumbs, d, t.hooks(), ten), 0u);

  // A deadline already passed still lets one picture through, so that every call gets somewhere.
  d.mode = Mode::Gray;
  const layers::RefreshLimit past{SIZE_MAX, std::chrono::steady_clock::now() - std::chrono::seconds(1)};
  EXPECT_EQ(layers::refresh_thumbnails(thumbs, d, t.hooks(), past), 1u);
  EXPECT_TRUE(thumbs.pending);
}
