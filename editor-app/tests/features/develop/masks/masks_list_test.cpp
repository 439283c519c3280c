// The masks section drawn headless with synthetic input, its draw lists read back: choosing and letting go,
// renaming by double click, hide all and show all with their memory, duplicates and their numbering, deletes
// around the selection, and frames that change nothing writing nothing.
#include <gtest/gtest.h>

#include "kit/i18n.h"
#include "kit/widgets.h"
#include "features/develop/masks/mask_overlay_draw.h"
#include "features/develop/masks/mask_texts.h"
#include "features/develop/masks/mask_window.h"
#include "features/develop/masks/masks_list.h"
#include "raw_masks_fixture.h"
#include "rawmask/shapes.h"
#include "tools/tool_ui_fixture.h"

namespace {

using feature::MASK_NONE;

class MasksListTest : public ToolUiTest {
 protected:
  static constexpr float WIDTH = 340, HEIGHT = 1800;
  static constexpr int ENTER_KEY = 302;

  void SetUp() override {
    ToolUiTest::SetUp();
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = ENTER_KEY;
    Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(8, 8, Rgba16{}), "RAW");
    d.layers[0].raw = RawLayer{};
    d.layers[0].raw->source = held_source();
    d.layers[0].raw->width = 6000;
    d.layers[0].raw->height = 4000;
    app->documents.add_document_tab(std::move(d), "IMG", std::nullopt);
    feature::Context(*app).library().show(false);
  }
  feature::RawMaskState& st() { return feature::Context(*app, w).state<feature::RawMaskState>(); }

  static std::vector<rawmask::Mask> unnamed(size_t n) {
    std::vector<rawmask::Mask> out;
    for (size_t i = 0; i < n; ++i) out.push_back(radial_mask(0.1f * float(i + 1), 0.3f, 0.05f, 0.05f));
    return out;
  }
  void set(std::vector<rawmask::Mask> masks) {
    work.masks.list = std::make_shared<const std::vector<rawmask::Mask>>(std::move(masks));
  }
  const std::vector<rawmask::Mask>& masks() const { return *work.masks.list; }

