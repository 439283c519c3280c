// Image Size and Canvas Size: the decimal texts and typed numbers of their fields, where Canvas Size puts the
// old image and what fills the new area, and the dialogs hosted in the main window: typed values in every unit
// and language, bad input, Enter while typing, OK as one step inline or in the background, Cancel and Escape.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <thread>

#include "color/mode_display.h"
#include "features/size/size_dialog.h"
#include "features/size/size_logic.h"
#include "features/size/size_widgets.h"
#include "kit/decimal_text.h"
#include "main_window_fixture.h"
#include "op_test_host.h"
#include "host/services/commands/commands_service.h"

TEST(DecimalText, FixedDecimalsInTheLanguageNeverAnExponent) {
  struct Case {
    bool point;
    double value;
    unsigned decimals;
    const char* want;
  } cases[] = {{true, 25.4, 2, "25.40"}, {false, 25.4, 2, "25,40"},  {false, 300, 0, "300"},
               {false, 1234.5, 1, "1234,5"}, {true, 100, 1, "100.0"}, {false, 100, 1, "100,0"},
               {true, 1e20, 0, "100000000000000000000"}, {true, 72.5, 0, "72"}};
  for (const Case& c : cases) EXPECT_EQ(format_decimal(c.point, c.value, c.decimals), c.want) << c.value;
}

