// The tool options bar: each tool's widgets in order with their captions, values and bar widths; the tool
// name; values written in place; what a narrow bar leaves out; the language of the field tooltips; the mixer
// presets.
#include <gtest/gtest.h>

#include "kit/compact_fraction_field.h"
#include "kit/widgets.h"
#include "tool_ui_fixture.h"
#include "features/paint/mixer_presets.h"
#include "tools/options_bar.h"
#include "features/paint/paint_stroke.h"

namespace {

std::string icon(Command c) { return std::string(command::icon(c)); }
// The button draws its icon and label as one text, so the expected string joins them as well.
std::string refine() { return icon(Command::Refine) + "Refine Edge"; }

// Tracks are recognised by this exact colour alone. If the theme's track colour changes, tracks()
// finds nothing and the width checks fail until this value follows.
constexpr ImU32 TRACK = IM_COL32(71, 71, 71, 255);

// Draws the whole options bar for the current tool and reads the result from the draw list: texts
// by their glyphs, value bars by the colour of their tracks. Nothing is asked of the widgets
// themselves, so the tests hold what a user would see.
class OptionsBarTest : public ToolUiTest {
 protected:
  void SetUp() override {
    ToolUiTest::SetUp();
    open_document();
  }
  const ImDrawList* bar(float width = 1600.0f, Pointer p = {}) {
    return frame([](feature::Context& cx) { tool_options_bar(cx); }, ImVec2(width, 38), p, "##options-bar");
  }
  // The bar's texts left to right, without spaces.
  std::vector<std::string> texts(const ImDrawList* dl) {
    // The order comes from drawn_texts. Spaces are dropped here, so an exact comparison must be
    // written without them: "Mixerbrush", not "Mixer brush".
    std::vector<std::string> out;
    for (const DrawnText& t : drawn_texts(dl)) out.push_back(unspaced(t.text));
    return out;
  }
  // Whether `want` appear in `got` in this order (others may stand between them).
  static ::testing::AssertionResult in_order(const std::vector<std::string>& got, const std::vector<std::string>& want) {
    // k counts the wanted texts found so far. Each drawn text can satisfy one at most, and taking
    // the earliest match never spoils a later one. Matching is by prefix, so "Size" also accepts a
    // longer text that begins with it, and an empty want succeeds.
    size_t k = 0;
    for (const std::string& g : got)
      if (k < want.size() && g.starts_with(unspaced(want[k]))) ++k;
    if (k == want.size()) return ::testing::AssertionSuccess();
    std::string all;
    for (const std::string& g : got) all += "[" + g + "] ";
    // Here k is below want.size(), so want[k] is the first text that was not found in its place.
    return ::testing::AssertionFailure() << "missing '" << want[k] << "' in " << all;
  }
  // The bar tracks, left to right, as (left, right): a track's vertices gather at its two rounded ends.
  static std::vector<std::pair<float, float>> tracks(const ImDrawList* dl) {
    // Each track yields two groups of vertices, so groups 0 and 1 are the first track, 2 and 3 the
    // second. The gap of 4 px has to stay smaller than the straight part of a track, or its two
    // ends would merge into one group and shift the pairing.
    const auto ends = colour_runs(dl, TRACK, 4.0f);
    std::vector<std::pair<float, float>> out;
    for (size_t i = 0; i + 1 < ends.size(); i += 2) out.push_back({ends[i].first, ends[i + 1].second});
    return out;
  }
  // The bars' widths: the track less its two 6 px insets, whose end vertices stand half a pixel inside (the
  // fringe outside them is transparent).
  static std::vector<float> track_widths(const ImDrawList* dl) {
    std::vector<float> out;
    // A bar 96 px wide has a track of 96 - 12 = 84 px, whose outermost vertices stand 83 px apart;
    // adding 13 gives 96 again. Rounding removes the float noise so that the widths can be
    // compared exactly.
    for (auto [a, b] : tracks(dl)) out.push_back(std::round(b - a + 13.0f));
    return out;
  }
};

}  // namespace

