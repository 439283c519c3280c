// The raw development panel drawn headless over an App: which rows each kind of photo shows, a slider drag as
// one "h.raw" step that undo takes back (the reduced copy's twin following), typed values that are clamped or
// ignored, the white-balance presets, and the eyedroppers armed and disarmed.
#include <gtest/gtest.h>

#include <cmath>

#include "develop/develop_defaults.h"
#include "host/raw_picks.h"
#include "features/develop/shared/raw_view_state.h"
#include "host/services/develop/develop_service.h"
#include "kit/i18n.h"
#include "features/develop/panel/fringes.h"
#include "features/develop/panel/raw_panel.h"
#include "support/raw_job_fakes.h"
#include "tools/tool_ui_fixture.h"
#include "host/services/documents/documents.h"
#include "host/services/commands/commands_service.h"

namespace {

// Draws the panel one ImGui frame per call and acts on it as a user would, by pointer, key and
// typed text. Tests find their targets from the texts that were just drawn, send hover, press and
// release as separate frames, then read the result from the document, its reduced copy and the
// undo history. No event loop runs here, so a test must call end_gesture itself where the
// application would end a gesture; until then, changes can join the same undo step.
class RawPanelTest : public ToolUiTest {
 protected:
  static constexpr float WIDTH = 340, HEIGHT = 2400;
  // A free slot in ImGui's KeysDown array, tied to the Enter key in SetUp. The number only has to
  // be the same in both places and not clash with another key.
  static constexpr int ENTER_KEY = 302;

  void SetUp() override {
    ToolUiTest::SetUp();
    ImGui::GetIO().KeyMap[ImGuiKey_Enter] = ENTER_KEY;
  }

  // A raw photo shot at 5000 K, developed with the new-development settings.
  void open_raw(const std::function<void(RawLayer&)>& adjust = {}) {
    // Tests that work out a development key pass 8 and 8, the size given here, so the two must
    // change together.
    Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(8, 8, Rgba16{1000, 2000, 3000, 65535}), "RAW");
    RawLayer raw;
    raw.source = held_source();
    raw.shot.camera = "Test Cam";
    raw.shot.shot_temperature = 5000;
    raw.develop = develop_default();
    // The adjustment runs before the document is opened, so it is part of the starting state and
    // leaves no undo step: steps() is 0 when a test begins.
    if (adjust) adjust(raw);
    d.layers[0].raw = std::move(raw);
    app->documents.add_document_tab(std::move(d), "IMG", std::nullopt);
    feature::Context(*app).library().show(false);
  }
  OpenDocument& tab() { return *app->documents.active_tab; }
  // Valid only while a tab is open and its first layer is a raw one; neither is checked. The
  // reference goes stale when the tab is closed, so tests call this afresh each time.
  RawLayer& raw() { return *tab().session.document.layers[0].raw; }
  // Looks the layer up by id, as the reduced document keeps its own list of layers. Returns null
  // when the layer is absent there or has no raw data, so callers assert it before use.
  const RawLayer* twin() {
    for (const Layer& l : tab().session.reduced.document.layers)
      if (l.id == tab().session.document.layers[0].id) return l.raw ? &*l.raw : nullptr;
    return nullptr;
  }
  size_t steps() { return tab().session.history.undo.size(); }

  rawui::ClipView last_view = rawui::ClipView::None;
  // Alt and Enter are written on each call, so leaving them out releases them in that frame. The
  // clipping view that the panel returns is kept in last_view, where the next frame overwrites it.
  const ImDrawList* panel(Pointer p = {}, bool alt = false, const std::string& typed = {}, bool enter = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyAlt = alt;
    io.KeysDown[ENTER_KEY] = enter;
    if (!typed.empty()) io.AddInputCharactersUTF8(typed.c_str());
    return frame([this](feature::Context& cx) { last_view = rawui::raw_panel(cx); }, ImVec2(WIDTH, HEIGHT), p,
                 "##raw-side");
  }
  // Ends a frame's gesture as the frame logic does once no button is held.
  void end_gesture() { app->tools.end_gesture_step(); }

