/*
 * Checks that editing a document's layer list keeps it a valid tree. The list runs bottom first,
 * and a group sits directly above its contents, so each subtree is one unbroken run of indices.
 * Small trees are built from node lists, edited, then compared by order, parent links and active
 * layer. One table drives the editing operations, shorter tests probe the questions asked before
 * an edit, and a seeded random run mixes the operations. The active layer is an index, while
 * operations name layers by id, and an index past the end stands for no active layer.
 */
#include <gtest/gtest.h>

#include <functional>

#include "document/document.h"
#include "support/document_fixture.h"

using doc_test::ids;
using doc_test::Node;
using doc_test::tree;
using doc_test::tree_holds;

namespace {

// Bottom first: 1, group 2 holding 3 and 4, then 5.
std::vector<Node> flat_group() { return {{1, 'p', {}}, {3, 'p', 2}, {4, 'p', 2}, {2, 'g', {}}, {5, 'p', {}}}; }
// Nested: group 2 holds 5 and group 3, which holds 4.
std::vector<Node> nested() {
  // Group 2 at index 4 covers indices 1 to 4, and group 3 at index 2 covers 1 to 2, so both runs
  // start at index 1.
  return {{1, 'p', {}}, {4, 'p', 3}, {3, 'g', 2}, {5, 'p', 2}, {2, 'g', {}}, {6, 'p', {}}};
}

using Parents = std::vector<std::optional<uint64_t>>;

// One row: nodes and active set the start, op makes the edit and may hold its own expectations,
// and the last three fields describe the result. An empty entry in parents means top level.
struct TreeCase {
  const char* name;
  std::vector<Node> nodes;
  // An index into the starting list, unlike active_id, which is an id because an edit can shift
  // indices.
  uint64_t active;
  std::function<void(Document&)> op;
  std::vector<uint64_t> order;
  Parents parents;
  uint64_t active_id;
};

}  // namespace

TEST(DocumentTree, GroupStart) {
  Document f = tree(flat_group());
  // The walk down from group 2 at index 3 passes its children at 2 and 1 and stops at index 0,
  // which has no parent.
  EXPECT_EQ(Document::group_start(f.layers, f.layers.size(), 3), 1u);
  EXPECT_EQ(Document::group_start(f.layers, f.layers.size(), 4), 4u);  // not a group
  EXPECT_EQ(Document::group_start(f.layers, f.layers.size(), 9), 9u);  // past the count
  Document n = tree(nested());
  // Layer 4 at index 1 is a child of group 3, not of group 2, so the walk has to follow ancestors
  // and not just direct parents.
  EXPECT_EQ(Document::group_start(n.layers, n.layers.size(), 4), 1u);
  EXPECT_EQ(Document::group_start(n.layers, n.layers.size(), 2), 1u);
  Document empty_group = tree({{1, 'p', {}}, {2, 'g', {}}});
  // With no contents the run is the group alone.
  EXPECT_EQ(Document::group_start(empty_group.layers, 2, 1), 1u);
  Document to_bottom = tree({{3, 'p', 1}, {2, 'p', 1}, {1, 'g', {}}});
  // The contents reach index 0, so the walk must also stop at the start of the list.
  EXPECT_EQ(Document::group_start(to_bottom.layers, 3, 2), 0u);
  // A malformed list (a child whose group lies below it) ends the walk without leaving the range.
  Document bad = tree({{2, 'p', 9}, {9, 'g', 2}});
  // The two layers name each other as parent, so following parent links alone would never end.
  // Only the bound is checked, not an exact index.
  EXPECT_LE(Document::group_start(bad.layers, 2, 1), 1u);
}

