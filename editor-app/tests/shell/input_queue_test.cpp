// The input queue: what comes between two frames is handed over a frame at a time, every change of a button or
// key seen in a frame of its own, where and in the order it happened, and what the toolkit reads of each frame.
#include <gtest/gtest.h>

#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "headless_ui.h"
#include "shell/input_queue.h"

namespace {

using E = InputEvent;

// One frame as the toolkit reads it: the pointer, the buttons and keys down, the characters and wheel notches
// of the frame ("120,40 L K65 'a'").
std::string frame_text(const std::vector<InputEvent>& events, const InputState& s) {
  std::string t = std::to_string(int(s.x)) + "," + std::to_string(int(s.y));
  if (s.buttons[0]) t += " L";
  if (s.buttons[1]) t += " R";
  for (int k = 0; k < InputState::KEYS; ++k)
    if (s.keys[size_t(k)]) t += " K" + std::to_string(k);
  for (const InputEvent& e : events) {
    if (e.kind == E::Kind::Text) t += " '" + std::string(1, char(e.code)) + "'";
    if (e.kind == E::Kind::Scroll) t += " W" + std::to_string(int(e.y));
    if (e.kind == E::Kind::Focus) t += e.code ? " focus" : " blur";
  }
  return t;
}

std::vector<std::string> frames_of(const std::vector<InputEvent>& burst) {
  InputQueue q;
  q.set_start(0, 0, true, true);
  for (const InputEvent& e : burst) q.push(e);
  std::vector<std::string> out;
  for (int frames = 0; !q.empty() && frames < 100; ++frames) {
    const std::vector<InputEvent> f = q.take_frame();
    out.push_back(frame_text(f, q.state()));
  }
  return out;
}

TEST(InputQueue, ABurstBetweenTwoFramesIsSpreadOverFramesInOrder) {
  const int P = GLFW_PRESS, R = GLFW_RELEASE;
  const int A = GLFW_KEY_A, B = GLFW_KEY_B, CTRL = GLFW_KEY_LEFT_CONTROL, ENTER = GLFW_KEY_ENTER,
            SHIFT = GLFW_KEY_LEFT_SHIFT, BS = GLFW_KEY_BACKSPACE;
  const std::string a = std::to_string(A), b = std::to_string(B), ctrl = std::to_string(CTRL),
                    enter = std::to_string(ENTER), shift = std::to_string(SHIFT);
  struct Case {
    const char* what;
    std::vector<InputEvent> burst;
    std::vector<std::string> frames;
  };
  const Case cases[] = {
      {"a click: down in one frame, up in the next",
       {E::motion(10, 20), E::button(0, P), E::button(0, R)},
       {"10,20", "10,20 L", "10,20"}},
      // The press where it happened, the motions of the drag as one, the release after the frame at the end.
      {"a drag",
       {E::motion(50, 60), E::button(0, P), E::motion(55, 60), E::motion(70, 60), E::motion(90, 65),
        E::button(0, R)},
       {"50,60", "50,60 L", "90,65 L", "90,65"}},
      {"a double click",
       {E::button(0, P), E::button(0, R), E::button(0, P), E::button(0, R)},
       {"0,0 L", "0,0", "0,0 L", "0,0"}},
      {"two buttons change in one frame", {E::button(0, P), E::button(1, P)}, {"0,0 L R"}},
      {"a key tap", {E::key(ENTER, P), E::key(ENTER, R)}, {"0,0 K" + enter, "0,0"}},
      // Control and A down together, then both up: the toolkit sees Control+A pressed.
      {"a chord",
       {E::key(CTRL, P), E::key(A, P), E::key(A, R), E::key(CTRL, R)},
       {"0,0 K" + a + " K" + ctrl, "0,0"}},
      // Each character after its key, never before the key typed ahead of it.
      {"typing",
       {E::key(SHIFT, P), E::key(A, P, GLFW_MOD_SHIFT), E::text('A'), E::key(A, R, GLFW_MOD_SHIFT), E::key(SHIFT, R),
        E::key(B, P), E::text('b'), E::key(B, R), E::key(BS, P), E::key(BS, R)},
       {"0,0 K" + a + " K" + shift, "0,0 K" + b + " 'A'", "0,0 K" + std::to_string(BS) + " 'b'", "0,0"}},
      // The toolkit drops a frame's characters while Control is down: a Control pressed right after a character
      // waits for the next frame.
      {"a character, then Control+A",
       {E::key(B, P), E::text('b'), E::key(B, R), E::key(CTRL, P), E::key(A, P), E::key(A, R), E::key(CTRL, R)},
       {"0,0 K" + b, "0,0 'b'", "0,0 K" + a + " K" + ctrl, "0,0"}},
      {"a repeat is no change", {E::key(B, P), E::key(B, GLFW_REPEAT), E::key(B, R)}, {"0,0 K" + b, "0,0"}},
      // The wheel turns where the pointer was.
      {"the wheel", {E::scroll(0, 1), E::scroll(0, 2), E::motion(5, 5), E::scroll(0, -1)},
       {"0,0 W1 W2", "5,5 W-1"}},
      // What a click opens takes the keyboard frames later: the keys and text typed after it wait for them.
      {"typing after a click",
       {E::button(0, P), E::button(0, R), E::key(B, P), E::text('b')},
       {"0,0 L", "0,0", "0,0", "0,0", "0,0 K" + b, "0,0 K" + b + " 'b'"}},
      {"a Control+click", {E::key(CTRL, P), E::button(0, P), E::button(0, R), E::key(CTRL, R)},
       {"0,0 L K" + ctrl, "0,0 K" + ctrl, "0,0 K" + ctrl, "0,0 K" + ctrl, "0,0"}},
      // Keys held when the window loses the keyboard are up: their releases go elsewhere.
      {"losing the keyboard", {E::key(CTRL, P), E::focus(false)}, {"0,0 blur"}},
  };
  for (const Case& c : cases) EXPECT_EQ(frames_of(c.burst), c.frames) << c.what;
}

// A drag's motions merge into one frame for the toolkit, but each place stays in the frame's path, in order and
// in the window's points, however many came before the frame; a stalled loop keeps the newest ones.
TEST(InputQueue, EveryMotionOfADragStaysInTheFramesPath) {
  InputQueue q;
  q.set_window_origin(100, 50);
  q.set_start(0, 0, true, true);
  q.push(E::motion(10, 300));
  q.push(E::button(0, GLFW_PRESS));
  std::vector<Vec2f> zigzag;
  for (int i = 1; i <= 8; ++i) zigzag.push_back({10.0f + 100.0f * i, i % 2 ? 650.0f : 300.0f});
  for (const Vec2f& p : zigzag) q.push(E::motion(p.x, p.y));
  q.push(E::button(0, GLFW_RELEASE));
  EXPECT_EQ(pointer_path_of(q.take_frame(), 100, 50), (std::vector<Vec2f>{{10, 300}}));
  EXPECT_TRUE(pointer_path_of(q.take_frame(), 100, 50).empty()) << "the press has a frame of its own";
  const std::vector<InputEvent> drag = q.take_frame();
  EXPECT_EQ(pointer_path_of(drag, 100, 50), zigzag);
  EXPECT_EQ(q.state().x, 100 + 810.0);
  EXPECT_EQ(q.state().y, 50 + 300.0);
  // The window moved while the motions waited: each keeps the place it had on the screen.
  EXPECT_EQ(pointer_path_of(drag, 90, 40).front(), (Vec2f{120, 660}));

  InputQueue stalled;
  for (size_t i = 0; i < InputQueue::MOTION_RUN + 10; ++i) stalled.push(E::motion(double(i), 0));
  EXPECT_EQ(stalled.size(), InputQueue::MOTION_RUN);
  const std::vector<Vec2f> kept = pointer_path_of(stalled.take_frame(), 0, 0);
  ASSERT_EQ(kept.size(), InputQueue::MOTION_RUN);
  EXPECT_EQ(kept[kept.size() - 2].x, float(InputQueue::MOTION_RUN - 2));
  EXPECT_EQ(kept.back().x, float(InputQueue::MOTION_RUN + 9));
}

// The program's shortcuts read each press, the toolkit one state a frame: taps of one shortcut that came together
// (a burst of undos) are taken in one frame, and the next shortcut, a plain key and a text field's keys keep
// frames of their own. Each frame's presses of keys other than modifiers, "^" for Control and "+" for Shift.
TEST(InputQueue, TapsOfOneShortcutComeInOneFrameOutOfTextFields) {
  const int P = GLFW_PRESS, R = GLFW_RELEASE, CTRL = GLFW_KEY_LEFT_CONTROL, SHIFT = GLFW_KEY_LEFT_SHIFT,
            C = GLFW_MOD_CONTROL, S = GLFW_MOD_SHIFT;
  std::vector<InputEvent> burst;
  for (int i = 0; i < 3; ++i)
    for (const InputEvent& e : {E::key(CTRL, P), E::key(GLFW_KEY_Z, P, C), E::key(GLFW_KEY_Z, R, C), E::key(CTRL, R, C)})
      burst.push_back(e);
  for (const InputEvent& e : {E::key(CTRL, P), E::key(SHIFT, P, C), E::key(GLFW_KEY_Z, P, C | S),
                              E::key(GLFW_KEY_Z, R, C | S), E::key(SHIFT, R, C | S), E::key(CTRL, R, C),
                              E::key(GLFW_KEY_B, P), E::key(GLFW_KEY_B, R), E::key(GLFW_KEY_B, P), E::key(GLFW_KEY_B, R)})
    burst.push_back(e);
  const auto presses = [&](bool field) {
    InputQueue q;
    for (const InputEvent& e : burst) q.push(e);
    std::vector<std::string> out;
    for (int i = 0; i < 40 && !q.empty(); ++i) {
      q.set_text_focus(field);
      std::string t;
      for (const InputEvent& e : q.take_frame())
        if (e.kind == E::Kind::Key && e.action == P && e.code != CTRL && e.code != SHIFT)
          t += std::string(e.mods & C ? "^" : "") + (e.mods & S ? "+" : "") + char(e.code);
      out.push_back(t);
    }
    return out;
  };
  EXPECT_EQ(presses(false), (std::vector<std::string>{"^Z^Z^Z", "", "^+Z", "B", "", "B", ""}));
  EXPECT_EQ(presses(true), (std::vector<std::string>{"^Z", "", "^Z", "", "^Z", "", "^+Z", "B", "", "B", ""}));
}

// Enter in a text field hands the edit over only in the frame after: the keys after it wait for that frame, and
// keys out of a text field do not.
TEST(InputQueue, KeysAfterTheEndOfAnEditWaitForTheField) {
  for (const bool field : {true, false}) {
    InputQueue q;
    for (const InputEvent& e : {E::key(GLFW_KEY_ENTER, GLFW_PRESS), E::key(GLFW_KEY_ENTER, GLFW_RELEASE),
                                E::key(GLFW_KEY_S, GLFW_PRESS, GLFW_MOD_CONTROL)})
      q.push(e);
    q.set_text_focus(field);
    std::vector<size_t> sizes;
    for (int i = 0; i < 10 && !q.empty(); ++i) {
      sizes.push_back(q.take_frame().size());
      q.set_text_focus(false);
    }
    const std::vector<size_t> want = field ? std::vector<size_t>{1, 0, 2} : std::vector<size_t>{1, 2};
    EXPECT_EQ(sizes, want) << field;
  }
}

// The program's own input of a frame: its key events with their modifiers, the modifiers and buttons held.
TEST(InputQueue, TheProgramsFrameInputFollowsTheToolkits) {
  InputQueue q;
  for (const InputEvent& e : {E::key(GLFW_KEY_LEFT_CONTROL, GLFW_PRESS, 0),
                              E::key(GLFW_KEY_Z, GLFW_PRESS, GLFW_MOD_CONTROL), E::key(GLFW_KEY_Z, GLFW_RELEASE, GLFW_MOD_CONTROL),
                              E::button(0, GLFW_PRESS), E::key(GLFW_KEY_LEFT_CONTROL, GLFW_RELEASE)})
    q.push(e);
  std::vector<FrameInput> frames;
  while (!q.empty()) {
    const std::vector<InputEvent> f = q.take_frame();
    frames.push_back(frame_input_of(f, q.state()));
  }
  // Control's release waits for the frames after the press of the button.
  ASSERT_EQ(frames.size(), size_t(2 + InputQueue::KEYS_AFTER_CLICK));
  ASSERT_EQ(frames[0].events.size(), 1u);
  EXPECT_EQ(frames[0].events[0].key, Key::Z);
  EXPECT_TRUE(frames[0].events[0].mods.ctrl);
  EXPECT_TRUE(frames[0].held.ctrl);
  EXPECT_FALSE(frames[0].pointer_held);
  EXPECT_TRUE(frames[0].any_event);
  EXPECT_TRUE(frames[1].events.empty());
  EXPECT_TRUE(frames[1].held.ctrl);
  EXPECT_TRUE(frames[1].pointer_held);
  EXPECT_FALSE(frames[2].any_event);
  EXPECT_FALSE(frames.back().held.ctrl);
  EXPECT_TRUE(frames.back().pointer_held);
  EXPECT_FALSE(frame_input_of({}, q.state()).any_event);
}

// A long wait between frames loses nothing: thousands of motions take one place in the queue, and the toolkit
// reads the queued state, not the window system's live one.
TEST(InputQueue, TheToolkitReadsTheQueuedStateOfEachFrame) {
  InputQueue q;
  q.set_start(0, 0, false, false);
  q.push(E::enter(true));
  for (int i = 0; i < 5000; ++i) q.push(E::motion(i, i / 2));
  q.push(E::text('x'));
  q.push(E::scroll(0, 2));
  q.push(E::button(0, GLFW_PRESS));
  // The run of motions keeps its newest ones; the toolkit sees the last.
  EXPECT_EQ(q.size(), 1 + InputQueue::MOTION_RUN + 3);

  ImGuiContext* ctx = create_test_context();
  ImGuiIO& io = ImGui::GetIO();
  std::vector<InputEvent> f = q.take_frame();
  feed_toolkit(f, q.state(), io, 0, 0);
  EXPECT_EQ(io.MousePos.x, 4999.0f);
  EXPECT_EQ(io.MousePos.y, 2499.0f);
  EXPECT_EQ(io.MouseWheel, 2.0f);
  ASSERT_EQ(io.InputQueueCharacters.Size, 1);
  EXPECT_EQ(io.InputQueueCharacters[0], 'x');
  EXPECT_FALSE(io.MouseDown[0]);
  f = q.take_frame();
  feed_toolkit(f, q.state(), io, 0, 0);
  EXPECT_TRUE(io.MouseDown[0]);
  EXPECT_TRUE(q.empty());
  // The window moved by the program while a motion waited: the pointer stays where it was on the screen.
  q.set_window_origin(100, 100);
  q.push(E::motion(10, 10));
  q.set_window_origin(100, 140);
  feed_toolkit(q.take_frame(), q.state(), io, 100, 140);
  EXPECT_EQ(io.MousePos.x, 10.0f);
  EXPECT_EQ(io.MousePos.y, -30.0f);
  // Outside the window without the keyboard, the pointer is nowhere.
  q.push(E::enter(false));
  feed_toolkit(q.take_frame(), q.state(), io, 100, 140);
  EXPECT_LT(io.MousePos.x, -1e30f);
  ImGui::DestroyContext(ctx);
}

}  // namespace

