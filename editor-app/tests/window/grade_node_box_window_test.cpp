// The grading panel's node box in the program's window, in English and Spanish through each renderer: before the
// first edit it tells whole that the edit makes a node ("New node on first edit", "Nodo nuevo al primer cambio"),
// beside its new-node button, not cut to "New node on…". The screenshots are kept.
#include <gtest/gtest.h>

#include <string>

#include "kit/i18n.h"
#include "../app_test_support.h"

#include "app_window.h"
#include "canvas_test_photo.h"
#include "host/services/commands/commands_service.h"

namespace {

class GradeNodeBoxWindow : public ::testing::TestWithParam<const char*> {};

TEST_P(GradeNodeBoxWindow, TheNodeBoxShowsItsHintWhole) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h(GetParam(), {.title = "grade node box test", .device = false});
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  app->documents.add_document(Session(generated_photo(600, 400), "photo"));
  h.frames(6);
  app->commands.execute(h.tw(), Command::Grade);
  for (Lang lang : {Lang::En, Lang::Es}) {
    app->settings.lang = lang;
    h.frames(8);
    const std::string none(i18n::tr(app->lang(), "grade.node.none"));
    EXPECT_TRUE(h.text_at(none)) << "the box does not show \"" << none << "\" whole";
    h.shot(std::string("grade-node-box-") + (lang == Lang::En ? "en" : "es"));
  }
}

INSTANTIATE_TEST_SUITE_P(BothRenderers, GradeNodeBoxWindow, ::testing::Values("vulkan", "opengl"));

}  // namespace
