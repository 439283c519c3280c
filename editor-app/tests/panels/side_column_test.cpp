// The side column and its layers panel drawn headless: row geometry, one undo step per gesture, renames, drags
// onto rows and onto the action row, menus, thumbnails and the states where the column takes no input.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string_view>

#include "kit/theme.h"
#include "side_column_fixture.h"
#include "host/services/commands/commands_service.h"

using namespace stacks;

namespace {

constexpr ImU32 THUMB_FILL = IM_COL32(36, 36, 36, 255);
constexpr ImU32 GROUP_FILL = IM_COL32(58, 58, 58, 255);
constexpr ImU32 NESTING = IM_COL32(66, 66, 66, 255);

// Bottom to top: background 1; inside group 3 (inside group 2): pixel 4 and the clipped group 6 holding 7.
Document deep() {
  Document d = document({pixels(1), pixels(7, 6), group(6, 3), pixels(4, 3), group(3, 2), group(2)});
  d.layers[2].clipped = true;
  return d;
}

}  // namespace

TEST_F(SideColumnTest, NoDocumentShowsTheHeadingAndTheHint) {
  column();
  EXPECT_TRUE(shows("Adjustments"));
  EXPECT_TRUE(shows("Open a photo to begin"));
  EXPECT_FALSE(shows("Layers"));
}

TEST_F(SideColumnTest, RowGeometryAtDepthTwo) {
  open(deep());
  column();
  const auto* r4 = row(4);
  const auto* r6 = row(6);
  ASSERT_TRUE(r4 && r6);
  EXPECT_FLOAT_EQ(r4->y1 - r4->y0, 50.0f);
  // Pixel layer at depth 2: nesting line at x0 + 52, thumbnail from x0 + 60.
  // (Filled shapes' vertices sit half a pixel inside their edge, for the smoothed fringe.)
  EXPECT_NEAR(min_x(THUMB_FILL, r4->y0, r4->y1).value_or(-1), r4->x0 + 60.0f, 0.6f);
  EXPECT_TRUE(vertex_in(NESTING, ImVec2(r4->x0 + 50.5f, r4->y0), ImVec2(r4->x0 + 53.5f, r4->y1)));
  EXPECT_FALSE(vertex_in(NESTING, ImVec2(r4->x0 + 30.0f, r4->y0), ImVec2(r4->x0 + 49.0f, r4->y1)));
  // A clipped group at depth 2 with a layer below: caret and clip badge push the thumbnail to x0 + 92.
  EXPECT_NEAR(min_x(GROUP_FILL, r6->y0 + 1, r6->y1 - 1).value_or(-1), r6->x0 + 92.0f, 0.6f);
  // The unclipped group 3 at depth 1 has only the caret: x0 + 32 + 14 + 16.
  const auto* r3 = row(3);
  ASSERT_TRUE(r3);
  EXPECT_NEAR(min_x(GROUP_FILL, r3->y0 + 1, r3->y1 - 1).value_or(-1), r3->x0 + 62.0f, 0.6f);
  // Rows list top first; group 6's record is an open group with contents.
  ASSERT_EQ(st().rows.size(), 6u);
  EXPECT_EQ(st().rows[0].layer_id, 2u);
  EXPECT_TRUE(r6->is_group && r6->open_group);
  // Names with their subtitles: a pass-through group says Group.
  EXPECT_TRUE(shows("Group 6"));
  EXPECT_TRUE(shows("Group"));
}

