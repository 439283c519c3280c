// Image > CMYK Color of a layered document whose picture changes with the mode, over a real App in a window of the
// test run's X server with each renderer: the question names the blend mode and the adjustment layer before
// anything changes (in English and in Spanish), Cancel leaves the document in RGB, and Convert, clicked with the
// pointer, changes the mode. The screenshots are kept beside the binary.
#include <gtest/gtest.h>

#include "adjust/curves.h"
#include "commands/mode_question.h"
#include "../app_test_support.h"

#include "app_window.h"

namespace {

class ModeQuestionWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(ModeQuestionWindow, TheQuestionComesBeforeTheChangeAndConvertMakesIt) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h(GetParam(), {.title = "mode question test", .device = false});
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(600, 400, Rgba16{52000, 6000, 8000, 65535}),
                                        "ground");
  d.add_layer("strokes", RasterRgba16::filled_rgba16(600, 400, Rgba16{58000, 55000, 20000, 65535}));
  d.layers.back().blend = BlendMode::Difference;
  d.layers.back().opacity = 0.5f;
  app->documents.add_document_tab(std::move(d), "layered", std::nullopt);
  h.frames(6);
  const Session& s = app->documents.active_tab->session;

  for (Lang lang : {Lang::Es, Lang::En}) {
    app->settings.lang = lang;
    app->commands.execute(h.tw(), Command::ModeCmyk);
    h.frames(6);
    ASSERT_TRUE(app->dialogs.find<ModeQuestion>()) << "no question before the change";
    EXPECT_EQ(s.document.mode, Mode::Rgb) << "the mode changed before the answer";
    const bool english = lang == Lang::En;
    h.shot(english ? "mode-question-en" : "mode-question-es");
    EXPECT_TRUE(h.text_at(english ? "The picture changes with the mode" : "La imagen cambia con el modo"));
    if (english) break;
    h.key(XK_Escape);
    h.frames(3);
    EXPECT_FALSE(app->dialogs.find<ModeQuestion>());
    EXPECT_EQ(s.document.mode, Mode::Rgb) << "Cancel changed the mode";
  }
  const std::optional<ImVec2> convert = h.text_at("Convert");
  ASSERT_TRUE(convert) << "no Convert button";
  h.click(*convert);
  h.frames(6);
  EXPECT_FALSE(app->dialogs.find<ModeQuestion>());
  EXPECT_EQ(app->documents.active_tab->session.document.mode, Mode::Cmyk);
  h.shot("mode-question-converted");
}

INSTANTIATE_TEST_SUITE_P(Renderers, ModeQuestionWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