TEST_F(OptionsBarTest, EachToolShowsItsWidgetsInOrder) {
  using T = ToolId;
  // The two lists are held to different standards: texts may have others between them, while bars
  // must name every track of the tool, left to right.
  struct Case {
    T tool;
    std::vector<std::string> texts;
    std::vector<float> bars;
  } cases[] = {
      {T::Brush, {"Brush", "Size", "60 px", "Hardness", "60 %", "Flow", "35 %", "Painting on"}, {170, 96, 96}},
      {T::Eraser, {"Eraser", "Size", "60 px", "Hardness", "Flow", "Painting on"}, {170, 96, 96}},
      {T::Clone,
       {"Clone stamp", "Size", "Hardness", "Flow", "Sample", "Current layer", "All layers",
        "Option/Alt-click to choose where to copy from."},
       {170, 96, 96}},
      {T::Mixer, {"Size", "60 px", "Flow", "35 %", "Wet", "50 %", "Load", "Mix", "Clean brush", "All layers"},
       {80, 64, 64, 64, 64}},
      {T::Dodge, {"Dodge", icon(Command::ToolDodge) + "Dodge", icon(Command::ToolBurn) + "Burn", "Size", "Hardness", "Range", "Midtones", "Exposure", "Protect tones"},
       {170, 64, 64}},
      {T::Heal,
       {"Spot healing brush", icon(Command::ToolHeal) + "Spot healing brush", icon(Command::ToolPatch) + "Patch",
        icon(Command::ToolRemove) + "Remove", "Size", "Hardness", "Sample", "Paint over what you want to remove; it is fixed when "
                                                         "you release."},
       {170, 96}},
      {T::Patch, {"Patch", "Source", "Destination", "Sample", "Draw around the area"}, {}},
      {T::Remove, {"Remove", "Size", "Sample", "Paint over what you want to remove; it is filled in"}, {170}},
      {T::Marquee, {"Marquee", widgets::utf8(0xE69A) + "Rectangular", widgets::utf8(0xE602) + "Elliptical", "Shift: square or circle", refine()}, {}},
      {T::Lasso, {"Lasso", "Hold and draw the outline", refine()}, {}},
      {T::MagLasso, {"Magnetic Lasso", "Width", "10 px", "Contrast", "10 %", "Frequency", "57", refine()},
       {64, 64, 64}},
      {T::QuickSelect, {"Quick selection", "Size", "60 px", "Paint to add", refine()}, {170}},
      {T::MagicWand, {"Magic wand", "Size", "Paint to add", refine()}, {170}},
      {T::Move, {"Move", "Drag over the photo."}, {}},
      {T::Pen, {"Pen", "Click: point"}, {}},
      {T::Bucket, {"Paint Bucket", "Tolerance", "32", "Opacity", "100 %", "Anti-alias", "Contiguous", "All layers",
                   "Click: fill"},
       {96, 64}},
      {T::Gradient, {"Gradient", "Normal", "Opacity", "100 %", "Reverse", "Drag: lay"}, {}},
      {T::Eyedropper, {"Eyedropper", "Click the photo to pick a color."}, {}},
      {T::Hand, {"Hand", "Drag over the photo to move around."}, {}},
      {T::Zoom, {"Zoom", "Fit to window", "100%"}, {}},
      {T::Crop, {"Crop"}, {}},
  };
  for (const Case& c : cases) {
    app->tools.set_tool(c.tool);
    const ImDrawList* dl = bar();
    const std::vector<std::string> got = texts(dl);
    EXPECT_TRUE(in_order(got, c.texts)) << int(c.tool);
    // An empty list means that the tool shows no value bar at all, so a bar added to any of these
    // tools fails here until its width is entered in the table.
    EXPECT_EQ(track_widths(dl), c.bars) << int(c.tool);
  }
  // The mixer has no name: the bar opens with its switch.
  app->tools.set_tool(T::Mixer);
  const std::vector<std::string> mixer = texts(bar());
  ASSERT_FALSE(mixer.empty());
  // The comparison is exact, so the leftmost text is the icon alone, without a label.
  EXPECT_EQ(mixer.front(), widgets::utf8(0xE6F0));
  EXPECT_TRUE(std::find(mixer.begin(), mixer.end(), "Mixerbrush") == mixer.end());
  // Crop and liquify show only the name.
  app->tools.set_tool(T::Crop);
  // The whole list is compared, so any hint or field added to this bar fails. The crop read-outs
  // belong to crop_options_panel, which is a strip drawn separately.
  EXPECT_EQ(texts(bar()), std::vector<std::string>{"Crop"});
}

