// Keys that reach a window while one slow frame runs, in a window of either renderer whose events come as the
// program's do (handed to the window system library by the program's event pump, queued and fed to the toolkit a
// frame at a time): a key pressed again in the burst, or tapped again right after its release, reaches the text
// field every time, so Ctrl+A typed right after an "a" selects the field and three quick Backspaces erase three
// characters.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

#include "shell/event_pump.h"

// After the test framework: X11's macros clash with its names.
#include "glfw_test_window.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

class BurstKeys : public ::testing::TestWithParam<const char*> {};

struct Key {
  KeySym sym;
  bool down;
};

std::vector<Key> taps(std::initializer_list<KeySym> keys) {
  std::vector<Key> out;
  for (KeySym k : keys) {
    out.push_back({k, true});
    out.push_back({k, false});
  }
  return out;
}

std::vector<Key> joined(std::initializer_list<std::vector<Key>> parts) {
  std::vector<Key> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_P(BurstKeys, EveryKeyOfABurstWithinOneFrameReachesTheField) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  GlfwWindowOptions o;
  o.vulkan = std::string(GetParam()) == "vulkan";
  o.width = 420;
  o.height = 120;
  o.title = "burst keys";
  o.callbacks = true;
  GlfwTestWindow gw(o);
  ASSERT_TRUE(gw.ok()) << gw.error();
  ASSERT_TRUE(gw.renderer().upload_fonts());
  gw.show();
  ::Display* d = gw.x_display();
  EventPump pump;
  char text[64] = "";
  int field = 0;  // a field of its own for each case, which starts empty
  bool field_active = false;
  const float clear[4] = {0.1f, 0.1f, 0.1f, 1.0f};
  const auto frame = [&] {
    pump.poll();
    ASSERT_TRUE(gw.frame(
        [&] {
          ImGui::SetNextWindowPos(ImVec2(0, 0));
          ImGui::SetNextWindowSize(ImVec2(420, 120));
          ImGui::Begin("##burst", nullptr, ImGuiWindowFlags_NoDecoration);
          ImGui::PushID(field);
          if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
          ImGui::InputText("##field", text, sizeof text);
          field_active = ImGui::IsItemActive();
          ImGui::PopID();
          ImGui::End();
        },
        clear));
  };
  // The window has the keyboard and a new field takes it.
  const auto new_field = [&] {
    ++field;
    text[0] = 0;
    field_active = false;
    for (int i = 0; i < 600 && !(field_active && glfwGetWindowAttrib(gw.glfw(), GLFW_FOCUSED)); ++i)
      ASSERT_NO_FATAL_FAILURE(frame());
    ASSERT_TRUE(field_active) << "the field never took the keyboard";
  };
  XSetInputFocus(d, gw.x_window(), RevertToParent, CurrentTime);
  XSync(d, False);

  const std::vector<Key> ctrl_a = {{XK_Control_L, true}, {XK_a, true}, {XK_a, false}, {XK_Control_L, false}};
  struct Case {
    const char* what;
    std::vector<Key> burst;
    std::string left;
  };
  const Case cases[] = {
      {"Ctrl+A right after an \"a\", then Backspace", joined({taps({XK_b, XK_a}), ctrl_a, taps({XK_BackSpace})}),
       ""},
      {"three quick Backspaces after a doubled letter",
       taps({XK_g, XK_a, XK_u, XK_s, XK_s, XK_BackSpace, XK_BackSpace, XK_BackSpace}), "ga"},
      {"a letter typed again after Ctrl+A replaces the selection",
       joined({taps({XK_x, XK_a}), ctrl_a, taps({XK_a})}), "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(new_field());
    // The whole burst comes to the window while the frame before runs: the next frame's pump takes all of it.
    for (const Key& k : c.burst) XTestFakeKeyEvent(d, XKeysymToKeycode(d, k.sym), k.down, CurrentTime);
    XSync(d, False);
    ASSERT_NO_FATAL_FAILURE(frame());
    // Then a frame for each change the queue hands over, and two for the field to settle.
    for (int i = 0; i < 200 && gw.input_queued(); ++i) ASSERT_NO_FATAL_FAILURE(frame());
    for (int i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(frame());
    EXPECT_EQ(std::string(text), c.left);
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, BurstKeys, ::testing::Values("vulkan", "opengl"));

}  // namespace