TEST_F(SideColumnTest, LongEmptyEmojiAndLineBreakNamesDrawInsideTheNameArea) {
  Document d = document({pixels(1), pixels(2), pixels(3), pixels(4), pixels(5)});
  d.layers[0].name = std::string(3000, 'W');
  d.layers[1].name = "";
  d.layers[2].name = "\xF0\x9F\x98\x80 smile";
  d.layers[3].name = "two\nlines";
  d.layers[4].name = "\xE9\xBA\xA4 wheat";  // a glyph no interface text uses
  open(std::move(d));
  ASSERT_FALSE(theme::fonts_outdated());
  column();
  // The break shows as one mark on one line; the other script's glyph is asked for.
  bool marked = false;
  for (const DrawnText& t : all_texts()) {
    EXPECT_EQ(t.text.find('\n'), std::string::npos);
    marked = marked || t.text == "two\xE2\x8F\x8Elines";
  }
  EXPECT_TRUE(marked);
  EXPECT_TRUE(theme::fonts_outdated());
  for (uint64_t id : {1, 2, 3, 4, 5}) {
    const auto* r = row(id);
    ASSERT_TRUE(r);
    for (const DrawnText& t : all_texts())
      if (t.y0 >= r->y0 && t.y1 <= r->y1) {
        EXPECT_LE(t.x1, r->x1 - 6.0f + 0.5f) << t.text;
      }
  }
}

TEST_F(SideColumnTest, EyeClickIsOneVisibilityStepAndCaretCollapsesWithoutOne) {
  open(deep());
  column();
  click(row_at(4, 16, 0.5f));
  EXPECT_FALSE(doc().layer_by_id(4)->visible);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Visibility"}));
  column();
  click(row_at(2, 32 + 7, 0.5f));  // group 2's caret at depth 0
  EXPECT_TRUE(doc().layer_by_id(2)->group()->collapsed);
  EXPECT_EQ(labels().size(), 1u);
  column();
  EXPECT_EQ(st().rows.size(), 2u);  // group 2 and the background
}

TEST_F(SideColumnTest, ClicksSelectAndTheMaskThumbnailTargetsTheMask) {
  Document d = document({pixels(1), pixels(2), pixels(3)});
  d.layers[1].mask = RasterU16::new_constant_plane(8, 8, 65535);
  open(std::move(d));
  column();
  click(row_point(1, 0.7f, 0.5f));
  EXPECT_EQ(doc().active_layer()->id, 1u);
  click(row_point(3, 0.7f, 0.5f), {.ctrl = true});
  EXPECT_EQ(session().selected_layers, (std::vector<uint64_t>{1, 3}));
  // Mask thumbnail of layer 2: thumbnail at x0 + 32, 38 wide, mask 6 px after it.
  click(row_at(2, 32 + 38 + 6 + 19, 0.5f));
  EXPECT_EQ(doc().active_layer()->id, 2u);
  EXPECT_EQ(session().paint_target, 1);
  EXPECT_EQ(session().selected_layers, (std::vector<uint64_t>{2}));
  // Shift-click on the mask thumbnail of an unselected layer toggles the mask.
  click(row_point(1, 0.7f, 0.5f));
  click(row_at(2, 32 + 38 + 6 + 19, 0.5f), {.shift = true});
  EXPECT_EQ(doc().active_layer()->id, 2u);
  EXPECT_FALSE(doc().layer_by_id(2)->mask_enabled);
  EXPECT_EQ(labels().back(), "Enable or disable mask");
}

TEST_F(SideColumnTest, OpacityDragIsOneStepPerGesture) {
  open(document({pixels(1)}));
  column();
  const auto label = text_at("Opacity");
  ASSERT_TRUE(label);
  // The track lies under the label row; a press on the label row itself moves nothing.
  drag(ImVec2(270, label->y), ImVec2(150, label->y), 12);
  EXPECT_TRUE(labels().empty());
  const ImVec2 from(270, label->y + 20), to(150, label->y + 20);
  drag(from, to, 12);
  const float first = doc().layers[0].opacity;
  EXPECT_LT(first, 0.95f);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Opacity"}));
  drag(to, ImVec2(120, label->y + 20), 6);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Opacity", "Opacity"}));
  EXPECT_LT(doc().layers[0].opacity, first);
  // The opacity changes nothing any thumbnail shows.
  const int uploads = textures.uploads();
  column();
  EXPECT_EQ(textures.uploads(), uploads);
}

TEST_F(SideColumnTest, OpacityThatIsNoNumberPushesNothing) {
  Document d = document({pixels(1)});
  d.layers[0].opacity = std::nanf("");
  open(std::move(d));
  for (int i = 0; i < 20; ++i) column();
  EXPECT_TRUE(labels().empty());
  EXPECT_TRUE(std::isnan(doc().layers[0].opacity));
}

