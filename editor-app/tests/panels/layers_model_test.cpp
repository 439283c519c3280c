// What the layers panel derives from the layer list: rows, depths, subtitles, click selection, drop places and
// the layers area's height.
#include "parts/layers_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/open_document.h"
#include "layer_stacks.h"

using namespace stacks;
using layers::LayerDropTarget;

namespace {

// Turns row indices into layer ids, so that expectations name layers rather than places in the
// list. Each index must be valid for the same document, since the lookup is unchecked.
std::vector<uint64_t> ids_of(const Document& d, const std::vector<size_t>& rows) {
  std::vector<uint64_t> out;
  for (size_t i : rows) out.push_back(d.layers[i].id);
  return out;
}

}  // namespace

// The layer list runs from the bottom of the stack up, with a group after its contents: nested()
// holds ids 1, 4, 3, 2, 5 at indices 0 to 4. Rows read it from the end, which puts group 2 before
// 3 and 4.
TEST(LayerRows, NestedGroupsListTopFirstAndCollapsedContentsHide) {
  Document d = nested();
  EXPECT_EQ(ids_of(d, layers::visible_layer_rows(d.layers)), (std::vector<uint64_t>{5, 2, 3, 4, 1}));
  const auto parents = layers::parent_indices(d.layers);
  EXPECT_EQ(layers::layer_depth(d.layers, parents, 1), 2u);  // pixel 4
  EXPECT_EQ(layers::layer_depth(d.layers, parents, 2), 1u);  // group 3
  EXPECT_EQ(layers::layer_depth(d.layers, parents, 0), 0u);

  // Group 3 stays open here, yet it and pixel 4 both lose their rows: one collapsed ancestor at
  // any level is enough to hide a layer.
  std::get<Group>(d.layers[3].kind).collapsed = true;  // the outer group
  EXPECT_EQ(ids_of(d, layers::visible_layer_rows(d.layers)), (std::vector<uint64_t>{5, 2, 1}));
  std::get<Group>(d.layers[3].kind).collapsed = false;
  std::get<Group>(d.layers[2].kind).collapsed = true;  // the inner one
  EXPECT_EQ(ids_of(d, layers::visible_layer_rows(d.layers)), (std::vector<uint64_t>{5, 2, 3, 1}));
}

// Dimming comes from the layer's own visible flag or that of any group around it. Pixel 4 at index
// 1 is dimmed through two levels, 4 to 3 to 2, although only group 2 is hidden.
TEST(LayerRows, HiddenGroupDimsItsContentsButNotItsNeighbours) {
  Document d = nested();
  d.layers[3].visible = false;  // outer group
  const auto parents = layers::parent_indices(d.layers);
  EXPECT_TRUE(layers::layer_dimmed(d.layers, parents, 1));
  EXPECT_TRUE(layers::layer_dimmed(d.layers, parents, 2));
  EXPECT_TRUE(layers::layer_dimmed(d.layers, parents, 3));
  EXPECT_FALSE(layers::layer_dimmed(d.layers, parents, 0));
  EXPECT_FALSE(layers::layer_dimmed(d.layers, parents, 4));
}

TEST(LayerRows, LoopingAndUnknownParentIdsEnd) {
  // Two groups that name each other as parent, a layer whose parent no layer has, and one that is its own.
  Document d = document({pixels(1, 99), group(2, 3), group(3, 2), pixels(4, 4)});
  const auto parents = layers::parent_indices(d.layers);
  // Parent 99 matches no layer, so the layer counts as top level.
  EXPECT_EQ(layers::layer_depth(d.layers, parents, 0), 0u);
  EXPECT_EQ(layers::layer_depth(d.layers, parents, 3), 0u);
  // Groups 2 and 3 lead to each other without end, so no exact depth is expected, only that the
  // walk stops within as many steps as there are layers.
  EXPECT_LE(layers::layer_depth(d.layers, parents, 1), d.layers.size());
  // Collapsing both groups makes the row listing look up through the loop as well, which must also
  // end.
  std::get<Group>(d.layers[1].kind).collapsed = true;
  std::get<Group>(d.layers[2].kind).collapsed = true;
  const auto rows = layers::visible_layer_rows(d.layers);  // ends, whatever it lists
  EXPECT_LE(rows.size(), d.layers.size());
  EXPECT_TRUE(layers::visible_layer_rows({}).empty());
}

