// The mode change asks first when a shown layer blends: nothing changes while the question is open, Cancel
// (Escape or Enter) leaves the document as it was, Convert changes the mode; without such a layer the mode
// changes at once.
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "adjust/curves.h"
#include "commands/mode_question.h"

namespace {

struct Fixture : TestHost {
  // A red ground and a layer above it blended with `blend`.
  Session& add(BlendMode blend, bool top_visible = true) {
    Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(8, 8, Rgba16{52000, 6000, 8000, 65535}), "ground");
    d.add_layer("top", RasterRgba16::filled_rgba16(8, 8, Rgba16{58000, 55000, 20000, 65535}));
    d.layers.back().blend = blend;
    d.layers.back().opacity = 0.5f;
    d.layers.back().visible = top_visible;
    app->documents.add_document_tab(std::move(d), "doc", std::nullopt);
    return app->documents.active_tab->session;
  }
  // Draws the open question for one frame with one key pressed; true when it closed.
  bool answer_with(ModeQuestion& q, KeyEvent key) {
    w.frame.events = {key};
    ImGui::GetIO().DisplaySize = ImVec2(1200, 800);
    ImGui::NewFrame();
    feature::Context c = cx();
    const bool closed = q.draw(c);
    ImGui::EndFrame();
    app->dialogs.close_all_of<ModeQuestion>();
    return closed;
  }
};

}  // namespace

TEST(ModeQuestion, ABlendingLayerIsAskedAboutAndCancelChangesNothing) {
  Fixture f;
  Session& s = f.add(BlendMode::Difference);
  const size_t steps = s.history.undo.size();
  for (const KeyEvent& key : {KeyEvent::press(Key::Enter), KeyEvent::press(SpecialKey::Escape)}) {
    f.app->commands.execute(f.w, Command::ModeCmyk);
    ModeQuestion* q = f.app->dialogs.find<ModeQuestion>();
    ASSERT_TRUE(q) << "the blend mode is named before the change";
    EXPECT_EQ(q->target(), Mode::Cmyk);
    EXPECT_EQ(s.document.mode, Mode::Rgb) << "nothing changes while the question is open";
    EXPECT_TRUE(f.answer_with(*q, key)) << "the key answers Cancel";
    EXPECT_EQ(s.document.mode, Mode::Rgb);
    EXPECT_EQ(s.history.undo.size(), steps) << "Cancel leaves no undo step";
    EXPECT_FALSE(s.document.layers[1].k_plane);
  }
  // Convert: the change the command would have made, as one undo step.
  feature::Context c = f.cx();
  run_mode_change(c, Command::ModeCmyk, Mode::Cmyk);
  EXPECT_EQ(s.document.mode, Mode::Cmyk);
  EXPECT_EQ(s.history.undo.size(), steps + 1);
  EXPECT_TRUE(s.document.layers[1].k_plane);
  EXPECT_EQ(s.document.layers[1].blend, BlendMode::Difference) << "the layers stay as they were";
}

TEST(ModeQuestion, WithoutAShownBlendTheModeChangesAtOnce) {
  struct Case {
    const char* what;
    BlendMode blend;
    bool visible;
  };
  for (const Case& c : {Case{"Normal layers", BlendMode::Normal, true},
                        Case{"a hidden Difference layer", BlendMode::Difference, false}}) {
    SCOPED_TRACE(c.what);
    Fixture f;
    Session& s = f.add(c.blend, c.visible);
    f.app->commands.execute(f.w, Command::ModeGray);
    EXPECT_FALSE(f.app->dialogs.find<ModeQuestion>());
    EXPECT_EQ(s.document.mode, Mode::Gray);
  }
}

TEST(ModeQuestion, TheQuestionGoesWhenAnotherDocumentIsShown) {
  Fixture f;
  f.add(BlendMode::Multiply);
  f.app->commands.execute(f.w, Command::ModeLab);
  ModeQuestion* q = f.app->dialogs.find<ModeQuestion>();
  ASSERT_TRUE(q);
  f.add(BlendMode::Normal);
  ImGui::GetIO().DisplaySize = ImVec2(1200, 800);
  ImGui::NewFrame();
  feature::Context c = f.cx();
  EXPECT_TRUE(q->draw(c)) << "dropped without being shown";
  ImGui::EndFrame();
  for (const std::optional<OpenDocument>& t : f.app->documents.tabs)
    if (t) EXPECT_EQ(t->session.document.mode, Mode::Rgb);
  EXPECT_EQ(f.app->documents.active_tab->session.document.mode, Mode::Rgb);
}

TEST(ModeQuestion, ACurvesLayerThatChangesWithTheModeIsAskedAboutToo) {
  Fixture f;
  Session& s = f.add(BlendMode::Normal);
  Adjustments a;
  a.curves.curves[0] = Curve::set_points({{0, 0}, {0.3f, 0.22f}, {0.7f, 0.8f}, {1, 1}});
  Layer curves;
  curves.id = s.document.next_id++;
  curves.name = "curves";
  curves.kind = a;
  s.document.layers.push_back(std::move(curves));
  f.app->commands.execute(f.w, Command::ModeCmyk);
  ASSERT_TRUE(f.app->dialogs.find<ModeQuestion>());
  EXPECT_EQ(s.document.mode, Mode::Rgb);
}
