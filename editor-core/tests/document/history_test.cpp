/*
 * Checks the undo history: what each step costs in memory, when old steps are dropped, and how a
 * failed operation is taken back. Snapshots are clones that share tiles with the live document, so
 * a step costs only the tiles its newer neighbour lacks. The tests therefore push a clone first
 * and edit the live document afterwards, which leaves the replaced tile with the older step. Two
 * further tests cover the stripping of raw pixels from a snapshot and the formula for the budget.
 */
#include <gtest/gtest.h>

#include "support/document_fixture.h"
#include "document/history.h"

namespace {

Snapshot snap(Document d) {
  Snapshot s;
  s.document = std::move(d);
  return s;
}

// A history measuring like a session's, over a one-layer document of 4 x 4 tiles.
History measured_history(uint64_t budget) {
  History h;
  h.budget = budget;
  h.measure = [](const Snapshot& s, const TileVisitor& v) { s.document.visit_tiles(v); };
  h.prepare = [](Snapshot& s) { Snapshot::strip_raw_pixels(s); };
  return h;
}

// Gives 4 x 4 tiles of 256 x 256 pixels. Red and green hold the coordinates, so no two tiles have
// the same content and none can stand in for another in the counts.
Document layer_of_distinct_tiles() {
  Document d = Document::new_with_layer(
      from_fn<Rgba16>(1024, 1024, Rgba16{}, [](uint64_t x, uint64_t y) {
        return Rgba16{uint16_t(x), uint16_t(y), 0, 65535};
      }),
      "L");
  return d;
}

// Takes tile coordinates, not pixels. Writing through pixel_mut detaches just the tile that holds
// the pixel, so one call after a push makes the live document differ from the snapshot by a single
// tile.
void touch_tile(Document& d, uint64_t tile_x, uint64_t tile_y) {
  Rgba16& p = d.layers[0].pixels()->pixel_mut(tile_x * 256, tile_y * 256);
  p.b = uint16_t(p.b + 1);
}

std::vector<std::string> labels(const std::vector<HistoryEntry>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.label);
  return out;
}

}  // namespace

TEST(History, StepAfterOneTileEditCostsOneTile) {
  // The largest possible budget, so no step is evicted for its size.
  History h = measured_history(~uint64_t{0});
  Document d = layer_of_distinct_tiles();
  for (int i = 0; i < 3; ++i) {
    h.push("edit " + std::to_string(i), snap(d.clone()));
    touch_tile(d, uint64_t(i), 0);
  }
  ASSERT_EQ(h.undo.size(), 3u);
  // Each older step holds one tile its newer neighbour does not: the tile the next edit replaced.
  ASSERT_TRUE(h.undo[0].own_bytes);
  EXPECT_EQ(*h.undo[0].own_bytes, RGBA16_TILE_BYTES);
  EXPECT_EQ(*h.undo[1].own_bytes, RGBA16_TILE_BYTES);
  EXPECT_FALSE(h.undo[2].own_bytes);  // the newest is never measured

  TileCensus census;
  census.add(*d.layers[0].pixels());
  for (const auto& e : h.undo) census.add(*e.snapshot.document.layers[0].pixels());
  // The live document holds 16 tiles; the steps add the three originals of tiles (0,0), (1,0) and
  // (2,0), which the edits replaced.
  EXPECT_EQ(census.distinct_tiles(), 16u + 3u);
}

TEST(History, LimitAndRedo) {
  History h;  // no measure: only the entry limit applies
  Document d = doc_test::tree({{1, 'p', {}}});
  for (int i = 0; i < 101; ++i) h.push(std::to_string(i), snap(d.clone()));
  ASSERT_EQ(h.undo.size(), 100u);
  EXPECT_EQ(h.undo.front().label, "1");
  EXPECT_EQ(h.undo.back().label, "100");
  // Ids start at 1, so 101 pushes reach 101 even though only 100 steps are kept.
  EXPECT_EQ(h.state_id, 101u);
  EXPECT_EQ(h.next_id, 102u);

  // A failed operation takes its step back: the redo list and the state id return.
  h.redo.push_back(HistoryEntry{snap(d.clone()), std::nullopt, "redo me", 55});
  uint64_t before = h.state_id;
  // The push parks the redo list in previous_redo instead of dropping it, which is what lets
  // discard_last bring it back.
  h.push("op", snap(d.clone()));
  EXPECT_TRUE(h.redo.empty());
  EXPECT_EQ(labels(h.previous_redo), std::vector<std::string>{"redo me"});
  h.discard_last();
  EXPECT_EQ(h.state_id, before);
  EXPECT_EQ(labels(h.redo), std::vector<std::string>{"redo me"});
  EXPECT_TRUE(h.previous_redo.empty());
  EXPECT_EQ(h.undo.back().label, "100");
  // Ids are never reused.
  h.push("again", snap(d.clone()));
  // The discarded step had taken id 102, and next_id does not go back with state_id.
  EXPECT_EQ(h.state_id, 103u);

  History empty;
  // With no step to take back the call changes nothing, so the state id keeps its starting value
  // of 0.
  empty.discard_last();
  EXPECT_EQ(empty.state_id, 0u);
}