TEST_F(SideColumnTest, BlendModeChoices) {
  Document d = document({pixels(1), group(2)});
  d.layers[1].blend = BlendMode::Multiply;
  std::get<Group>(d.layers[1].kind).pass_through = false;
  open(std::move(d));
  // The drop-down sits right of the "Blend" label (the rows' subtitles may hold the same names).
  const auto choose = [&](const std::string& current, const std::string& entry) {
    column();
    ASSERT_TRUE(shows(current));
    const auto label = text_at("Blend");
    ASSERT_TRUE(label);
    click(ImVec2(label->x + 120, label->y));
    column();  // a new pop-up is measured in its first frame and shown in the next
    const auto item = text_at(entry);
    ASSERT_TRUE(item) << entry;
    click(*item);
    column();
  };
  choose("Multiply", "Pass Through");
  EXPECT_TRUE(doc().layers[1].group()->pass_through);
  EXPECT_EQ(doc().layers[1].blend, BlendMode::Multiply);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Blend mode"}));
  choose("Pass Through", "Multiply");
  EXPECT_FALSE(doc().layers[1].group()->pass_through);
  EXPECT_EQ(labels().size(), 2u);
  choose("Multiply", "Multiply");  // re-chosen: nothing
  EXPECT_EQ(labels().size(), 2u);
}

TEST_F(SideColumnTest, ColourModesAreDisabledOutsideRgbAndPixelLayersHaveNoPassThrough) {
  Document d = document({pixels(1)});
  d.mode = Mode::Lab;
  open(std::move(d));
  column();
  const auto label = text_at("Blend");
  ASSERT_TRUE(label);
  click(ImVec2(label->x + 120, label->y));
  column();
  EXPECT_TRUE(shows("Multiply"));
  EXPECT_FALSE(shows("Pass Through"));
  const auto hue = text_at("Darker Color");
  ASSERT_TRUE(hue);
  click(*hue);
  column();
  EXPECT_EQ(doc().layers[0].blend, BlendMode::Normal);
  EXPECT_TRUE(labels().empty());
}

TEST_F(SideColumnTest, RenameTrimsAndIgnoresBlankUnchangedAndEscape) {
  open(document({pixels(1), pixels(2)}));
  column();
  // A double click on the name, the text typed over the selected name, then Enter or Escape.
  const auto rename = [&](const std::string& typed, bool escape) {
    const ImVec2 name = row_point(2, 0.7f, 0.5f);
    for (int i = 0; i < 30; ++i) column({.at = name});  // well apart from the last double click
    column({.at = name, .left = true});
    column({.at = name});
    column({.at = name, .left = true});
    column({.at = name});
    EXPECT_TRUE(st().rename_edit) << typed;
    column({.at = name});  // the field takes the focus
    column({.at = name, .typed = typed});
    if (escape) column({.at = name, .escape = true});
    else column({.at = name, .enter = true});
    column({.at = name});
    EXPECT_FALSE(st().rename_edit) << typed;
  };
  rename("  New name  ", false);
  EXPECT_EQ(doc().layer_by_id(2)->name, "New name");
  EXPECT_EQ(labels(), (std::vector<std::string>{"Layer name"}));
  rename("   ", false);
  rename("", false);
  rename("Other", true);
  EXPECT_EQ(doc().layer_by_id(2)->name, "New name");
  EXPECT_EQ(labels().size(), 1u);
}

TEST_F(SideColumnTest, DraggingThreeSelectedLayersIsOneMove) {
  open(document({pixels(1), pixels(2), pixels(3), pixels(4), pixels(5)}));
  Session& s = session();
  s.selected_layers = {5, 4, 2};
  doc().active = *doc().index_of(4);
  column();
  // From layer 4's row to the lower half of layer 1's row.
  drag(row_point(4, 0.7f, 0.5f), row_point(1, 0.7f, 0.8f));
  std::vector<uint64_t> order;
  for (const Layer& l : doc().layers) order.push_back(l.id);
  EXPECT_EQ(order, (std::vector<uint64_t>{2, 4, 5, 1, 3}));
  EXPECT_EQ(labels(), (std::vector<std::string>{"Move layers"}));
  EXPECT_EQ(doc().active_layer()->id, 4u);
  EXPECT_EQ(session().selected_layers, (std::vector<uint64_t>{5, 4, 2}));
  EXPECT_FALSE(st().layer_drag_ids);
}

