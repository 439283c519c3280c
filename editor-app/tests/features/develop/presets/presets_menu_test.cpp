// The presets menus: the empty list, presets listed by name with broken files left out, a click on a name
// applying it as one "h.preset" step and closing the menu, the delete icon removing the file with the menu
// staying open, the save entry opening the save dialog, and an editing preset making an adjustment layer.
#include <gtest/gtest.h>

#include <fstream>

#include "dialogs/develop_presets_fixture.h"
#include "features/develop/presets/preset_save_dialog.h"
#include "kit/widgets.h"
#include "features/develop/presets/presets_menu.h"

namespace fs = std::filesystem;

namespace {

// Draws the menu alone, without the rest of the app, and feeds the mouse straight into ImGui.
// Positions and texts come from the last frame rendered, so a test has to draw the state it wants
// before it looks something up, and look it up again after a click.
class PresetsMenuTest : public DevelopPresetsFixture {
 protected:
  // One frame drawing only the menu of the kind in a window of its own at the top left.
  void menu_frame(PresetKind kind, std::optional<ImVec2> at = std::nullopt, bool down = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // a test leaves no interface memory file behind
    io.DisplaySize = ImVec2(1000, 700);
    io.DeltaTime = 1.0f / 60.0f;
    // ImGui takes -FLT_MAX as no mouse at all, so a frame without a point hovers nothing.
    io.MousePos = at.value_or(ImVec2(-FLT_MAX, -FLT_MAX));
    io.MouseDown[0] = down;
    ImGui::NewFrame();
    // A fixed place and size keep a position found in one frame valid for the click in the next.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(300, 80));
    ImGui::Begin("##menu-host", nullptr, ImGuiWindowFlags_NoDecoration);
    feature::Context cx(*app, w);
    presets_menu_ui(cx, kind);
    ImGui::End();
    ImGui::Render();
  }
  // Press, release, then one more frame at the same point, so that what the release caused, such
  // as a menu opened or closed, is in the draw data the test reads next.
  void menu_click(PresetKind kind, ImVec2 at) {
    menu_frame(kind, at, true);
    menu_frame(kind, at, false);
    menu_frame(kind, at, false);
  }
  // Opens the menu by its button (the first drawn glyph of the button's icon).
  void open_menu(PresetKind kind) {
    // The button has to be drawn once before its glyph can be found.
    menu_frame(kind);
    const std::optional<ImVec2> button = find(widgets::utf8(0xE47C));
    // A failed ASSERT leaves only this helper and the test runs on, so the tests check their own
    // lookups again before using them.
    ASSERT_TRUE(button);
    menu_click(kind, *button);
  }
  std::vector<DrawnText> texts() const {
    std::vector<DrawnText> out;
    ImDrawData* dd = ImGui::GetDrawData();
    // There is no draw data before the first rendered frame; the result is then empty.
    for (int i = 0; dd && i < dd->CmdListsCount; ++i)
      for (DrawnText& t : drawn_texts(dd->CmdLists[i])) out.push_back(std::move(t));
    return out;
  }
  // Counts n down only on matching glyphs, since the comparison is reached after the text has
  // matched: n = 1 passes over the first icon and returns the centre of the second. Empty if there
  // are too few.
  std::optional<ImVec2> nth_delete(size_t n) const {
    const std::string glyph = widgets::utf8(0xE4A6);
    for (const DrawnText& t : texts())
      if (t.text == glyph && n-- == 0) return ImVec2((t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2);
    return std::nullopt;
  }
  // The exposure counts for a development preset only; an editing preset is made from default
  // adjustments.
  void save(PresetKind kind, const std::string& name, std::vector<PresetGroup> groups, float exposure) {
    Develop d;
    d.exposure = exposure;
    PresetFile p = kind == PresetKind::Develop ? make_develop_preset(name, d, groups)
                                               : make_edit_preset(name, Adjustments{}, groups, Mode::Rgb);
    // The updated list is thrown away, so the app's own list stays untouched and the menu has to
    // find the preset in its folder.
    std::vector<PresetFile> scratch;
    ASSERT_TRUE(save_preset(p, scratch));
  }
};

}  // namespace

TEST_F(PresetsMenuTest, AnEmptyListSaysSoAndStillOffersSave) {
  open_menu(PresetKind::Develop);
  ASSERT_TRUE(colour_of("Development presets"));
  // The exact greys tell the heading (132) from the note below it (156).
  EXPECT_EQ(*colour_of("Development presets"), IM_COL32(132, 132, 132, 255));
  ASSERT_TRUE(colour_of("None yet."));
  EXPECT_EQ(*colour_of("None yet."), IM_COL32(156, 156, 156, 255));
  EXPECT_TRUE(find("Save current settings\u2026"));
}

TEST_F(PresetsMenuTest, ListsPresetsByNameLeavingBrokenFilesOut) {
  // Saved in the opposite order to the one expected, so the result cannot come from the order of
  // writing.
  save(PresetKind::Develop, "beta", {PresetGroup::Tone}, 1.0f);
  save(PresetKind::Develop, "Alpha", {PresetGroup::Tone}, 2.0f);
  const fs::path folder = *preset_folder(PresetKind::Develop);
  // Two kinds of unusable file: text that is no preset and ends in bytes invalid in UTF-8, and a
  // file with nothing in it.
  std::ofstream(folder / "broken.preset") << "not a preset at all\n\xff\xfe";
  std::ofstream(folder / "empty.preset") << "";
  open_menu(PresetKind::Develop);
  std::vector<std::string> names;
  // Anything containing "broken" is collected too, so a listed broken file would spoil the
  // comparison below.
  for (const DrawnText& t : texts())
    if (unspaced(t.text) == "Alpha" || unspaced(t.text) == "beta" || t.text.find("broken") != std::string::npos)
      names.push_back(t.text);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "beta"}));
  EXPECT_FALSE(find("None yet."));
}

