// The new layer dialog: the neutral colour of each blend mode, the layer OK makes (trimmed name, blend,
// opacity, neutral fill with the K plane of CMYK, clipping never at the bottom), and the dialog hosted in the
// main window through its command: OK is one undo step, Cancel and Escape change nothing.
#include <algorithm>
#include <gtest/gtest.h>

#include "dialogs/new_layer_dialog.h"
#include "main_window_fixture.h"
#include "tools/tool_ui_fixture.h"
#include "host/services/commands/commands_service.h"

TEST(NewLayerNeutral, EachModeHasItsNeutralSampleOrNone) {
  struct Case {
    BlendMode mode;
    std::optional<uint16_t> sample;
  } cases[] = {{BlendMode::Multiply, 65535}, {BlendMode::Divide, 65535},   {BlendMode::Screen, 0},
               {BlendMode::Subtract, 0},     {BlendMode::Overlay, 32768},  {BlendMode::PinLight, 32768},
               {BlendMode::Normal, std::nullopt}, {BlendMode::HardMix, std::nullopt},
               {BlendMode::Luminosity, std::nullopt}, {BlendMode::DarkerColor, std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(new_layer::neutral_sample(uint8_t(c.mode)), c.sample) << int(c.mode);
  EXPECT_EQ(new_layer::neutral_sample(200), std::nullopt);  // no mode at all
}

TEST(NewLayerAdd, NameBlendOpacityNeutralFillAndClipping) {
  Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(4, 3, Rgba16{1, 2, 3, 65535}), "bottom");
  NewLayerDialog f;
  f.name = "  Sky \n";
  f.blend = uint8_t(BlendMode::Multiply);
  f.opacity = 35.0f;
  f.neutral = true;
  f.clip = true;
  new_layer::add_layer_from(d, f, "Layer 2");
  ASSERT_EQ(d.layers.size(), 2u);
  const Layer& l = *d.active_layer();
  EXPECT_EQ(l.name, "Sky");
  EXPECT_EQ(l.blend, BlendMode::Multiply);
  EXPECT_FLOAT_EQ(l.opacity, 0.35f);
  EXPECT_TRUE(l.clipped);
  const RasterRgba16* px = std::get_if<RasterRgba16>(&l.kind);
  ASSERT_TRUE(px);
  EXPECT_TRUE((px->pixel_at(3, 2) == Rgba16{65535, 65535, 65535, 65535}));
  EXPECT_FALSE(l.k_plane);  // RGB: no K plane
  // A blank name takes the default; neutral asked for a mode without one: transparent; NaN opacity is full.
  f.name = " \t ";
  f.blend = uint8_t(BlendMode::Normal);
  f.opacity = NAN;
  f.clip = false;
  new_layer::add_layer_from(d, f, "Layer 3");
  EXPECT_EQ(d.active_layer()->name, "Layer 3");
  EXPECT_TRUE((std::get<RasterRgba16>(d.active_layer()->kind).pixel_at(0, 0) == Rgba16{}));
  EXPECT_EQ(d.active_layer()->opacity, 1.0f);
  EXPECT_FALSE(d.active_layer()->clipped);
  // CMYK with a neutral fill: the K plane too. 50 % grey for Overlay.
  Document c = Document::new_with_layer(RasterRgba16::filled_rgba16(2, 2, Rgba16{}), "bottom");
  c.mode = Mode::Cmyk;
  f.blend = uint8_t(BlendMode::Overlay);
  new_layer::add_layer_from(c, f, "Layer 2");
  ASSERT_TRUE(c.active_layer()->k_plane);
  EXPECT_EQ(c.active_layer()->k_plane->pixel_at(1, 1).r, 32768);
  // Clipping is never set on a layer at the bottom of the stack.
  Document empty = Document::new_with_layer(RasterRgba16::filled_rgba16(2, 2, Rgba16{}), "only");
  empty.layers.clear();
  f.clip = true;
  new_layer::add_layer_from(empty, f, "Layer 1");
  ASSERT_EQ(empty.layers.size(), 1u);
  EXPECT_FALSE(empty.layers[0].clipped);
}

namespace {

class NewLayerDialogTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    app->documents.add_document(small_session("photo"));
    feature::Context(*app).library().show(false);
  }
  Session& session() { return app->documents.active_tab->session; }
  void press(ImVec2 at) {
    ImGuiIO& io = ImGui::GetIO();
    frame({}, at);
    io.MouseDown[0] = true;
    io.MousePos = at;
    io.DeltaTime = 1.0f / 60.0f;
    w.frame.events.clear();
    ImGui::NewFrame();
    app->ui(w);
    ImGui::Render();
    frame({}, at);
  }
  // Whether a drawn run starts with `s`, spaces aside: how glyph runs split into words depends on the font's
  // spacing, and a closing bracket may come out as a run of its own.
  bool text_starting(const std::string& s) {
    auto squeeze = [](std::string t) {
      t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
      return t;
    };
    const std::string want = squeeze(s);
    ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; dd && i < dd->CmdListsCount; ++i)
      for (const DrawnText& t : drawn_texts(dd->CmdLists[i]))
        if (squeeze(t.text).rfind(want, 0) == 0) return true;
    return false;
  }
  void open_dialog() {
    app->commands.execute(w, Command::LayerNewDialog);
    frame();
    frame();  // a modal is measured in its first frame and shown in the next
  }
};

}  // namespace