  const ImDrawList* draw(Pointer p = {}, const std::string& typed = {}, bool enter = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[ENTER_KEY] = enter;
    if (!typed.empty()) io.AddInputCharactersUTF8(typed.c_str());
    return frame([this](feature::Context& cx) { maskui::develop_masks_list(cx, work, {6000, false}); },
                 ImVec2(WIDTH, HEIGHT), p, "##raw-side");
  }
  static std::vector<DrawnText> find_all(const std::string& s) {
    std::vector<DrawnText> out;
    for (const DrawnText& t : all_texts())
      if (unspaced(t.text) == unspaced(s)) out.push_back(t);
    return out;
  }
  std::optional<ImVec2> at_text(const std::string& s, size_t nth = 0) {
    draw();
    const auto all = find_all(s);
    if (all.size() <= nth) return std::nullopt;
    return ImVec2(all[nth].x0 + 3, (all[nth].y0 + all[nth].y1) / 2);
  }
  // A click well apart from the last one (no double click).
  void click(ImVec2 p) {
    draw(Pointer{p, {}, 1.0f});
    draw(Pointer{p, {true, false, false}});
    draw(Pointer{p});
  }
  void click_text(const std::string& s, size_t nth = 0) {
    const auto p = at_text(s, nth);
    ASSERT_TRUE(p) << s;
    click(*p);
  }
  void click_last_text(const std::string& s) {
    draw();
    const auto all = find_all(s);
    ASSERT_FALSE(all.empty()) << s;
    click(ImVec2(all.back().x0 + 3, (all.back().y0 + all.back().y1) / 2));
  }
  void double_click_text(const std::string& s) {
    const auto p = at_text(s);
    ASSERT_TRUE(p) << s;
    draw(Pointer{*p, {}, 1.0f});
    draw(Pointer{*p, {true, false, false}});
    draw(Pointer{*p});
    draw(Pointer{*p, {true, false, false}});
    draw(Pointer{*p});
  }
  static std::string glyph(uint32_t cp) { return widgets::utf8(cp); }
  // The value text drawn on the row of a slider's label.
  std::optional<ImVec2> value_of(const std::string& label) {
    draw();
    const auto all = find_all(label);
    if (all.empty()) return std::nullopt;
    for (const DrawnText& t : all_texts())
      if (std::abs(t.y0 - all[0].y0) < 3 && t.x0 > all[0].x1 + 20) return ImVec2((t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2);
    return std::nullopt;
  }
  // Types a value into a slider: a click on its value text, the text, Enter.
  void type_into(const std::string& label, const std::string& text) {
    const std::optional<ImVec2> box = value_of(label);
    ASSERT_TRUE(box) << label;
    draw(Pointer{*box, {}, 1.0f});
    draw(Pointer{*box, {true, false, false}});
    draw(Pointer{*box});
    draw(Pointer{*box});
    draw(Pointer{*box}, text);
    draw(Pointer{*box}, {}, true);
    draw(Pointer{*box});
  }

  Develop work;
};

TEST_F(MasksListTest, EmptyListShowsTheHintAndWritesNothing) {
  st().hovered = 4;
  draw();
  EXPECT_TRUE(shows("Adjust only part of the photo"));
  EXPECT_FALSE(st().hovered);
  EXPECT_FALSE(work.masks.list) << "nothing written";
  // The hide-all button is drawn disabled (caption grey) and a click on it does nothing.
  click_text(glyph(maskui::GLYPH_ON));
  EXPECT_FALSE(work.masks.list);

  set(unnamed(2));
  const auto before = work.masks.list;
  draw(Pointer{ImVec2(100, 300)});
  draw();
  EXPECT_EQ(work.masks.list, before) << "a frame that changes nothing keeps the same shared list";
}

TEST_F(MasksListTest, ChooseAndLetGoAndSelectionsPastTheEnd) {
  set(unnamed(3));
  st().selected = 7;  // left over from a longer list
  st().drawing = 1;
  draw();
  EXPECT_FALSE(st().selected);
  click_text("Mask 2");
  EXPECT_EQ(st().selected, 1u);
  EXPECT_EQ(st().part_selected, 0u);
  EXPECT_EQ(st().drawing, MASK_NONE);
  EXPECT_TRUE(shows("Shapes")) << "its window opens";
  EXPECT_TRUE(shows("Amount"));
  click_text("Mask 2");
  EXPECT_FALSE(st().selected) << "a second click lets it go";
  // Hovering a name is the frame's hover result.
  const auto p = at_text("Mask 3");
  ASSERT_TRUE(p);
  draw(Pointer{*p});
  draw(Pointer{*p});
  EXPECT_EQ(st().hovered, 2u);
}

TEST_F(MasksListTest, RenameByDoubleClick) {
  struct Case {
    const char* typed;
    std::string name;
  };
  const Case cases[] = {{"  Sky  ", "Sky"}, {"Mask 2", ""}, {"   ", ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    set(unnamed(3));
    double_click_text("Mask 2");
    ASSERT_TRUE(st().rename.text);
    EXPECT_EQ(st().rename.row, 1u);
    EXPECT_EQ(*st().rename.text, "Mask 2");
    draw();  // the field takes the focus with its text selected
    draw(Pointer{}, c.typed);
    draw(Pointer{}, {}, true);
    draw();
    EXPECT_FALSE(st().rename.text);
    EXPECT_EQ(masks()[1].name, c.name);
  }
  // Escape drops the edit.
  set(unnamed(3));
  double_click_text("Mask 2");
  draw();
  draw(Pointer{}, "Sky");
  draw(Pointer{std::nullopt, {}, 1.0f / 60, true});
  draw();
  EXPECT_FALSE(st().rename.text);
  EXPECT_EQ(masks()[1].name, "");
}

TEST_F(MasksListTest, HideAllAndShowAllRememberTheFlags) {
  std::vector<rawmask::Mask> m = unnamed(3);
  m[1].on = false;
  set(m);
  click_text(glyph(maskui::GLYPH_ON));  // the title row's button comes first
  EXPECT_EQ((std::vector<bool>{masks()[0].on, masks()[1].on, masks()[2].on}), (std::vector<bool>{false, false, false}));
  ASSERT_TRUE(st().on_memory);
  // Switching one on brings back hide all; off again offers show all, which restores what hide all remembered.
  click_text(glyph(maskui::GLYPH_OFF), 1);  // the first mask's own button
  EXPECT_TRUE(masks()[0].on);
  click_text(glyph(maskui::GLYPH_ON), 1);
  EXPECT_FALSE(masks()[0].on);
  click_text(glyph(maskui::GLYPH_OFF));  // show all
  EXPECT_EQ((std::vector<bool>{masks()[0].on, masks()[1].on, masks()[2].on}), (std::vector<bool>{true, false, true}));
  EXPECT_FALSE(st().on_memory);

  // A mask added since hide all: the remembered list no longer fits and every mask comes on.
  click_text(glyph(maskui::GLYPH_ON));
  std::vector<rawmask::Mask> more = masks();
  more.push_back(radial_mask(0.9f, 0.3f, 0.05f, 0.05f));
  more.back().on = false;
  set(more);
  click_text(glyph(maskui::GLYPH_OFF));
  for (const rawmask::Mask& x : masks()) EXPECT_TRUE(x.on);
}

TEST_F(MasksListTest, DuplicatesAndDeletesAroundTheSelection) {
  std::vector<rawmask::Mask> m = unnamed(3);
  m[1].parts.push_back(rawmask::Part{rawmask::new_brush(), rawmask::PartMode::Add, false});
  m[1].name = "Sky";
  set(m);
  click_text("Sky");
  click_text(glyph(maskui::GLYPH_DUPLICATE) + "Duplicate");
  ASSERT_EQ(masks().size(), 4u);
  EXPECT_EQ(st().selected, 2u);
  EXPECT_EQ(masks()[2].name, "") << "the copy shows its own number";
  EXPECT_EQ(masks()[2].parts[1].shape.brush.strokes, masks()[1].parts[1].shape.brush.strokes)
      << "the copy's brush shares the stroke list";
  draw();
  EXPECT_TRUE(shows("Mask 3"));
  EXPECT_TRUE(shows("Mask 4")) << "the former third mask moves down a number";

  // Deleting a mask above the selected one keeps the same mask selected; deleting the selected one closes it.
  const rawmask::Mask chosen = masks()[2];
  click_text(glyph(maskui::GLYPH_DELETE), 0);
  ASSERT_EQ(masks().size(), 3u);
  EXPECT_EQ(st().selected, 1u);
  EXPECT_EQ(masks()[1], chosen);
  click_text(glyph(maskui::GLYPH_DELETE), 1);
  EXPECT_EQ(masks().size(), 2u);
  EXPECT_FALSE(st().selected);
}

TEST_F(MasksListTest, NewMaskButtonsSetTheDrawingState) {
  feature::RawPicks& picks = feature::Context(*app, w).state<feature::RawPicks>();
  picks.wb_pick = feature::PickTarget{1, 2};
  click_text(glyph(maskui::GLYPH_RADIAL) + "Radial");
  EXPECT_EQ(st().drawing, 1);
  EXPECT_EQ(st().drawing_mode, MASK_NONE);
  EXPECT_FALSE(picks.wb_pick) << "starting a mask disarms the eyedroppers";
  EXPECT_TRUE(shows("Drag out from the centre"));
  click_text(glyph(maskui::GLYPH_RADIAL) + "Radial");
  EXPECT_EQ(st().drawing, MASK_NONE);
  click_text(glyph(maskui::GLYPH_BRUSH) + "Brush");
  EXPECT_EQ(st().drawing, 2);
  EXPECT_TRUE(shows("3600 px") || shows("360 px")) << "the brush controls follow the hint";
  // The brush button stops a brush painting into an existing mask too.
  st().drawing_mode = 1;
  click_text(glyph(maskui::GLYPH_BRUSH) + "Brush");
  EXPECT_EQ(st().drawing, MASK_NONE);
  EXPECT_FALSE(st().brush_erase);
}

TEST_F(MasksListTest, WindowOverlaySwitchFollowsFreshness) {
  set(unnamed(1));
  st().selected = 0;
  click_text("Show in red");
  EXPECT_FALSE(st().overlay) << "a fresh mask shows ticked and disabled";
  std::vector<rawmask::Mask> m = masks();
  m[0].local.values[2] = 0.5f;
  set(m);
  click_text("Show in red");
  EXPECT_TRUE(st().overlay);
}

TEST_F(MasksListTest, WindowGroupsFollowTheTreatment) {
  set(unnamed(1));
  st().selected = 0;
  struct Case {
    const char* name;
    bool bw, mono;
    bool temperature, saturation, bw_group;
  };
  const Case cases[] = {{"colour", false, false, true, true, false},
                        {"black and white", true, false, false, false, true},
                        {"monochrome sensor", true, true, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    work.bw = c.bw ? std::optional<Bw>(Bw{}) : std::nullopt;
    ImGui::GetIO().MousePos = ImVec2(-1, -1);
    frame([&](feature::Context& cx) { maskui::develop_masks_list(cx, work, {6000, c.mono}); }, ImVec2(WIDTH, HEIGHT));
    EXPECT_EQ(shows("Temperature"), c.temperature);
    EXPECT_EQ(shows("Saturation"), c.saturation);
    EXPECT_EQ(shows("Black and white"), c.bw_group);
    EXPECT_EQ(shows("Filter"), c.bw_group);
    EXPECT_TRUE(shows("Exposure"));
    EXPECT_TRUE(shows("Dehaze"));
  }
}

TEST_F(MasksListTest, WindowValuesAreClampedResetAndLeftAlone) {
  std::vector<rawmask::Mask> m = unnamed(1);
  m[0].amount = 0.8474337f;  // x * 100 / 100 is not x for this float
  m[0].local.values[11] = 0.3f;  // sharpness: no control, but Reset clears it
  set(m);
  st().selected = 0;
  const auto before = work.masks.list;
  draw();
  draw(Pointer{ImVec2(5, 5)});
  EXPECT_EQ(work.masks.list, before) << "an untouched amount is not written back";

  type_into("Contrast", "150");
  EXPECT_EQ(masks()[0].local.values[3], 100.0f);
  type_into("Exposure", "-9");
  EXPECT_EQ(masks()[0].local.values[2], -4.0f);
  type_into("Amount", "120");
  EXPECT_EQ(masks()[0].amount, 1.0f);
  click_text("Reset");
  for (float v : masks()[0].local.values) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(masks()[0].amount, 1.0f) << "Reset leaves the amount";
}

// The add-part buttons show their whole labels, chevron included, in both languages and on a narrow panel:
// "Intersecar" is longer than a third of the row.
TEST_F(MasksListTest, AddPartButtonsKeepTheirChevrons) {
  set(unnamed(1));
  st().selected = 0;
  const uint32_t glyphs[3] = {maskui::GLYPH_ADD, maskui::GLYPH_SUB, maskui::GLYPH_AND};
  const char* keys[3] = {"mask.mode.add", "mask.mode.sub", "mask.mode.and"};
  for (const Lang lang : {Lang::Es, Lang::En})
    for (const float width : {240.0f, 300.0f, 340.0f}) {
      app->settings.lang = lang;
      st().drawing = 2;  // the brush: no mode button is shown selected
      frame([this](feature::Context& cx) { maskui::develop_masks_list(cx, work, {6000, false}); },
            ImVec2(width, HEIGHT), {}, "##raw-side");
      for (int m = 0; m < 3; ++m) {
        const std::string label = glyph(glyphs[m]) + std::string(i18n::tr(app->lang(), keys[m])) + glyph(maskui::GLYPH_MENU);
        SCOPED_TRACE(label + " at " + std::to_string(width));
        const std::vector<DrawnText> found = find_all(label);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_LE(found[0].x1, width - ImGui::GetStyle().WindowPadding.x + 0.5f);
      }
    }
}

TEST_F(MasksListTest, PartsSectionDrawingStateAndPartRows) {
  std::vector<rawmask::Mask> m = unnamed(1);
  m[0].parts.push_back(rawmask::Part{rawmask::from_drag(0, {0.1f, 0.1f}, {0.1f, 0.4f}), rawmask::PartMode::Add, false});
  rawmask::Part sub{rawmask::new_brush(), rawmask::PartMode::Subtract, false};
  m[0].parts.push_back(sub);
  set(m);
  st().selected = 0;
  st().part_selected = 1;  // the linear gradient
  // Choosing Brush in the Subtract menu: drawing the brush into the mask in Subtract mode, with the hint and the
  // brush controls under the add-part row.
  click_text(glyph(maskui::GLYPH_SUB) + "Subtract" + glyph(maskui::GLYPH_MENU));
  click_last_text(glyph(maskui::GLYPH_BRUSH) + "Brush");  // in the menu, drawn last
  EXPECT_EQ(st().drawing, 2);
  EXPECT_EQ(st().drawing_mode, 1);
  draw();
  EXPECT_TRUE(shows("Paint on the photo"));
  // Selecting the subtracting brush part shows Paint selected in its frame and no hint under the add-part row.
  click_text(glyph(maskui::GLYPH_BRUSH) + "Brush", 1);
  EXPECT_EQ(st().part_selected, 2u);
  click_text(glyph(maskui::GLYPH_ERASE) + "Erase");
  EXPECT_TRUE(st().brush_erase);
  EXPECT_EQ(st().drawing, 2);
  click_text(glyph(maskui::GLYPH_ERASE) + "Erase");
  EXPECT_EQ(st().drawing, MASK_NONE) << "a click on the selected control stops the drawing";

  // The mode button moves Add -> Subtract -> Intersect -> Add; the first part has none.
  const rawmask::PartMode start = masks()[0].parts[1].mode;
  for (int i = 0; i < 3; ++i) click_text(glyph(maskui::mode_glyph(masks()[0].parts[1].mode)), 0);
  EXPECT_EQ(masks()[0].parts[1].mode, start);
  // Deleting the selected last part selects the new last part; deleting the first makes the second the first.
  click_text(glyph(maskui::GLYPH_DELETE), 3);  // row 0 of the list, then the parts' delete buttons
  ASSERT_EQ(masks()[0].parts.size(), 2u);
  EXPECT_EQ(st().part_selected, 1u);
  click_text(glyph(maskui::GLYPH_DELETE), 1);
  ASSERT_EQ(masks()[0].parts.size(), 1u);
  EXPECT_EQ(masks()[0].parts[0].shape.tag, 0);
  // A single part's delete button is disabled.
  click_text(glyph(maskui::GLYPH_DELETE), 1);
  EXPECT_EQ(masks()[0].parts.size(), 1u);
  // Done closes the window and ends the drawing.
  st().drawing = 1;
  click_text(glyph(maskui::GLYPH_DONE) + "Done");
  EXPECT_FALSE(st().selected);
  EXPECT_EQ(st().drawing, MASK_NONE);
}

TEST_F(MasksListTest, WhichMaskTheOverlayShows) {
  std::vector<rawmask::Mask> m = unnamed(2);
  m[1].local.values[2] = 1.0f;  // the second has an adjustment, the first is fresh
  app->documents.active_tab->session.document.layers[0].raw->develop.masks.list =
      std::make_shared<const std::vector<rawmask::Mask>>(m);
  std::optional<size_t> shown;
  auto ask = [&] {
    frame([&](feature::Context& cx) { shown = maskui::mask_shown_in_red(cx); }, ImVec2(WIDTH, 200));
    return shown;
  };
  EXPECT_FALSE(ask()) << "nothing chosen, nothing hovered";
  st().selected = 0;
  EXPECT_EQ(ask(), 0u) << "a fresh mask shows where it acts";
  st().selected = 1;
  EXPECT_FALSE(ask()) << "a mask with adjustments only with the switch on";
  st().overlay = true;
  EXPECT_EQ(ask(), 1u);
  st().overlay = false;
  st().drag = feature::MaskDrag{};
  EXPECT_EQ(ask(), 1u) << "while a gesture edits it";
  st().drag.reset();
  // The hovered row comes first, for two frames after it was written.
  st().hovered = 0;
  st().hovered_frame = ImGui::GetFrameCount() + 1;
  EXPECT_EQ(ask(), 0u);
  ask();
  ask();
  EXPECT_FALSE(ask()) << "an old hover record is not used";
  // A film scan shows no mask.
  st().overlay = true;
  app->documents.active_tab->session.document.layers[0].raw->develop.scan = true;
  EXPECT_FALSE(ask());
}

TEST(MaskWindowSlots, StoredValues) {
  const maskui::LocalSlot& exposure = maskui::local_groups()[1].slots[0];
  ASSERT_EQ(exposure.slot, 2);
  EXPECT_EQ(maskui::stored_local(exposure, -9), -4.0f);
  EXPECT_EQ(maskui::stored_local(exposure, std::nanf("")), 0.0f);
  EXPECT_EQ(maskui::stored_local(exposure, INFINITY), 0.0f);
  EXPECT_EQ(maskui::stored_local(maskui::filter_slot(), 150), 100.0f);
  EXPECT_EQ(maskui::signed_value(0, 0), "+0");
  EXPECT_EQ(maskui::signed_value(-40, 0), "\xE2\x88\x92" "40");
  EXPECT_EQ(maskui::signed_value(0.5f, 2) + " EV", "+0.50 EV");
}

}  // namespace