// The switches between related tools show each tool's icon and select the tool whose icon was clicked: the
// brush and the mixer, the paint bucket and the gradient, and the members of the lasso family.
TEST_F(OptionsBarTest, ToolSwitchesShowAndSelectTheToolsOfTheirRows) {
  using T = ToolId;
  // Each row starts from one tool and clicks the icon of another, so a pass cannot come from the
  // tool having been selected already.
  struct Case {
    T shown;
    std::vector<Command> icons;  // the switch's buttons, left to right
    Command click;
    T selected;
  } cases[] = {
      {T::Brush, {Command::ToolBrush, Command::ToolMixer}, Command::ToolMixer, T::Mixer},
      {T::Mixer, {Command::ToolBrush, Command::ToolMixer}, Command::ToolBrush, T::Brush},
      {T::Bucket, {Command::ToolBucket, Command::ToolGradient}, Command::ToolGradient, T::Gradient},
      {T::Gradient, {Command::ToolBucket, Command::ToolGradient}, Command::ToolBucket, T::Bucket},
      {T::Lasso, {Command::ToolLasso, Command::ToolPolylasso, Command::ToolMaglasso}, Command::ToolPolylasso,
       T::PolyLasso},
      {T::MagLasso, {Command::ToolLasso, Command::ToolPolylasso, Command::ToolMaglasso}, Command::ToolLasso, T::Lasso},
  };
  for (const Case& c : cases) {
    app->tools.set_tool(c.shown);
    std::vector<std::string> want;
    for (Command i : c.icons) want.push_back(icon(i));
    // Kept as a local copy, because hit points into it and is used after the list of texts has
    // been built.
    const std::vector<DrawnText> drawn = drawn_texts(bar());
    std::vector<std::string> got;
    for (const DrawnText& t : drawn) got.push_back(unspaced(t.text));
    EXPECT_TRUE(in_order(got, want)) << int(c.shown);
    const auto hit = std::find_if(drawn.begin(), drawn.end(),
                                  [&](const DrawnText& t) { return t.text.starts_with(icon(c.click)); });
    // Stops before hit is dereferenced when the icon was not drawn.
    ASSERT_NE(hit, drawn.end()) << int(c.shown);
    const ImVec2 at((hit->x0 + hit->x1) / 2, (hit->y0 + hit->y1) / 2);
    bar(1600.0f, Pointer{at});
    bar(1600.0f, Pointer{at, {true, false, false}});
    bar(1600.0f, Pointer{at});
    // Read straight after the release frame: the switch takes effect within that frame, with no
    // further one needed.
    EXPECT_EQ(app->tools.tool(), c.selected) << int(c.shown);
  }
}

TEST_F(OptionsBarTest, TheCloneHintTurnsToPaintingOnceASourceIsSet) {
  app->tools.set_tool(ToolId::Clone);
  EXPECT_TRUE(in_order(texts(bar()), {"Sample", "Option/Alt-click to choose where to copy from."}));
  // The source is written directly into the stroke state that the bar reads, so the test needs no
  // canvas and no Option/Alt-click. Any set point will do; the hint depends on there being one.
  feature::Context(*app, w).state<PaintStroke>().clone_source = Vec2f{12.0f, 8.0f};
  const std::vector<std::string> got = texts(bar());
  EXPECT_TRUE(in_order(got, {"Sample", "Paint to copy. Option/Alt-click picks another source."}));
  EXPECT_FALSE(in_order(got, {"Option/Alt-click to choose where to copy from."}));
}