TEST(SizeFields, TypedTextIsANumberWithinTheRangeOrNothing) {
  struct Case {
    const char* text;
    std::optional<double> want;
  } cases[] = {{"2,5", 2.5},       {"2.5", 2.5},     {" 300 ", 300.0},  {"abc", std::nullopt}, {"nan", std::nullopt},
               {"1e40", 30000.0},  {"-0", 0.0},      {"99999999999", 30000.0}, {"-5", 0.0}, {"1.234,5", std::nullopt},
               {"", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(size_ui::typed_value(c.text, 0.0, 30000.0), c.want) << c.text;
  // What a side stores of them: "-0" is 1 pixel.
  EXPECT_EQ(io::clamp_side(*size_ui::typed_value("-0", 0.0, 30000.0)), 1u);
  EXPECT_EQ(size_ui::unit_value_text(100.0, io::Unit::Percent, 0), "100,0");
  EXPECT_EQ(size_ui::unit_value_text(3000.0, io::Unit::Px, 1), "3000");
  EXPECT_EQ(size_ui::unit_value_text(25.4, io::Unit::Cm, 1), "25.40");
}

TEST(SizeLogic, AnchorsFillsAndTheLinesThatDescribeTheChange) {
  struct Anchor {
    uint8_t anchor;
    uint64_t current, next;
    int64_t want;
  } anchors[] = {{1, 1000, 1001, 0}, {1, 1000, 1002, 1}, {1, 1000, 999, -1}, {0, 1000, 1500, 0},
                 {2, 1000, 1001, 1}, {2, 1000, 998, -2}, {1, 1000, 997, -2}};
  for (const Anchor& a : anchors)
    EXPECT_EQ(size_ui::anchor_offset(a.anchor, a.current, a.next), a.want) << int(a.anchor) << " " << a.next;
  EXPECT_FALSE(size_ui::resolution_changed(300.0009, 300.0));
  EXPECT_TRUE(size_ui::resolution_changed(300.0011, 300.0));
  // The anchor itself shows the photo; its neighbours point away from it while the canvas grows, towards it
  // while it shrinks; the far corners show nothing.
  EXPECT_EQ(size_ui::anchor_glyph(1, 1, 1, 1, true, true), 0xE18Au);
  EXPECT_EQ(size_ui::anchor_glyph(2, 1, 1, 1, false, false), 0xE06Cu);
  EXPECT_EQ(size_ui::anchor_glyph(2, 1, 1, 1, true, false), 0xE058u);
  EXPECT_EQ(size_ui::anchor_glyph(1, 2, 1, 1, false, false), 0xE03Eu);
  EXPECT_EQ(size_ui::anchor_glyph(2, 2, 0, 0, false, false), std::nullopt);
  EXPECT_EQ(size_ui::change_line(1, 10, 20, 10, 20), "No change");
  EXPECT_EQ(size_ui::change_line(1, 10, 20, 30, 40), "10 \u00D7 20 px  \u2192  30 \u00D7 40 px");
  EXPECT_EQ(size_ui::print_size_line(1, 3000, 1500, 300), "Print size: 10.0 \u00D7 5.0 in at 300 ppi");
  EXPECT_EQ(size_ui::print_size_line(0, 3000, 1500, 300), "Tama\u00F1o impreso: 25,4 \u00D7 12,7 cm a 300 ppp");

  const float main[3] = {0.8f, 0.2f, 0.1f}, secondary[3] = {0.0f, 0.0f, 1.0f};
  Document rgb = Document::new_with_layer(RasterRgba16::filled_rgba16(2, 2, Rgba16{}), "b");
  EXPECT_FALSE(size_ui::canvas_fill(Fill::Transparent, rgb, main, secondary).enabled);
  const CanvasFill white = size_ui::canvas_fill(Fill::White, rgb, main, secondary);
  EXPECT_TRUE(white.enabled);
  EXPECT_EQ(white.colour, (std::array<float, 4>{1, 1, 1, 1}));
  Document lab = rgb.clone();
  lab.mode = Mode::Lab;
  const Vec3 want = mode::picked_to_document({0.8f, 0.2f, 0.1f}, Mode::Lab, lab.space);
  const CanvasFill m = size_ui::canvas_fill(Fill::Main, lab, main, secondary);
  EXPECT_EQ((std::array<float, 3>{m.colour[0], m.colour[1], m.colour[2]}), want) << "the main colour in Lab";
  EXPECT_EQ(m.colour[3], 1.0f);
  Document cmyk = rgb.clone();
  cmyk.mode = Mode::Cmyk;
  const CanvasFill black = size_ui::canvas_fill(Fill::Black, cmyk, main, secondary);
  EXPECT_EQ(black.colour[3], mode::color_to_k_light({0, 0, 0}, cmyk.space)) << "K of black ink";
  EXPECT_LT(black.colour[3], 0.5f);
}

namespace {

Path one_knot(float x, float y) {
  Path p;
  p.knots.push_back(PathKnot{{x, y}, {x, y}, {x, y}});
  return p;
}

class SizeDialogTest : public MainWindowFixture {
 protected:
  static constexpr int ENTER = 302, ESCAPE = 303, TAB = 304;
  void SetUp() override {
    MainWindowFixture::SetUp();
    feature::Context(*app).library().show(false);
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = ENTER;
    ImGui::GetIO().KeyMap[ImGuiKey_Escape] = ESCAPE;
    ImGui::GetIO().KeyMap[ImGuiKey_Tab] = TAB;
  }
  void open_document(uint64_t w, uint64_t h) {
    app->documents.add_document(small_session("photo", w, h));
    session().paths.push_back(one_knot(100, 50));
  }
  Session& session() { return app->documents.active_tab->session; }
  SizeDialog* dialog() { return app->dialogs.find<SizeDialog>(); }
  // A frame as the program runs it: the frame logic first notes whether a text field held the keyboard.
  void step(std::vector<KeyEvent> keys = {}, std::optional<ImVec2> at = std::nullopt, bool down = false) {
    app->main_window.set_text_focus(ImGui::GetIO().WantTextInput);
    frame(std::move(keys), at, down);
  }
  void open(Command c) {
    app->commands.execute(w, c);
    step();
    step();  // a modal is measured in its first frame and shown in the next
  }
  // OK, from the layout of a frame drawn with the values as they are now.
  void ok() {
    step();
    const std::optional<ImVec2> at = text_at("OK");
    ASSERT_TRUE(at);
    click(*at);
  }
  void click(ImVec2 at) {
    step({}, at, true);
    step({}, at, false);
  }
  // Clicks the field that shows `shown`, types the text and presses Enter.
  void type_into(const std::string& shown, const std::string& text, int nth = 0) {
    const std::optional<ImVec2> at = text_at(shown, nth);
    ASSERT_TRUE(at) << "no field shows " << shown;
    click(*at);
    step();
    step();
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    step();
    enter();
  }
  void tab() {
    ImGui::GetIO().KeysDown[TAB] = true;
    step({KeyEvent::press(Key::Tab)});
    ImGui::GetIO().KeysDown[TAB] = false;
    step();
  }
  void type(const std::string& text) {
    ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    step();
  }
  void escape() {
    ImGui::GetIO().KeysDown[ESCAPE] = true;
    step({KeyEvent::press(SpecialKey::Escape)});
    ImGui::GetIO().KeysDown[ESCAPE] = false;
    step();
  }
  void enter() {
    ImGui::GetIO().KeysDown[ENTER] = true;
    step({KeyEvent::press(Key::Enter)});
    ImGui::GetIO().KeysDown[ENTER] = false;
    step();
  }
};

}  // namespace

TEST_F(SizeDialogTest, TypedSizesKeepTheProportionsAndBadInputIsIgnoredOrClamped) {
  open_document(4000, 1000);
  open(Command::ImageSize);
  ASSERT_TRUE(dialog());
  EXPECT_TRUE(text_at("4000"));
  type_into("4000", "2000");
  ASSERT_TRUE(dialog()) << "Enter while typing only finishes the text";
  EXPECT_EQ(dialog()->image_cells.new_width, 2000u);
  EXPECT_EQ(dialog()->image_cells.new_height, 500u);
  type_into("500", "333");
  EXPECT_EQ(dialog()->image_cells.new_width, 1332u);
  EXPECT_EQ(dialog()->image_cells.new_height, 333u);
  struct Bad {
    const char* text;
    uint64_t width;
    bool told;  // the dialog says the number was limited to the largest size
  } bad[] = {{"abc", 1332, false}, {"nan", 1332, false}, {"1e40", 30000, true}, {"-0", 1, false},
             {"99999999999", 30000, true}};
  for (const Bad& b : bad) {
    const std::string shown = std::to_string(dialog()->image_cells.new_width);
    type_into(shown, b.text);
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->image_cells.new_width, b.width) << b.text;
    const std::optional<std::string> note = size_ui::clamped_note(app->lang());
    EXPECT_EQ(note.has_value(), b.told) << b.text;
    if (b.told) EXPECT_EQ(*note, std::string(b.text) + " is beyond the largest size allowed: 30000 is used.");
  }
  // The resolution field takes the same bad texts without harm: it stays within 1..30000.
  for (const char* text : {"abc", "nan", "1e40", "-0", "99999999999"}) {
    type_into("72", text);
    ASSERT_TRUE(dialog());
    const float r = dialog()->image_cells.resolution;
    EXPECT_TRUE(r >= 1.0f && r <= 30000.0f) << text;
    dialog()->image_cells.resolution = 72.0f;
    step();
  }
  // Cancel: nothing changed, no step.
  const auto before = identities(session());
  click(*text_at("Cancel"));
  step();
  EXPECT_FALSE(dialog());
  EXPECT_EQ(identities(session()), before);
}

TEST_F(SizeDialogTest, TabTakesTheTypedValueAndMovesToTheNextField) {
  open_document(1200, 800);
  open(Command::ImageSize);
  ASSERT_TRUE(dialog());
  const std::optional<ImVec2> width = text_at("1200");
  ASSERT_TRUE(width);
  click(*width);
  step();
  step();
  type("3000");
  tab();
  ASSERT_TRUE(dialog());
  EXPECT_EQ(dialog()->image_cells.new_width, 3000u);
  EXPECT_EQ(dialog()->image_cells.new_height, 2000u);
  // The height field now holds the keyboard with its new value: typing replaces it, and Tab again takes it.
  step();
  step();
  type("600");
  tab();
  EXPECT_EQ(dialog()->image_cells.new_height, 600u);
  EXPECT_EQ(dialog()->image_cells.new_width, 900u);
  // Tabbing through a field without typing changes nothing.
  step();
  tab();
  EXPECT_EQ(dialog()->image_cells.new_width, 900u);
  EXPECT_EQ(dialog()->image_cells.new_height, 600u);
}

TEST_F(SizeDialogTest, UnitsShowInTheLanguageAndConvertBack) {
  open_document(3000, 1000);
  session().document.set_resolution(300.0f);
  app->settings.size.unit = SizeUnit::Percent;
  open(Command::ImageSize);
  EXPECT_TRUE(text_at("100.0"));
  app->settings.lang = Lang::Es;
  step();
  EXPECT_TRUE(text_at("100,0"));
  dialog()->image_cells.keep_proportions = false;
  type_into("100,0", "33,3", 1);  // the height: 33.3 % of 1000
  EXPECT_EQ(dialog()->image_cells.new_height, 333u);
  dialog()->image_cells.new_height = 1000;
  // Centimetres at 300 ppi: 3000 px are 25,40 cm; 150 ppi then keeps the print size with 1500 px.
  app->settings.size.unit = SizeUnit::Cm;
  step();
  EXPECT_TRUE(text_at("25,40"));
  type_into("300", "150");
  EXPECT_EQ(dialog()->image_cells.new_width, 1500u);
  // In pixels the same change keeps 3000.
  dialog()->image_cells = SizeDialog::image(session().document)->image_cells;
  app->settings.size.unit = SizeUnit::Px;
  step();
  type_into("300", "150");
  EXPECT_EQ(dialog()->image_cells.new_width, 3000u);
  EXPECT_FLOAT_EQ(dialog()->image_cells.resolution, 150.0f);
}

TEST_F(SizeDialogTest, OkIsOneStepAndANearlyEqualResolutionIsNone) {
  open_document(300, 200);
  session().set_selection(Shape{Shape::Rect{5, 5, 50, 50}});
  // Same size, resolution off by less than 0.001: no step.
  open(Command::ImageSize);
  dialog()->image_cells.resolution = 72.0005f;
  enter();
  EXPECT_FALSE(dialog()) << "Enter outside a text field confirms";
  EXPECT_TRUE(session().history.undo.empty());
  // Only the resolution: one step, the pixels as they were.
  open(Command::ImageSize);
  dialog()->image_cells.resolution = 240.0f;
  ok();
  ASSERT_EQ(session().history.undo.size(), 1u);
  EXPECT_EQ(session().history.undo.back().label, "Image size");
  EXPECT_DOUBLE_EQ(session().document.resolution(), 240.0);
  EXPECT_EQ(session().document.width, 300u);
  // Half size: paths follow, the selection goes.
  open(Command::ImageSize);
  dialog()->image_cells.new_width = 150;
  dialog()->image_cells.new_height = 100;
  ok();
  ASSERT_EQ(session().history.undo.size(), 2u);
  EXPECT_EQ(session().document.width, 150u);
  EXPECT_EQ(session().paths[0].knots[0].anchor[0], 50.0f);
  EXPECT_EQ(session().paths[0].knots[0].anchor[1], 25.0f);
  EXPECT_FALSE(session().selection);
}

TEST_F(SizeDialogTest, CanvasSizePlacesTheOldImageByItsAnchorAndFillsANewBottomLayer) {
  struct Case {
    uint64_t width;
    float x;  // where the path point at 100 lands
  } cases[] = {{1001, 100}, {1002, 101}, {999, 99}};
  for (const Case& c : cases) {
    open_document(1000, 1000);
    app->settings.size.fill = Fill::White;
    open(Command::CanvasSize);
    ASSERT_TRUE(dialog());
    dialog()->canvas_cells.new_width = c.width;
    ok();
    EXPECT_FALSE(dialog());
    const Document& d = session().document;
    EXPECT_EQ(d.width, c.width);
    EXPECT_EQ(session().paths[0].knots[0].anchor[0], c.x) << c.width;
    if (c.width > 1000) {
      ASSERT_EQ(d.layers.size(), 2u);
      EXPECT_EQ(d.layers[0].name, "Canvas");
      const RasterRgba16& fill = *d.layers[0].pixels();
      EXPECT_TRUE((fill.pixel_at(c.width - 1, 0) == Rgba16{65535, 65535, 65535, 65535}));
    } else {
      EXPECT_EQ(d.layers.size(), 1u) << "nothing gained, nothing to fill";
    }
    feature::Context(*app, w).ops().close_tab(0, true);
  }
  // Relative: -2000 on a 1000 px side stores 1.
  open_document(1000, 1000);
  app->settings.size.relative = true;
  open(Command::CanvasSize);
  EXPECT_TRUE(text_at("0"));
  type_into("0", "-2000");
  EXPECT_EQ(dialog()->canvas_cells.new_width, 1u);
  // Escape with the unit list open closes the list only; then it closes the dialog, changing nothing.
  const auto before = identities(session());
  click(*text_at("Pixels"));
  EXPECT_TRUE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
  escape();
  EXPECT_TRUE(dialog()) << "the list closed, not the dialog";
  EXPECT_FALSE(ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId));
  escape();
  EXPECT_FALSE(dialog());
  EXPECT_EQ(identities(session()), before);
  EXPECT_TRUE(app->settings.size.relative) << "the choices made are remembered";
}

