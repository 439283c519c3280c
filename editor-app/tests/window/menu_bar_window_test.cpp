// The menu bar in a window of the test run's X server on each renderer, driven by synthetic clicks and keys:
// a click on a title opens its menu and Escape closes it, so the next title clicked opens its own.
#include <gtest/gtest.h>

#include <imgui.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "app_window.h"

namespace {

using namespace std::chrono_literals;

class MenuBarWindow : public ::testing::TestWithParam<const char*> {};

// Whether the last frame drew a text holding `label` (a row's icon may be drawn in the same run).
bool drawn(const std::string& label) {
  std::string want = label;
  std::erase(want, ' ');
  ImDrawData* dd = ImGui::GetDrawData();
  for (int i = 0; dd && i < dd->CmdListsCount; ++i)
    for (DrawnText& t : drawn_texts(dd->CmdLists[i])) {
      std::erase(t.text, ' ');
      if (t.text.find(want) != std::string::npos) return true;
    }
  return false;
}

TEST_P(MenuBarWindow, EscapeClosesTheOpenMenuAndTheNextTitleOpensItsOwn) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  AppWindow h(GetParam(), {.title = "menu bar test", .device = false});
  h.home().env().set("XDG_CONFIG_HOME", (h.home() / "config").string());
  ASSERT_NO_FATAL_FAILURE(h.open());
  h.frames(5);
  struct Case {
    const char* title;
    const char* row;  // a row of that menu only
  };
  // Each menu after the one before was closed by Escape: a click on the next title while a menu was still open
  // only closed that menu.
  const Case cases[] = {{"Edit", "Copy Merged"}, {"Filter", "Gaussian Blur"}, {"Window", "Next tab"},
                        {"Select", "Feather Selection"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::optional<ImVec2> at = h.text_at(c.title);
    ASSERT_TRUE(at) << "the title is shown";
    h.click(*at);
    ASSERT_TRUE(h.frames_until([&] { return drawn(c.row); }, 5s)) << "the menu opens";
    h.shot(std::string("menu-bar-") + c.title);
    h.key(XK_Escape);
    EXPECT_TRUE(h.frames_until([&] { return !drawn(c.row); }, 5s)) << "Escape closes the menu";
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, MenuBarWindow, ::testing::Values("vulkan", "opengl"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
