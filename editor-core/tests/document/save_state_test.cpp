// A recovery copy's kept parts stay only while they are the tiles of one of the document's rasters: a layer
// developed or painted since, or gone, loses its parts, and the old tiles they kept alive are freed.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "document/document.h"
#include "document/save_state.h"
#include "raster/freed_memory.h"
#include "raster/raster.h"
#include "raster/tile.h"

namespace {

RasterRgba16 pattern(uint16_t seed) {
  return from_fn<Rgba16>(600, 400, Rgba16{}, [seed](uint64_t x, uint64_t y) {
    return Rgba16{uint16_t(x + seed), uint16_t(y), seed, 65535};
  });
}

// Parts as a save of the document leaves them: four components of each layer's pixels, and its mask.
PsdParts parts_of(const Document& d) {
  PsdParts parts;
  for (const Layer& l : d.layers) {
    for (int c = 0; c < 4; ++c) {
      PsdPart p;
      p.raster_width = l.pixels()->width;
      p.raster_height = l.pixels()->height;
      p.pixel_tiles = l.pixels()->tiles;
      p.component = c;
      parts.list.push_back(p);
    }
    if (l.mask) {
      PsdPart p;
      p.source = PsdPart::Source::Mask;
      p.mask_tiles = l.mask->tiles;
      parts.list.push_back(p);
    }
  }
  return parts;
}

TEST(SaveState, RecoveryPartsOfChangedLayersGo) {
  struct Case {
    const char* name;
    std::function<void(Document&)> change;
    size_t parts_left;  // of 9: four of each layer, the first one's mask
  };
  const Case cases[] = {
      {"nothing changed", [](Document&) {}, 9},
      {"the first layer developed again", [](Document& d) { *d.layers[0].pixels() = pattern(9); }, 5},
      {"one pixel of the second painted", [](Document& d) { d.layers[1].pixels()->pixel_mut(300, 10) = Rgba16{}; }, 5},
      {"the first layer's mask painted", [](Document& d) { d.layers[0].mask->pixel_mut(5, 5) = 1; }, 8},
      {"the second layer deleted", [](Document& d) { d.layers.erase(d.layers.begin() + 1); }, 5},
  };
  const auto make = [] {
    Document d = Document::new_with_layer(pattern(1), "A");
    d.add_layer("B", pattern(2));
    d.layers[0].mask = from_fn<uint16_t>(600, 400, uint16_t{0}, [](uint64_t x, uint64_t y) { return uint16_t(x * y); });
    return d;
  };
  // A first document made and dropped before anything is counted: a tile the process makes once for its run (run
  // alone, the test saw one) counts among those from before, while a case's leftovers would still show.
  {
    Document d = make();
    SaveState s;
    s.recovery_parts = parts_of(d);
    (void)s.drop_stale_recovery_parts(d);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freed_memory::give_back();
    const size_t before = tile_detail::live_tile_bytes();
    {
      Document d = make();
      SaveState s;
      s.recovery_parts = parts_of(d);
      c.change(d);
      const size_t changed = tile_detail::live_tile_bytes();
      const uint64_t dropped = s.drop_stale_recovery_parts(d);
      ASSERT_TRUE(s.recovery_parts);
      EXPECT_EQ(s.recovery_parts->list.size(), c.parts_left);
      EXPECT_EQ(dropped > 0, c.parts_left < 9);
      // The old tiles only the parts held are freed with them.
      if (c.parts_left < 9) EXPECT_LT(tile_detail::live_tile_bytes(), changed);
      // What stays is reused as it is: a second pass finds nothing more.
      EXPECT_EQ(s.drop_stale_recovery_parts(d), 0u);
      EXPECT_EQ(s.recovery_parts->list.size(), c.parts_left);
    }
    freed_memory::give_back();
    EXPECT_EQ(tile_detail::live_tile_bytes(), before);
  }
}

TEST(SaveState, NoRecoveryPartsNothingToDrop) {
  Document d = Document::new_with_layer(pattern(1), "A");
  SaveState s;
  EXPECT_EQ(s.drop_stale_recovery_parts(d), 0u);
  EXPECT_FALSE(s.recovery_parts);
}

}  // namespace
