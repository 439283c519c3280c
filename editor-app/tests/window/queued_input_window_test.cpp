// Input that waits in the queue behind slow frames, in the program's interface through each renderer, driven by
// the test run's X server with processors kept busy beside it: a burst of undo and redo shortcuts lands in one
// frame and shows no state on the way; the drags of the free transform's corner and of the levels black triangle,
// sent at once or at a hand's pace, end where the pointer was let go a few frames after the hand, with the
// transform's numbers showing the box the canvas draws in every frame. The screenshots are kept.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "features/transform/transform_panel.h"
#include "features/transform/transform_session.h"
#include "kit/view_mapping.h"
#include "shell/event_pump.h"

#include "../app_test_support.h"
#include "../test_support.h"
#include "app_window.h"
#include "canvas_test_photo.h"
#include "host/services/commands/commands_service.h"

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
  AppWindow h(GetParam(), {.title = "queued input"});
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  app->documents.add_document(Session(generated_photo(W, H), "photo"));
  Session& s = app->documents.active_tab->session;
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
  app->documents.active_tab->view_dirty[0] = app->documents.active_tab->view_dirty[1] = true;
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

// A drag of the primary button through `path` (window points) on a connection of its own, as a hand beside the
// program: the press at the first point, a motion to each later one `pace_ms` apart (all at once for 0), the
// release at the last. `done` is set once the release is sent.
class Hand {
 public:
  Hand(std::vector<ImVec2> path, int pace_ms)
      : thread_([this, path = std::move(path), pace_ms] {
          ::Display* d = XOpenDisplay(nullptr);
          if (!d) {
            done_ = true;
            return;
          }
          XTestFakeMotionEvent(d, -1, int(path[0].x), int(path[0].y), CurrentTime);
          XSync(d, False);
          std::this_thread::sleep_for(std::chrono::milliseconds(pace_ms * 4));
          XTestFakeButtonEvent(d, 1, True, CurrentTime);
          XSync(d, False);
          for (size_t i = 1; i < path.size(); ++i) {
            if (pace_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pace_ms));
            XTestFakeMotionEvent(d, -1, int(path[i].x), int(path[i].y), CurrentTime);
            XSync(d, False);
          }
          XTestFakeButtonEvent(d, 1, False, CurrentTime);
          XSync(d, False);
          XCloseDisplay(d);
          done_ = true;
        }) {}
  ~Hand() { thread_.join(); }
  bool done() const { return done_; }

 private:
  std::atomic<bool> done_{false};
  std::thread thread_;
};

// From `from` past `over` and back to `to`, in `steps` moves each way: the places on the way are superseded.
std::vector<ImVec2> overshooting(ImVec2 from, ImVec2 over, ImVec2 to, int steps) {
  std::vector<ImVec2> out{from};
  const auto lerp = [](ImVec2 a, ImVec2 b, float t) { return ImVec2(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t); };
  for (int i = 1; i <= steps; ++i) out.push_back(lerp(from, over, float(i) / float(steps)));
  for (int i = 1; i <= steps; ++i) out.push_back(lerp(over, to, float(i) / float(steps)));
  return out;
}

struct Pace {
  const char* what;
  int ms;
};
constexpr Pace PACES[] = {{"sent at once", 0}, {"at a hand's pace", 12}};

// Frames while the hand drags and until its input is taken; `each` after every frame. The frames taken after the
// hand let go.
int frames_through(AppWindow& h, EventPump& pump, const Hand& hand, const std::function<void()>& each) {
  int after = 0;
  for (int i = 0; i < 5000 && (!hand.done() || h.gw.input_queued() || after < 2); ++i) {
    const bool done = hand.done();
    pump.poll();
    h.frames(1);
    if (done) ++after;
    if (each) each();
  }
  return after;
}