TEST_F(OptionsBarTest, ThePaintingTargetNamesWhatABrushStrokeWouldChange) {
  // The line follows the paint target, not the channel shown alone: a mask is painted on whether or not it is
  // viewed, and a group or an adjustment layer paints only on its mask.
  enum class Kind { Pixels, Group, Adjust };
  struct Case {
    const char* what;
    Kind kind;
    // target_mask is where a stroke would go, view_mask only what the canvas shows. The second row
    // views the mask and still expects pixels; the third targets it unseen and expects the mask.
    bool mask, target_mask, view_mask;
    const char* shown;
  };
  const Case cases[] = {
      {"pixels", Kind::Pixels, false, false, false, "pixelsof"},
      {"pixels, mask viewed", Kind::Pixels, true, false, true, "pixelsof"},
      {"mask targeted", Kind::Pixels, true, true, false, "maskof"},
      {"group", Kind::Group, true, false, false, "maskof"},
      {"adjustment", Kind::Adjust, false, false, false, "maskof"},
  };
  app->tools.set_tool(ToolId::Brush);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new document for each row, since the layer's kind and mask are changed in place and would
    // otherwise carry over to the next.
    open_document();
    OpenDocument& od = *app->documents.active_tab;
    Layer& a = *od.session.document.active_layer();
    if (c.kind == Kind::Group) a.kind = Group{};
    if (c.kind == Kind::Adjust) a.kind = SharedAdjustments{};
    if (c.mask) a.mask = RasterU16::new_constant_plane(od.session.document.width, od.session.document.height, 65535);
    od.session.paint_target = c.target_mask ? 1 : 0;
    // Applied once the layer and the target are set up. The group and adjustment rows ask for
    // target 0, the pixels, and still expect the mask, so it is this rule that has to settle them.
    od.session.apply_paint_target_rule();
    od.channel_view.kind = c.view_mask ? ChannelView::Kind::Mask : ChannelView::Kind::Composite;
    // The bar draws the icon and the words as one text, hence the joined prefix. The mask icon is
    // expected for a targeted mask and for both kinds of layer without pixels. This local hides
    // the icon() helper inside the loop.
    const std::string icon = widgets::utf8(c.target_mask || c.kind != Kind::Pixels ? 0xE18C : 0xE2CA);
    EXPECT_TRUE(in_order(texts(bar()), {"Painting on", icon + c.shown}));
  }
}

TEST_F(OptionsBarTest, NarrowBarLeavesOutThePaintingTargetAndTheSizeHint) {
  app->tools.set_tool(ToolId::Brush);
  std::vector<std::string> wide = texts(bar(1600));
  EXPECT_TRUE(in_order(wide, {"Flow", "Painting on", "Ctrl+Alt+drag:↔size↕hardness"}));
  // Room for the target line, not for the hint after it.
  const float target_end = [&] {
    for (const DrawnText& t : drawn_texts(bar(1600)))
      if (unspaced(t.text).starts_with(widgets::utf8(0xE2CA) + "pixelsof")) return t.x1;
    return 0.0f;
  }();
  ASSERT_GT(target_end, 0.0f);
  // 40 px beyond the line's end leaves it whole but is too little for the size hint, so the hint
  // is the first to go.
  std::vector<std::string> mid = texts(bar(target_end + 40));
  EXPECT_TRUE(in_order(mid, {"Painting on"}));
  EXPECT_FALSE(in_order(mid, {"Ctrl+Alt+drag:↔size↕hardness"}));
  // At 700 px the painting target goes too, while the value fields stay.
  std::vector<std::string> narrow = texts(bar(700));
  EXPECT_TRUE(in_order(narrow, {"Flow"}));
  EXPECT_FALSE(in_order(narrow, {"Painting on"}));
  EXPECT_FALSE(in_order(narrow, {"Ctrl+Alt+drag:↔size↕hardness"}));
}

TEST_F(OptionsBarTest, FlowReachesZeroOnlyInTheMixerAndTheSizeIsShared) {
  // Takes the track by its number from the left, presses 20 px inside it and drags 300 px to the
  // left, far past its end, so the value stops at its minimum. y = 19 is the middle of the 38 px
  // bar. The lambda returns nothing because ASSERT_GT needs a void function.
  auto drag_track_left = [&](size_t which) {
    const ImDrawList* dl = bar();
    const auto runs = tracks(dl);
    ASSERT_GT(runs.size(), which);
    const float x = runs[which].first + 20.0f, y = 19.0f;
    bar(1600, Pointer{ImVec2(x, y)});
    bar(1600, Pointer{ImVec2(x, y), {true, false, false}});
    bar(1600, Pointer{ImVec2(x - 300, y), {true, false, false}});
    bar(1600, Pointer{ImVec2(x - 300, y)});
  };
  app->tools.set_tool(ToolId::Brush);
  // The brush's tracks are Size, Hardness and Flow, so Flow is number 2. The mixer has no Hardness
  // and there it is number 1. Both write the same setting, brush[2].
  drag_track_left(2);
  // The brush's flow stops at 1 %, while the mixer's goes down to exactly 0.
  EXPECT_FLOAT_EQ(app->settings.brush[2], 0.01f);
  app->tools.set_tool(ToolId::Mixer);
  drag_track_left(1);
  EXPECT_EQ(app->settings.brush[2], 0.0f);
  // The size set in the quick selection group is the brush's.
  app->tools.set_tool(ToolId::QuickSelect);
  drag_track_left(0);
  // The lowest size is 1 px, not 0. The brush tool then shows the same value, as both read
  // brush[0].
  EXPECT_EQ(app->settings.brush[0], 1.0f);
  app->tools.set_tool(ToolId::Brush);
  EXPECT_TRUE(in_order(texts(bar()), {"Size", "1 px"}));
}