TEST_F(SideColumnTest, DraggingAGroupOverItsOwnContentsDoesNothing) {
  open(nested());
  column();
  drag(row_point(2, 0.7f, 0.5f), row_point(4, 0.7f, 0.3f));
  EXPECT_TRUE(labels().empty());
  EXPECT_FALSE(st().layer_drag_ids);
}

TEST_F(SideColumnTest, DropIntoAGroupAndIntoTheFreeSpace) {
  open(document({pixels(1, 3), group(3, 2), group(2), pixels(4), pixels(5)}));
  app->settings.layers_h = 2000;  // as tall as the column lets it: free space under the rows
  column();
  drag(row_point(5, 0.7f, 0.5f), row_point(2, 0.7f, 0.5f));  // the middle of group 2: into it
  EXPECT_EQ(doc().layer_by_id(5)->parent, std::optional<uint64_t>(2));
  column();
  const auto* last = &st().rows.back();
  drag(row_point(4, 0.7f, 0.5f), ImVec2(last->x0 + 100, last->y1 + 30));
  EXPECT_EQ(doc().layers[0].id, 4u);
  EXPECT_FALSE(doc().layers[0].parent);
  EXPECT_EQ(labels().size(), 2u);
}

TEST_F(SideColumnTest, DragOntoDeleteRemovesThemButAlwaysLeavesOneLayer) {
  open(document({pixels(1), pixels(2), pixels(3)}));
  session().selected_layers = {3, 2};
  column();
  const auto del = glyph_at(widgets::utf8(0xE4A6));
  ASSERT_TRUE(del);
  // Hovering with two of three: the outline shows.
  const ImVec2 from = row_point(3, 0.7f, 0.5f);
  column({.at = from});
  column({.at = from, .left = true});
  column({.at = ImVec2(from.x, from.y + 30), .left = true});
  column({.at = *del, .left = true});
  EXPECT_TRUE(vertex_in(widgets::ACCENT, ImVec2(del->x - 17, del->y - 17), ImVec2(del->x + 17, del->y + 17)));
  column({.at = *del});
  ASSERT_EQ(doc().layers.size(), 1u);
  EXPECT_EQ(doc().layers[0].id, 1u);
  EXPECT_FALSE(st().layer_drag_ids);
}

TEST_F(SideColumnTest, DraggingAGroupWithEveryOtherLayerInsideIsNoDelete) {
  // The group is one dragged id, but it takes both layers along: nothing may be outlined or deleted.
  open(document({pixels(1, 2), group(2)}));
  column();
  const auto del = glyph_at(widgets::utf8(0xE4A6));
  ASSERT_TRUE(del);
  const ImVec2 from = row_point(2, 0.7f, 0.5f);
  column({.at = from});
  column({.at = from, .left = true});
  column({.at = ImVec2(from.x, from.y + 30), .left = true});
  column({.at = *del, .left = true});
  EXPECT_FALSE(vertex_in(widgets::ACCENT, ImVec2(del->x - 17, del->y - 17), ImVec2(del->x + 17, del->y + 17)));
  column({.at = *del});
  EXPECT_EQ(doc().layers.size(), 2u);
  EXPECT_TRUE(labels().empty());
  EXPECT_FALSE(st().layer_drag_ids);
}

TEST_F(SideColumnTest, DragOntoNewLayerDuplicates) {
  open(document({pixels(1), pixels(2)}));
  column();
  const auto plus = glyph_at(std::string(command::icon(Command::LayerNew)));
  ASSERT_TRUE(plus);
  drag(row_point(1, 0.7f, 0.5f), *plus);
  EXPECT_EQ(doc().layers.size(), 3u);
  EXPECT_EQ(labels(), (std::vector<std::string>{"Duplicate layer"}));
}

