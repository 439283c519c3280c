// Input that waits in the queue behind slow frames, in the program's interface through each renderer, driven by
// the test run's X server with processors kept busy beside it: a burst of undo and redo shortcuts lands in one
// frame and shows no state on the way. The screenshots are kept.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/event_pump.h"

#include "../app_test_support.h"
#include "app_ui_window.h"
#include "canvas_test_photo.h"

namespace {

constexpr uint64_t W = 640, H = 420;
constexpr int BANDS = 12;

// Every processor kept busy while it lives, as other programs would.
class Load {
 public:
  Load() {
    const unsigned n = std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i)
      threads_.emplace_back([this] {
        volatile uint64_t x = 0;
        while (!stop_.load(std::memory_order_relaxed)) x = x * 6364136223846793005ull + 1;
      });
  }
  ~Load() {
    stop_ = true;
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

class QueuedInputWindow : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  }
};

// A chord's taps sent at once, as a keyboard macro or a remote desktop sends them: the modifiers down, the key
// down and up, the modifiers up, `times` over; then handed to the window system library by the program's event
// pump, which keeps every tap of a burst.
void send_taps(EventPump& pump, ::Display* d, ::Window w, KeySym key, std::vector<KeySym> mods, int times) {
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  for (int i = 0; i < times; ++i) {
    for (KeySym m : mods) XTestFakeKeyEvent(d, XKeysymToKeycode(d, m), True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), True, CurrentTime);
    XTestFakeKeyEvent(d, XKeysymToKeycode(d, key), False, CurrentTime);
    for (auto m = mods.rbegin(); m != mods.rend(); ++m) XTestFakeKeyEvent(d, XKeysymToKeycode(d, *m), False, CurrentTime);
  }
  XSync(d, False);
  pump.poll();
}

TEST_P(QueuedInputWindow, ABurstOfUndosAndRedosLandsInOneFrame) {
  AppUiWindow h(GetParam(), {.title = "queued input"});
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  app->add_document(Session(generated_photo(W, H), "photo"));
  Session& s = app->active_tab->session;
  // Twelve steps, each painting one band of the photo a colour of its own.
  for (int i = 0; i < BANDS; ++i) {
    s.history.push("h.test", s.snapshot());
    RasterRgba16& px = *s.document.layers[0].pixels();
    const auto c = [&](int k) { return uint16_t(((i * 5 + k * 3) % 12) * 5000 + 5000); };
    for (uint64_t y = uint64_t(i) * H / BANDS; y < uint64_t(i + 1) * H / BANDS; ++y)
      for (uint64_t x = 0; x < W; ++x) px.pixel_mut(x, y) = Rgba16{c(0), c(1), c(2), 65535};
  }
  s.sync_reduced();
  s.view_changed = true;
  app->active_tab->view_dirty[0] = app->active_tab->view_dirty[1] = true;
  h.move(ImVec2(1200, 450));  // over the empty side column: no tooltip
  h.frames(10);
  const x11shot::Shot edited = h.shot("queued_redo_edited").value_or(x11shot::Shot{});
  ASSERT_GT(edited.width, 0);

  const Load load;
  EventPump pump;
  struct Burst {
    const char* what;
    KeySym key;
    std::vector<KeySym> mods;
    int times;
    size_t undo_after;
  };
  const Burst bursts[] = {
      {"twelve Ctrl+Z", XK_z, {XK_Control_L}, BANDS, 0},
      {"five Ctrl+Shift+Z", XK_z, {XK_Control_L, XK_Shift_L}, 5, 5},
      {"nine Ctrl+Shift+Z, two more than are left", XK_z, {XK_Control_L, XK_Shift_L}, 9, size_t(BANDS)},
  };
  for (const Burst& b : bursts) {
    SCOPED_TRACE(b.what);
    const size_t before = s.history.undo.size();
    send_taps(pump, h.display(), h.gw.x_window(), b.key, b.mods, b.times);
    // The burst came while the frame before ran: the frames after take it, and none shows a state between.
    std::vector<size_t> seen;
    int frames = 0;
    for (; frames < 200 && (frames < 2 || h.gw.input_queued()); ++frames) {
      h.frames(1);
      if (seen.empty() || seen.back() != s.history.undo.size()) seen.push_back(s.history.undo.size());
    }
    EXPECT_EQ(s.history.undo.size(), b.undo_after);
    for (size_t steps : seen)
      EXPECT_TRUE(steps == before || steps == b.undo_after) << "a frame on the way showed " << steps << " steps";
    EXPECT_LE(frames, 3) << "frames to take the burst";
    h.shot(std::string("queued_redo_") + (b.undo_after == 0 ? "undone" : b.undo_after == BANDS ? "redone" : "half"));
  }
  h.frames(6);
  const x11shot::Shot redone = h.gw.capture().value_or(x11shot::Shot{});
  ASSERT_EQ(redone.width, edited.width);
  const feature::Context cx(*app);
  const std::array<float, 4> r = cx.view().canvas_rect();
  EXPECT_EQ(changed_pixels(edited, redone, int(r[0]), int(r[1]), int(r[2]), int(r[3])), 0)
      << "every step came back";
}

INSTANTIATE_TEST_SUITE_P(Renderers, QueuedInputWindow, ::testing::Values("vulkan", "opengl"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
