/*
 * Checks the smaller copy that a session keeps in step with its full-size document. Most tests
 * build a session, note the tile identities of the reduced rasters, edit the document directly and
 * call sync_reduced, which carries the edit over. Unchanged identities prove that a tile was
 * reused, and a comparison with a fresh reduced_copy proves that the refreshed pixels are right.
 * The view and panel flags are cleared before a sync when a test wants to know what that sync
 * reports. The preferred side and the cache of resized rasters outlive a single session, so the
 * helpers restore the one and clear the other.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/document_fixture.h"
#include "document/session.h"

namespace {

// Every tile holds its own content, so a resample or a copy is visible by tile identity.
RasterRgba16 distinct(uint64_t w, uint64_t h, uint16_t salt = 0) {
  // The salt shifts red only, which is enough to make two rasters of one size differ in each
  // pixel. Alpha starts at 20000, so no pixel is fully transparent and colour changes cannot
  // vanish in a resample.
  return from_fn<Rgba16>(w, h, Rgba16{}, [salt](uint64_t x, uint64_t y) {
    return Rgba16{uint16_t(x * 37 + salt), uint16_t(y * 11), uint16_t((x ^ y) * 5), uint16_t(20000 + (x + y) % 40000)};
  });
}

// Takes tile coordinates, not pixels. The limits cut tiles at the right and lower edge: in a
// raster 300 wide, tile column 1 covers x = 256 to 299.
void paint_tile(RasterRgba16& r, uint64_t tx, uint64_t ty, uint16_t value) {
  for (uint64_t y = ty * 256; y < std::min(r.height, ty * 256 + 256); ++y)
    for (uint64_t x = tx * 256; x < std::min(r.width, tx * 256 + 256); ++x)
      r.pixel_mut(x, y) = Rgba16{value, uint16_t(value / 2), uint16_t(x), 65535};
}

template <TileElement T>
::testing::AssertionResult same_pixels(const Raster<T>& a, const Raster<T>& b) {
  // The sizes are checked first because the loops use the bounds of a to read b.
  if (!a.same_size(b)) return ::testing::AssertionFailure() << "sizes differ";
  for (uint64_t y = 0; y < a.height; ++y)
    for (uint64_t x = 0; x < a.width; ++x)
      if (!(a.pixel_at(x, y) == b.pixel_at(x, y))) return ::testing::AssertionFailure() << "at " << x << "," << y;
  return ::testing::AssertionSuccess();
}

// The numbers come in row order, so in a raster three tiles wide, index 4 is tile (1, 1).
std::vector<uint64_t> identities(const RasterRgba16& r) {
  std::vector<uint64_t> out;
  for (const auto& t : r.tiles) out.push_back(t.identity());
  return out;
}

struct SideGuard {
  // The initialiser reads the old value before the constructor body sets the new one. The
  // destructor puts it back even when a failed ASSERT leaves the test early.
  uint64_t old = preferred_reduced_side();
  explicit SideGuard(uint64_t side) { set_preferred_reduced_side(side); }
  ~SideGuard() { set_preferred_reduced_side(old); }
};

// A 1024 x 1024 layer (16 tiles) reduced to 600 x 600 (9 tiles).
Session reduced_session() {
  // The guard ends when this function returns, yet later syncs still work at 600: the session
  // keeps the limit it was built with.
  SideGuard side(600);
  // Without this, a reduced raster left by an earlier test could be found again, and the tests
  // would depend on the order they run in.
  ResizedRasterCache::clear();
  Document d = Document::new_with_layer(distinct(1024, 1024), "L");
  return Session(std::move(d), "doc");
}

}  // namespace

TEST(ReducedCopy, ScaleRule) {
  // 2560 / 6000 = 0.42667, and 4000 * 0.42667 = 1706.67 rounds to 1707 rows.
  ReducedSize a = reduced_size(6000, 4000, 2560);
  EXPECT_EQ(a.width, 2560u);
  EXPECT_EQ(a.height, 1707u);
  EXPECT_EQ(a.scale, 0.42666668f);
  // The longer side is already below the limit, so the size stays as it is; a document is not
  // enlarged.
  ReducedSize b = reduced_size(2000, 1000, 2560);
  EXPECT_EQ(b.width, 2000u);
  EXPECT_EQ(b.scale, 1.0f);
  // The scale is 0.0256, and 3 * 0.0256 = 0.08 would round to 0 rows.
  ReducedSize c = reduced_size(100000, 3, 2560);
  EXPECT_EQ(c.width, 2560u);
  EXPECT_EQ(c.height, 1u);  // never 0 rows

  Document d = Document::new_with_layer(distinct(600, 300), "L");
  auto [copy, scale] = d.reduced_copy(2560);
  EXPECT_EQ(scale, 1.0f);
  // At scale 1 nothing is resampled: the copy shares the document's tiles.
  EXPECT_EQ(identities(*copy.layers[0].pixels()), identities(*d.layers[0].pixels()));
}

TEST(ReducedCopy, OneTileEditRefreshesOnlyItsRectangleAndEqualsARebuild) {
  Session s = reduced_session();
  ASSERT_EQ(s.reduced.document.width, 600u);
  ASSERT_EQ(s.reduced.document.layers[0].pixels()->tiles.size(), 9u);
  std::vector<uint64_t> before = identities(*s.reduced.document.layers[0].pixels());
  // The tile covers source pixels 256 to 511. At 600 / 1024 its edges fall at 150 and 300 in the
  // reduced raster, on both sides of the tile border at 256, so two columns and two rows of
  // reduced tiles are touched.
  paint_tile(*s.document.layers[0].pixels(), 1, 1, 50000);
  s.view_changed = s.panels_changed = false;
  s.sync_reduced();
  EXPECT_TRUE(s.view_changed && s.panels_changed);
  std::vector<uint64_t> after = identities(*s.reduced.document.layers[0].pixels());
  // Source tile (1, 1) covers reduced pixels 149..299 on both axes: reduced tiles (0..1, 0..1) only.
  for (size_t i : {2, 5, 6, 7, 8}) EXPECT_EQ(after[i], before[i]) << "tile " << i;
  for (size_t i : {0, 1, 3, 4}) EXPECT_NE(after[i], before[i]) << "tile " << i;

  auto [rebuilt, scale] = s.document.reduced_copy(600);
  EXPECT_EQ(scale, s.reduced.scale);
  // A refresh of one rectangle must give the same pixels as resampling the whole raster, or seams
  // would show at its edges.
  EXPECT_TRUE(same_pixels(*s.reduced.document.layers[0].pixels(), *rebuilt.layers[0].pixels()));
}

// Four changed tiles of sixteen are exactly a quarter and are still refreshed by rectangles; the
// fifth passes the limit and the whole raster is resampled.
TEST(ReducedCopy, QuarterRuleChoosesPartialOrWhole) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint64_t, uint64_t>> tiles;
    bool whole;
  };
  for (const Case& c : {Case{"four of sixteen: rectangles", {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, false},
                        Case{"five of sixteen: whole", {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 2}}, true}}) {
    SCOPED_TRACE(c.name);
    Session s = reduced_session();
    std::vector<uint64_t> before = identities(*s.reduced.document.layers[0].pixels());
    for (auto [tx, ty] : c.tiles) paint_tile(*s.document.layers[0].pixels(), tx, ty, 40000);
    // Reduced tile (2, 0) begins at reduced x = 512, about source x = 874, while the painted tiles
    // end at x = 511. Its identity can change only if the whole raster was made again.
    s.sync_reduced();
    // Reduced tile (2, 0) lies under none of the painted tiles.
    EXPECT_EQ(identities(*s.reduced.document.layers[0].pixels())[2] != before[2], c.whole);
    auto [rebuilt, scale] = s.document.reduced_copy(600);
    EXPECT_TRUE(same_pixels(*s.reduced.document.layers[0].pixels(), *rebuilt.layers[0].pixels()));
  }
}

TEST(ReducedCopy, UndoAndRedoFindReducedRastersInTheCache) {
  Session s = reduced_session();
  std::vector<uint64_t> old_reduced = identities(*s.reduced.document.layers[0].pixels());
  // The snapshot is taken before painting, since it is the state that undo returns to.
  s.history.push("paint", s.snapshot());
  // Paints the first row of four tiles and two of the second. Six of sixteen is more than a
  // quarter, so the whole reduced raster is replaced.
  for (uint64_t t = 0; t < 6; ++t) paint_tile(*s.document.layers[0].pixels(), t % 4, t / 4, 30000);
  s.sync_reduced();
  std::vector<uint64_t> new_reduced = identities(*s.reduced.document.layers[0].pixels());
  EXPECT_NE(new_reduced, old_reduced);
  s.undo();
  // Undo brings the reduced copy along without a call to sync_reduced. Equal identities mean the
  // earlier reduced raster was found again; a new resample would have made new tiles.
  EXPECT_EQ(identities(*s.reduced.document.layers[0].pixels()), old_reduced);
  s.redo();
  EXPECT_EQ(identities(*s.reduced.document.layers[0].pixels()), new_reduced);
}

TEST(ReducedCopy, AttributeEditsAndDuplicatesReduceNothing) {
  Session s = reduced_session();
  std::vector<uint64_t> before = identities(*s.reduced.document.layers[0].pixels());
  s.document.layers[0].opacity = 0.5f;
  s.document.layers[0].name = "renamed";
  s.view_changed = s.panels_changed = false;
  s.sync_reduced();
  EXPECT_EQ(s.reduced.document.layers[0].opacity, 0.5f);
  EXPECT_EQ(s.reduced.document.layers[0].name, "renamed");
  EXPECT_EQ(identities(*s.reduced.document.layers[0].pixels()), before);
  EXPECT_FALSE(s.view_changed || s.panels_changed);  // callers of attribute edits set them

  s.document.duplicate_layers(std::vector<uint64_t>{1}, "copy");
  s.sync_reduced();
  ASSERT_EQ(s.reduced.document.layers.size(), 2u);
  // The duplicate has the same source tiles as the original, so it must get the reduced raster
  // that already exists.
  EXPECT_EQ(identities(*s.reduced.document.layers[1].pixels()), before);
  EXPECT_EQ(s.reduced.document.layers[1].id, s.document.layers[1].id);
  EXPECT_TRUE(s.view_changed && s.panels_changed);  // the layer list changed
}

TEST(ReducedCopy, FullScaleSharesTilesAndChannelsFollow) {
  // Both sides of the document are below 2560, so the reduced copy works at scale 1 and shares
  // tiles instead of resampling.
  SideGuard side(2560);
  Document d = Document::new_with_layer(distinct(300, 300), "L");
  d.channels.push_back(Channel{"Alpha 1", RasterU16::new_constant_plane(300, 300, 0)});
  Session s(std::move(d), "doc");
  EXPECT_EQ(s.reduced.scale, 1.0f);
  EXPECT_EQ(s.reduced.max_side, 2560u);
  paint_tile(*s.document.layers[0].pixels(), 1, 0, 111);
  s.document.layers[0].mask = RasterU16::new_constant_plane(300, 300, 65535);
  s.sync_reduced();
  // Painting gave the document a new tile, and the reduced copy has to take over that very tile,
  // not a copy of it.
  EXPECT_EQ(identities(*s.reduced.document.layers[0].pixels()), identities(*s.document.layers[0].pixels()));
  EXPECT_TRUE(s.reduced.document.layers[0].mask->tiles[0].same_buffer(s.document.layers[0].mask->tiles[0]));

  uint64_t channel_tile = s.reduced.document.channels[0].plane.tiles[0].identity();
  s.document.channels[0].name = "Renamed";
  s.sync_reduced();
  EXPECT_EQ(s.reduced.document.channels[0].name, "Renamed");
  // A new name is carried over without touching the plane.
  EXPECT_EQ(s.reduced.document.channels[0].plane.tiles[0].identity(), channel_tile);

  s.document.channels[0].plane.pixel_mut(5, 5) = 700;
  s.sync_reduced();
  // The write gives the document's plane its own tile, since the old one was shared with the
  // reduced copy; the sync then has to pick up the new one.
  EXPECT_NE(s.reduced.document.channels[0].plane.tiles[0].identity(), channel_tile);
  EXPECT_EQ(s.reduced.document.channels[0].plane.pixel_at(5, 5), 700);
}

TEST(ReducedCopy, ModeChangeRebuildsAndRasterisesTheSelectionAgain) {
  Session s = reduced_session();
  Shape rect;
  rect.v = Shape::Rect{0, 0, 512, 512};
  s.set_selection(rect);
  ASSERT_TRUE(s.reduced.selection_mask);
  // Setting the selection rasterises it for the reduced copy at once, so there is a tile to
  // compare with after the mode change.
  uint64_t mask_tile = s.reduced.selection_mask->tiles[0].identity();
  std::vector<uint64_t> before = identities(*s.reduced.document.layers[0].pixels());
  // Only the mode field changes, the pixels do not. The sync must notice this even though the
  // source tiles are the same.
  s.document.mode = Mode::Gray;
  s.sync_reduced();
  EXPECT_EQ(s.reduced.document.mode, Mode::Gray);
  EXPECT_NE(identities(*s.reduced.document.layers[0].pixels()), before);
  EXPECT_NE(s.reduced.selection_mask->tiles[0].identity(), mask_tile);
  // The rectangle's edge at 512 falls at 300 in the reduced copy, so (10, 10) lies inside the
  // selection and (590, 590) outside.
  EXPECT_EQ(s.reduced.selection_mask->pixel_at(10, 10), 65535);
  EXPECT_EQ(s.reduced.selection_mask->pixel_at(590, 590), 0);
}

TEST(ReducedCopy, RawPreviewIsKeptOverFullSizeDevelopments) {
  SideGuard side(600);
  Document d = Document::new_with_layer(distinct(1024, 1024), "RAW");
  Layer& l = d.layers[0];
  l.raw = RawLayer{};
  auto src = std::make_shared<RawSource>();
  src->path = "/p/a.dng";
  l.raw->source = src;
  Session s(std::move(d), "doc");
  const uint64_t full_key = develop_key(*s.document.layers[0].raw, Mode::Rgb, Space::Srgb, 1024, 1024);
  EXPECT_EQ(s.document.layers[0].raw->developed_key, full_key);  // pixels made at opening count as current
  // The key depends on the size, so the full-size pixels and the preview each carry their own key
  // for the same settings.
  EXPECT_EQ(s.reduced.document.layers[0].raw->developed_key,
            develop_key(*s.document.layers[0].raw, Mode::Rgb, Space::Srgb, 600, 600));
  std::vector<uint64_t> preview = identities(*s.reduced.document.layers[0].pixels());

  // A full-size development of the same settings lands: the current preview stays.
  s.document.layers[0].kind = distinct(1024, 1024, 7);
  s.sync_reduced();
  EXPECT_EQ(identities(*s.reduced.document.layers[0].pixels()), preview);

  // The settings change, then a full-size development of the old settings lands: the stale pixels are not
  // reduced and the reduced key asks for a new preview.
  s.document.layers[0].raw->develop.exposure = 1.0f;
  s.sync_reduced();
  s.document.layers[0].kind = distinct(1024, 1024, 9);
  // This key was computed before the exposure changed, so it marks the new pixels as made with the
  // old settings.
  s.document.layers[0].raw->developed_key = full_key;
  s.sync_reduced();
  EXPECT_EQ(identities(*s.reduced.document.layers[0].pixels()), preview);
  EXPECT_NE(s.reduced.document.layers[0].raw->developed_key,
            develop_key(*s.document.layers[0].raw, Mode::Rgb, Space::Srgb, 600, 600));
}

TEST(ReducedCopy, MaskAndKPlaneRefreshEqualsARebuild) {
  Session s = reduced_session();
  Layer& l = s.document.layers[0];
  l.mask = from_fn<uint16_t>(1024, 1024, uint16_t{0}, [](uint64_t x, uint64_t y) { return uint16_t(x * 61 + y * 7); });
  // Called for its side effect: the layer has a K plane afterwards, which the lines below read and
  // write.
  l.pixels_and_k_plane_mut();
  // This first sync brings the mask and the K plane into the reduced copy, so that the next one
  // can refresh them in part.
  s.sync_reduced();
  std::vector<uint64_t> k_before = identities(*s.reduced.document.layers[0].k_plane);
  // Tile 8 is the last of the nine and begins at reduced pixel 512. The edit below covers x = 260
  // to 499 and y = 300 to 399, which ends near reduced x = 293, so this tile must stay as it is.
  uint64_t far_mask_tile = s.reduced.document.layers[0].mask->tiles[8].identity();
  for (uint64_t y = 300; y < 400; ++y)
    for (uint64_t x = 260; x < 500; ++x) {
      s.document.layers[0].mask->pixel_mut(x, y) = uint16_t(y);
      s.document.layers[0].k_plane->pixel_mut(x, y) = Rgba16{uint16_t(x), 9, 9, 65535};
    }
  s.sync_reduced();
  auto [rebuilt, scale] = s.document.reduced_copy(600);
  EXPECT_TRUE(same_pixels(*s.reduced.document.layers[0].mask, *rebuilt.layers[0].mask));
  EXPECT_TRUE(same_pixels(*s.reduced.document.layers[0].k_plane, *rebuilt.layers[0].k_plane));
  EXPECT_EQ(s.reduced.document.layers[0].mask->tiles[8].identity(), far_mask_tile);
  EXPECT_EQ(identities(*s.reduced.document.layers[0].k_plane)[8], k_before[8]);
}

TEST(ReducedCopy, LevelsFromTheCanvasReachTheReducedCopy) {
  Session s = reduced_session();
  s.document.add_adjustment_layer("Adjustments 1");
  // The reduced copy needs the adjustment layer before its levels can be set there.
  s.sync_reduced();
  Levels lv;
  lv.levels[0].gamma = 2.0f;
  s.view_changed = s.panels_changed = false;
  // No sync follows: the call itself has to write the levels to both documents. It reports a
  // change of the view but none of the panels.
  s.set_active_adjust_part(lv);
  ASSERT_TRUE(s.reduced.document.layers[1].adjustments());
  EXPECT_EQ(s.reduced.document.layers[1].adjustments()->levels, lv);
  EXPECT_TRUE(s.view_changed);
  EXPECT_FALSE(s.panels_changed);
}

namespace {

// 120 layers of 64 x 64 with their own pixels, every tenth an adjustment layer with a mask, reduced to 32 x 32;
// made once, each session sharing its tiles.
Session many_layer_session() {
  // The static pair is built on the first call, and each session gets clones of it, so the 120
  // layers are not resampled again for each case.
  static const std::pair<Document, Document> made = [] {
    Document d = Document::new_with_layer(distinct(64, 64), "L0");
    for (uint16_t i = 1; i < 120; ++i) {
      // Every tenth index from 10 to 110 becomes an adjustment layer, which is why the cases below
      // can use layer 110 for levels and layers such as 23 for pixels.
      if (i % 10 == 0) d.add_adjustment_layer("A" + std::to_string(i));
      else d.add_layer("L" + std::to_string(i), LayerKind{distinct(64, 64, uint16_t(i * 97))});
    }
    Document reduced = d.reduced_copy(32).first;
    return std::pair{std::move(d), std::move(reduced)};
  }();
  // The guard must stand before the session is made, so that the session takes 32 as its limit.
  // The ready reduced document is passed in with its scale, 32 / 64 = 0.5.
  SideGuard side(32);
  return Session(made.first.clone(), "many", std::pair{made.second.clone(), 0.5f});
}

// The reduced copy equals one made anew from the document: layers, attributes and pixels.
::testing::AssertionResult equals_a_rebuild(const Session& s) {
  // Uses the session's own limit, because the guard that set the preferred side has ended by now.
  auto [rebuilt, scale] = s.document.reduced_copy(s.reduced.max_side);
  const std::vector<Layer>& got = s.reduced.document.layers;
  if (got.size() != rebuilt.layers.size()) return ::testing::AssertionFailure() << "layer counts differ";
  for (size_t i = 0; i < got.size(); ++i) {
    const Layer &a = got[i], &b = rebuilt.layers[i];
    // These cheap checks come first and also protect the ones below: once the kinds and the
    // presence of masks agree, the pixels, adjustments and mask of b exist wherever those of a do.
    if (a.id != b.id || a.name != b.name || a.parent != b.parent || a.opacity != b.opacity ||
        a.visible != b.visible || a.blend != b.blend || a.clipped != b.clipped || a.mask_enabled != b.mask_enabled ||
        a.mask.has_value() != b.mask.has_value() || a.kind.index() != b.kind.index())
      return ::testing::AssertionFailure() << "layer " << i << " differs";
    if (a.adjustments() && !(*a.adjustments() == *b.adjustments()))
      return ::testing::AssertionFailure() << "adjustments of layer " << i << " differ";
    if (a.pixels() && !same_pixels(*a.pixels(), *b.pixels()))
      return ::testing::AssertionFailure() << "pixels of layer " << i << " differ";
    if (a.mask && !same_pixels(*a.mask, *b.mask)) return ::testing::AssertionFailure() << "mask " << i << " differs";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

// The window runs the upkeep every frame: its work follows what changed, never the number of layers, and what it
// keeps equals a rebuild.
TEST(ReducedCopy, UpkeepOfManyLayersRemakesOnlyWhatChanged) {
  struct Case {
    const char* name;
    std::function<void(Document&)> edit;
    // The expected count of the last sync. Removing or moving a layer counts 0, so the reduced
    // layers must be found again by what they are and not by their position in the list.
    uint64_t remade;
    bool shows_change;  // the upkeep itself reports a change (attribute edits are reported by their callers)
  };
  const std::vector<Case> cases = {
      {"nothing", [](Document&) {}, 0, false},
      {"attributes of some layers",
       [](Document& d) {
         d.layers[50].opacity = 0.25f;
         d.layers[51].visible = false;
         d.layers[52].blend = BlendMode::Screen;
         d.layers[53].name = "a longer name than fits in place";
         d.layers[54].clipped = true;
         d.layers[110].adjustments()->levels.levels[0].gamma = 1.7f;
       },
       0, false},
      {"pixels of one layer", [](Document& d) { d.layers[23].pixels()->pixel_mut(3, 60) = Rgba16{1, 2, 3, 4}; },
       1, true},
      {"a mask on one layer",
       [](Document& d) { d.layers[77].mask = RasterU16::new_constant_plane(64, 64, 30000); }, 1, true},
      {"one layer removed", [](Document& d) { d.remove_layers(std::vector<uint64_t>{d.layers[40].id}); }, 0, true},
      {"one layer moved",
       [](Document& d) {
         d.move_layers(std::vector<uint64_t>{d.layers[5].id}, Placement::Above, d.layers[100].id);
       },
       0, true},
      {"one layer duplicated",
       [](Document& d) { d.duplicate_layers(std::vector<uint64_t>{d.layers[60].id}, "copy"); }, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s = many_layer_session();
    ASSERT_EQ(s.reduced.document.width, 32u);
    // Settles the session first, so the counter and flags read later belong to the edit alone.
    s.sync_reduced();
    // Remembers where the layer list is stored. If a sync without layer or pixel changes made a
    // new list, the address would differ.
    const Layer* storage = s.reduced.document.layers.data();
    c.edit(s.document);
    s.view_changed = s.panels_changed = false;
    s.sync_reduced();
    EXPECT_EQ(s.reduced.last_remade, c.remade);
    EXPECT_EQ(s.view_changed, c.shows_change);
    EXPECT_TRUE(equals_a_rebuild(s));
    // Checked only for the cases that keep the list; adding, removing or moving layers may well
    // need new storage.
    if (!c.shows_change) {
      EXPECT_EQ(s.reduced.document.layers.data(), storage) << "the layer list was made again";
    }
  }
}