TEST_F(OptionsBarTest, FieldTooltipsFollowTheLanguageKeptForTheBar) {
  app->tools.set_tool(ToolId::Bucket);
  const auto runs = tracks(bar());
  ASSERT_FALSE(runs.empty());
  // The first track is the Tolerance bar; 30 px from its left end is well inside the field.
  const ImVec2 over(runs[0].first + 30.0f, 19.0f);
  // Nothing kept: English, whatever the interface language.
  app->settings.lang = Lang::Es;
  bar(1600, Pointer{over});
  bar(1600, Pointer{over});
  EXPECT_TRUE(shows("Drag (with Shift, ten times finer) or click the number to type it."));
  // The kept language is what turns the tooltip Spanish: the interface language was already Es
  // while the text above was still English. The pointer has not moved, so one more frame is enough
  // to see the change.
  widgets::set_options_bar_language(0);
  bar(1600, Pointer{over});
  EXPECT_TRUE(shows("Arrastra (con Mayús, diez veces más fino)"));
  EXPECT_FALSE(shows("Drag (with Shift"));
}

TEST_F(OptionsBarTest, MixerPresetsSetTheirThreeValuesOnly) {
  // In the order wet, load, mix. The second row is the moist preset, which the menu part below
  // chooses by name.
  const MixerPreset expected[] = {{0.0f, 0.5f, 0.0f}, {0.1f, 0.05f, 0.5f}, {0.5f, 0.5f, 0.5f}, {1.0f, 0.5f, 1.0f}};
  for (size_t i = 0; i < 4; ++i) {
    Settings s;
    // Turned on beforehand so that a preset that reset the switch would be noticed; a preset may
    // write its three values and nothing else.
    s.mixer_clean = true;
    apply_mixer_preset(s, i);
    EXPECT_EQ(s.mixer_wet, expected[i].wet) << i;
    EXPECT_EQ(s.mixer_load, expected[i].load) << i;
    EXPECT_EQ(s.mixer_mix, expected[i].mix) << i;
    EXPECT_TRUE(s.mixer_clean);
  }
  // Through the menu: the moist preset leaves exactly 0.05 in the load.
  app->tools.set_tool(ToolId::Mixer);
  float bx = 0, by = 0;
  // The preset button is found by an exact match, as its text is the icon alone. bx stays 0 when
  // it is missing, which the assertion catches.
  for (const DrawnText& t : drawn_texts(bar()))
    if (t.text == widgets::utf8(0xE432)) bx = (t.x0 + t.x1) / 2, by = (t.y0 + t.y1) / 2;
  ASSERT_GT(bx, 0.0f);
  // Press, release, then one more frame in which the opened menu is drawn.
  bar(1600, Pointer{ImVec2(bx, by), {true, false, false}});
  bar(1600, Pointer{ImVec2(bx, by)});
  bar(1600, Pointer{ImVec2(bx, by)});
  std::optional<ImVec2> moist;
  // The menu is a window of its own, so its entries are looked up in all_texts() and not in the
  // bar's draw list. The point lies 5 px inside the entry's left edge, at half its height.
  for (const DrawnText& t : all_texts())
    if (unspaced(t.text).starts_with("Moist")) moist = ImVec2(t.x0 + 5, (t.y0 + t.y1) / 2);
  ASSERT_TRUE(moist);
  bar(1600, Pointer{*moist});
  bar(1600, Pointer{*moist, {true, false, false}});
  bar(1600, Pointer{*moist});
  // Compared exactly: the preset's numbers must arrive as they are, without being snapped to a
  // step of the fields. A load rounded to tenths, for instance, could not be 0.05.
  EXPECT_EQ(app->settings.mixer_load, 0.05f);
  EXPECT_EQ(app->settings.mixer_wet, 0.1f);
  EXPECT_EQ(app->settings.mixer_mix, 0.5f);
}