  // Spaces are ignored on both sides, so a text still matches when it is drawn with different
  // spacing. The first match in drawing order wins, which matters for labels that occur more than
  // once.
  static std::optional<DrawnText> find_text(const std::string& s) {
    for (const DrawnText& t : all_texts())
      if (unspaced(t.text) == unspaced(s)) return t;
    return std::nullopt;
  }
  static float slider_width() { return WIDTH - 2.0f * ImGui::GetStyle().WindowPadding.x; }
  // A point on the track of the slider labelled `label` at fraction f of its width.
  std::optional<ImVec2> track(const std::string& label, float f) {
    // An idle frame comes first, so the label's position belongs to the current state and not to
    // the frame of an earlier test step.
    panel();
    const std::optional<DrawnText> t = find_text(label);
    if (!t) return std::nullopt;
    // The track is 6 pixels shorter than the slider at each end. With a window padding of 8, for
    // example, the slider is 340 - 16 = 324 wide, the track runs from 14 to 326, and f = 0.5 gives
    // 170. These offsets, and the 24 pixels below the label, mirror the panel's layout and must
    // follow it.
    const float left = ImGui::GetStyle().WindowPadding.x + 6.0f, right = left + slider_width() - 12.0f;
    return ImVec2(left + f * (right - left), t->y0 + 24.0f);
  }
  // The value box of a slider, right of its label.
  std::optional<ImVec2> value_box(const std::string& label) {
    panel();
    const std::optional<DrawnText> t = find_text(label);
    if (!t) return std::nullopt;
    return ImVec2(ImGui::GetStyle().WindowPadding.x + slider_width() - 12.0f, t->y0 + 4.0f);
  }
  // Types a text into a slider's value and presses Enter.
  void type_into(const std::string& label, const std::string& text) {
    // A failed ASSERT leaves only this helper; the calling test goes on with the value unchanged.
    const std::optional<ImVec2> box = value_box(label);
    ASSERT_TRUE(box);
    panel(Pointer{*box, {}, 1.0f});  // well apart from the last click: no double click
    panel(Pointer{*box, {true, false, false}});
    // The release and one more idle frame come before the text, so that the value box has become a
    // text field by the time the characters arrive.
    panel(Pointer{*box});
    panel(Pointer{*box});
    panel(Pointer{*box}, false, text);
    // Enter is held for this one frame only, since the next call writes it as up again. Text and
    // Enter go in separate frames, so the field has the whole text before it is confirmed.
    panel(Pointer{*box}, false, {}, true);
    panel(Pointer{*box});
    end_gesture();
  }
};

}  // namespace