TEST_F(SideColumnTest, NothingTakesInputWhileAnOperationRuns) {
  open(document({pixels(1), pixels(2)}));
  column();
  app->background.operation = running_operation();
  const ImVec2 eye = row_at(2, 16, 0.5f);
  click(eye);
  EXPECT_TRUE(doc().layer_by_id(2)->visible);
  // A drag under way when the operation starts is dropped, not finished over a row.
  app->background.operation.reset();
  column({.at = row_point(2, 0.7f, 0.5f)});
  column({.at = row_point(2, 0.7f, 0.5f), .left = true});
  column({.at = row_point(1, 0.7f, 0.6f), .left = true});
  ASSERT_TRUE(st().layer_drag_ids);
  app->background.operation = running_operation();
  column({.at = row_point(1, 0.7f, 0.8f)});
  EXPECT_FALSE(st().layer_drag_ids);
  EXPECT_TRUE(labels().empty());
  app->background.operation.reset();
}

TEST_F(SideColumnTest, LayerMenuEntriesFollowTheLayer) {
  Document d = document({pixels(1), pixels(2), group(3), pixels(4)});
  d.layers[1].mask = RasterU16::new_constant_plane(8, 8, 65535);
  d.layers[3].raw = RawLayer{};
  open(std::move(d));
  struct Case {
    uint64_t id;
    std::vector<std::string> shown, hidden;
  };
  const std::vector<Case> cases = {
      {1, {"Add mask", "Invert", "Duplicate layer", "Duplicate to", "Group layers", "Delete layer"},
       {"Ungroup", "Convert RAW to Image", "Invert mask"}},
      {2, {"Invert"}, {"Add mask"}},
      {3, {"Add mask", "Ungroup"}, {"Invert"}},
      {4, {"Convert RAW to Image"}, {"Invert"}},
  };
  for (const Case& c : cases) {
    column();
    right_click(row_point(c.id, 0.7f, 0.5f));
    column();
    column();
    for (const std::string& s : c.shown) EXPECT_TRUE(shows(s)) << c.id << " " << s;
    for (const std::string& s : c.hidden) EXPECT_FALSE(shows(s)) << c.id << " " << s;
    column({.escape = true});
    column();
  }
}

TEST_F(SideColumnTest, MenuDuplicateOnAnUnselectedLayerTakesItAlone) {
  open(document({pixels(1), pixels(2), pixels(3)}));
  session().selected_layers = {3, 2};
  column();
  right_click(row_point(1, 0.7f, 0.5f));
  column();
  column();
  const auto dup = text_at(widgets::utf8(0xE1CA) + "  Duplicate layer");
  ASSERT_TRUE(dup);
  click(*dup);
  EXPECT_EQ(doc().layers.size(), 4u);
  EXPECT_EQ(doc().layers[1].name, "Layer 1 copy");
}

TEST_F(SideColumnTest, ThumbnailsWaitForTheButtonAndGoWithTheirTab) {
  open(document({pixels(1), pixels(2)}));
  column();
  // A frame makes pictures for a few milliseconds only: a loaded machine may take more than one frame.
  for (int i = 0; i < 10 && textures.creates < 2; ++i) column();
  EXPECT_EQ(textures.creates, 2);
  doc().layers[0].pixels()->pixel_mut(0, 0) = Rgba16{1, 1, 1, 65535};
  session().panels_changed = true;
  w.repaints_after.clear();
  column({.at = ImVec2(5, 5), .left = true});  // a button held: nothing now, a repaint in 200 ms
  EXPECT_EQ(textures.uploads(), 2);
  ASSERT_FALSE(w.repaints_after.empty());
  EXPECT_DOUBLE_EQ(w.repaints_after.back(), 0.2);
  column({.at = ImVec2(5, 5)});
  EXPECT_EQ(textures.uploads(), 3);
  app->documents.close_tab(app->documents.active_tab_index, true);
  column();
  EXPECT_TRUE(textures.live.empty());
}