TEST(DocumentTree, OperationsKeepTheTreeRules) {
  auto by_id = [](std::initializer_list<uint64_t> l) { return std::vector<uint64_t>(l); };
  // New ids continue from next_id: the flat tree uses 1 to 5, so its first new layer is 6, and the
  // nested tree's is 7. Rows for refused edits list the starting tree unchanged.
  std::vector<TreeCase> cases = {
      {"add in a group above the active layer", flat_group(), 1,
       [](Document& d) { EXPECT_EQ(d.add_layer("new", RasterRgba16::filled_rgba16(8, 8, {})), 2u); },
       {1, 3, 6, 4, 2, 5}, {{}, 2, 2, 2, {}, {}}, 6},
      {"add with no active layer goes on top", flat_group(), 99,
       [](Document& d) { d.add_layer("new", Group{}); }, {1, 3, 4, 2, 5, 6}, {{}, 2, 2, {}, {}, {}}, 6},
      {"duplicate a group with one of its children copies the subtree once", flat_group(), 4,
       [&](Document& d) {
         // Layer 3 already lies inside group 2, so one subtree is copied: 3, 4 and 2 become 6, 7
         // and 8, and only the top copy's id is returned.
         auto top = d.duplicate_layers(by_id({2, 3}), "copy");
         EXPECT_EQ(top, by_id({8}));
         EXPECT_EQ(d.layer_by_id(8)->name, "L2 copy");
         // Layers inside the copied group keep their names; the suffix goes to the top copy.
         EXPECT_EQ(d.layer_by_id(6)->name, "L3");
       },
       {1, 3, 4, 2, 6, 7, 8, 5}, {{}, 2, 2, {}, 8, 8, {}, {}}, 8},
      {"duplicate two separate layers", flat_group(), 0,
       [&](Document& d) { EXPECT_EQ(d.duplicate_layers(by_id({1, 5}), "copy"), by_id({6, 7})); },
       {1, 7, 3, 4, 2, 5, 6}, {{}, {}, 2, 2, {}, {}, {}}, 6},
      {"duplicate a nested group", nested(), 0,
       [&](Document& d) { EXPECT_EQ(d.duplicate_layers(by_id({2}), "copy"), by_id({10})); },
       {1, 4, 3, 5, 2, 7, 8, 9, 10, 6}, {{}, 3, 2, 2, {}, 8, 10, 10, {}, {}}, 10},
      {"removing every top-level layer is refused", flat_group(), 4,
       [&](Document& d) { EXPECT_FALSE(d.remove_layers(by_id({1, 2, 5}))); }, {1, 3, 4, 2, 5},
       {{}, 2, 2, {}, {}}, 5},
      {"removing the bottom layer activates index 0", flat_group(), 4,
       [&](Document& d) { EXPECT_TRUE(d.remove_layers(by_id({1}))); }, {3, 4, 2, 5}, {2, 2, {}, {}}, 3},
      {"removing a group removes its contents", flat_group(), 4,
       [&](Document& d) { EXPECT_TRUE(d.remove_layers(by_id({2, 77}))); }, {1, 5}, {{}, {}}, 1},
      {"the topmost content of a group leaves it upward", flat_group(), 2,
       [](Document& d) {
         auto step = d.move_target(true);
         // Stops a missing step from being dereferenced. It returns from the lambda only, so the
         // shared checks in the loop still run.
         ASSERT_TRUE(step);
         EXPECT_EQ(*step, (MoveStep{4, Placement::Above, 2}));
         uint64_t id = step->id;
         EXPECT_TRUE(d.move_layers(std::span<const uint64_t>(&id, 1), step->placement, step->target));
       },
       {1, 3, 2, 4, 5}, {{}, 2, {}, {}, {}}, 4},
      {"the bottom content of a group leaves it downward", flat_group(), 1,
       [](Document& d) {
         auto step = d.move_target(false);
         ASSERT_TRUE(step);
         // Below a group means below its contents. Layer 3 is already at that index, so the order
         // stays the same and only its parent changes, from 2 to none.
         EXPECT_EQ(*step, (MoveStep{3, Placement::Below, 2}));
         uint64_t id = step->id;
         EXPECT_TRUE(d.move_layers(std::span<const uint64_t>(&id, 1), step->placement, step->target));
       },
       {1, 3, 4, 2, 5}, {{}, {}, 2, {}, {}}, 3},
      {"a top-level layer moves up over a whole group", flat_group(), 0,
       [](Document& d) {
         auto step = d.move_target(true);
         ASSERT_TRUE(step);
         // The next layer up is 3, but it belongs to group 2, so the step targets the group and
         // passes the whole run 3, 4, 2.
         EXPECT_EQ(*step, (MoveStep{1, Placement::Above, 2}));
         uint64_t id = step->id;
         EXPECT_TRUE(d.move_layers(std::span<const uint64_t>(&id, 1), step->placement, step->target));
       },
       {3, 4, 2, 1, 5}, {2, 2, {}, {}, {}}, 1},
      {"a top-level layer moves down below a whole group", flat_group(), 4,
       [](Document& d) {
         auto step = d.move_target(false);
         ASSERT_TRUE(step);
         EXPECT_EQ(*step, (MoveStep{5, Placement::Below, 2}));
         uint64_t id = step->id;
         EXPECT_TRUE(d.move_layers(std::span<const uint64_t>(&id, 1), step->placement, step->target));
       },
       {1, 5, 3, 4, 2}, {{}, {}, 2, 2, {}}, 5},
      {"moving into a group puts the layers on top of its contents", flat_group(), 4,
       [&](Document& d) { EXPECT_TRUE(d.move_layers(by_id({1, 5}), Placement::Into, 2)); },
       {3, 4, 1, 5, 2}, {2, 2, 2, 2, {}}, 5},
      {"moving keeps the active layer by id", flat_group(), 4,
       [&](Document& d) { EXPECT_TRUE(d.move_layers(by_id({1}), Placement::Above, 5)); }, {3, 4, 2, 5, 1},
       {2, 2, {}, {}, {}}, 5},
      {"a group cannot move into its own contents", nested(), 0,
       [&](Document& d) {
         // Group 3 is part of the subtree being moved, so accepting it would make group 2 its own
         // ancestor.
         EXPECT_FALSE(d.move_layers(by_id({2}), Placement::Into, 3));
         EXPECT_FALSE(d.move_layers(by_id({2}), Placement::Into, 1));  // not a group
       },
       {1, 4, 3, 5, 2, 6}, {{}, 3, 2, 2, {}, {}}, 1},
      {"inserting layers with clashing ids gives fresh ids and keeps their links", flat_group(), 4,
       [](Document& d) {
         Document src = tree(flat_group());
         // The end is exclusive, so this takes indices 1 to 3. Ids 3, 4 and 2 become 6, 7 and 8,
         // and both children must then point to 8, because 2 still names the group already in the
         // document.
         std::vector<Layer> sub(src.layers.begin() + 1, src.layers.begin() + 4);  // group 2 with 3 and 4
         d.insert_layers(std::move(sub), Mode::Rgb, Space::Srgb);
       },
       {1, 3, 4, 2, 5, 6, 7, 8}, {{}, 2, 2, {}, {}, 8, 8, {}}, 8},
      {"inserting into a group joins it", flat_group(), 1,
       [](Document& d) {
         // The layer arrives with no parent and a clashing id. It becomes 6, lands just above
         // active layer 3 and takes that layer's parent, group 2.
         Document src = tree({{1, 'p', {}}});
         d.insert_layers(std::move(src.layers), Mode::Rgb, Space::Srgb);
       },
       {1, 3, 6, 4, 2, 5}, {{}, 2, 2, 2, {}, {}}, 6},
  };

  for (TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Document d = tree(c.nodes);
    d.active = c.active;
    uint64_t next_before = d.next_id;
    c.op(d);
    EXPECT_EQ(ids(d), c.order);
    // Equal sizes must be certain before the loop below indexes parents.
    ASSERT_EQ(d.layers.size(), c.parents.size());
    for (size_t i = 0; i < d.layers.size(); ++i) EXPECT_EQ(d.layers[i].parent, c.parents[i]) << "index " << i;
    ASSERT_TRUE(d.has_active());
    EXPECT_EQ(d.layers[d.active].id, c.active_id);
    // Moves and refused edits may leave the counter alone, but it must not go back, or a removed
    // layer's id could be given out again.
    EXPECT_GE(d.next_id, next_before);
    EXPECT_TRUE(tree_holds(d));
  }
}

