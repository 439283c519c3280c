// What the frame's keys do to gestures the App and its features hold: Escape disarms the eyedroppers, the keys
// reach a grading window polygon being drawn and the crop tool's straightening; a mask name being typed keeps
// Escape for itself.
#include <gtest/gtest.h>

#include "features/crop/crop_tool.h"
#include "features/grade/grade_panel_state.h"
#include "features/grade/windows/grade_windows.h"
#include "features/levels/levels_input.h"
#include "features/develop/masks/raw_mask_state.h"
#include "app_test_support.h"

namespace {

using E = KeyEvent;

}  // namespace

TEST(ShortcutActions, EscapeDisarmsTheLevelsEyedropper) {
  struct Case {
    const char* what;
    std::function<void(App&, FakeWindow&)> set_up;
    std::vector<KeyEvent> keys;
    // 255 means that no eyedropper is armed; the cases use 0 to 3 for an armed one. Equal values
    // before and after mean that the key must not reach it.
    uint8_t armed, after;
  };
  // A function that does nothing, because calling an empty std::function would throw.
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
      {"the library view", [](App& a, FakeWindow&) { feature::Context(a).library().show(true); }, {E::press(SpecialKey::Escape)}, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost host;
    FakeWindow& w = host.w;
    std::unique_ptr<App>& app = host.app;
    app->documents.add_document(small_session("a"));
    // Armed before set_up runs, so the window, text field or library view appears while the
    // eyedropper is already waiting.
    app->registry.state<LevelsInputState>().picker = c.armed;
    c.set_up(*app, w);
    w.frame.events = c.keys;
    w.frame.any_event = true;
    // One pass is enough: the keys of a frame are dealt with in that same frame.
    app->logic(w);
    EXPECT_EQ(app->registry.state<LevelsInputState>().picker, c.after);
  }
}

TEST(ShortcutActions, KeysReachTheFeatureThatHoldsThem) {
  using Windows = feature::GradeWindows;
  struct Case {
    const char* what;
    std::function<void(App&, FakeWindow&)> set_up;
    KeyEvent key;
    // What the feature holds, as a count: armed 1, not 0; a polygon's corners, -1 for none.
    std::function<int(App&)> held;
    // The expected count before the key and after the one frame that receives it.
    int before, after;
  };
  const auto qualifier = [](App& a) { return int(a.registry.state<Windows>().qualifier_pick); };
  // Returns -1 when there is no polygon, which keeps a dropped polygon apart from one that has
  // lost its corners.
  const auto corners = [](App& a) {
    const auto& p = a.registry.state<Windows>().polygon;
    return p ? static_cast<int>(p->size()) : -1;
  };
  const auto straightening = [](App& a) { return int(crop_tool::straightening(feature::Context(a))); };
  // Three corners, so Delete or Backspace leaves 2 and Escape leaves none, reported as -1.
  const auto polygon = [](App& a, FakeWindow&) { a.registry.state<Windows>().polygon = {{{1, 1}, {9, 1}, {9, 9}}}; };
  // Goes through the command, so the crop tool enters straightening the way it does for a user.
  const auto straighten = [](App& a, FakeWindow& w) { a.commands.execute(w, Command::Straighten); };
  const Case cases[] = {
      // The grading panel is open: with it closed the pick ends in the next frame whatever the key does.
      {"Escape disarms the qualifier pick",
       [](App& a, FakeWindow&) {
         a.registry.state<feature::GradePanel>().open = true;
         a.registry.state<Windows>().qualifier_pick = true;
       },
       E::press(SpecialKey::Escape), qualifier, 1, 0},
      {"with the panel open the pick outlives a frame without Escape",
       [](App& a, FakeWindow&) {
         // The counterpart to the case above: the same state with Enter keeps the pick at 1, so it
         // was Escape and not the passing frame that ended it there.
         a.registry.state<feature::GradePanel>().open = true;
         a.registry.state<Windows>().qualifier_pick = true;
       },
       E::press(Key::Enter), qualifier, 1, 1},
      {"Escape drops the polygon", polygon, E::press(SpecialKey::Escape), corners, 3, -1},
      {"Delete takes its last corner", polygon, E::press(SpecialKey::Delete), corners, 3, 2},
      {"Backspace too", polygon, E::press(SpecialKey::Backspace), corners, 3, 2},
      {"Escape leaves straightening", straighten, E::press(SpecialKey::Escape), straightening, 1, 0},
      {"a mask name being typed keeps Escape",
       [&](App& a, FakeWindow& w) {
         // Straightening is switched on first and the name is typed on top of it. Escape then
         // belongs to the name, and the count for straightening stays 1.
         straighten(a, w);
         a.registry.state<feature::RawMaskState>().rename.text = "Sky";
       },
       E::press(SpecialKey::Escape), straightening, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost host;
    FakeWindow& w = host.w;
    std::unique_ptr<App>& app = host.app;
    app->documents.add_document(small_session("a"));
    c.set_up(*app, w);
    // Makes sure the set-up took hold; otherwise a case expecting 0 afterwards could pass without
    // the key having done anything.
    ASSERT_EQ(c.held(*app), c.before);
    // The key is the only event of the frame, so a change in the count comes from it or from the
    // frame itself.
    w.frame.events = {c.key};
    w.frame.any_event = true;
    app->logic(w);
    EXPECT_EQ(c.held(*app), c.after);
  }
}