TEST_F(SizeDialogTest, LargeDocumentsResizeInTheBackgroundToTheSameResult) {
  // 2000 x 2000 runs inline, 2000 x 2001 as the operation; both end the same way.
  for (const uint64_t h : {2000u, 2001u}) {
    open_document(2000, h);
    open(Command::ImageSize);
    dialog()->image_cells.new_width = 1000;
    dialog()->image_cells.new_height = h / 2;
    ok();
    EXPECT_EQ(bool(app->background.operation), h > 2000) << h;
    for (int i = 0; i < 2000 && app->background.operation; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      app->background.poll_operation(w);
    }
    ASSERT_FALSE(app->background.operation);
    EXPECT_EQ(session().document.width, 1000u) << h;
    EXPECT_EQ(session().paths[0].knots[0].anchor[0], 50.0f) << h;
    EXPECT_EQ(session().history.undo.size(), 1u) << h;
    feature::Context(*app, w).ops().close_tab(0, true);
  }
  // The tab closed while its resize runs: the result is dropped, nothing breaks.
  open_document(2000, 2001);
  open(Command::CanvasSize);
  dialog()->canvas_cells.new_width = 2500;
  ok();
  ASSERT_TRUE(app->background.operation);
  feature::Context(*app, w).ops().close_tab(0, true);
  for (int i = 0; i < 2000 && app->background.operation; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    app->background.poll_operation(w);
  }
  EXPECT_FALSE(app->background.operation);
  EXPECT_FALSE(app->documents.active_tab);
}