TEST(DocumentTree, AddToEmptyDocument) {
  Document d;
  d.width = d.height = 4;
  EXPECT_EQ(d.add_layer("a", RasterRgba16::filled_rgba16(4, 4, {})), 0u);
  EXPECT_FALSE(d.layers[0].parent);
  EXPECT_EQ(d.layers[0].id, 1u);
  EXPECT_EQ(d.next_id, 2u);
  d.add_adjustment_layer("adj");
  ASSERT_TRUE(d.layers[1].mask);
  // The last pixel of the 4 by 4 document: the new adjustment layer's mask starts at full value
  // there.
  EXPECT_EQ(d.layers[1].mask->pixel_at(3, 3), 65535);
  EXPECT_TRUE(d.layers[1].is_adjust());
}

TEST(DocumentTree, PlacementAndMoveAvailability) {
  Document d = tree(nested());
  std::vector<uint64_t> g{2};
  EXPECT_FALSE(Document::can_place_layers(d.layers, g, Placement::Into, 1));     // pixel target
  EXPECT_FALSE(Document::can_place_layers(d.layers, g, Placement::Above, 4));    // inside the moved group
  EXPECT_FALSE(Document::can_place_layers(d.layers, g, Placement::Above, 99));   // no such layer
  // Layer 1 lies outside group 2's run, so it is a valid target.
  EXPECT_TRUE(Document::can_place_layers(d.layers, g, Placement::Below, 1));
  d.active = 5;  // top layer
  EXPECT_FALSE(d.can_move_layer(true));
  EXPECT_TRUE(d.can_move_layer(false));
  d.active = 0;
  EXPECT_FALSE(d.can_move_layer(false));
  // Past the end of the six layers, so there is nothing to move.
  d.active = 42;
  EXPECT_FALSE(d.move_target(true));
}