TEST_F(NewLayerDialogTest, OkAddsTheLayerAsOneStepAndCancelOrEscapeChangeNothing) {
  const size_t layers = session().document.layers.size();
  const size_t steps = session().history.undo.size();
  // Cancel.
  open_dialog();
  ASSERT_TRUE(text_at("Cancel"));
  EXPECT_TRUE(app->dialogs.holds_user());
  press(*text_at("Cancel"));
  frame();
  EXPECT_FALSE(app->dialogs.holds_user());
  EXPECT_EQ(session().document.layers.size(), layers);
  EXPECT_EQ(session().history.undo.size(), steps);
  // Escape.
  open_dialog();
  frame({KeyEvent::press(SpecialKey::Escape)});
  frame();
  EXPECT_FALSE(app->dialogs.holds_user());
  EXPECT_EQ(session().document.layers.size(), layers);
  // OK, with the neutral fill of Multiply chosen in the fields.
  open_dialog();
  NewLayerWindow* nl = app->dialogs.find<NewLayerWindow>();
  ASSERT_TRUE(nl);
  nl->fields().blend = uint8_t(BlendMode::Multiply);
  nl->fields().neutral = true;
  frame();
  ASSERT_TRUE(text_at("OK"));
  EXPECT_TRUE(text_starting("Fill with Multiply-neutral color (white"));
  press(*text_at("OK"));
  frame();
  EXPECT_FALSE(app->dialogs.holds_user());
  ASSERT_EQ(session().document.layers.size(), layers + 1);
  EXPECT_EQ(session().history.undo.size(), steps + 1);
  EXPECT_EQ(session().history.undo.back().label, "New layer");
  EXPECT_EQ(session().document.active_layer()->blend, BlendMode::Multiply);
  EXPECT_EQ(session().document.active_layer()->name, "Layer " + std::to_string(layers));
}

TEST_F(NewLayerDialogTest, EnterInTheNameFieldAddsTheLayerAsOkDoes) {
  const size_t layers = session().document.layers.size();
  open_dialog();
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_Enter] = 302;
  frame();  // the field takes the focus asked for in the dialog's first shown frame
  EXPECT_NE(ImGui::GetActiveID(), 0u) << "the name field holds the keyboard";
  io.AddInputCharactersUTF8("Sky");
  frame();
  io.KeysDown[302] = true;
  frame();
  io.KeysDown[302] = false;
  frame();
  EXPECT_FALSE(app->dialogs.holds_user());
  ASSERT_EQ(session().document.layers.size(), layers + 1);
  EXPECT_NE(session().document.active_layer()->name.find("Sky"), std::string::npos);
  EXPECT_EQ(session().history.undo.back().label, "New layer");
}
