// Keys in the command palette's field of the program under the test run's X server, with each renderer: Ctrl+A
// and Backspace sent in one burst, which lands between two of the program's frames, select the typed query
// and erase it, so the palette shows again what it showed with an empty field; letters typed just before
// Control all reach it.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

// After the test framework: X11's macros clash with its names.
#include "../test_support.h"
#include "program_window.h"
#include "x11_shot.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using Image = x11shot::Shot;

// The pixels that differ between two screenshots above row `y1`, where the palette's field is (the list under it
// may scroll by a part of a row as it is filled again).
int differing(const Image& a, const Image& b, int y1 = 170) {
  int n = 0;
  for (int y = 0; y < y1 && y < a.height && y < b.height; ++y)
    for (int x = 0; x < a.width && x < b.width; ++x) {
      const x11shot::Rgb p = a.color(x, y), q = b.color(x, y);
      if (p.r != q.r || p.g != q.g || p.b != q.b) ++n;
    }
  return n;
}

class PaletteKeys : public ProgramWindowTest {
 protected:
  PaletteKeys() : ProgramWindowTest("palette-keys", Ending::Killed, 50, Homes::PerTest) {}
  // The window once it shows what `shows` asks; the last screenshot when that never came. On two loaded
  // processors a frame can take longer than a screenshot's pause, so a changed and steady window may still be
  // one of the frames on the way: the tests wait for the state itself, and a lost key never brings it.
  std::optional<Image> until(const std::function<bool(const Image&)>& shows) { return wait_for(shows, 30); }
  // The window once it changed from `before` and then held still for most of a second.
  std::optional<Image> settled(const Image& before) {
    std::optional<Image> s = changed_from(before);
    for (int i = 0; s && i < 60; ++i) {
      ProgramDisplay::pause(700);
      std::optional<Image> again = x.capture(w_);
      if (!again || again->rgb == s->rgb) break;
      s = std::move(again);
    }
    return s;
  }
};

TEST_P(PaletteKeys, CtrlAAndBackspaceInOneBurstEraseTheQuery) {
  start();
  auto shot = wait_for([](const Image& s) { return s.width > 0; }, 120);
  ASSERT_TRUE(shot) << "the window never showed";
  const Image shown = changed_from(*shot, 5).value_or(now());
  x.press(w_, XK_k, {XK_Control_L});
  // The palette fades the window first and shows its box a frame later: the window once it holds still.
  const std::optional<Image> empty = settled(shown);
  ASSERT_TRUE(empty) << "Ctrl+K showed no palette";
  keep(*empty, "empty");
  type("zzqq");
  // The query in place of the field's hint: far more than its caret differs.
  const std::optional<Image> typed = settled(*until([&](const Image& s) { return differing(*empty, s) > 300; }));
  ASSERT_TRUE(typed) << "the palette showed nothing typed";
  ASSERT_GT(differing(*empty, *typed), 300);

  // Each burst leaves together at its sync().
  const WindowUser u = x.user();
  const auto keys = [&](KeySym k, bool down) { u.key(k, down, false); };
  keys(XK_Control_L, true);
  keys(XK_a, true);
  keys(XK_a, false);
  keys(XK_Control_L, false);
  keys(XK_BackSpace, true);
  keys(XK_BackSpace, false);
  u.sync();
  const std::optional<Image> erased = until([&](const Image& s) { return differing(*empty, s) < 60; });
  ASSERT_TRUE(erased) << "the burst changed nothing";
  keep(*erased, "erased");
  // The hint again as with an empty field, but for the caret, which may blink in either.
  EXPECT_LT(differing(*empty, *erased), 60) << "Ctrl+A did not select the whole query before Backspace";

  // The query typed again with Control pressed right after its last letter, as a shortcut begins, all in one
  // burst: every letter reaches the field.
  u.type("zzqq", false);
  keys(XK_Control_L, true);
  keys(XK_Control_L, false);
  u.sync();
  const std::optional<Image> retyped = until([&](const Image& s) { return differing(*typed, s) < 60; });
  ASSERT_TRUE(retyped) << "the burst changed nothing";
  keep(*retyped, "retyped");
  EXPECT_LT(differing(*typed, *retyped), 60) << "a letter typed just before Control was lost";
}

// Keys sent in one burst come to the window system within one millisecond, as a remote desktop or a program
// that sends keys hands them over: a key pressed again in the burst, or tapped again right after its release,
// still reaches the field every time.
TEST_P(PaletteKeys, AKeyPressedAgainWithinOneBurstReachesTheFieldEachTime) {
  start();
  auto shot = wait_for([](const Image& s) { return s.width > 0; }, 120);
  ASSERT_TRUE(shot) << "the window never showed";
  Image before = changed_from(*shot, 5).value_or(now());
  // The palette opened afresh, its field empty; closed first when it is open.
  bool open = false;
  const auto reopen = [&]() -> std::optional<Image> {
    if (open) {
      x.press(w_, XK_Escape);
      if (auto gone = settled(before)) before = *gone;
    }
    x.press(w_, XK_k, {XK_Control_L});
    std::optional<Image> fresh = settled(before);
    if (fresh) before = *fresh;
    open = fresh.has_value();
    return fresh;
  };
  const std::optional<Image> empty = reopen();
  ASSERT_TRUE(empty) << "Ctrl+K showed no palette";

  struct Event {
    KeySym key;
    bool down;
  };
  const auto tap = [](KeySym k) { return std::vector<Event>{{k, true}, {k, false}}; };
  const auto join = [](std::initializer_list<std::vector<Event>> parts) {
    std::vector<Event> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const std::vector<Event> ctrl_a = {{XK_Control_L, true}, {XK_a, true}, {XK_a, false}, {XK_Control_L, false}};
  struct Case {
    const char* what;
    std::vector<Event> burst;
    std::string left;  // what the field holds afterwards
  };
  const Case cases[] = {
      // A letter over the selection rather than Backspace, so that what is left differs from the empty field
      // the burst starts from.
      {"Ctrl+A right after an \"a\", then a letter over the selection", join({tap(XK_b), tap(XK_a), ctrl_a, tap(XK_c)}),
       "c"},
      {"Backspace three times after a doubled letter",
       join({tap(XK_g), tap(XK_a), tap(XK_u), tap(XK_s), tap(XK_s), tap(XK_BackSpace), tap(XK_BackSpace),
             tap(XK_BackSpace)}),
       "ga"},
  };
  const WindowUser u = x.user();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // What the field shows holding the text that must be left, typed a key at a time.
    std::optional<Image> expected = empty;
    if (!c.left.empty()) {
      ASSERT_TRUE(reopen());
      type(c.left);
      expected = settled(before);
      ASSERT_TRUE(expected) << "the typed text changed nothing";
      before = *expected;
    }
    ASSERT_TRUE(reopen());
    for (const Event& e : c.burst) u.key(e.key, e.down, false);
    u.sync();
    const std::optional<Image> after = until([&](const Image& s) { return differing(*expected, s) < 60; });
    ASSERT_TRUE(after) << "the burst changed nothing";
    before = *after;
    keep(*after, "burst-" + std::to_string(&c - cases));
    EXPECT_LT(differing(*expected, *after), 60) << "the field does not hold \"" << c.left << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(Renderers, PaletteKeys, ::testing::Values("vulkan", "opengl"));

}  // namespace