namespace {

// Input that waited behind a slow frame keeps its own pace for the toolkit (a double click stays one), and frames
// without input catch up with the window system's clock; the toolkit's time never stands still or goes back.
TEST(InputQueue, TheToolkitsClockTakesTheTimeTheInputCame) {
  ToolkitClock c;
  EXPECT_FLOAT_EQ(c.step(10.0, {}), 1.0f / 60.0f);
  E press = E::button(0, GLFW_PRESS);
  press.time = 10.05;
  EXPECT_NEAR(c.step(10.9, {press}), 0.05, 1e-6);  // a frame of 0.9 s that took input which came at 10.05
  E release = E::button(0, GLFW_RELEASE);
  release.time = 10.05;
  EXPECT_NEAR(c.step(11.8, {release}), 1e-4, 1e-7);  // the release that came with it, a frame later
  EXPECT_NEAR(c.step(12.0, {}), 12.0 - 10.0501, 1e-5);
  E late = E::button(0, GLFW_PRESS);
  late.time = 13.0;  // stamped after the frame began
  EXPECT_NEAR(c.step(12.5, {late}), 0.5, 1e-6);
}

}  // namespace

namespace {

// The program moves its own window under a held pointer: the window system then drops a motion that keeps the
// pointer's last reported place in the window, so the pointer is asked for until it reports one again.
TEST(InputQueue, APointerThatMovedWithTheWindowIsAskedFor) {
  InputQueue q;
  q.set_window_origin(0, 100);
  q.push(E::motion(700, 2));
  (void)q.take_frame();
  EXPECT_FALSE(q.moved_since_motion());
  q.set_window_origin(0, 105);
  EXPECT_TRUE(q.moved_since_motion());
  q.push_asked_motion(700, -3, 1.0);  // where it was on the screen: nothing new
  EXPECT_TRUE(q.empty());
  q.push_asked_motion(700, 2, 1.0);  // moved on with the window
  ASSERT_EQ(q.size(), 1u);
  EXPECT_TRUE(q.moved_since_motion());
  (void)q.take_frame();
  EXPECT_EQ(q.state().y, 107.0);
  q.push(E::motion(700, 3));
  EXPECT_FALSE(q.moved_since_motion());
}

}  // namespace