TEST_F(SideColumnTest, FoldTabsAndGrip) {
  open(document({pixels(1), pixels(2)}));
  app->commands.execute(w, Command::LayersPanel);
  EXPECT_TRUE(app->settings.layers_folded);
  column();
  EXPECT_TRUE(st().rows.empty());
  click(*text_at("Channels"));
  EXPECT_FALSE(app->settings.layers_folded);
  EXPECT_TRUE(st().channels_tab);
  column();
  click(*text_at("Layers"));
  EXPECT_FALSE(st().channels_tab);
  // Double-clicking the grip returns to the automatic height.
  app->settings.layers_h = 400;
  column();
  const float grip_y = HEIGHT - 8 - 400 + 6;  // the area's top inside the window's padding
  const ImVec2 g(160, grip_y);
  column({.at = g, .left = true});
  column({.at = g});
  column({.at = g, .left = true});
  column({.at = g});
  EXPECT_EQ(app->settings.layers_h, 0.0f);
}

TEST_F(SideColumnTest, ActionButtonsAreEnabledExactlyAsTheirCommands) {
  const Command row[] = {Command::LayerNewAdjustment, Command::LayerNew, Command::Group, Command::LayerAddMask,
                         Command::LayerDuplicate, Command::LayerUp, Command::LayerDown, Command::LayerDelete};
  struct Case {
    const char* what;
    Document doc;
    size_t active;
  };
  Document masked = document({pixels(1), pixels(2)});
  masked.layers[1].mask = RasterU16::new_constant_plane(8, 8, 65535);
  std::vector<Case> cases;
  cases.push_back({"one layer", document({pixels(1)}), 0});
  cases.push_back({"bottom of two", document({pixels(1), pixels(2)}), 0});
  cases.push_back({"top with a mask", std::move(masked), 1});
  for (Case& c : cases) {
    open(std::move(c.doc));
    doc().active = c.active;
    column();
    feature::Context cx(*app, w);
    for (Command cmd : row) {
      const auto glyph = glyph_at(std::string(command::icon(cmd)));
      ASSERT_TRUE(glyph) << c.what << " " << int(cmd);
      // The glyph is dim exactly when its command cannot run.
      bool dim = false;
      for (const DrawnText& t : all_texts())
        if (t.text == std::string(command::icon(cmd)) && t.y0 > HEIGHT - 60) dim = t.colour == widgets::DIM;
      EXPECT_EQ(!dim, cx.commands().available(cmd)) << c.what << " " << int(cmd);
    }
    app->documents.close_tab(app->documents.active_tab_index, true);
  }
}

TEST_F(SideColumnTest, DuplicateToListsTheOtherDocumentsThenANewOne) {
  open(document({pixels(1)}), "first");
  column();
  right_click(row_point(1, 0.7f, 0.5f));
  column();
  column();
  click(*text_at(widgets::utf8(0xE1CC) + "  Duplicate to"));
  column();
  column();
  EXPECT_TRUE(shows("New document"));
  EXPECT_FALSE(shows("first"));
  column({.escape = true});
  column({.escape = true});

  // With another document open, a right-clicked unselected layer is what goes there.
  open(document({pixels(1), pixels(2), pixels(3)}), "second");
  session().selected_layers = {3};
  column();
  right_click(row_point(1, 0.7f, 0.5f));
  column();
  column();
  click(*text_at(widgets::utf8(0xE1CC) + "  Duplicate to"));
  column();
  column();
  const auto target = text_at("first");
  ASSERT_TRUE(target);
  click(*target);
  EXPECT_EQ(session().selected_layers, (std::vector<uint64_t>{1}));
  const OpenDocument* first = app->documents.tabs[0] ? &*app->documents.tabs[0] : nullptr;
  ASSERT_TRUE(first);
  EXPECT_EQ(first->session.document.layers.size(), 2u);
  EXPECT_EQ(first->session.history.undo.size(), 1u);
}