TEST_F(RawPanelTest, RowsShownFollowTheKindOfPhoto) {
  struct Case {
    const char* name;
    std::function<void(RawLayer&)> setup;
    bool treatment, temperature, exposure, vibrance, fringes, scan_note;
  };
  // Each row changes what the one before it does not. A film scan loses all the listed controls
  // and gets a note instead. A monochrome look loses temperature and vibrance but keeps the
  // treatment switch, which can bring colour back. On a monochrome sensor that switch goes too.
  const Case cases[] = {
      {"colour", {}, true, true, true, true, true, false},
      {"film scan", [](RawLayer& r) { r.develop.scan = true; }, false, false, false, false, false, true},
      {"monochrome look", [](RawLayer& r) { r.develop.look = Look::Monochrome; }, true, false, true, false, true,
       false},
      {"monochrome sensor in black and white",
       [](RawLayer& r) {
         r.shot.mono = true;
         r.develop.bw = Bw::of_kind(BwKind::Classic);
       },
       false, false, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    while (app->documents.tab_count() > 0) app->documents.close_tab(0, true);
    // Tabs of the previous case are closed first, so that raw(), steps() and the drawn texts
    // belong to this photo alone.
    open_raw(c.setup);
    panel();
    EXPECT_TRUE(shows("RAW development"));
    EXPECT_TRUE(shows("Test Cam"));
    EXPECT_TRUE(shows("Lens"));
    EXPECT_EQ(shows("Treatment"), c.treatment);
    EXPECT_EQ(shows("Temperature"), c.temperature);
    EXPECT_EQ(shows("Exposure"), c.exposure);
    EXPECT_EQ(shows("Vibrance"), c.vibrance);
    EXPECT_EQ(shows("Color fringes"), c.fringes);
    EXPECT_EQ(shows(std::string(i18n::tr(app->lang(), "raw.scan.note"))), c.scan_note);
    EXPECT_EQ(steps(), 0u) << "drawing changes nothing";
  }
}

// The value texts are written in the interface language: a decimal comma in Spanish, a point in English, on
// the sliders of stops, pixels and percents alike.
TEST_F(RawPanelTest, ValuesTakeTheLanguagesDecimalSeparator) {
  open_raw([](RawLayer& r) {
    r.develop.exposure = 0.5f;
    r.develop.sharpen_radius = 1.5f;
  });
  struct Case {
    Lang lang;
    const char* exposure;
    const char* radius;
    const char* wrong;
  };
  for (const Case& c : {Case{Lang::Es, "+0,50 EV", "1,5 px", "+0.50 EV"}, Case{Lang::En, "+0.50 EV", "1.5 px", "+0,50 EV"}}) {
    SCOPED_TRACE(c.exposure);
    // The same document stays open and only the setting changes, so the texts must be written anew
    // in each frame and not kept from the first language.
    app->settings.lang = c.lang;
    panel();
    EXPECT_TRUE(find_text(c.exposure));
    EXPECT_TRUE(find_text(c.radius));
    EXPECT_FALSE(find_text(c.wrong));
  }
}

TEST_F(RawPanelTest, NothingIsDrawnWithoutARawLayerOrWhileTheMaskIsEdited) {
  panel();
  EXPECT_FALSE(shows("RAW development")) << "no document";
  open_document();
  panel();
  EXPECT_FALSE(shows("RAW development")) << "a plain layer";
  open_raw();
  // The raw layer is still there and active; the paint target alone must be enough to hide the
  // panel.
  tab().session.paint_target = 1;
  panel();
  EXPECT_FALSE(shows("RAW development")) << "the layer mask is the target";
  EXPECT_EQ(last_view, rawui::ClipView::None);
}

// The busy heading keeps its row's height: a drag that starts as a development begins or ends lands on the
// slider the pointer was over.
TEST_F(RawPanelTest, RowsStayPutWhileADevelopmentStartsAndEnds) {
  open_raw();
  auto places = [&] {
    panel();
    std::vector<float> ys;
    for (const char* label : {"Reset", "Temperature", "Exposure"}) {
      const std::optional<DrawnText> t = find_text(label);
      // A label that is not found becomes -1 instead of ending the test here. Two lists of missing
      // labels would be equal, which is why the first list is checked before any comparison.
      ys.push_back(t ? t->y0 : -1.0f);
    }
    return ys;
  };
  const std::vector<float> idle = places();
  ASSERT_GT(idle[2], 0.0f) << "the sliders were not found";
  // A request in the waiting list is enough to make the service report that it is busy. No decode
  // has to run, so the state holds still for as long as the frames need.
  app->development.jobs->waiting.push_back(DecodeRequest{DecodeKind{}, {}, 1});
  ASSERT_TRUE(app->development.development_busy());
  EXPECT_EQ(places(), idle) << "a development starting moved the rows";
  app->development.jobs->waiting.clear();
  EXPECT_EQ(places(), idle);
}

TEST_F(RawPanelTest, ADragIsOneStepThatUndoTakesBack) {
  open_raw();
  const std::optional<ImVec2> start = track("Exposure", 0.5f);
  ASSERT_TRUE(start);
  panel(Pointer{*start});
  panel(Pointer{*start, {true, false, false}});
  // The pointer travels 60 times 1.5, or 90 pixels, over 60 frames. Each frame can change the
  // value, yet the history must show a single step when the button comes up.
  for (int i = 1; i <= 60; ++i) panel(Pointer{ImVec2(start->x + i * 1.5f, start->y), {true, false, false}});
  panel(Pointer{ImVec2(start->x + 90.0f, start->y)});
  EXPECT_GT(raw().develop.exposure, 0.5f);
  ASSERT_EQ(steps(), 1u);
  EXPECT_EQ(tab().session.history.undo.back().label, "RAW development");
  ASSERT_TRUE(twin());
  EXPECT_EQ(twin()->develop.exposure, raw().develop.exposure) << "the reduced copy's twin follows";
  // Taken while the edit is in place, so that the comparison after the undo can show that the key
  // depends on the settings.
  const uint64_t key_after = develop_key(raw(), tab().session.document.mode, tab().session.document.space, 8, 8);

  // Frames without a change push nothing.
  end_gesture();
  // The gesture has ended, so a frame that wrongly counted as a change would now open a step of
  // its own instead of hiding in the last one.
  panel();
  panel();
  EXPECT_EQ(steps(), 1u);

  // A new drag is a new step.
  panel(Pointer{ImVec2(start->x + 90.0f, start->y), {true, false, false}});
  panel(Pointer{ImVec2(start->x + 20.0f, start->y), {true, false, false}});
  panel(Pointer{ImVec2(start->x + 20.0f, start->y)});
  end_gesture();
  EXPECT_EQ(steps(), 2u);

  app->commands.execute(w, Command::Undo);
  app->commands.execute(w, Command::Undo);
  EXPECT_EQ(raw().develop.exposure, 0.0f);
  // Without a different key, the result of the undone settings could be taken for the restored
  // ones.
  EXPECT_NE(develop_key(raw(), tab().session.document.mode, tab().session.document.space, 8, 8), key_after)
      << "undo restores the development key of before";
}

TEST_F(RawPanelTest, ArrowKeysOnTwoFramesAreTwoSteps) {
  open_raw();
  ImGuiIO& io = ImGui::GetIO();
  io.KeyMap[ImGuiKey_RightArrow] = 311;
  const std::optional<ImVec2> over = track("Contrast", 0.3f);
  ASSERT_TRUE(over);
  // A key press with the pointer over the slider and no button held: the frame logic ends each frame's gesture.
  for (int i = 0; i < 2; ++i) {
    io.KeysDown[311] = true;
    panel(Pointer{*over});
    // Ending the gesture between the presses is what keeps them apart: each press adds 1 to the
    // contrast and makes its own step, so a single undo goes from 2 back to 1.
    end_gesture();
    // The key has to be seen up for a frame, or the second round would count as the same press
    // still held.
    io.KeysDown[311] = false;
    panel(Pointer{*over});
    end_gesture();
  }
  EXPECT_EQ(raw().develop.contrast, 2.0f) << "one whole step a press";
  EXPECT_EQ(steps(), 2u);
  app->commands.execute(w, Command::Undo);
  EXPECT_EQ(raw().develop.contrast, 1.0f);
}

TEST_F(RawPanelTest, TypedValuesAreClampedOrIgnoredAndNeverNaN) {
  struct Case {
    const char* typed;
    float want;
  };
  const std::string minus = "\xE2\x88\x92";
  // Exponents and mixed separators are no number here: the value stays.
  for (const Case& c : {Case{"nan", 7}, Case{"inf", 7}, Case{"1e30", 7}, Case{"", 7}, Case{"-12,5", -12.5f},
                        Case{"1.234,5", 7}, Case{"400", 150}, Case{"-1000", -150}}) {
    SCOPED_TRACE(c.typed);
    while (app->documents.tab_count() > 0) app->documents.close_tab(0, true);
    open_raw([](RawLayer& r) { r.develop.tint = 7; });
    type_into("Tint", c.typed);
    EXPECT_FALSE(std::isnan(raw().develop.tint));
    EXPECT_FLOAT_EQ(raw().develop.tint, c.want);
  }
  // The typographic minus reads as a minus too.
  while (app->documents.tab_count() > 0) app->documents.close_tab(0, true);
  open_raw();
  type_into("Tint", minus + "12,5");
  EXPECT_FLOAT_EQ(raw().develop.tint, -12.5f);
  // A typed temperature is clamped into the slider's range.
  type_into("Temperature", "30000");
  // 12000 is the top of the slider. Only typing is clamped to it; a higher value that is already
  // stored is left alone.
  EXPECT_EQ(raw().develop.temperature, 12000.0f);
}

TEST_F(RawPanelTest, AStoredValueBeyondTheSliderIsShownNotRewritten) {
  open_raw([](RawLayer& r) {
    r.develop.temperature = 15000;
    // Snapping would turn 0.3 into 0.4, so a panel that wrote its slider values back on each draw
    // would be caught here.
    r.develop.capture_radius = 0.3f;  // a radius no slider move gives
  });
  panel();
  // The second frame catches a value that is shown correctly at first and written back only when
  // the panel is drawn again.
  panel();
  EXPECT_TRUE(shows("15000 K"));
  EXPECT_EQ(raw().develop.temperature, 15000.0f);
  EXPECT_EQ(raw().develop.capture_radius, 0.3f);
  EXPECT_EQ(steps(), 0u);
}

TEST_F(RawPanelTest, AltOnALightSliderAsksForTheClippingView) {
  open_raw();
  const std::optional<ImVec2> at = track("Blacks", 0.5f);
  ASSERT_TRUE(at);
  panel(Pointer{*at}, true);
  // The slider counts as held only from the press on, so the hover frame comes first and the view
  // is checked after this one.
  panel(Pointer{*at, {true, false, false}}, true);
  EXPECT_EQ(last_view, rawui::ClipView::Shadows);
  panel(Pointer{*at, {true, false, false}}, false);
  EXPECT_EQ(last_view, rawui::ClipView::None) << "Alt released during the drag";
  panel(Pointer{*at});
}

TEST_F(RawPanelTest, EyedroppersToggleAndTheFringeOneDisarmsTheWhiteBalance) {
  open_raw();
  feature::Context cx(*app, w);
  // A reference to the state kept in the application, not a copy, so it shows what the commands
  // and toggles below do to it.
  auto& picks = cx.state<feature::RawPicks>();
  ASSERT_TRUE(cx.commands().available(Command::RawWbPick));
  app->commands.execute(w, Command::RawWbPick);
  ASSERT_TRUE(picks.wb_pick);
  // The pick remembers the layer it was armed for by id, which still names that layer if the order
  // changes.
  EXPECT_EQ(picks.wb_pick->layer, tab().session.document.layers[0].id);
  panel();
  EXPECT_TRUE(shows("Click something that should be neutral")) << "the picking hint (wrapped)";
  rawui::fringe_pick_toggle(cx);
  EXPECT_TRUE(picks.fringe_pick);
  EXPECT_FALSE(picks.wb_pick) << "arming the fringe eyedropper disarms the white balance's";
  rawui::fringe_pick_toggle(cx);
  EXPECT_FALSE(picks.fringe_pick);
  app->commands.execute(w, Command::RawWbPick);
  app->commands.execute(w, Command::RawWbPick);
  EXPECT_FALSE(picks.wb_pick) << "the command pressed again disarms";

  // Without a raw layer there is nothing to arm.
  open_document();
  EXPECT_FALSE(cx.commands().available(Command::RawWbPick));
  // With the plain document in front, the toggle must do nothing; the command is unavailable, but
  // this function is called directly and has to check for itself.
  rawui::fringe_pick_toggle(cx);
  EXPECT_FALSE(picks.fringe_pick);
}

// The eyedropper's tooltip tells how to start picking; once armed, the picking hint under the row says what to
// do, and the tooltip no longer covers it.
TEST_F(RawPanelTest, TheArmedEyedropperLeavesItsHintUncovered) {
  open_raw();
  panel();
  const std::optional<DrawnText> caption = find_text("White balance");
  ASSERT_TRUE(caption);
  // The button has no text to search for, so its place is measured from the caption above it. A
  // change to that row's layout moves the target, and the first check below then fails.
  const ImVec2 button(20.0f, caption->y0 + 27.0f);
  auto tip_shown = [&] {
    // Three frames of one second each with the pointer at rest outlast the tooltip's delay.
    for (int i = 0; i < 3; ++i) panel(Pointer{button, {}, 1.0f});
    for (const DrawnText& t : all_texts())
      if (unspaced(t.text).rfind(unspaced("Eyedropper:"), 0) == 0) return true;
    return false;
  };
  EXPECT_TRUE(tip_shown()) << "the button's tooltip while not armed";
  app->commands.execute(w, Command::RawWbPick);
  ASSERT_TRUE(feature::Context(*app).state<feature::RawPicks>().wb_pick);
  EXPECT_FALSE(tip_shown()) << "the tooltip covers the picking hint";
  EXPECT_TRUE(shows("Click something that should be neutral"));
}

TEST_F(RawPanelTest, FringeControlsShowTheirSlidersWhenInUse) {
  Defringe d;
  bool clicked = false;
  // Draws the controls alone, with no document open, so what is shown can depend only on the
  // Defringe and the pick state passed in.
  const auto draw = [&](rawui::FringePickState pick) {
    frame([&](feature::Context&) { clicked = rawui::fringe_controls(1, d, pick); }, ImVec2(WIDTH, 800));
  };
  draw(rawui::FringePickState::Off);
  EXPECT_TRUE(shows("Purple"));
  EXPECT_TRUE(shows("Green"));
  EXPECT_FALSE(shows("Hue"));
  EXPECT_FALSE(shows("Reach"));
  // The view switch opens the sliders of both fringes even with both amounts at zero. An amount
  // opens only its own: with green at 30 and the view off, 145 degrees is shown and 305 is not,
  // while the shared reach slider stays.
  d.view = true;
  draw(rawui::FringePickState::Off);
  EXPECT_TRUE(shows("Hue"));
  EXPECT_TRUE(shows("Range"));
  EXPECT_TRUE(shows("Reach"));
  EXPECT_TRUE(shows("305\xC2\xB0"));
  EXPECT_TRUE(shows("145\xC2\xB0"));
  d.view = false;
  d.green.amount = 30;
  draw(rawui::FringePickState::Off);
  EXPECT_TRUE(shows("145\xC2\xB0"));
  EXPECT_FALSE(shows("305\xC2\xB0"));
  EXPECT_TRUE(shows("Reach"));
  EXPECT_FALSE(clicked);
}

TEST_F(RawPanelTest, ResetReturnsToTheDefaultsAsOneStep) {
  open_raw([](RawLayer& r) {
    r.develop.exposure = 1.0f;
    r.develop.bw = Bw::of_kind(BwKind::Rich);
    r.develop.process = 3;
  });
  panel();
  const std::optional<DrawnText> reset = find_text("Reset");
  ASSERT_TRUE(reset);
  // The middle of the drawn text lies inside the button, whatever its padding.
  const ImVec2 at((reset->x0 + reset->x1) / 2, (reset->y0 + reset->y1) / 2);
  panel(Pointer{at});
  panel(Pointer{at, {true, false, false}});
  panel(Pointer{at});
  end_gesture();
  EXPECT_EQ(raw().develop.exposure, 0.0f);
  EXPECT_FALSE(raw().develop.bw);
  EXPECT_EQ(raw().develop.process, 3) << "the process is kept";
  // Exposure and black and white change together, yet one undo has to bring both back.
  EXPECT_EQ(steps(), 1u);
}

TEST_F(RawPanelTest, AMissingRawFileIsNamedAndItsControlsChangeNothing) {
  open_raw([](RawLayer& r) {
    // The source has a path but no file data behind it, which is how the panel sees a photo whose
    // file is gone.
    auto gone = std::make_shared<RawSource>();
    gone->path = "/photos/IMG_0001.CR2";
    r.source = gone;
    r.develop.process = 1;  // would offer the process update, were the file there
  });
  panel();
  EXPECT_TRUE(shows(i18n::tr_args(app->lang(), "raw.missing", {"/photos/IMG_0001.CR2"})));
  EXPECT_FALSE(shows(std::string(i18n::tr(app->lang(), "raw.process.old"))));
  EXPECT_TRUE(shows("Exposure")) << "the controls are shown, disabled";
  const std::optional<ImVec2> start = track("Exposure", 0.5f);
  ASSERT_TRUE(start);
  panel(Pointer{*start});
  panel(Pointer{*start, {true, false, false}});
  // The same kind of drag moves the exposure when the file is there, so a value still at 0 shows
  // that the slider is disabled and not that the pointer missed it.
  panel(Pointer{ImVec2(start->x + 60.0f, start->y), {true, false, false}});
  panel(Pointer{ImVec2(start->x + 60.0f, start->y)});
  EXPECT_EQ(raw().develop.exposure, 0.0f);
  EXPECT_EQ(steps(), 0u);
}

TEST_F(RawPanelTest, ViewTogglesAndMixerModesLeaveTheDevelopmentAlone) {
  open_raw();
  const uint64_t key = develop_key(raw(), tab().session.document.mode, tab().session.document.space, 8, 8);
  const auto click_text = [&](const std::string& text) {
    panel();
    const std::optional<DrawnText> t = find_text(text);
    // ASSERT leaves only the lambda, so a missing text fails the test, but the clicks after it
    // still run.
    ASSERT_TRUE(t) << text;
    const ImVec2 at((t->x0 + t->x1) / 2, (t->y0 + t->y1) / 2);
    panel(Pointer{at});
    panel(Pointer{at, {true, false, false}});
    panel(Pointer{at});
    end_gesture();
  };
  click_text("Hue");  // the mixer's hue mode
  click_text("Lightness");
  feature::Context cx(*app, w);
  EXPECT_FALSE(cx.state<feature::RawViewState>().haze_view);
  // Set directly, as the question here is not how the view is switched on but whether drawing with
  // it changes the settings.
  cx.state<feature::RawViewState>().haze_view = true;
  panel();
  // The key is compared as well as the history: a setting changed without an undo step would pass
  // the step count but alter the key.
  EXPECT_EQ(develop_key(raw(), tab().session.document.mode, tab().session.document.space, 8, 8), key);
  EXPECT_EQ(steps(), 0u);
}