// Only the steps older than the newest count against the budget. With room for two tiles, the
// newest and two older steps fit, which makes 3; a fourth would bring the sum to three tiles.
TEST(History, BudgetEvictsOldestAndKeepsNewestTwo) {
  struct Case {
    const char* name;
    uint64_t budget;
    int pushes;
    size_t kept;
  };
  // Each step owns one 512 KiB tile.
  for (Case c : {Case{"budget 0 leaves the newest two", 0, 6, 2}, Case{"two steps are never trimmed", 0, 2, 2},
                 Case{"room for two older tiles", 2 * RGBA16_TILE_BYTES, 6, 3},
                 Case{"room for everything", 100 * RGBA16_TILE_BYTES, 6, 6}}) {
    SCOPED_TRACE(c.name);
    History h = measured_history(c.budget);
    Document d = layer_of_distinct_tiles();
    for (int i = 0; i < c.pushes; ++i) {
      h.push(std::to_string(i), snap(d.clone()));
      // Walks along the first row and then the second, so i = 5 edits tile (1,1) and no edit hits
      // a tile twice.
      touch_tile(d, uint64_t(i % 4), uint64_t(i / 4));
    }
    ASSERT_EQ(h.undo.size(), c.kept);
    EXPECT_EQ(h.undo.back().label, std::to_string(c.pushes - 1));
  }
}

TEST(History, SharedStepsCostNothing) {
  History h = measured_history(0);
  Document d = layer_of_distinct_tiles();
  // Attribute-only edits: every step shares all its tiles with its newer neighbour.
  for (int i = 0; i < 5; ++i) {
    h.push(std::to_string(i), snap(d.clone()));
    d.layers[0].opacity = 0.1f * float(i);
  }
  // A budget of 0 still holds all five, since their measured sum is 0 and does not exceed it.
  EXPECT_EQ(h.undo.size(), 5u);
  // The 99 turns a step that was never measured into a failure instead of a pass. The loop stops
  // before the newest step, which has no measurement.
  for (size_t i = 0; i + 1 < h.undo.size(); ++i) EXPECT_EQ(h.undo[i].own_bytes.value_or(99), 0u);
}

TEST(History, ShrinkForMemory) {
  History h = measured_history(~uint64_t{0});
  Document d = layer_of_distinct_tiles();
  for (int i = 0; i < 5; ++i) {
    h.push(std::to_string(i), snap(d.clone()));
    touch_tile(d, uint64_t(i % 4), uint64_t(1 + i / 4));
  }
  h.previous_redo.push_back(HistoryEntry{snap(d.clone()), std::nullopt, "x", 1});
  h.shrink_for_memory(0);
  EXPECT_TRUE(h.previous_redo.empty());
  // The limit of 0 applies only during the call, and even then the newest two steps survive.
  EXPECT_EQ(h.undo.size(), 2u);
  EXPECT_EQ(h.budget, ~uint64_t{0});  // set back after the call
}

TEST(History, StripsRawPixelsThatCanBeMadeAgain) {
  Document d = doc_test::tree({{1, 'p', {}}, {2, 'p', {}}}, 300, 300);
  for (Layer& l : d.layers) {
    l.raw = RawLayer{};
    // An arbitrary marker: it is replaced where the pixels are stripped and stays 42 where they
    // are kept.
    l.raw->developed_key = 42;
    l.k_plane = RasterRgba16::filled_rgba16(300, 300, Rgba16{7, 7, 7, 7});
  }
  auto src = std::make_shared<RawSource>();
  src->path = "/photos/a.dng";
  d.layers[0].raw->source = src;  // decodable again
  d.layers[1].raw->source = std::make_shared<RawSource>();  // neither a file nor bytes
  Snapshot s = snap(d.clone());
  Snapshot::strip_raw_pixels(s);
  const Layer& a = s.document.layers[0];
  EXPECT_EQ(a.raw->developed_key, DEVELOPED_KEY_STRIPPED);
  EXPECT_EQ(a.pixels()->pixel_at(299, 299), (Rgba16{32768, 32768, 32768, 65535}));
  // A 300 x 300 layer has 2 x 2 tiles, so the first and last sharing a buffer shows that the grey
  // placeholder costs one tile.
  EXPECT_TRUE(a.pixels()->tiles[0].same_buffer(a.pixels()->tiles[3]));
  EXPECT_EQ(a.k_plane->pixel_at(0, 0), (Rgba16{0, 0, 0, 65535}));
  const Layer& b = s.document.layers[1];
  EXPECT_EQ(b.raw->developed_key, 42u);
  EXPECT_TRUE(b.pixels()->tiles[0].same_buffer(d.layers[1].pixels()->tiles[0]));
  // The live document keeps its pixels.
  EXPECT_EQ(d.layers[0].pixels()->pixel_at(0, 0), (Rgba16{1000, 2000, 3000, 65535}));
}

// The first argument asks for that many GiB; the result is limited by a quarter of memory and by a
// fixed ceiling.
TEST(History, BudgetFormula) {
  const uint64_t G = uint64_t{1} << 30;
  EXPECT_EQ(history_budget_for(0, 16 * G), 1 * G);    // 0 counts as 1
  EXPECT_EQ(history_budget_for(8, 16 * G), 4 * G);    // a quarter of memory caps it
  EXPECT_EQ(history_budget_for(2, 16 * G), 2 * G);
  // A quarter of memory would be 256 GiB and 100 are asked for, so the ceiling of 64 GiB decides.
  EXPECT_EQ(history_budget_for(100, 1024 * G), 64 * G);
  EXPECT_EQ(history_budget_for(8, 2 * G), 1 * G);     // never below 1 GiB from the memory side
}