TEST_F(SideColumnTest, SectionsOfOtherFeaturesAreDrawnInTheirPlaces) {
  // Stand-ins for the sections other features register: each notes where it was drawn.
  std::map<std::string_view, float> drawn_at;
  const std::string_view histogram = "side/histogram", controls = "side/controls", scan = "side/scan-layer",
                         channels = "side/channels", channel_actions = "side/channel-actions";
  for (const std::string_view point : {histogram, controls, scan, channels, channel_actions}) {
    app->registry.remove_panels(point);  // the real sections, when their features are installed
    app->registry.add_panel({point, [&drawn_at, point](feature::Context&) {
                               drawn_at[point] = ImGui::GetCursorScreenPos().y;
                               ImGui::Dummy(ImVec2(10, 10));
                             }});
  }
  Document d = document({pixels(1)});
  d.layers[0].scan = Scan{};
  open(std::move(d));
  column();
  ASSERT_TRUE(drawn_at.count(histogram) && drawn_at.count(controls));
  // The histogram's 92 px and 6 px of space come before the scrolling area.
  EXPECT_GE(drawn_at[controls] - drawn_at[histogram], 98.0f);
  EXPECT_FALSE(drawn_at.count(scan));
  EXPECT_FALSE(drawn_at.count(channels));

  // The film-scan panel replaces the adjustments while it is open for a layer with a scan.
  drawn_at.clear();
  app->tools.scan_panel_open() = true;
  column();
  EXPECT_TRUE(drawn_at.count(scan));
  EXPECT_FALSE(drawn_at.count(controls));

  // The channels tab: the list in the list frame, the actions in the action row below it.
  drawn_at.clear();
  st().channels_tab = true;
  column();
  ASSERT_TRUE(drawn_at.count(channels) && drawn_at.count(channel_actions));
  EXPECT_GT(drawn_at[channel_actions], drawn_at[channels]);
  EXPECT_TRUE(st().rows.empty());
}

TEST_F(SideColumnTest, ScrollOffsetMovesUpByTheVanishedDevelopmentBoxOnce) {
  // A stand-in development panel 300 px high (in place of the real one), and adjustments tall enough to scroll.
  app->registry.remove_panels("side/raw-layer");
  app->registry.add_panel({"side/raw-layer", [](feature::Context&) { ImGui::Dummy(ImVec2(10, 300)); }});
  app->registry.add_panel({"side/controls", [](feature::Context&) { ImGui::Dummy(ImVec2(10, 2000)); }});
  Document d = document({pixels(1), pixels(2)});
  d.layers[1].raw = RawLayer{};
  open(std::move(d));
  column();
  ASSERT_TRUE(st().raw_box_record);
  const float box = st().raw_box_record->height;
  EXPECT_NEAR(box, 4 + 300 + 6 + 10, 1.0f);
  st().side_scroll_offset = 500;
  doc().active = 0;  // a pixel layer: the box goes
  column();
  EXPECT_FALSE(st().raw_box_record);
  EXPECT_NEAR(st().side_scroll_offset, 500 - box, 1.0f);
  column();
  EXPECT_NEAR(st().side_scroll_offset, 500 - box, 1.0f);
  // Never below 0.
  doc().active = 1;
  column();
  st().side_scroll_offset = 20;
  doc().active = 0;
  column();
  EXPECT_EQ(st().side_scroll_offset, 0.0f);
}

TEST_F(SideColumnTest, NoLayersAndAnActiveIndexOutOfRange) {
  open(document({}));
  for (int i = 0; i < 3; ++i) column();
  EXPECT_TRUE(st().rows.empty());
  EXPECT_TRUE(shows("Normal"));  // the controls show the defaults and change nothing
  EXPECT_TRUE(labels().empty());

  open(document({pixels(1), pixels(2)}));
  doc().active = 99;
  column();
  ASSERT_EQ(st().rows.size(), 2u);
  EXPECT_TRUE(shows("100 %"));
  click(row_point(1, 0.7f, 0.5f));
  ASSERT_TRUE(doc().active_layer());
  EXPECT_EQ(doc().active_layer()->id, 1u);
  EXPECT_TRUE(labels().empty());
}