TEST_F(PresetsMenuTest, ANameAppliesThePresetAsOneStepAndClosesTheMenu) {
  save(PresetKind::Develop, "Bright", {PresetGroup::Tone}, 1.75f);
  open_menu(PresetKind::Develop);
  // Counted with the menu already open, so the one extra step belongs to the click.
  const size_t steps = session().history.undo.size();
  ASSERT_TRUE(find("Bright"));
  menu_click(PresetKind::Develop, *find("Bright"));
  EXPECT_FLOAT_EQ(develop().exposure, 1.75f);
  EXPECT_FLOAT_EQ(develop().temperature, 4100.0f) << "white balance is not in the preset";
  // The session's reduced document holds a development of its own, which has to follow the full
  // one.
  EXPECT_FLOAT_EQ(session().reduced.document.layers[0].raw->develop.exposure, 1.75f);
  ASSERT_EQ(session().history.undo.size(), steps + 1);
  EXPECT_EQ(session().history.undo.back().label, tr("h.preset"));
  EXPECT_FALSE(find("Bright")) << "the menu closed";
}

TEST_F(PresetsMenuTest, TheDeleteIconRemovesTheFileAndTheMenuStaysOpen) {
  save(PresetKind::Develop, "One", {PresetGroup::Tone}, 1.0f);
  save(PresetKind::Develop, "Two", {PresetGroup::Tone}, 2.0f);
  open_menu(PresetKind::Develop);
  // Icons count in drawing order, so 0 is the row of "One".
  ASSERT_TRUE(nth_delete(0));
  const size_t steps = session().history.undo.size();
  menu_click(PresetKind::Develop, *nth_delete(0));
  EXPECT_FALSE(fs::exists(*preset_path(PresetKind::Develop, "One")));
  EXPECT_TRUE(fs::exists(*preset_path(PresetKind::Develop, "Two")));
  EXPECT_FALSE(find("One"));
  EXPECT_TRUE(find("Two")) << "the menu stays open";
  EXPECT_EQ(session().history.undo.size(), steps) << "deleting applies nothing";
  // Both presets carry another exposure (1.0 and 2.0), so a click that also applied its row would
  // show here.
  EXPECT_FLOAT_EQ(develop().exposure, 0.5f);
}

TEST_F(PresetsMenuTest, TheSaveEntryOpensTheSaveDialogOfItsKind) {
  open_menu(PresetKind::Develop);
  ASSERT_TRUE(find("Save current settings\u2026"));
  menu_click(PresetKind::Develop, *find("Save current settings\u2026"));
  // menu_frame draws no dialogs, so the dialog is seen just as the menu entry opened it.
  ASSERT_TRUE(app->dialogs.find<PresetSaveDialog>());
  EXPECT_EQ(app->dialogs.find<PresetSaveDialog>()->state().kind, PresetKind::Develop);
  EXPECT_FALSE(find("Save current settings\u2026")) << "the menu closed";
}

TEST_F(PresetsMenuTest, AnEditingPresetOnAPixelLayerAddsAnAdjustmentLayerAboveIt) {
  save(PresetKind::Edit, "Film look", {PresetGroup::Film}, 0.0f);
  Document& d = session().document;
  // Four pixel layers join the one already there. With the middle one active, "right above" (index
  // 3) differs from the top of the stack (index 5 after the insertion).
  for (int i = 0; i < 4; ++i) d.add_layer("px", RasterRgba16::filled_rgba16(8, 8, Rgba16{}));
  ASSERT_EQ(d.layers.size(), 5u);
  d.active = 2;
  // The layers were changed directly on the document, so the reduced one has to be brought in line
  // before the menu works on the session.
  session().sync_reduced();
  // Kept by id, because an insertion can move the layers in memory and shift their indexes.
  const uint64_t pixel_id = d.layers[2].id;
  const size_t steps = session().history.undo.size();
  open_menu(PresetKind::Edit);
  ASSERT_TRUE(find("Film look"));
  menu_click(PresetKind::Edit, *find("Film look"));
  ASSERT_EQ(d.layers.size(), 6u);
  EXPECT_TRUE(d.active_layer()->is_adjust());
  EXPECT_EQ(d.active_layer()->name, i18n::tr_args(app->lang(), "layer.adjust.name", {uint64_t{5}}));
  EXPECT_EQ(d.layers[d.active - 1].id, pixel_id) << "right above the pixel layer";
  EXPECT_EQ(session().history.undo.size(), steps + 1);
}