TEST(LayerRows, ClipBadgeNeedsSomethingBelow) {
  Document d = document({pixels(1), pixels(2)});
  d.layers[0].clipped = d.layers[1].clipped = true;
  // Index 0 is the bottom of the stack, so its clipped flag has nothing to clip to and the badge
  // stays off.
  EXPECT_FALSE(layers::clip_shown(d.layers, 0));
  EXPECT_TRUE(layers::clip_shown(d.layers, 1));
  // A clipped group whose contents reach index 0 shows none.
  Document g = document({pixels(1, 2), group(2)});
  g.layers[1].clipped = true;
  // Pixel 1 at index 0 belongs to group 2 at index 1. What counts is the space under the group's
  // lowest content, not under the group's own index.
  EXPECT_FALSE(layers::clip_shown(g.layers, 1));
  // An index past the end answers false instead of reading outside the list.
  EXPECT_FALSE(layers::clip_shown(g.layers, 7));
}

TEST(LayerRows, Subtitles) {
  struct Case {
    const char* what;
    Layer layer;
    std::string expected;
  };
  // Takes the layer by value, lets f change that copy and returns it, so each case can be written
  // as one expression.
  auto with = [](Layer l, auto f) {
    f(l);
    return l;
  };
  const std::vector<Case> cases = {
      {"pass-through group at full opacity", group(1), "Group"},
      {"Multiply group at 40 %", with(group(1), [](Layer& l) {
         // Pass-through has to be off for the blend mode to be named; a group that passes through
         // reads "Group" instead.
         std::get<Group>(l.kind).pass_through = false;
         l.blend = BlendMode::Multiply;
         l.opacity = 0.4f;
       }), "Multiply, 40 %"},
      {"Normal group, not pass-through", with(group(1), [](Layer& l) { std::get<Group>(l.kind).pass_through = false; }),
       "Normal"},
      {"plain pixel layer", pixels(1), ""},
      {"Screen pixel layer", with(pixels(1), [](Layer& l) { l.blend = BlendMode::Screen; }), "Screen"},
      {"RAW at 75 %", with(pixels(1), [](Layer& l) {
         // RAW takes the place of the mode name, and the opacity follows as a whole percentage:
         // 0.75 gives 75 %. At full opacity the percentage is left out.
         l.raw = RawLayer{};
         l.opacity = 0.75f;
       }), "RAW, 75 %"},
      {"adjustment layer whatever its mode", with(adjustment(1), [](Layer& l) {
         // Neither the mode nor the opacity reaches an adjustment layer's subtitle, so both are
         // set here to show that they are ignored.
         l.blend = BlendMode::Multiply;
         l.opacity = 0.2f;
       }), "Adjustment layer"},
      {"opacity no number", with(pixels(1), [](Layer& l) { l.opacity = std::nanf(""); }), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(layers::layer_subtitle(c.layer, 1), c.expected) << c.what;
}

// ---- Click selection.

namespace {

struct Click {
  const char* what;
  uint64_t active;                     // id of the active layer before
  std::vector<uint64_t> selected;      // before
  uint64_t clicked;
  // The first flag is Shift, the second Ctrl.
  layers::ClickKeys keys;
  // Order matters in the comparison: a Shift range is listed top first whichever way it was made,
  // while Ctrl appends the clicked id at the end.
  std::vector<uint64_t> expect_selected;
  uint64_t expect_active;
};

}  // namespace

// With everything open the rows are 5, 2, 3, 4, 1. Shift takes the rows between the active layer
// and the clicked one, so 1 to 2 selects 2, 3, 4, 1. Ctrl toggles one id but keeps at least one
// selected. If the active layer is missing from the selection, Ctrl starts over from the active
// one: {1} with 5 active becomes {5, 2}.
TEST(LayerSelection, ClicksWithModifiers) {
  const std::vector<Click> cases = {
      {"plain click", 5, {5}, 1, {}, {1}, 1},
      {"shift from the active down", 5, {5}, 3, {true, false}, {5, 2, 3}, 3},
      {"shift upwards", 1, {1}, 2, {true, false}, {2, 3, 4, 1}, 2},
      {"ctrl adds", 5, {5}, 1, {false, true}, {5, 1}, 1},
      {"ctrl removes another", 5, {5, 1}, 1, {false, true}, {5}, 5},
      {"ctrl removes the active: the last selected becomes active", 1, {5, 2, 1}, 1, {false, true}, {5, 2}, 2},
      {"ctrl on the only selected keeps it", 5, {5}, 5, {false, true}, {5}, 5},
      {"ctrl with the active not selected starts from it", 5, {1}, 2, {false, true}, {5, 2}, 2},
  };
  for (const Click& c : cases) {
    OpenDocument tab(Session(nested(), "t"));
    Document& d = tab.session.document;
    // The active layer is kept as an index while the selection holds ids, hence the conversion.
    // The id must exist in nested(), as the result is dereferenced unchecked.
    d.active = *d.index_of(c.active);
    tab.session.selected_layers = c.selected;
    bool scan = true;
    layers::select_layer_row(tab, c.clicked, *d.index_of(c.clicked), false, c.keys, scan);
    EXPECT_EQ(tab.session.selected_layers, c.expect_selected) << c.what;
    ASSERT_TRUE(d.active_layer()) << c.what;
    EXPECT_EQ(d.active_layer()->id, c.expect_active) << c.what;
    // The reduced document carries its own active index, which has to follow the click or the two
    // would point at different layers.
    EXPECT_EQ(tab.session.reduced.document.active, d.active) << c.what;
  }
}

TEST(LayerSelection, ShiftFromInsideACollapsedGroupStartsAtTheTop) {
  OpenDocument tab(Session(nested(), "t"));
  Document& d = tab.session.document;
  std::get<Group>(d.layers[3].kind).collapsed = true;
  d.active = 1;  // pixel 4, hidden inside the collapsed group
  bool scan = false;
  // The rows are now 5, 2, 1, so the active pixel 4 offers no row to start from. The range runs
  // from the top row 5 to the clicked 2.
  layers::select_layer_row(tab, 2, 3, false, {true, false}, scan);
  EXPECT_EQ(tab.session.selected_layers, (std::vector<uint64_t>{5, 2}));
}

// The target is 0 for the layer's pixels and 1 for its mask. Asking for the mask of layer 1, which
// has none, falls back to 0; the adjustment layer and the group get 1 even without asking.
TEST(LayerSelection, PaintTargetFollowsTheKindAndScanPanelCloses) {
  Document d = document({pixels(1), pixels(2), adjustment(3), group(4)});
  d.layers[1].mask = RasterU16::new_constant_plane(8, 8, 65535);
  struct Case {
    uint64_t id;
    bool target;
    uint8_t expect;
  };
  for (const Case& c : std::vector<Case>{{1, true, 0}, {1, false, 0}, {2, true, 1}, {2, false, 0}, {3, false, 1},
                                         {4, false, 1}}) {
    // Each case clicks in a tab with its own clone, so no selection or paint target carries over
    // from the case before.
    OpenDocument tab(Session(d.clone(), "t"));
    bool scan = true;
    layers::select_layer_row(tab, c.id, *tab.session.document.index_of(c.id), c.target, {}, scan);
    EXPECT_EQ(tab.session.paint_target, c.expect) << c.id << " " << c.target;
    EXPECT_FALSE(scan);
  }
}

TEST(LayerSelection, AnotherLayerWhileTheMaskIsShownRedrawsTheView) {
  OpenDocument tab(Session(nested(), "t"));
  tab.channel_view.kind = ChannelView::Kind::Mask;
  // The flags are cleared first, so that one set later can only come from a click.
  tab.view_dirty[0] = tab.view_dirty[1] = false;
  tab.session.view_changed = false;
  bool scan = false;
  layers::select_layer_row(tab, 5, 4, false, {}, scan);  // already active
  EXPECT_FALSE(tab.session.view_changed);
  // The mask on show belongs to the active layer, so changing that layer changes the picture even
  // though no pixel was edited.
  layers::select_layer_row(tab, 1, 0, false, {}, scan);
  EXPECT_TRUE(tab.session.view_changed);
  EXPECT_TRUE(tab.view_dirty[0]);
}

// ---- Drops.

TEST(LayerDrops, PositionsOverRowRecords) {
  // Rows as the list would draw them for nested(): top first, 50 px each.
  Document d = nested();
  const auto rows_for = [&](const Document& doc) {
    std::vector<LayerDropTarget> rows;
    float y = 0;
    for (size_t i : layers::visible_layer_rows(doc.layers)) {
      // The record holds left, top, right and bottom, then the id, whether it is a group, and
      // whether it is open with contents. That last flag decides what a group's bottom quarter
      // means.
      rows.push_back({0, y, 200, y + 50, doc.layers[i].id, doc.layers[i].is_group(), layers::open_group(doc.layers, i)});
      y += 50;
    }
    return rows;
  };
  const auto rows = rows_for(d);  // 5 @0, 2 @50, 3 @100, 4 @150, 1 @200; free space from 250
  struct Case {
    const char* what;
    std::vector<uint64_t> dragged;
    float y;
    bool in_list;
    std::optional<std::pair<Placement, uint64_t>> expect;
  };
  // A plain row splits in half: row 5 spans 0 to 50, so 10 is above and 30 below. A group splits
  // at its quarters: row 2 spans 50 to 100, so 55 is before 62.5 and means above, 75 means into,
  // and 95 is past 87.5. A dragged group also refuses the rows inside it, such as 4 at 150 to 200.
  const std::vector<Case> cases = {
      {"upper half of a layer", {1}, 10, true, {{Placement::Above, 5}}},
      {"lower half of a layer", {1}, 30, true, {{Placement::Below, 5}}},
      {"top edge belongs to the row", {1}, 0, true, {{Placement::Above, 5}}},
      {"top quarter of a group", {5}, 55, true, {{Placement::Above, 2}}},
      {"middle of a group", {5}, 75, true, {{Placement::Into, 2}}},
      {"bottom quarter of an open group with contents", {5}, 95, true, {{Placement::Into, 2}}},
      {"free space: bottom of the stack", {5}, 400, true, {{Placement::Below, 1}}},
      {"a group over its own contents", {2}, 160, true, std::nullopt},
      {"a layer over itself", {5}, 10, true, std::nullopt},
      {"outside the list", {1}, 10, false, std::nullopt},
      {"nothing dragged", {}, 10, true, std::nullopt},
      {"a pointer y that is no number", {1}, std::nanf(""), true, std::nullopt},
  };
  for (const Case& c : cases) {
    // 250 is where the rows end; a pointer below that is in the free space.
    auto p = layers::drop_place(rows, c.y, 250, c.in_list, d.layers, c.dragged);
    ASSERT_EQ(p.has_value(), c.expect.has_value()) << c.what;
    if (!p) continue;
    EXPECT_EQ(p->placement, c.expect->first) << c.what;
    EXPECT_EQ(p->target, c.expect->second) << c.what;
  }
  // A collapsed group takes its bottom quarter as below.
  std::get<Group>(d.layers[3].kind).collapsed = true;
  // The records are built again because collapsing changes both the open flag and the places of
  // the rows under the group.
  const auto folded_rows = rows_for(d);  // 5 @0, 2 @50, 1 @100
  auto p = layers::drop_place(folded_rows, 95, 150, true, d.layers, std::vector<uint64_t>{5});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->placement, Placement::Below);
  EXPECT_EQ(p->target, 2u);
}

TEST(LayerDrops, FreeSpaceGoesBelowTheTopLevelLayerHoldingTheBottom) {
  // The bottom layer sits inside two groups: the drop goes below the outer group, outside every group.
  Document d = document({pixels(1, 3), group(3, 2), group(2), pixels(5)});
  // One row is enough: in the free space the target comes from the layer list. From pixel 1 at the
  // bottom the parents lead through group 3 to group 2, which has none.
  std::vector<LayerDropTarget> rows = {{0, 0, 10, 50, 5, false, false}};
  auto p = layers::drop_place(rows, 60, 50, true, d.layers, std::vector<uint64_t>{5});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->placement, Placement::Below);
  EXPECT_EQ(p->target, 2u);
  // Carrying out the move shows that the place means what it says: layer 5 lands at index 0, under
  // the contents of group 2, and takes no parent.
  ASSERT_TRUE(d.move_layers(std::vector<uint64_t>{5}, p->placement, p->target));
  EXPECT_EQ(d.layers[0].id, 5u);
  EXPECT_FALSE(d.layers[0].parent);
}