TEST(DocumentTree, ClipAvailability) {
  struct Case {
    const char* name;
    std::vector<Node> nodes;
    uint64_t active;
    bool clipped;
    bool can;
  };
  // Bottom first; a group's contents sit directly below it.
  const std::vector<Node> group_at_bottom = {{3, 'p', 2}, {2, 'g', {}}, {5, 'p', {}}};
  // An unclipped group is refused even with a layer beneath its contents, while a clipped layer
  // can be unclipped even at the bottom.
  const Case cases[] = {
      {"bottom layer", flat_group(), 0, false, false},
      {"layer above the bottom one", flat_group(), 4, false, true},
      {"first layer inside a group, above a layer", flat_group(), 1, false, true},
      {"group with a layer below its contents", flat_group(), 3, false, false},
      {"clipped group can be unclipped", flat_group(), 3, true, true},
      {"clipped bottom layer can be unclipped", flat_group(), 0, true, true},
      {"group whose contents start at the bottom", group_at_bottom, 1, false, false},
      {"bottom layer inside a group", group_at_bottom, 0, false, false},
      {"layer above a group at the bottom", group_at_bottom, 2, false, true},
      {"no active layer", flat_group(), 42, false, false},
  };
  for (const Case& c : cases) {
    Document d = tree(c.nodes);
    d.active = c.active;
    // The row with index 42 has no layer to set the flag on.
    if (d.has_active()) d.layers[c.active].clipped = c.clipped;
    EXPECT_EQ(d.can_clip_active_layer(), c.can) << c.name;
  }
}

TEST(DocumentTree, RandomEditsKeepTheRules) {
  // Many small trees: every operation in turn on every layer, checking the rules after each step.
  uint64_t seed = 12345;
  // The fixed seed gives the same edits on every run, so a failing step number can be reproduced.
  // The high bits are used because the lowest bit of seed simply alternates, which would make
  // next() % 2 predictable.
  auto next = [&]() {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return seed >> 33;
  };
  Document d = tree(nested());
  for (int step = 0; step < 400; ++step) {
    // An empty list would make the modulo by its size below divide by zero.
    if (d.layers.empty()) break;
    // The extra value equals the size, so some steps run with no active layer.
    d.active = next() % (d.layers.size() + 1);
    uint64_t a = d.layers[next() % d.layers.size()].id;
    uint64_t b = d.layers[next() % d.layers.size()].id;
    // Both ids may be the same, or one may lie inside the other's group, so the operations also
    // meet repeated and overlapping selections.
    std::vector<uint64_t> sel{a, b};
    switch (next() % 6) {
      case 0: d.add_layer("n", next() % 2 ? LayerKind{Group{}} : LayerKind{RasterRgba16::filled_rgba16(8, 8, {})}); break;
      case 1: d.duplicate_layers(sel, "copy"); break;
      // The result is ignored because a refused edit must leave a valid tree too.
      case 2: d.remove_layers(sel); break;
      case 3: d.move_layers(sel, static_cast<Placement>(next() % 3), b); break;
      case 4: {
        auto s = d.move_target(next() % 2);
        if (s) {
          uint64_t id = s->id;
          d.move_layers(std::span<const uint64_t>(&id, 1), s->placement, s->target);
        }
        break;
      }
      case 5: {
        // Leaves only the switch, so the tree check after it still runs.
        if (!d.has_active()) break;
        size_t act = d.active;
        size_t s = Document::group_start(d.layers, d.layers.size(), act);
        // Copies the active layer with its contents: index 4 of the nested tree gives indices 1 to
        // 4, and a plain layer gives just itself. The copies carry ids already in use, so
        // insertion must renumber them.
        std::vector<Layer> sub(d.layers.begin() + s, d.layers.begin() + act + 1);
        d.insert_layers(std::move(sub), d.mode, d.space);
        break;
      }
    }
    ASSERT_TRUE(tree_holds(d)) << "after step " << step;
    // Keeps the tree small. The last layer is at top level, so a group there goes with its
    // contents. Removal is refused if it is the only top-level layer, so the size can stay above
    // 40.
    if (d.layers.size() > 40) d.remove_layers(std::vector<uint64_t>{d.layers.back().id});
  }
}
