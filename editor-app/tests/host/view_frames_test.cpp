// The frames a view still owes are asked for by the App itself: the window draws only when asked, and no input
// may come to ask for them. A first view of the reduced copy goes on to the full resolution in the frames its own
// requests bring, and a view marked changed after the frame's view step (a pick on the canvas, say) asks for the
// next frame.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "app_test_support.h"
#include "canvas/canvas_view.h"
#include "gpu/context.h"
#include "main_window_fixture.h"

namespace {

TEST(ViewFrames, AFirstReducedViewReachesFullResolutionInTheFramesItAsksFor) {
  if (!gpu_present()) GTEST_SKIP() << "no GPU context";
  TestHost host(TestAppOptions{.recovery_prompt = true});  // as the program starts
  FakeWindow& w = host.w;
  std::unique_ptr<App>& app = host.app;
  auto doc = [](uint64_t dw, uint64_t dh) {
    return Document::new_with_layer(RasterRgba16::filled_rgba16(dw, dh, Rgba16{1000, 2000, 3000, 65535}), "photo");
  };
  // A large document's reduced copy, at half its size.
  app->documents.add_document(Session(doc(1000, 500), "photo", std::make_pair(doc(500, 250), 0.5f)));
  ready_headless_frames({1248, 848});
  app->view.canvas_state() = std::make_shared<CanvasState>();
  CanvasTab& t = app->view.canvas_state()->tab(app->documents.active_tab->id());
  // The window's loop: a frame runs only when the one before asked for it, at once or after a while.
  int frames = 0;
  bool asked = true, owed = false;
  for (; asked && frames < 2000 && !(t.canvas_composite && !t.finishing); ++frames) {
    w.repaints = 0;
    w.repaints_after.clear();
    app->view.view_step(w);
    asked = w.repaints > 0 || !w.repaints_after.empty();
    owed = owed || t.full_view_owed;
    if (w.repaints == 0 && asked) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the loop's wait
  }
  EXPECT_TRUE(owed) << "the first view was not the reduced copy's";
  EXPECT_TRUE(t.canvas_composite.has_value()) << "the frames stopped after " << frames
                                              << " with the first view's full resolution still owed";
  EXPECT_FALSE(t.full_view_owed);
}

class ViewFramesWindow : public MainWindowFixture {};

TEST_F(ViewFramesWindow, AViewMarkedAfterTheViewStepAsksForTheNextFrame) {
  app->documents.add_document(small_session("photo", 64, 64));
  // The first frames of the program draw again by themselves.
  for (int i = 0; i < 4; ++i) frame();
  // This window draws no canvas and runs no view step: the new document's mark stays until taken here.
  app->documents.active_tab->view_dirty[0] = false;
  w.repaints = 0;
  frame();
  EXPECT_EQ(w.repaints, 0) << "a frame with nothing left to do asked for another";
  // The view step runs before the panels and the canvas; what they change is composited by the next frame.
  app->documents.active_tab->view_dirty[0] = true;
  frame();
  EXPECT_GE(w.repaints, 1) << "the view marked changed waits for input";
}

}  // namespace
