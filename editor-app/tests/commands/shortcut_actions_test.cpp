// What the frame's keys do to gestures the App holds: Escape disarms the levels and curves eyedroppers.
#include <gtest/gtest.h>

#include "features/levels/levels_input.h"
#include "app_test_support.h"

namespace {

using E = KeyEvent;

}  // namespace

TEST(ShortcutActions, EscapeDisarmsTheLevelsEyedropper) {
  struct Case {
    const char* what;
    std::function<void(App&, FakeWindow&)> set_up;
    std::vector<KeyEvent> keys;
    uint8_t armed, after;
  };
  const auto nothing = [](App&, FakeWindow&) {};
  const Case cases[] = {
      {"black point", nothing, {E::press(SpecialKey::Escape)}, 0, 255},
      {"curves point", nothing, {E::press(SpecialKey::Escape)}, 3, 255},
      {"Enter wins its row, the Escape chain still runs", nothing,
       {E::press(Key::Enter), E::press(SpecialKey::Escape)}, 2, 255},
      {"Enter alone", nothing, {E::press(Key::Enter)}, 1, 1},
      {"a modal window has the keys", [](App& a, FakeWindow&) { show_settings(a.dialogs, SettingsPage::General); },
       {E::press(SpecialKey::Escape)}, 1, 1},
      {"a text field has the keys", [](App&, FakeWindow& w) { w.text_focused = true; },
       {E::press(SpecialKey::Escape)}, 1, 1},
      {"the library view", [](App& a, FakeWindow&) { a.library_shown = true; }, {E::press(SpecialKey::Escape)}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppEnv env;
    FakeWindow w;
    auto app = env.make(w);
    app->dialogs.close_all_of<RecoveryPrompt>();
    app->library_shown = false;
    app->add_document(small_session("a"));
    app->registry.state<LevelsInputState>().picker = c.armed;
    c.set_up(*app, w);
    w.frame.events = c.keys;
    w.frame.any_event = true;
    app->logic(w);
    EXPECT_EQ(app->registry.state<LevelsInputState>().picker, c.after);
  }
}