TEST_P(QueuedInputWindow, AFreeTransformCornerEndsWhereItWasLetGoAndItsNumbersFollowTheBox) {
  AppWindow h(GetParam(), {.title = "queued drag"});
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  app->documents.add_document(Session(generated_photo(W, H), "photo"));
  h.move(ImVec2(1200, 450));
  h.frames(10);
  const auto at_doc = [&](float x, float y) {
    const feature::Context cx(*app);
    const std::array<float, 4> r = cx.view().canvas_rect();
    const Vec2f o = image_origin(RectF{r[0], r[1], r[2], r[3]}, cx.view().pan(), cx.view().zoom(), W, H, 1.0f);
    return ImVec2(o.x + x * cx.view().zoom(), o.y + y * cx.view().zoom());
  };
  const Load load;
  EventPump pump;
  for (const Pace& pace : PACES) {
    SCOPED_TRACE(pace.what);
    app->commands.execute(h.tw(), Command::Transform);
    h.frames(3);
    const TransformSession* ts = app->documents.active_tab->find<TransformSession>();
    ASSERT_TRUE(ts) << "the transform started";
    // The bottom right corner in to three quarters of the photo, by way of half of it.
    const std::vector<ImVec2> path =
        overshooting(at_doc(W, H), at_doc(W * 0.5f, H * 0.5f), at_doc(W * 0.75f, H * 0.75f), 20);
    int disagreeing = 0;
    std::string seen;
    const Hand hand(path, pace.ms);
    const int after = frames_through(h, pump, hand, [&] {
      ts = app->documents.active_tab->find<TransformSession>();
      if (!ts) return;
      // The box is drawn from the parameters as the canvas left them; the strip shows their numbers.
      const std::string w = percent_readout(ts->params.scale_x), hh = percent_readout(ts->params.scale_y);
      if (!h.text_at(w) || !h.text_at(hh)) {
        ++disagreeing;
        seen = w + " " + hh;
      }
    });
    ts = app->documents.active_tab->find<TransformSession>();
    ASSERT_TRUE(ts);
    EXPECT_NEAR(ts->params.scale_x, 0.75f, 0.01f);
    EXPECT_NEAR(ts->params.scale_y, ts->params.scale_x, 0.01f);
    EXPECT_NE(ts->drag.kind, DragKind::Handle) << "the release ended the drag";
    // One for the press, one for the motions, one for the release, and one for the last of them to come in.
    EXPECT_LE(after, 4) << "frames after the hand let go";
    EXPECT_EQ(disagreeing, 0) << "frames whose numbers were not the box's, the last showing " << seen;
    h.shot(std::string("queued_transform_") + (pace.ms ? "paced" : "at_once"));
    app->commands.execute(h.tw(), Command::TransformCancel);
    h.frames(6);
  }
}

TEST_P(QueuedInputWindow, ALevelsTriangleEndsWhereItWasLetGo) {
  AppWindow h(GetParam(), {.title = "queued levels"});
  ASSERT_NO_FATAL_FAILURE(h.open());
  App* app = h.app.get();
  app->documents.add_document(Session(generated_photo(W, H), "photo"));
  Session& s = app->documents.active_tab->session;
  s.document.add_adjustment_layer("Adjust 1");
  s.sync_reduced();
  h.frames(10);
  // The input strip's triangles: the topmost vertex of each fill below the "Input" caption.
  const auto apex = [&](ImU32 fill) -> std::optional<ImVec2> {
    const std::optional<ImVec2> caption = h.text_at("Input");
    if (!caption) return std::nullopt;
    std::optional<ImVec2> best;
    ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; dd && i < dd->CmdListsCount; ++i)
      for (const ImDrawVert& v : dd->CmdLists[i]->VtxBuffer)
        if (v.col == fill && v.pos.y > caption->y + 40 && v.pos.y < caption->y + 110 && (!best || v.pos.y < best->y))
          best = v.pos;
    return best;
  };
  constexpr ImU32 BLACK_FILL = IM_COL32(16, 16, 16, 255), WHITE_FILL = IM_COL32(240, 240, 240, 255);
  // The side column scrolled by wheel notches until the strip is on the screen, the pointer then away from it.
  const auto visible = [&](std::optional<ImVec2> p) { return p && p->y > 200 && p->y < 480; };
  for (int i = 0; i < 40 && !visible(apex(BLACK_FILL)); ++i) {
    h.move(ImVec2(1240, 360), 2);
    h.button(true, 2, 5);
    h.button(false, 2, 5);
  }
  h.move(ImVec2(700, 110), 4);
  const std::optional<ImVec2> black = apex(BLACK_FILL), white = apex(WHITE_FILL);
  ASSERT_TRUE(visible(black) && white) << "the levels editor is not on the screen";
  const float x0 = black->x, x1 = white->x;  // where 0 and 1 are on the strip
  const Load load;
  EventPump pump;
  float from = 0.0f;
  for (const Pace& pace : PACES) {
    SCOPED_TRACE(pace.what);
    // The black point to 0.3 by way of 0.6 (then from there to 0.15 by way of 0.45).
    const float to = from == 0.0f ? 0.3f : 0.15f;
    const float y = black->y + 6.0f;
    const auto at = [&](float v) { return ImVec2(x0 + (x1 - x0) * v, y); };
    const Hand hand(overshooting(at(from), at(to + 0.3f), at(to), 20), pace.ms);
    const int after = frames_through(h, pump, hand, {});
    const Level& master = s.document.active_layer()->adjustments()->levels.levels[0];
    EXPECT_NEAR(master.black, to, 1.5f / (x1 - x0));
    // One for the press, one for the motions, one for the release, and one for the last of them to come in.
    EXPECT_LE(after, 4) << "frames after the hand let go";
    h.shot(std::string("queued_levels_") + (pace.ms ? "paced" : "at_once"));
    from = to;
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, QueuedInputWindow, ::testing::Values("vulkan", "opengl"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
