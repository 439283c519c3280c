// Escape with an eyedropper (the development's, an adjustment's, the film conversion's) armed over a crop frame or
// a free transform: one press disarms the eyedropper and
// leaves the frame or the transform as they were; the next press resets the frame or cancels the transform. A
// text field or a dialog keeps the key, and with nothing armed the first press reaches the crop or transform.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "features/crop/crop_tool.h"
#include "features/grade/grade_panel_state.h"
#include "features/grade/windows/grade_windows.h"
#include "features/levels/levels_input.h"
#include "features/scan/scan_state.h"
#include "host/raw_picks.h"
#include "tools/geometry_tools_fixture.h"

namespace {

enum class Held { Crop, Transform };

struct Eyedropper {
  std::function<void(App&)> arm;
  std::function<bool(App&)> armed;
};

struct Case {
  const char* name;
  Eyedropper eyedropper;
  Held held;
  std::function<void(App&, FakeWindow&)> takes_keys;  // a text field or dialog that has the keyboard, if any
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

feature::RawPicks& picks(App& a) { return a.registry.state<feature::RawPicks>(); }
feature::PickTarget target(App& a) {
  const OpenDocument& d = *a.documents.active_tab;
  return {d.id(), d.session.document.layers[0].id};
}

const Eyedropper WHITE_BALANCE{[](App& a) { picks(a).wb_pick = target(a); },
                               [](App& a) { return picks(a).wb_pick.has_value(); }};
const Eyedropper FRINGE{[](App& a) { picks(a).fringe_pick = target(a); },
                        [](App& a) { return picks(a).fringe_pick.has_value(); }};
const Eyedropper LEVELS{[](App& a) { a.registry.state<LevelsInputState>().picker = 0; },
                        [](App& a) { return a.registry.state<LevelsInputState>().picker != 255; }};
// The grading panel is open: picking for its qualifier ends with the panel.
const Eyedropper QUALIFIER{[](App& a) {
                             a.registry.state<feature::GradePanel>().open = true;
                             a.registry.state<feature::GradeWindows>().qualifier_pick = true;
                           },
                           [](App& a) { return a.registry.state<feature::GradeWindows>().qualifier_pick; }};
// The film conversion's gray or border pick; Escape never reads the frame it holds.
Eyedropper scan_pick(feature::ScanPickKind kind) {
  return {[kind](App& a) {
            const feature::PickTarget t = target(a);
            a.registry.state<feature::ScanPickState>().pick = feature::ScanPick{{}, t.document, t.layer, kind};
          },
          [](App& a) { return a.registry.state<feature::ScanPickState>().pick.has_value(); }};
}
const Eyedropper SCAN_GRAY = scan_pick(feature::ScanPickKind::Gray);
const Eyedropper SCAN_BORDER = scan_pick(feature::ScanPickKind::Border);
const Eyedropper NONE{[](App&) {}, [](App&) { return false; }};

struct RawPickEscape : GeometryToolsTest, ::testing::WithParamInterface<Case> {
  // The crop frame made 500 x 300 by a drag on a 600 x 400 photo, or a transform begun.
  void hold(Held h) {
    open_block(600, 400, 0, 0, 600, 400);
    if (h == Held::Crop) {
      play(ToolId::Crop, drag({600, 400}, {{500, 300}}));
    } else {
      app->tools.set_tool(ToolId::Marquee);
      run(Command::Transform);
    }
    ASSERT_TRUE(kept(h));
  }
  // The frame as dragged, or the transform still open. A reset frame comes back at the photo's size once the
  // tool sees the next canvas frame.
  bool kept(Held h) {
    if (h == Held::Transform) return tab().has(TabMode::Transform);
    play(ToolId::Crop, {base()});
    const CropState* s = crop_tool::state(cx());
    return s && s->frame.width == 500.0f;
  }
};

TEST_P(RawPickEscape, OnePressDoesOneThing) {
  const Case& c = GetParam();
  hold(c.held);
  c.eyedropper.arm(*app);
  const bool was_armed = c.eyedropper.armed(*app);
  if (c.takes_keys) c.takes_keys(*app, w);

  press(KeyEvent::press(SpecialKey::Escape));
  if (c.takes_keys) {
    EXPECT_EQ(c.eyedropper.armed(*app), was_armed) << "the key belongs to the field or dialog";
    EXPECT_TRUE(kept(c.held));
    return;
  }
  EXPECT_FALSE(c.eyedropper.armed(*app));
  if (!was_armed) {
    EXPECT_FALSE(kept(c.held)) << "with nothing armed the first press reaches the crop or transform";
    return;
  }
  EXPECT_TRUE(kept(c.held)) << "the press that disarms does nothing else";
  press(KeyEvent::press(SpecialKey::Escape));
  EXPECT_FALSE(kept(c.held)) << "the second press reaches the crop or transform";
}

const auto text_field = [](App&, FakeWindow& w) { w.text_focused = true; };
const auto dialog = [](App& a, FakeWindow&) { show_settings(a.dialogs, SettingsPage::General); };

INSTANTIATE_TEST_SUITE_P(
    Cases, RawPickEscape,
    ::testing::Values(Case{"WhiteBalanceOverCrop", WHITE_BALANCE, Held::Crop, nullptr},
                      Case{"FringeOverCrop", FRINGE, Held::Crop, nullptr},
                      Case{"WhiteBalanceOverTransform", WHITE_BALANCE, Held::Transform, nullptr},
                      Case{"FringeOverTransform", FRINGE, Held::Transform, nullptr},
                      Case{"LevelsOverCrop", LEVELS, Held::Crop, nullptr},
                      Case{"QualifierOverTransform", QUALIFIER, Held::Transform, nullptr},
                      Case{"NothingArmedCrop", NONE, Held::Crop, nullptr},
                      Case{"NothingArmedTransform", NONE, Held::Transform, nullptr},
                      Case{"TextFieldKeepsTheKey", WHITE_BALANCE, Held::Crop, text_field},
                      Case{"DialogKeepsTheKey", WHITE_BALANCE, Held::Crop, dialog},
                      Case{"ScanGrayOverCrop", SCAN_GRAY, Held::Crop, nullptr},
                      Case{"ScanBorderOverTransform", SCAN_BORDER, Held::Transform, nullptr},
                      Case{"ScanTextFieldKeepsTheKey", SCAN_GRAY, Held::Crop, text_field},
                      Case{"ScanDialogKeepsTheKey", SCAN_BORDER, Held::Crop, dialog}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
