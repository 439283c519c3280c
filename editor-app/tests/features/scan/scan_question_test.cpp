// The film-scan medium question: what each answer does, that a dismissal wins over an answer of the same frame,
// and the question drawn headless with its four answers.
#include <gtest/gtest.h>

#include "features/scan/scan_question.h"
#include "features/scan/scan_state.h"
#include "kit/modal_host.h"
#include "panels/layer_stacks.h"
#include "features/scan/workers/measure.h"
#include "features/scan/workers/measure_poll.h"
#include "tools/tool_ui_fixture.h"
#include "host/services/window/window_service.h"

using namespace stacks;

class ScanQuestionTest : public ToolUiTest {
 protected:
  void SetUp() override {
    ToolUiTest::SetUp();
    app->background.spawner = [](const std::string&, std::function<void()> body) {
      body();
      return true;
    };
    Layer l = pixels(1, std::nullopt, 64);
    app->documents.add_document(Session(document({l}, 64), "scan"));
    feature::Context(*app).library().show(false);
    ask().open = true;
  }
  feature::ScanAskState& ask() { return feature::Context(*app).state<feature::ScanAskState>(); }
  std::vector<std::string> toasts() const {
    std::vector<std::string> out;
    for (const auto& t : app->main_window.toasts) out.push_back(t.text);
    for (const auto& [t, e] : app->main_window.pending_toasts) out.push_back(t);
    return out;
  }
  const Layer& layer() { return app->documents.active_tab->session.document.layers[0]; }
};

TEST_F(ScanQuestionTest, AnswersAndDismissals) {
  struct Case {
    const char* name;
    std::optional<uint8_t> answer;
    bool closed;
    bool over;
    std::vector<std::string> toasts;
  };
  const Case cases[] = {
      {"no answer yet", std::nullopt, false, false, {}},
      {"cancel", std::nullopt, true, true, {}},
      {"a medium and Escape in one frame", 2, true, true, {}},
      {"already positive", SCAN_ANSWER_POSITIVE, false, true,
       {"No conversion needed: adjust it in the Adjustments panel."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart();
    feature::Context cx(*app, w);
    EXPECT_EQ(scan_question_answer(cx, c.answer, c.closed), c.over);
    EXPECT_EQ(ask().open, !c.over);
    EXPECT_EQ(toasts(), c.toasts);
    EXPECT_FALSE(layer().scan);
    EXPECT_TRUE(app->documents.active_tab->session.history.undo.empty());
  }
}

TEST_F(ScanQuestionTest, MediumWaitsForTheMeasurementThenConvertsAsAnswered) {
  feature::Context cx(*app, w);
  EXPECT_TRUE(scan_question_answer(cx, 2, false));
  EXPECT_FALSE(ask().open);
  // The measurement ran on the (inline) worker; the request converts as a slide when it is polled.
  scanui::poll_scan_measure(cx);
  ASSERT_TRUE(layer().scan);
  EXPECT_EQ(layer().scan->film, ScanFilm::GenericSlide);
  EXPECT_FALSE(ask().open);
  EXPECT_EQ(toasts(), std::vector<std::string>{"Converted as Slide. Choose the film to refine it."});
}

TEST_F(ScanQuestionTest, DrawnWithItsFourAnswersWhileAsked) {
  // The command's frame step opens the question while the flag is up; the window draws it.
  for (const auto& step : app->registry.frame_steps(feature::FrameStage::Polls)) {
    feature::Context cx(*app, w);
    step(cx);
  }
  ASSERT_TRUE(app->dialogs.find<ScanQuestion>());
  for (int i = 0; i < 3; ++i) frame([](feature::Context& cx) { cx.dialogs().draw(cx); }, ImVec2(1600, 1000));
  for (const char* t : {"What did you scan?", "Color negative", "B&W negative", "Slide",
                        "It is already positive (the scanner converted it)", "Cancel"})
    EXPECT_TRUE(shows(t)) << t;
  // Escape closes it with nothing changed.
  feature::Context(*app, w).main_window().modal_frame().top = "##scan-question";
  Pointer esc;
  esc.escape = true;
  frame([](feature::Context& cx) { cx.dialogs().draw(cx); }, ImVec2(1600, 1000), esc);
  EXPECT_FALSE(ask().open);
  EXPECT_FALSE(layer().scan);
}