// Group 2 brings 3 and 4, making 3. Naming 4 as well adds nothing, since each layer counts once,
// and an unknown id counts as none.
TEST(LayerDrops, DraggedCountTakesGroupContentsAlong) {
  Document d = nested();
  EXPECT_EQ(layers::dragged_layer_count(d.layers, std::vector<uint64_t>{2}), 3u);
  EXPECT_EQ(layers::dragged_layer_count(d.layers, std::vector<uint64_t>{2, 4}), 3u);
  EXPECT_EQ(layers::dragged_layer_count(d.layers, std::vector<uint64_t>{2, 1, 5}), 5u);
  EXPECT_EQ(layers::dragged_layer_count(d.layers, std::vector<uint64_t>{77}), 0u);
}

// ---- The layers area.

// The document panels' upper section, as the editor's and the library's side columns size it.
TEST(LayersArea, SectionHeight) {
  // Folded wins over the stored height of 500.
  EXPECT_EQ(layers::layers_section_height(900, true, 500, 3), 50.0f);
  // A stored height of 0 means automatic, which grows by 52 for each row: 294 for two, 346 for
  // three.
  EXPECT_EQ(layers::layers_section_height(900, false, 0, 3), 346.0f);
  EXPECT_EQ(layers::layers_section_height(500, false, 0, 3), 280.0f);  // available - 220
  EXPECT_EQ(layers::layers_section_height(300, false, 0, 9), 246.0f);  // never below 246
  // A stored height within the limits is used as it is, whatever the number of rows.
  EXPECT_EQ(layers::layers_section_height(900, false, 400, 1), 400.0f);
}

TEST(LayersArea, Heights) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    float available;
    bool folded;
    float layers_h;
    size_t rows;
    float expect;
  };
  // Automatic heights stop at 450, stored ones at the available height less 220: 1e30 becomes 780.
  // The minimum of 246 is applied last, so it holds even in a column of 100. A stored height that
  // is infinite or no number is treated as not set, not as a very large one.
  const std::vector<Case> cases = {
      {"2 layers, automatic", 1000, false, 0, 2, 294},
      {"12 layers, automatic", 1000, false, 0, 12, 450},
      {"a short column", 500, false, 0, 12, 280},
      {"a stored 100 is raised", 1000, false, 100, 2, 246},
      {"folded", 1000, true, 600, 2, 50},
      {"stored height no number", 1000, false, std::nanf(""), 2, 294},
      {"stored height huge", 1000, false, 1e30f, 2, 780},
      {"stored height infinite", 1000, false, inf, 2, 294},
      {"a column smaller than the minimum", 100, false, 0, 2, 246},
      {"no layers", 1000, false, 0, 0, 246},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(layers::layers_area_height(c.available, c.folded, c.layers_h, c.rows), c.expect) << c.what;
}

TEST(LayersArea, ChannelRowsCountColoursMaskAndAlphas) {
  Document d = document({pixels(1)});
  EXPECT_EQ(layers::area_rows(d, false), 1u);
  EXPECT_EQ(layers::area_rows(d, true), 4u);
  d.layers[0].mask = RasterU16::new_constant_plane(8, 8, 65535);
  d.channels.push_back({"Alpha 1", RasterU16::new_constant_plane(8, 8, 0)});
  // The four rows from before, plus one for the active layer's mask and one for the alpha channel.
  EXPECT_EQ(layers::area_rows(d, true), 6u);
  d.active = 9;  // out of range
  // With no valid active layer there is no mask to list, so one row goes and the alpha stays.
  EXPECT_EQ(layers::area_rows(d, true), 5u);
}
