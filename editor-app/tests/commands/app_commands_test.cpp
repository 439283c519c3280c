// The command executor on the application: availability, the effects and refusals of the commands, tabs and
// closing, Save and the save-all sequence, the content-aware fill and the brush memory.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <functional>
#include <thread>

#include "features/merge/merge_task.h"
#include "features/content_fill/fill_install.h"
#include "features/content_fill/fill_session.h"
#include "commands/app_commands.h"
#include "app_test_support.h"
#include "host/services/files/file_tasks.h"
#include "kit/i18n.h"

namespace fs = std::filesystem;

namespace {

// A merge of photos runs in the application's slot.
void merge_running(App& app) { app.tasks.start(merge_task::make(running_file_job())); }

// A session that lets no command through, whatever its mode's list says.
struct RefusingSession : ModeSession {
  using ModeSession::ModeSession;
  // The table pushes this session under TabMode::Transform, a mode in which Save is otherwise
  // available, so a false answer there shows that the session is asked and not only its mode.
  bool allows(Command) const override { return false; }
};

// One application with its fake window and the helpers the tests share. Table tests build a new
// one for each row, so that tabs, settings, toasts and history of one row never reach the next.
struct Fixture : TestHost {
  // The tab is made without a path, so a first save has to ask for a name. Its one layer is opaque
  // and has the plain colour 1000, 2000, 3000; many checks below derive from these numbers, as an
  // inverted red of 65535 - 1000 = 64535. The returned reference is to the tab that is active now:
  // after another add or a change of tab, read active_tab again.
  OpenDocument& add(const std::string& name = "doc", uint64_t wd = 8, uint64_t ht = 8) {
    app->documents.add_document_tab(
        Document::new_with_layer(RasterRgba16::filled_rgba16(wd, ht, Rgba16{1000, 2000, 3000, 65535}), name), name,
        std::nullopt);
    return *app->documents.active_tab;
  }
  // Needs an open tab, as active_tab is dereferenced unchecked. It is looked up at each call, so
  // after a change of tab the same expression gives the other tab's session.
  Session& s() { return app->documents.active_tab->session; }
  // Goes through the executor and so through its availability check: a command that is not
  // available does nothing here, without an error to the caller.
  void run(Command c) { app->commands.execute(w, c); }
  // The texts are copied in the order of the list, so that a whole run of toasts can be compared
  // at once and back() is the latest one.
  std::vector<std::string> toast_texts() const {
    std::vector<std::string> out;
    for (const Toast& t : app->main_window.toasts) out.push_back(t.text);
    return out;
  }
};

// The English text whatever settings.lang says, as a string of its own, so that it compares
// directly with toast texts and undo labels.
std::string en(std::string_view key) { return std::string(i18n::tr(i18n::ENGLISH, key)); }

// Works on the document directly and not through a command, so it pushes no undo step; the step
// counts in the tables below rely on that. The new layer takes the document's size and becomes the
// active one.
void add_pixel_layer(Session& s, const std::string& name) {
  s.document.add_layer(name, RasterRgba16::filled_rgba16(s.document.width, s.document.height, Rgba16{}));
}

// ---------------------------------------------------------------------------------------------------------------
// Availability.

TEST(CommandAvailability, TableOfStates) {
  // One row: the setup brings a fresh application into a state, then the command is only asked
  // about, not run.
  struct Case {
    const char* name;
    std::function<void(Fixture&)> setup;
    Command command;
    bool available;
  };
  auto doc = [](Fixture& f) { f.add(); };
  // Shows the library over whatever is there, so it serves with and without a document open.
  auto library = [](Fixture& f) { feature::Context(*f.app).library().show(true); };
  const Case cases[] = {
      // No document, canvas view.
      {"no doc: open photo", [](Fixture&) {}, Command::OpenPhoto, true},
      {"no doc: sample", [](Fixture&) {}, Command::Sample, true},
      {"no doc: close tab asks to quit", [](Fixture&) {}, Command::TabClose, true},
      {"no doc: swatches", [](Fixture&) {}, Command::SwapColors, true},
      {"no doc: bigger brush", [](Fixture&) {}, Command::BrushBigger, true},
      {"no doc: language", [](Fixture&) {}, Command::Language, true},
      {"no doc: library", [](Fixture&) {}, Command::LibToggle, true},
      {"no doc: settings", [](Fixture&) {}, Command::Settings, false},
      {"no doc: undo", [](Fixture&) {}, Command::Undo, false},
      {"no doc: clear menu with no recent files", [](Fixture&) {}, Command::RecentClear, false},
      {"no doc: clear menu", [](Fixture& f) { f.app->settings.recent = {"/a.psd"}; }, Command::RecentClear, true},
      // Library view.
      {"library: settings", library, Command::Settings, true},
      {"library: select all", library, Command::SelectAll, true},
      {"library: select all while typing",
       [](Fixture& f) {
         // SelectAll is available in the library by the row above; the text focus is the one
         // difference here, and it makes the keys belong to the text field.
         feature::Context(*f.app).library().show(true);
         f.app->main_window.set_text_focus(true);
       },
       Command::SelectAll, false},
      {"library: new layer",
       [&](Fixture& f) {
         // With a document open and nothing else in the way, the refusal comes from the library
         // being shown and not from a missing document.
         f.add();
         library(f);
       },
       Command::LayerNew, false},
      // Busy states block all but Quit.
      {"quit question: undo",
       [](Fixture& f) {
         // The command asked about is Language, which an earlier row shows available even without
         // a document, so the open question is what holds it back.
         f.add();
         f.app->dialogs.open(std::make_unique<QuitQuestion>());
       },
       Command::Language, false},
      {"quit question: quit", [](Fixture& f) { f.app->dialogs.open(std::make_unique<QuitQuestion>()); }, Command::Quit,
       true},
      {"operation: sample", [](Fixture& f) { f.app->background.operation = occupied<BackgroundOp>(); }, Command::Sample,
       false},
      // A document.
      {"doc: undo with empty history", doc, Command::Undo, false},
      {"doc: undo after an edit", [](Fixture& f) { edit(f.add().session); }, Command::Undo, true},
      {"doc: redo with nothing undone", [](Fixture& f) { edit(f.add().session); }, Command::Redo, false},
      {"doc: settings", doc, Command::Settings, true},
      {"doc: delete the only layer", doc, Command::LayerDelete, false},
      {"doc: delete one of two", [](Fixture& f) { add_pixel_layer(f.add().session, "b"); }, Command::LayerDelete, true},
      {"doc: ungroup a pixel layer", doc, Command::Ungroup, false},
      {"doc: flatten one plain layer", doc, Command::Flatten, false},
      {"doc: flatten one layer at 0.99", [](Fixture& f) { f.add().session.document.layers[0].opacity = 0.99f; },
       Command::Flatten, true},
      {"doc: to gray", doc, Command::ModeGray, true},
      {"doc: to rgb", doc, Command::ModeRgb, false},
      {"doc: 8 bits by the setting", doc, Command::Mode8, true},
      {"doc: 16 bits by the setting", doc, Command::Mode16, false},
      {"doc: 16 bits on an 8-bit tab", [](Fixture& f) { f.add().session.psd_16bit = false; }, Command::Mode16, true},
      {"doc: next tab with one tab", doc, Command::TabNext, false},
      {"doc: next tab with two",
       [](Fixture& f) {
         f.add("a");
         f.add("b");
       },
       Command::TabNext, true},
      {"doc: invert selection without one", doc, Command::SelectInvert, false},
      // Clipboard.
      {"doc: copy merged", doc, Command::CopyMerged, true},
      {"doc: copy merged while typing",
       [](Fixture& f) {
         // The document is needed: without one the command would be unavailable anyway and the row
         // would say nothing about the text focus.
         f.add();
         f.app->main_window.set_text_focus(true);
       },
       Command::CopyMerged, false},
      {"doc: copy a pixel layer", doc, Command::Copy, true},
      {"doc: copy an adjustment layer", [](Fixture& f) { f.add().session.document.add_adjustment_layer("a"); },
       Command::Copy, false},
      {"doc: cut without a selection", doc, Command::Cut, false},
      {"doc: cut with a selection",
       [](Fixture& f) {
         // A selection of 4 x 4 pixels is the only difference from the row above, where Cut is
         // refused.
         f.add().session.set_selection(Shape{Shape::Rect{0, 0, 4, 4}});
       },
       Command::Cut, true},
      {"no doc: paste", [](Fixture&) {}, Command::Paste, true},
      {"no doc: copy", [](Fixture&) {}, Command::Copy, false},
      {"no doc: paste while typing", [](Fixture& f) { f.app->main_window.set_text_focus(true); }, Command::Paste,
       false},
      {"transform: copy merged", [](Fixture& f) { open_mode(f.add(), TabMode::Transform); }, Command::CopyMerged,
       false},
      {"live gradient: paste", [](Fixture& f) { f.add().gradient_live = true; }, Command::Paste, false},
      {"feather open: paste", [](Fixture& f) { open_mode(f.add(), TabMode::Feather); }, Command::Paste, false},
      // Rulers, guides, paths, comparison, library and updates.
      {"no doc: rulers", [](Fixture&) {}, Command::Rulers, false},
      {"doc: rulers in cm", doc, Command::RulerCm, true},
      {"filter open: rulers", [](Fixture& f) { open_mode(f.add(), TabMode::Filter); }, Command::Rulers, true},
      {"doc: clear guides without guides", doc, Command::GuidesClear, false},
      {"doc: delete path without paths", doc, Command::PathDelete, false},
      {"doc: delete a path with a point",
       [](Fixture& f) {
         // A path with a single knot is enough for the command; the row above has no path at all
         // and is refused.
         f.add().session.paths.push_back(Path{{PathKnot{}}, false});
       },
       Command::PathDelete, true},
      {"doc: before/after on a pixel layer", doc, Command::CompareBefore, false},
      {"no doc: check for updates", [](Fixture&) {}, Command::UpdatesCheck, false},
      {"library: check for updates", library, Command::UpdatesCheck, true},
      {"doc: check for updates", doc, Command::UpdatesCheck, true},
      {"library: open folder", library, Command::LibFolder, true},
      {"library: copy development without a current photo", library, Command::DevelopCopy, false},
      {"library: paste development with nothing copied", library, Command::DevelopPaste, false},
      {"library: paste development to all tabs", library, Command::DevelopPasteAll, false},
      {"doc: merge photos", doc, Command::Merge, true},
      {"library: merge photos", library, Command::Merge, true},
      {"merging: no second merge", [](Fixture& f) { merge_running(*f.app); }, Command::Merge, false},
      {"merging: other work goes on", [](Fixture& f) { merge_running(*f.app); }, Command::OpenPhoto, true},
      {"doc: fill without the fill service",
       [](Fixture& f) {
         // The selection is there, so what is missing is the fill service: this row leaves
         // documents.content_fill unset, and the next one sets it.
         f.add().session.set_selection(Shape{Shape::Rect{0, 0, 4, 4}});
       },
       Command::ContentFill, false},
      {"doc: fill with selection",
       [](Fixture& f) {
         // Availability depends on a service being set, not on what it would answer: this one
         // could only fail, and the command is still offered.
         f.app->documents.content_fill = [](const ContentFillInput&, Job&) { return ContentFillResult(FillError::Failed); };
         f.add().session.set_selection(Shape{Shape::Rect{0, 0, 4, 4}});
       },
       Command::ContentFill, true},
      {"doc: crop apply without the crop tool", doc, Command::CropApply, false},
      // Tool modes.
      {"refine open: undo takes its strokes", [](Fixture& f) { open_mode(f.add(), TabMode::Refine); }, Command::Undo,
       true},
      {"perspective open: undo", [](Fixture& f) { open_mode(f.add(), TabMode::Perspective); }, Command::Undo, false},
      {"no doc: tools", [](Fixture&) {}, Command::ToolBrush, false},
      // Liquify works on pixels: an adjustment layer refuses it, unless the tool is already on.
      {"doc: liquify tool", doc, Command::ToolLiquify, true},
      {"adjustment layer: liquify tool", [](Fixture& f) { f.add().session.document.add_adjustment_layer("a"); },
       Command::ToolLiquify, false},
      {"adjustment layer, liquify on: liquify tool",
       [](Fixture& f) {
         // The tool is set directly on the tools, past the command, because the command would be
         // refused on an adjustment layer as the row above shows. The row then tells that a tool
         // already on keeps its command available.
         f.add().session.document.add_adjustment_layer("a");
         f.app->tools.set_tool(ToolId::Liquify);
       },
       Command::ToolLiquify, true},
      {"adjustment layer: brush tool", [](Fixture& f) { f.add().session.document.add_adjustment_layer("a"); },
       Command::ToolBrush, true},
      {"no doc: psd depth", [](Fixture&) {}, Command::PsdDepthTo8, false},
      {"fill open: undo", [](Fixture& f) { open_mode(f.add(), TabMode::ContentFill); }, Command::Undo, true},
      {"fill open: bigger brush", [](Fixture& f) { open_mode(f.add(), TabMode::ContentFill); }, Command::BrushBigger,
       true},
      {"fill open: new layer", [](Fixture& f) { open_mode(f.add(), TabMode::ContentFill); }, Command::LayerNew, false},
      {"feather open: zoom in", [](Fixture& f) { open_mode(f.add(), TabMode::Feather); }, Command::ZoomIn, true},
      {"feather open: close tab", [](Fixture& f) { open_mode(f.add(), TabMode::Feather); }, Command::TabClose, false},
      {"filter open: hand tool", [](Fixture& f) { open_mode(f.add(), TabMode::Filter); }, Command::ToolHand, false},
      {"transform: save", [](Fixture& f) { open_mode(f.add(), TabMode::Transform); }, Command::Save, true},
      {"transform: close tab", [](Fixture& f) { open_mode(f.add(), TabMode::Transform); }, Command::TabClose, false},
      {"transform: brush tool", [](Fixture& f) { open_mode(f.add(), TabMode::Transform); }, Command::ToolBrush, false},
      {"transform: zoom tool", [](Fixture& f) { open_mode(f.add(), TabMode::Transform); }, Command::ToolZoom, true},
      // Several open: the first in the modes' order decides, whichever opened first.
      {"filter, then transform: save",
       [](Fixture& f) { open_mode(open_mode(f.add(), TabMode::Filter), TabMode::Transform); }, Command::Save, true},
      {"filter alone: save", [](Fixture& f) { open_mode(f.add(), TabMode::Filter); }, Command::Save, false},
      {"fill and liquify: close tab",
       [](Fixture& f) { open_mode(open_mode(f.add(), TabMode::ContentFill), TabMode::Liquify); }, Command::TabClose,
       true},
      {"fill and feather: undo",
       [](Fixture& f) { open_mode(open_mode(f.add(), TabMode::ContentFill), TabMode::Feather); }, Command::Undo, false},
      // The deciding session answers for itself.
      {"transform whose session refuses saving: save",
       [](Fixture& f) { f.add().sessions.push_back(std::make_unique<RefusingSession>(TabMode::Transform)); },
       Command::Save, false},
  };
  // A new application for each row; SCOPED_TRACE puts the row's name into any failure, which the
  // line number alone would not tell apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.setup(f);
    EXPECT_EQ(f.app->commands.available(c.command), c.available);
    // Asking never changes anything: tool sessions are only read.
    EXPECT_EQ(f.app->commands.available(c.command), c.available);
  }
}

// Clipping needs something to clip to, and a reset needs something besides the film-scan settings to undo.
TEST(CommandAvailability, ClipAndResetFollowTheLayer) {
  struct Case {
    const char* name;
    std::function<void(Fixture&)> setup;
    Command command;
    bool available;
  };
  const Case cases[] = {
      {"clip: the bottom layer", [](Fixture& f) { f.add(); }, Command::Clip, false},
      {"clip: a layer above another", [](Fixture& f) { add_pixel_layer(f.add().session, "b"); }, Command::Clip, true},
      {"clip: a group above a layer",
       [](Fixture& f) { f.add().session.document.add_layer("g", Group{true, false}); }, Command::Clip, false},
      {"clip: a clipped bottom layer can be released",
       [](Fixture& f) { f.add().session.document.layers[0].clipped = true; }, Command::Clip, true},
      {"reset: a new adjustment layer", [](Fixture& f) { f.add().session.document.add_adjustment_layer("a"); },
       Command::ResetAdjust, false},
      {"reset: exposure moved",
       [](Fixture& f) {
         // The adjustment layer just added is the active one, so active_layer() below reaches it.
         // The change is made on the document and leaves no undo step.
         Document& d = f.add().session.document;
         d.add_adjustment_layer("a");
         // A very small move already counts: any value off the default gives the reset something
         // to undo, while the untouched layer in the row above gives it nothing.
         d.active_layer()->adjustments()->exposure = 0.01f;
       },
       Command::ResetAdjust, true},
      {"reset: only a film-scan conversion",
       [](Fixture& f) {
         Document& d = f.add().session.document;
         d.add_adjustment_layer("a");
         // The scan settings alone do not make a reset available, because a reset would leave them
         // as they are.
         d.active_layer()->adjustments()->scan = Scan{};
       },
       Command::ResetAdjust, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.setup(f);
    EXPECT_EQ(f.app->commands.available(c.command), c.available);
  }
  // Run anyway, the executor leaves the bottom layer and the history alone.
  Fixture f;
  f.add();
  // The single layer has nothing below it to clip to. The executor has to make the same check as
  // available(), or the layer would end up clipped with a step in the history.
  f.run(Command::Clip);
  EXPECT_FALSE(f.s().document.layers[0].clipped);
  EXPECT_TRUE(f.s().history.undo.empty());
}

// ---------------------------------------------------------------------------------------------------------------
// Executor: view and tool commands.

TEST(CommandRules, ZoomLadderAndBrushSteps) {
  // Between the ends the steps go to fixed rungs: down from 1 is the rung 0.6667, which
  // EXPECT_FLOAT_EQ tells apart from 1 / 1.5. Past the ends the factor is 1.5: 32 becomes 48, and
  // 0.01 becomes about 0.00667. The function sets no limit itself; the test below shows that the
  // command keeps the zoom at 32.
  EXPECT_FLOAT_EQ(cmdrules::zoom_step(1.0f, true), 2.0f);
  EXPECT_FLOAT_EQ(cmdrules::zoom_step(1.0f, false), 0.6667f);
  EXPECT_FLOAT_EQ(cmdrules::zoom_step(32.0f, true), 48.0f);
  EXPECT_FLOAT_EQ(cmdrules::zoom_step(0.01f, false), 0.01f / 1.5f);
  // Sizes step by an amount that grows with the size: 1 goes to 2, 2400 to 2500. At 1 a step down
  // changes nothing, so the size does not reach zero.
  EXPECT_FLOAT_EQ(cmdrules::brush_size_step(1.0f, true), 2.0f);
  EXPECT_FLOAT_EQ(cmdrules::brush_size_step(2400.0f, true), 2500.0f);
  EXPECT_FLOAT_EQ(cmdrules::brush_size_step(1.0f, false), 1.0f);
}

TEST(CommandExecutor, ToolKeysCycleAndZoomStaysInLimits) {
  Fixture f;
  f.add();
  // Starts from a tool outside the lasso group, so that the first press only enters the group and
  // the cycling begins with the second.
  f.app->tools.set_tool(ToolId::Brush);
  std::vector<ToolId> seen;
  // Four presses for three tools: the first selects Lasso, the next two go on through the group
  // and the fourth shows that it wraps around.
  for (int i = 0; i < 4; ++i) {
    f.run(Command::ToolLasso);
    seen.push_back(f.app->tools.tool());
  }
  EXPECT_EQ(seen, (std::vector<ToolId>{ToolId::Lasso, ToolId::PolyLasso, ToolId::MagLasso, ToolId::Lasso}));
  // The first press comes from another tool and only selects the marquee; the second, with the
  // tool already on, changes its shape. The shape is a setting and not a tool of its own, so
  // tool() stays Marquee.
  f.run(Command::ToolMarquee);
  EXPECT_FALSE(f.app->settings.marquee_ellipse);
  f.run(Command::ToolMarquee);
  EXPECT_EQ(f.app->tools.tool(), ToolId::Marquee);
  EXPECT_TRUE(f.app->settings.marquee_ellipse);
  // Zoom works on the screen zoom (view zoom x 1.25 points per pixel here) and stays at 32 / p at the top.
  f.app->view.set_zoom(1.0f / 1.25f);
  // The view zoom of 0.8 is 1.0 on the screen, whose next rung is 2.0; the view zoom then is 1.6.
  // Stepping the view zoom itself would land on another value.
  f.run(Command::ZoomIn);
  EXPECT_FLOAT_EQ(f.app->view.zoom() * 1.25f, 2.0f);
  // 32 / 1.25 = 25.6 is the top in view zoom. The ladder alone would go on to 48 on the screen, so
  // the unchanged value shows the limit at work.
  f.app->view.set_zoom(32.0f / 1.25f);
  f.run(Command::ZoomIn);
  EXPECT_FLOAT_EQ(f.app->view.zoom(), 32.0f / 1.25f);
  // 100% means the screen zoom: the view zoom becomes 0.8, so that 0.8 x 1.25 = 1.
  f.run(Command::Zoom100);
  EXPECT_FLOAT_EQ(f.app->view.zoom(), 1.0f / 1.25f);
}

// settings.brush holds the values in use, whichever tool is on; a change between tools that keep a
// brush files them under the old tool and brings in those of the new one.
TEST(CommandExecutor, BrushMemoryPerTool) {
  Fixture f;
  f.add();
  f.app->tools.set_tool(ToolId::Brush);
  // Marks the values in use as the Brush tool's, so that the 80 set next is filed under that tool
  // when the eraser takes over.
  f.app->settings.brush_tool = "Brush";
  f.app->settings.brush[0] = 80.0f;
  f.run(Command::ToolEraser);
  // The eraser has no values of its own yet, so it starts from the defaults and does not inherit
  // the 80.
  EXPECT_EQ(f.app->settings.brush[0], DEFAULT_BRUSH[0]);
  f.app->settings.brush[0] = 20.0f;
  f.run(Command::ToolBrush);
  EXPECT_EQ(f.app->settings.brush[0], 80.0f);
  // Through a tool that keeps no brush nothing changes.
  f.run(Command::ToolMove);
  // Had the move tool taken part in the exchange, the 80 would have been filed under it or
  // replaced by defaults on the way back.
  f.run(Command::ToolBrush);
  EXPECT_EQ(f.app->settings.brush[0], 80.0f);
  f.run(Command::ToolEraser);
  // The eraser's 20 has outlived two changes of tool, one of them through a tool without a brush.
  EXPECT_EQ(f.app->settings.brush[0], 20.0f);
}

// ---------------------------------------------------------------------------------------------------------------
// Executor: document commands, effects and refusals.

TEST(CommandExecutor, EffectsAndRefusals) {
  // Each row runs one command on a fresh application. The undo steps are those in the history at
  // the end, so steps that the setup itself pushes through commands are counted too. A refusal
  // must show exactly one error toast; without one, no toast may appear at all.
  struct Case {
    const char* name;
    std::function<void(Fixture&)> setup;
    Command command;
    size_t steps;               // undo steps afterwards
    const char* refusal;        // error toast key, or null
    std::function<void(Fixture&)> check;
  };
  // Layers are listed from the bottom up: the document's own layer is at index 0, "b" at index 1
  // and active.
  auto two_layers = [](Fixture& f) { add_pixel_layer(f.add().session, "b"); };
  auto three_layers = [](Fixture& f) {
    Session& s = f.add().session;
    add_pixel_layer(s, "b");
    add_pixel_layer(s, "c");
  };
  const Case cases[] = {
      {"new layer is named after the count, target pixels", three_layers, Command::LayerNew, 1, nullptr,
       [](Fixture& f) {
         // The number is the count of layers before the new one: with three there, the fourth is
         // called "Layer 3".
         EXPECT_EQ(f.s().document.active_layer()->name, "Layer 3");
         EXPECT_EQ(f.s().paint_target, 0);
         EXPECT_EQ(f.s().history.undo.back().label, "New layer");
       }},
      {"new empty group counts groups", [](Fixture& f) { f.add().session.document.add_layer("g", Group{}); },
       Command::GroupNew, 1, nullptr, [](Fixture& f) { EXPECT_EQ(f.s().document.active_layer()->name, "Group 2"); }},
      {"add mask targets the mask", [](Fixture& f) { f.add(); }, Command::LayerAddMask, 1, nullptr,
       [](Fixture& f) {
         // The assertion has to come first, since the next line dereferences the mask. A mask made
         // without a selection is 65535 throughout, so adding it does not change how the layer
         // looks. Paint target 1 is the mask, 0 the pixels.
         ASSERT_TRUE(f.s().document.layers[0].mask);
         EXPECT_EQ(f.s().document.layers[0].mask->pixel_at(3, 3), 65535);
         EXPECT_EQ(f.s().paint_target, 1);
       }},
      {"deleting every layer does nothing",
       [](Fixture& f) {
         Session& s = f.add().session;
         add_pixel_layer(s, "b");
         // Both layers of the document are selected, and a document must keep one. The command
         // does nothing and says nothing: no step, no toast.
         s.selected_layers = {s.document.layers[0].id, s.document.layers[1].id};
       },
       Command::LayerDelete, 0, nullptr, [](Fixture& f) { EXPECT_EQ(f.s().document.layers.size(), 2u); }},
      {"delete one of two", two_layers, Command::LayerDelete, 1, nullptr,
       [](Fixture& f) { EXPECT_EQ(f.s().document.layers.size(), 1u); }},
      {"move the top layer up: nothing to do", two_layers, Command::LayerUp, 0, nullptr, [](Fixture&) {}},
      {"move the top layer down", two_layers, Command::LayerDown, 1, nullptr,
       [](Fixture& f) {
         // The layers have changed places and the active index went with the moved layer, from 1
         // to 0. An index left at 1 would make the other layer the active one.
         EXPECT_EQ(f.s().document.layers[0].name, "b");
         EXPECT_EQ(f.s().document.active, 0u);
       }},
      {"invert an adjustment layer is refused",
       [](Fixture& f) {
         Session& s = f.add().session;
         s.document.add_adjustment_layer("adj");
         // Target 0 aims the command at pixels, which an adjustment layer does not have, so it is
         // refused with a toast and pushes no step.
         s.paint_target = 0;
       },
       Command::Invert, 0, "opt.adjustment.nomask", [](Fixture&) {}},
      {"invert pixels", [](Fixture& f) { f.add(); }, Command::Invert, 1, nullptr,
       [](Fixture& f) {
         // 65535 - 1000 = 64535: each colour value is taken from the top of the 16-bit range.
         EXPECT_EQ(f.s().document.layers[0].pixels()->pixel_at(1, 1).r, 65535 - 1000);
         EXPECT_EQ(f.s().history.undo.back().label, "Invert");
       }},
      {"invert with one colour channel viewed changes that lane only",
       [](Fixture& f) { f.add().channel_view = ChannelView{ChannelView::Kind::Colour, 0}; }, Command::Invert, 1,
       nullptr,
       [](Fixture& f) {
         // Only red, channel 0, is inverted, to 64535; green and blue keep the 2000 and 3000 they
         // were filled with. The step has the same label as that of a whole layer.
         const Rgba16 p = f.s().document.layers[0].pixels()->pixel_at(1, 1);
         EXPECT_EQ(p.r, 65535 - 1000);
         EXPECT_EQ(p.g, 2000);
         EXPECT_EQ(p.b, 3000);
         EXPECT_EQ(f.s().history.undo.back().label, "Invert");
       }},
      {"invert a viewed alpha channel leaves the layer",
       [](Fixture& f) {
         OpenDocument& tab = f.add();
         // The channel is added before the view is set to alpha index 0, so that the view points
         // at a channel that exists; the next row has the case where it does not.
         tab.session.document.channels.push_back(Channel{"Alpha 1", RasterU16::filled(8, 8, uint16_t{100})});
         tab.session.paint_target = 1;  // even with the mask as paint target, the viewed channel is the one
         tab.channel_view = ChannelView{ChannelView::Kind::Alpha, 0};
       },
       Command::Invert, 1, nullptr,
       [](Fixture& f) {
         // The plane was filled with 100 and so becomes 65435 everywhere, while the layer's red
         // stays at 1000. The step has a label of its own, as it changes a channel of the document
         // and not a layer.
         EXPECT_EQ(f.s().document.channels[0].plane.pixel_at(2, 5), 65535 - 100);
         EXPECT_EQ(f.s().document.layers[0].pixels()->pixel_at(1, 1).r, 1000);
         EXPECT_EQ(f.s().history.undo.back().label, "Invert channel");
       }},
      {"an alpha view past the channel count inverts the layer",
       [](Fixture& f) { f.add().channel_view = ChannelView{ChannelView::Kind::Alpha, 2}; }, Command::Invert, 1,
       nullptr,
       [](Fixture& f) {
         // The document has no alpha channels, so index 2 names nothing. The command then works on
         // the layer as if no channel were viewed: blue becomes 65535 - 3000 = 62535.
         EXPECT_EQ(f.s().document.layers[0].pixels()->pixel_at(1, 1).b, 65535 - 3000);
         EXPECT_EQ(f.s().history.undo.back().label, "Invert");
       }},
      {"flip a raw layer within a selection is refused",
       [](Fixture& f) {
         // The command needs both: the layer is raw, and the selection would have it flip only a
         // part of the pixels.
         Session& s = f.add().session;
         s.document.layers[0].raw = RawLayer{};
         s.set_selection(Shape{Shape::Rect{0, 0, 4, 4}});
       },
       Command::FlipLayerH, 0, "raw.locked", [](Fixture&) {}},
      {"flip inside a selection mirrors only the selected part",
       [](Fixture& f) {
         Session& s = f.add().session;
         // One marked pixel in the corner shows where the mirror puts it; the rest of the layer
         // has one colour, which alone could not show a flip. The selection takes columns 0 to 3
         // over the full height.
         s.document.layers[0].pixels()->pixel_mut(0, 0) = Rgba16{7, 7, 7, 65535};
         s.set_selection(Shape{Shape::Rect{0, 0, 4, 8}});
       },
       Command::FlipLayerH, 1, nullptr,
       [](Fixture& f) {
         // Within the selection column x goes to 3 - x, so the mark moves from 0 to 3 and column 0
         // gets the plain colour of column 3. Column 7 is still plain: a flip of the whole layer
         // would have put the mark there.
         const RasterRgba16& px = *f.s().document.layers[0].pixels();
         EXPECT_EQ(px.pixel_at(3, 0).r, 7);
         EXPECT_EQ(px.pixel_at(0, 0).r, 1000);
         EXPECT_EQ(px.pixel_at(7, 0).r, 1000);
       }},
      {"flip the whole layer", [](Fixture& f) {
         // Without a selection the mirror spans all 8 columns, so x goes to 7 - x and the mark
         // moves from 0 to 7.
         f.add().session.document.layers[0].pixels()->pixel_mut(0, 0) = Rgba16{7, 7, 7, 65535};
       },
       Command::FlipLayerH, 1, nullptr,
       [](Fixture& f) {
         EXPECT_EQ(f.s().document.layers[0].pixels()->pixel_at(7, 0).r, 7);
         EXPECT_EQ(f.s().history.undo.back().label, "Flip layer horizontally");
       }},
      {"delete selected area on pixels makes it transparent",
       [](Fixture& f) { f.add().session.set_selection(Shape{Shape::Rect{0, 0, 4, 8}}); }, Command::SelectDelete, 1,
       nullptr,
       [](Fixture& f) {
         // Column 1 lies within the selected columns 0 to 3, column 6 outside. The one step in the
         // history is that of the command: set_selection on the session pushes none.
         EXPECT_EQ(f.s().document.layers[0].pixels()->pixel_at(1, 1).a, 0);
         EXPECT_EQ(f.s().document.layers[0].pixels()->pixel_at(6, 1).a, 65535);
       }},
      {"duplicate with a selection copies only the selected part",
       [](Fixture& f) { f.add().session.set_selection(Shape{Shape::Rect{0, 0, 4, 8}}); }, Command::LayerDuplicate, 1,
       nullptr,
       [](Fixture& f) {
         // The copy lies directly above its source and becomes active. It has the size of the
         // document, with what was outside the selection transparent, so its pixels stay in place.
         const Document& d = f.s().document;
         ASSERT_EQ(d.layers.size(), 2u);
         EXPECT_EQ(d.active, 1u);
         EXPECT_EQ(d.layers[1].pixels()->pixel_at(1, 1).a, 65535);
         EXPECT_EQ(d.layers[1].pixels()->pixel_at(6, 1).a, 0);
         EXPECT_EQ(f.s().history.undo.back().label, "Layer via copy");
       }},
      {"duplicate without a selection", [](Fixture& f) { f.add(); }, Command::LayerDuplicate, 1, nullptr,
       [](Fixture& f) {
         ASSERT_EQ(f.s().document.layers.size(), 2u);
         // The selection of layers moves to the copy alone; otherwise the next command on the
         // selected layers would still work on the source.
         EXPECT_EQ(f.s().selected_layers, std::vector<uint64_t>{f.s().document.active_layer()->id});
       }},
      {"rotate a small document inline", [](Fixture& f) { f.add("d", 8, 4); }, Command::RotateCw, 1, nullptr,
       [](Fixture& f) {
         // The sides change places, 8 x 4 to 4 x 8, and no background operation is left: for this
         // size the result is there when the command returns, without a poll.
         EXPECT_EQ(f.s().document.width, 4u);
         EXPECT_EQ(f.s().document.height, 8u);
         EXPECT_FALSE(f.app->background.operation);
       }},
      {"16 bits only marks the tab", [](Fixture& f) { f.add().session.psd_16bit = false; }, Command::Mode16, 1,
       nullptr, [](Fixture& f) { EXPECT_EQ(f.s().psd_16bit, true); }},
      {"select all twice pushes two steps",
       [](Fixture& f) {
         // The setup runs the command once itself, which pushes the first step. The second run
         // selects the same area and still pushes another, hence two.
         f.add();
         f.run(Command::SelectAll);
       },
       Command::SelectAll, 2, nullptr, [](Fixture& f) { EXPECT_EQ(f.s().history.undo.back().label, "Selection"); }},
      {"undo takes back the last step",
       [](Fixture& f) {
         // The setup's new layer pushes one step and Undo takes it off the list again, so 0 steps
         // are left and the document is back to one layer.
         f.add();
         f.run(Command::LayerNew);
       },
       Command::Undo, 0, nullptr, [](Fixture& f) { EXPECT_EQ(f.s().document.layers.size(), 1u); }},
      {"group two layers", two_layers, Command::Group, 1, nullptr,
       [](Fixture& f) {
         // A group stands after its members in the list, which is above them: the two layers keep
         // 0 and 1, the group is 2 and becomes active. Members name their group by its id and not
         // by its index.
         const Document& d = f.s().document;
         ASSERT_EQ(d.layers.size(), 3u);
         EXPECT_TRUE(d.layers[2].is_group());
         EXPECT_EQ(d.layers[1].parent, d.layers[2].id);
         EXPECT_EQ(d.active, 2u);
       }},
      {"ungroup the only layer leaves an empty pixel layer",
       [](Fixture& f) {
         Session& s = f.add().session;
         // The document's own layer has to go first, so that the group is the only layer and,
         // without members, leaves nothing behind when it is dissolved.
         s.document.layers.clear();
         s.document.add_layer("g", Group{});
       },
       Command::Ungroup, 1, nullptr,
       [](Fixture& f) {
         // The command puts in an empty pixel layer, since the document must not be left without
         // layers, and the active index points at it.
         ASSERT_EQ(f.s().document.layers.size(), 1u);
         EXPECT_TRUE(f.s().document.layers[0].is_pixels());
         EXPECT_EQ(f.s().document.active, 0u);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    c.setup(f);
    // Taken between the setup and the command, as only the command must leave the bottom layer
    // alone. It is compared only for rows that expect a refusal.
    const std::string before_doc =
        f.app->documents.active_tab ? std::to_string(Layer::content_key(f.s().document.layers[0])) : "";
    f.run(c.command);
    // Reads the active tab, so each row's setup has to leave one open.
    EXPECT_EQ(f.s().history.undo.size(), c.steps);
    if (c.refusal) {
      // Comparing the whole list also catches a second toast, not just a wrong text. A refusal
      // changes nothing: the bottom layer has the same content key as before.
      EXPECT_EQ(f.toast_texts(), std::vector<std::string>{en(c.refusal)});
      EXPECT_TRUE(f.app->main_window.toasts.back().error);
      EXPECT_EQ(std::to_string(Layer::content_key(f.s().document.layers[0])), before_doc);
    } else {
      EXPECT_TRUE(f.app->main_window.toasts.empty());
    }
    c.check(f);
  }
}

// A label is made in the language of the moment the step is pushed and then kept as text, so a
// later change of language does not touch the steps already there.
TEST(CommandExecutor, UndoLabelsKeepTheirLanguage) {
  Fixture f;
  f.add();
  f.app->settings.lang = Lang::Es;
  f.run(Command::LayerNew);
  f.run(Command::LayerNew);
  f.app->settings.lang = Lang::En;
  f.run(Command::LayerNew);
  // A reference to the live list and not a copy, so the size read after Deselect below is the
  // current one.
  const auto& undo = f.s().history.undo;
  ASSERT_EQ(undo.size(), 3u);
  EXPECT_EQ(undo[0].label, std::string(i18n::tr(i18n::SPANISH, "layer.new")));
  EXPECT_EQ(undo[2].label, "New layer");
  // Makes sure that the Spanish text differs from the English one; if both were the same, the
  // checks above would hold even for labels that follow the language.
  EXPECT_NE(undo[0].label, undo[2].label);
  // Deselect without a selection pushes nothing.
  f.run(Command::Deselect);
  EXPECT_EQ(undo.size(), 3u);
}

// One command changes two places: the setting, which new tabs go by, and the depth of the open
// tab. It leaves a single undo step, with the text of the 16-bit mode command.
TEST(CommandExecutor, PsdDepthFlipsTheSettingAndTheTab) {
  Fixture f;
  f.add();
  f.app->settings.psd_16bit = false;
  f.run(Command::PsdDepthTo8);  // from 8 bits (the setting) to 16
  EXPECT_TRUE(f.app->settings.psd_16bit);
  EXPECT_EQ(f.s().psd_16bit, true);
  ASSERT_FALSE(f.app->main_window.toasts.empty());
  EXPECT_EQ(f.toast_texts().back(), en("psd.depth.now16"));
  // The step belongs to the tab's session; its label names the depth that was switched to and not
  // the command that was run.
  ASSERT_EQ(f.s().history.undo.size(), 1u);
  EXPECT_EQ(f.s().history.undo[0].label, en("cmd.mode.16"));
}

TEST(CommandExecutor, CloseTabWithNoDocumentAsksToQuit) {
  Fixture f;
  // With no tab the command is taken as a wish to quit, and as there are no unsaved documents the
  // window closes at once without a question.
  f.run(Command::TabClose);
  EXPECT_TRUE(f.w.closed);
}

// ---------------------------------------------------------------------------------------------------------------
// Tabs.

TEST(Tabs, ClosingKeepsTheRightTabActive) {
  // Three tabs, of which the last added, c, is active at index 2.
  Fixture f;
  f.add("a");
  f.add("b");
  f.add("c");
  // With false a tab that has pending work asks first; these have none and close at once. The tab
  // closed lies before the active one, so c stays active and its index has to drop from 2 to 1.
  f.app->documents.close_tab(0, false);
  ASSERT_TRUE(f.app->documents.active_tab);
  EXPECT_EQ(f.app->documents.active_tab->name(), "c");
  EXPECT_EQ(f.app->documents.active_tab_index, 1u);
  // Now the active tab itself closes, and it is the last one: the tab before it takes over. Index
  // 1 would no longer exist.
  f.app->documents.close_tab(1, false);
  EXPECT_EQ(f.app->documents.active_tab->name(), "b");
  EXPECT_EQ(f.app->documents.active_tab_index, 0u);
  f.app->documents.close_tab(5, false);  // no such tab
  EXPECT_EQ(f.app->documents.tab_count(), 1u);
}

TEST(Tabs, PendingWorkAsksBeforeClosingAndQuitting) {
  Fixture f;
  // The document itself is unedited; an open feather session alone counts as pending work, so the
  // tab stays and the question opens.
  open_mode(f.add("feathering"), TabMode::Feather);
  f.app->documents.close_tab(0, false);
  EXPECT_EQ(f.app->documents.tab_count(), 1u);
  ASSERT_TRUE(open_dialog<CloseQuestion>(*f.app));
  // The question remembers the document by its id: an index could mean another tab by the time it
  // is answered.
  EXPECT_EQ(open_dialog<CloseQuestion>(*f.app)->document_id(), f.app->documents.active_tab->id());
  // A tab whose only pending work is a free transform is listed for the quit question as well.
  open_mode(f.add("transforming"), TabMode::Transform);
  // Has neither edits nor an open mode, so it must be missing from the list below.
  f.add("clean");
  EXPECT_EQ(f.app->documents.unsaved_document_names(), (std::vector<std::string>{"feathering", "transforming"}));
  f.app->documents.activate_tab(0);
  EXPECT_EQ(f.app->documents.active_tab->name(), "feathering");
  // With true the tab closes without asking. The question still open about it has to go as well,
  // since its document no longer exists. Two of the three tabs are left.
  f.app->documents.close_tab(0, true);
  EXPECT_FALSE(f.app->dialogs.find<CloseQuestion>());
  EXPECT_EQ(f.app->documents.tab_count(), 2u);
}

// The application has one view, which always shows the active tab: on a change of tab its values
// are put away with the old tab and those of the new one are brought in.
TEST(Tabs, EachTabKeepsItsView) {
  Fixture f;
  f.add("a");
  // Applies to a, the active tab at this point; adding b then has to put the 2.0 away before b
  // gets a zoom of its own.
  f.app->view.set_zoom(2.0f);
  f.add("b");
  f.app->view.set_zoom(0.5f);
  f.run(Command::TabPrev);
  EXPECT_EQ(f.app->documents.active_tab->name(), "a");
  EXPECT_FLOAT_EQ(f.app->view.zoom(), 2.0f);
  f.run(Command::TabNext);
  EXPECT_FLOAT_EQ(f.app->view.zoom(), 0.5f);
}

TEST(Tabs, SamplePhoto) {
  Fixture f;
  f.run(Command::Sample);
  ASSERT_TRUE(f.app->documents.active_tab);
  EXPECT_EQ(f.app->documents.active_tab->name(), "Sample");
  EXPECT_EQ(f.s().document.width, 3600u);
  EXPECT_EQ(f.s().document.height, 2400u);
  EXPECT_EQ(f.s().document.layers.at(0).name, en("layer.background"));
  // The sample is a document without a file, so saving it will ask for a name, and it is made
  // directly, without an entry in the open queue.
  EXPECT_FALSE(f.s().save.path);
  EXPECT_TRUE(f.app->files.open_queue.empty());
}

// ---------------------------------------------------------------------------------------------------------------
// Save.

struct SaveFixture : Fixture {
  // Saves in these tests go to real paths below this folder.
  TempDir dir;
  // Each request the save dialog was asked with, in order. Its size tells whether a save went
  // through the dialog or straight to the tab's path.
  std::vector<SaveDialogRequest> asked;
  // Taken from the front, one for each dialog. With none left the dialog counts as cancelled, so a
  // test that sets nothing tests the cancelled case.
  std::vector<std::optional<fs::path>> answers;
  std::vector<fs::path> written;
  // What a write does; a test replaces it to make writes fail. By default it leaves a real file,
  // which fs::canonical needs: it throws for a path that does not exist.
  std::function<Result<void>(const fs::path&)> outcome = [](const fs::path& p) -> Result<void> {
    std::ofstream(p) << "8BPS";
    return {};
  };

  // The hooks put into the application here hold `this`, so the fixture has to stay where it was
  // built and must not be copied or moved.
  SaveFixture() {
    app->pickers.save_file = [this](const SaveDialogRequest& r) -> std::optional<fs::path> {
      asked.push_back(r);
      if (answers.empty()) return std::nullopt;
      auto a = answers.front();
      answers.erase(answers.begin());
      return a;
    };
    // Calls `outcome` through the fixture at the time of the write, so a test can still change it
    // after the application is set up.
    app->store().psd_save = [this](const Document&, const fs::path& p, bool) { return outcome(p); };
    // The save's thread runs at once, so that the result is there on the next poll.
    app->background.spawner = [](const std::string&, std::function<void()> body) {
      // The write is over before the spawner returns, yet its result is taken up only by the next
      // poll. Between the two the save still counts as running, which the tests use to look at
      // that state without a race. Returning true says that the body was started.
      body();
      return true;
    };
  }
  void poll() { app->poll_job_results(w); }
};

TEST(Save, NameRulesBusyAndResult) {
  SaveFixture f;
  // The edit gives the tab unsaved changes, so that the check after the save can see them gone.
  edit(f.add("photo.jpg").session);
  // Cancelled: nothing written, the close mark dropped.
  f.app->files.close_after_save = f.app->documents.active_tab->id();
  EXPECT_FALSE(f.app->files.in_frame(&f.w).save_document(false));
  ASSERT_EQ(f.asked.size(), 1u);
  // The suggestion replaces the picture's extension, photo.jpg to photo.psd, while a name the user
  // gives below keeps its own and gets .psd added.
  EXPECT_EQ(f.asked[0].suggested_name, "photo.psd");
  EXPECT_FALSE(f.app->files.close_after_save);
  // out.tif is saved as out.tif.psd; a second save while the first waits is refused with its status text.
  f.answers = {f.dir.path() / "out.tif"};
  // True means that the save has started, not that it has succeeded; the result comes with the
  // poll. The next call is refused for that reason, although the write itself is already over.
  EXPECT_TRUE(f.app->files.in_frame(&f.w).save_document(false));
  EXPECT_FALSE(f.app->files.in_frame(&f.w).save_document(true));
  EXPECT_EQ(f.toast_texts().back(), i18n::tr_args(i18n::ENGLISH, "busy.wait",
                                                  {i18n::tr_args(i18n::ENGLISH, "busy.saving", {"out.tif.psd"})}));
  // Only now is the result taken up: the task ends, the toast is shown, the tab gets its path and
  // counts as saved.
  f.poll();
  EXPECT_FALSE(f.app->tasks.running(file_tasks::FILE_WRITE));
  EXPECT_EQ(f.toast_texts().back(), i18n::tr_args(i18n::ENGLISH, "saved", {"out.tif.psd"}));
  EXPECT_FALSE(f.s().has_unsaved_changes());
  EXPECT_EQ(f.s().save.path, f.dir.path() / "out.tif.psd");
  EXPECT_EQ(f.s().psd_16bit, true);  // the setting's depth, kept by the tab
  ASSERT_EQ(f.app->settings.recent.size(), 1u);
  // The recent files hold the canonical path, so the expected one is made canonical too; the
  // temporary folder may be reached through a link.
  EXPECT_EQ(fs::path(f.app->settings.recent[0]), fs::canonical(f.dir.path() / "out.tif.psd"));
  // Save again: the tab's path, no dialog.
  edit(f.s());
  EXPECT_TRUE(f.app->files.in_frame(&f.w).save_document(false));
  // Still two dialogs: the cancelled one and the one answered with out.tif. Neither the refused
  // save nor this one asked.
  EXPECT_EQ(f.asked.size(), 2u);
  f.poll();
  // The same file saved twice stays one entry in the list.
  EXPECT_EQ(f.app->settings.recent.size(), 1u);
}

TEST(Save, FailureClearsTheWaitingQuitAndClose) {
  SaveFixture f;
  edit(f.add("a").session);
  // With a path set the save asks for nothing, so the test gets to the failing write.
  f.s().save.path = f.dir.path() / "a.psd";
  f.outcome = [](const fs::path&) -> Result<void> { return fail(FileError{"full", FileErrorKind::DiskFull}); };
  f.app->files.close_after_save = f.app->documents.active_tab->id();
  ASSERT_TRUE(f.app->files.in_frame(&f.w).save_document(false));
  // Set while the save is waiting for its poll, as when the user quits in the meantime. A failure
  // has to drop this wish as well as the close mark, or the window would close over unsaved work.
  f.app->files.quit_after_save = true;
  f.poll();
  EXPECT_FALSE(f.app->files.close_after_save);
  EXPECT_FALSE(f.app->files.quit_after_save);
  EXPECT_TRUE(f.app->main_window.toasts.back().error);
  EXPECT_EQ(f.app->documents.tab_count(), 1u);
  EXPECT_FALSE(f.w.closed);
  // A worker that ends without answering is a failed write.
  f.app->background.spawner = [](const std::string&, std::function<void()>) { return false; };
  ASSERT_TRUE(f.app->files.in_frame(&f.w).save_document(false));
  f.poll();
  EXPECT_FALSE(f.app->tasks.running(file_tasks::FILE_WRITE));
  EXPECT_EQ(f.toast_texts().back(),
            i18n::tr_args(i18n::ENGLISH, "err.file", {"", en("err.write")}));
}

TEST(Save, CloseAfterSaveClosesTheTab) {
  SaveFixture f;
  edit(f.add("a").session);
  f.add("b");
  // Adding b made it the active tab; the save works on the active tab, so a has to be brought back
  // first.
  f.app->documents.activate_tab(0);
  f.s().save.path = f.dir.path() / "a.psd";
  open_mode(*f.app->documents.active_tab, TabMode::Feather);
  // Set before the save, because a save that closes the tab also drops its open mode. Without that
  // the feather session would still be pending work and the tab would ask instead of closing.
  f.app->files.close_after_save = f.app->documents.active_tab->id();
  ASSERT_TRUE(f.app->files.in_frame(&f.w).save_document(false));
  // The feather session was dropped with the save, so the tab has nothing pending and closes.
  f.poll();
  EXPECT_EQ(f.app->documents.tab_count(), 1u);
  EXPECT_EQ(f.app->documents.active_tab->name(), "b");
}

TEST(Save, ClosingSaveWritesTheDocumentAFilterPreviewBeganFrom) {
  SaveFixture f;
  edit(f.add("a").session);
  f.add("b");
  f.app->documents.activate_tab(0);
  f.s().save.path = f.dir.path() / "a.psd";
  OpenDocument& tab = *f.app->documents.active_tab;
  // While a filter is open the session's document carries its preview, and edit_origin keeps the
  // document as it was before. The test builds that state by hand.
  tab.edit_origin = tab.session.document;
  const float origin = tab.session.document.layers[0].opacity;
  tab.session.document.layers[0].opacity = origin * 0.5f;  // the filter's preview
  open_mode(tab, TabMode::Filter);
  // No layer has this opacity, so a save that never reaches the hook fails the check too.
  float written = -1;
  // Replaces the fixture's hook, so no file is written here. It notes the opacity of the document
  // it is handed: the origin if the preview was dropped, half of it if not.
  f.app->store().psd_save = [&](const Document& d, const fs::path&, bool) -> Result<void> {
    written = d.layers[0].opacity;
    return {};
  };
  f.app->files.close_after_save = tab.id();
  ASSERT_TRUE(f.app->files.in_frame(&f.w).save_document(false));
  f.poll();
  // The filter dialog was dropped unapplied: its preview never reaches the file, and the tab closes.
  EXPECT_FLOAT_EQ(written, origin);
  EXPECT_EQ(f.app->documents.tab_count(), 1u);
  EXPECT_EQ(f.app->documents.active_tab->name(), "b");
}

TEST(Save, SaveAllThenQuit) {
  {
    SaveFixture f;
    edit(f.add("a").session);
    f.s().save.path = f.dir.path() / "a.psd";
    // b has unsaved changes but no path, so its turn in the sequence opens the dialog, which is
    // cancelled because no answers are set.
    edit(f.add("b").session);
    // The flag alone starts the sequence; each call of logic() takes it further. Saves need a poll
    // before the next can begin, hence several frames.
    f.app->files.saving_before_quit = true;
    // Frame by frame: a saved, b asks for a name and the user cancels: the sequence stops, the window stays.
    for (int i = 0; i < 4; ++i) f.app->logic(f.w);
    EXPECT_FALSE(f.app->files.saving_before_quit);
    EXPECT_FALSE(f.w.closed);
    // One dialog over all four frames: after the cancel the sequence is over and does not ask
    // again in the next frame.
    EXPECT_EQ(f.asked.size(), 1u);
    EXPECT_EQ(f.app->documents.unsaved_document_names(), std::vector<std::string>{"b"});
  }
  {
    SaveFixture f;
    edit(f.add("a").session);
    f.s().save.path = f.dir.path() / "a.psd";
    // b is unedited and has only an open feather session, which counts as pending work too: the
    // sequence has to deal with it before the window can close.
    open_mode(f.add("b"), TabMode::Feather);
    f.s().save.path = f.dir.path() / "b.psd";
    f.app->files.saving_before_quit = true;
    // The frames are limited, so that a sequence that never finishes fails the check below instead
    // of hanging the test.
    for (int i = 0; i < 6 && !f.w.closed; ++i) f.app->logic(f.w);
    EXPECT_TRUE(f.w.closed);
    EXPECT_FALSE(f.app->files.saving_before_quit);
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Content-aware fill.

struct FillFixture : Fixture {
  // Written by the fill service, which may run on a thread of the operation; read it only after
  // wait(), when the operation is over.
  int calls = 0;
  ChannelFlags seen;
  // The size of the document that open() makes. Its colours differ from the document's in each
  // channel, so a green of 40000 can only have come from the fill.
  ContentFillResult answer = RasterRgba16::filled_rgba16(8, 8, Rgba16{50000, 40000, 30000, 65535});

  FillFixture() {
    app->documents.content_fill = [this](const ContentFillInput& in, Job&) -> ContentFillResult {
      ++calls;
      seen = in.channels;
      return answer;
    };
  }
  // Selects columns and rows 0 to 3 and opens the fill on them. The fatal assertion leaves only
  // this function, not the test that called it.
  void open() {
    add().session.set_selection(Shape{Shape::Rect{0, 0, 4, 4}});
    run(Command::ContentFill);
    ASSERT_TRUE(app->documents.active_tab->find<FillSession>());
  }
  // Drives the operation by hand: the fake clock moves on and the result is taken up by the poll,
  // in this thread. At 2000 rounds of 2 ms it gives up after some 4 seconds. The second look at
  // the operation saves the sleep once it is done.
  void wait() {
    for (int i = 0; i < 2000 && app->background.operation; ++i) {
      w.now += 0.01;
      app->background.poll_operation(w);
      if (app->background.operation) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(app->background.operation);
  }
};

TEST(ContentFill, ApplyRefusalsAndResults) {
  // The first two flags are the user's settings, the next two what the document gets after the
  // fill has opened. The layer count takes in the adjustment layer: 1 + the adjustment layer + the
  // new layer = 3.
  struct Case {
    const char* name;
    bool all_layers, new_layer;
    bool adjustment, raw;
    const char* refusal;
    size_t layers_after;
  };
  const Case cases[] = {
      {"pixels into the layer", false, false, false, false, nullptr, 1},
      {"new layer over an adjustment layer", true, true, true, false, nullptr, 3},
      {"adjustment layer without a new layer", true, false, true, false, "fill.pixels.only", 2},
      {"raw layer sampled into a new layer", false, true, false, true, nullptr, 2},
      {"raw layer itself", false, false, false, true, "raw.locked", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FillFixture f;
    // Set before the session opens, so that it sees them from its start.
    f.app->settings.content_fill.all_layers = c.all_layers;
    f.app->settings.content_fill.new_layer = c.new_layer;
    f.open();
    if (c.adjustment) {
      // Added after opening, so it is Apply and not the opening that meets the adjustment layer.
      f.s().document.add_adjustment_layer("adj");
      // Aims painting at the mask, so that the last check of the loop shows the fill putting it
      // back to the pixels.
      f.s().paint_target = 1;
    }
    if (c.raw) f.s().document.layers[0].raw = RawLayer{};
    f.run(Command::ContentFillApply);
    // A refused Apply leaves the session open, so the user can change the settings and try again;
    // nothing has started and no step was pushed.
    if (c.refusal) {
      EXPECT_EQ(f.toast_texts().back(), en(c.refusal));
      EXPECT_TRUE(f.app->documents.active_tab->find<FillSession>());
      EXPECT_TRUE(f.s().history.undo.empty());
      EXPECT_FALSE(f.app->background.operation);
      continue;
    }
    // The session ends as soon as Apply is accepted, before the fill is done. The result therefore
    // cannot rely on it and goes to the document.
    EXPECT_FALSE(f.app->documents.active_tab->find<FillSession>());
    f.wait();
    EXPECT_EQ(f.calls, 1);
    EXPECT_TRUE(f.seen.all_four());
    ASSERT_EQ(f.s().history.undo.size(), 1u);
    EXPECT_EQ(f.s().history.undo[0].label, "Content-Aware Fill");
    EXPECT_EQ(f.s().document.layers.size(), c.layers_after);
    // With a new layer the result becomes the active layer, otherwise it goes into the one that
    // was active; either way the active layer holds it.
    const Layer& filled = *f.s().document.active_layer();
    if (c.new_layer) {
      EXPECT_EQ(filled.name, "Content-Aware Fill");
    }
    // Pixel (1, 1) lies in the selection, so it has the 40000 of the answer and not the 2000 of
    // the document.
    EXPECT_EQ(filled.pixels()->pixel_at(1, 1).g, 40000);
    EXPECT_EQ(f.s().paint_target, 0);
  }
}

TEST(ContentFill, NoSourceLeavesNoStepAndUndoTakesStrokes) {
  FillFixture f;
  f.answer = FillError::NoSource;
  f.open();
  // Points into the tab's session, which goes away when Apply is accepted, so it is not used after
  // that command.
  FillSession& fill = *f.app->documents.active_tab->find<FillSession>();
  CanvasInput stroke;
  // A press, a drag and a release in a single frame: all flags at once make one finished stroke.
  stroke.hovered = stroke.held = stroke.drag_started = stroke.dragged = stroke.drag_stopped = true;
  stroke.press_origin = stroke.pointer = Vec2f{2, 2};
  feature::Context cx(*f.app, f.w);
  fill.canvas_input(cx, stroke);
  ASSERT_EQ(fill.strokes().size(), 1u);
  f.run(Command::Undo);
  EXPECT_TRUE(fill.strokes().empty());
  EXPECT_TRUE(f.s().history.undo.empty()) << "Undo took the stroke, not a step of the document";
  f.run(Command::Undo);  // nothing to take back: the preview still recomputes
  EXPECT_EQ(fill.counter(), 3u);
  f.run(Command::ContentFillApply);
  // The fill runs and then finds nothing to take pixels from, so this refusal comes with the
  // result and not from Apply. No step may be pushed and the green stays at 2000.
  f.wait();
  EXPECT_TRUE(f.s().history.undo.empty());
  EXPECT_EQ(f.toast_texts().back(), en("fill.no.source"));
  EXPECT_TRUE(f.app->main_window.toasts.back().error);
  EXPECT_EQ(f.s().document.layers[0].pixels()->pixel_at(1, 1).g, 2000);
}

// The program's own fill behind the command: a hole in stripes comes back striped; a stopped job changes nothing.
TEST(ContentFill, TheRealFillRunsBehindTheCommandAndAStoppedOneIsDiscarded) {
  // Vertical stripes 12 pixels apart, the same in every row: x from 0 to 5 has the first colour, 6
  // to 11 the second. The right colour at a place follows from x alone, so the filled area can be
  // checked pixel by pixel.
  auto stripe = [](uint64_t x, uint64_t) {
    return (x % 12) < 6 ? Rgba16{9000, 20000, 50000, 65535} : Rgba16{60000, 30000, 1000, 65535};
  };
  for (bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped" : "finished");
    FillFixture f;
    // Both off, so that the result goes into the layer itself and the check can read it from layer
    // 0.
    f.app->settings.content_fill.all_layers = false;
    f.app->settings.content_fill.new_layer = false;
    // Cancels the job before the real fill begins, so the fill sees a stopped job from its start.
    // `stopped` is captured by value, as the fill can run on another thread.
    f.app->documents.content_fill = [stopped](const ContentFillInput& in, Job& job) {
      if (stopped) job.cancel();
      return run_content_fill(in, job);
    };
    f.app->documents.add_document_tab(Document::new_with_layer(from_fn<Rgba16>(96, 96, Rgba16{}, stripe), "s"), "s",
                            std::nullopt);
    // A hole of 16 x 16 pixels, from 40 up to but without 56.
    f.s().set_selection(Shape{Shape::Rect{40, 40, 56, 56}});
    f.run(Command::ContentFill);
    ASSERT_TRUE(f.app->documents.active_tab->find<FillSession>());
    // Scribble over the hole so that only the fill can bring the stripes back.
    for (uint64_t y = 40; y < 56; ++y)
      for (uint64_t x = 40; x < 56; ++x) f.s().document.layers[0].pixels()->pixel_mut(x, y) = Rgba16{0, 0, 0, 65535};
    f.run(Command::ContentFillApply);
    f.wait();
    const RasterRgba16& px = *f.s().document.layers[0].pixels();
    size_t striped = 0;
    // Leaves out a rim of 2 pixels of the hole, which makes 12 x 12 = 144 pixels to compare.
    for (uint64_t y = 42; y < 54; ++y)
      for (uint64_t x = 42; x < 54; ++x) striped += px.pixel_at(x, y) == stripe(x, y) ? 1 : 0;
    if (stopped) {
      // The hole is still the black scribble, which matches neither stripe, so not one pixel
      // counts.
      EXPECT_EQ(striped, 0u);
      EXPECT_TRUE(f.s().history.undo.empty());
    } else {
      EXPECT_EQ(striped, 144u);
      EXPECT_EQ(f.s().history.undo.size(), 1u);
    }
  }
}

TEST(ContentFill, RemoveStrokeFillsItsHoleInTheBackground) {
  auto stripe = [](uint64_t x, uint64_t) {
    return (x % 12) < 6 ? Rgba16{9000, 20000, 50000, 65535} : Rgba16{60000, 30000, 1000, 65535};
  };
  FillFixture f;
  f.app->documents.add_document_tab(Document::new_with_layer(from_fn<Rgba16>(128, 128, Rgba16{}, stripe), "s"), "s",
                          std::nullopt);
  // A black square of 16 x 16 pixels around (64, 64) stands for the thing to remove.
  for (uint64_t y = 56; y < 72; ++y)
    for (uint64_t x = 56; x < 72; ++x) f.s().document.layers[0].pixels()->pixel_mut(x, y) = Rgba16{0, 0, 0, 65535};
  // A stroke of one point is a single dab. Even if 26 is its full width, its reach of 13 covers
  // the corners of the square, some 11.3 from the middle; black left there could be taken up by
  // the fill. No value returned means that nothing was refused.
  EXPECT_EQ(f.app->documents.remove_stroke({{64.0f, 64.0f}}, 26.0f), std::nullopt);
  f.wait();
  ASSERT_EQ(f.s().history.undo.size(), 1u);
  // The same fill as the command's, but with a label of its own and without a session to open or
  // apply.
  EXPECT_EQ(f.s().history.undo[0].label, "Remove");
  EXPECT_EQ(f.s().document.layers.size(), 1u) << "always into the layer itself";
  const RasterRgba16& px = *f.s().document.layers[0].pixels();
  size_t striped = 0;
  // Again 12 x 12 = 144 pixels, the square without a rim of 2.
  for (uint64_t y = 58; y < 70; ++y)
    for (uint64_t x = 58; x < 70; ++x) striped += px.pixel_at(x, y) == stripe(x, y) ? 1 : 0;
  EXPECT_EQ(striped, 144u);
  // A stroke wholly outside the selection, or off the document, does nothing and pushes no step.
  f.s().set_selection(Shape{Shape::Rect{0, 0, 10, 10}});
  // An empty hole is not a refusal: the answer is the same as for a stroke that starts, so the
  // checks below look at the operation and the history.
  EXPECT_EQ(f.app->documents.remove_stroke({{100.0f, 100.0f}}, 20.0f), std::nullopt);
  EXPECT_EQ(f.app->documents.remove_stroke({{-500.0f, 3.0f}}, 20.0f), std::nullopt);
  EXPECT_FALSE(f.app->background.operation);
  EXPECT_EQ(f.s().history.undo.size(), 1u);
  f.s().document.add_adjustment_layer("adj");
  // The stroke lies within the selection set above, so it is the adjustment layer, now active,
  // that causes the refusal. The caller gets the key of a text, not a toast.
  EXPECT_EQ(f.app->documents.remove_stroke({{5.0f, 5.0f}}, 4.0f), std::optional<std::string>("fill.pixels.only"));
}

TEST(ContentFill, AnUnknownRefusalCodeShowsTheGenericFailure) {
  FillFixture f;
  // A value without a named error behind it. Mapping codes to texts needs a last case for such
  // values, or the user would learn nothing of the failure.
  f.answer = static_cast<FillError>(9);
  f.open();
  f.run(Command::ContentFillApply);
  f.wait();
  EXPECT_EQ(f.toast_texts().back(), en("op.failed"));
  EXPECT_TRUE(f.s().history.undo.empty());
}

TEST(ContentFill, OpenRefusals) {
  FillFixture f;
  f.add();
  f.run(Command::ContentFill);  // unavailable without a selection: nothing at all
  EXPECT_TRUE(f.app->main_window.toasts.empty());
  feature::Context cx(*f.app);
  // Called directly, past the availability check, the function gives the key of its reason, where
  // the command above stayed silent.
  EXPECT_EQ(open_content_fill(cx), std::optional<std::string>("fill.no.selection"));
  f.s().set_selection(Shape{Shape::Rect{0, 0, 4, 4}});
  // The selection is there now, so the colour mode is the one reason left to refuse.
  f.s().document.mode = Mode::Cmyk;
  EXPECT_EQ(open_content_fill(cx), std::optional<std::string>("cmyk.tool.unavailable"));
  EXPECT_FALSE(f.app->documents.active_tab->find<FillSession>());
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------------------------
// The open queue.

void run_frames_until_idle(Fixture& f) {
  // Runs frames until the queue is empty and the last file's result is taken up; both have to be
  // asked, as an entry leaves the queue before its picture is there. It gives up after 3000
  // frames, at least 6 seconds.
  for (int i = 0; i < 3000 && (f.app->tasks.running(file_tasks::OPENING) || !f.app->files.open_queue.empty()); ++i) {
    f.w.now += 0.01;
    f.app->logic(f.w);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_FALSE(f.app->tasks.running(file_tasks::OPENING));
  ASSERT_TRUE(f.app->files.open_queue.empty());
}

TEST(OpenQueue, OpenThenPlacesIntoTheNewestDocument) {
  Fixture f;
  TempDir dir;
  const fs::path a = dir / "a.png", b = dir / "b.png";
  // Needs the ImageMagick `convert` program on the path: without it the test fails here and not
  // later at the queue.
  ASSERT_EQ(std::system(("convert -size 40x30 xc:#204060 " + a.string() + " 2>/dev/null").c_str()), 0);
  ASSERT_EQ(std::system(("convert -size 20x20 xc:#ff0000 " + b.string() + " 2>/dev/null").c_str()), 0);
  // The order matters: the entries are worked off one after the other, so the document that the
  // two places go into is there by the time they run.
  f.app->files.open_queue.push_back({a, OpenKind::Open, 0});
  f.app->files.open_queue.push_back({b, OpenKind::PlaceIntoNewest, 0});
  f.app->files.open_queue.push_back({b, OpenKind::PlaceIntoNewest, 0});
  run_frames_until_idle(f);
  ASSERT_EQ(f.app->documents.tab_count(), 1u);
  const Document& d = f.s().document;
  // The document keeps the 40 pixels of a.png, and the smaller picture comes in as a layer, named
  // after its file.
  EXPECT_EQ(d.width, 40u);
  EXPECT_EQ(d.layers.size(), 3u);
  EXPECT_EQ(d.layers[2].name, "b.png");
  // One step for each placed picture; opening the document is not a step. Only the opened file
  // gets into the recent files, not the placed one.
  EXPECT_EQ(f.s().history.undo.size(), 2u);
  EXPECT_EQ(f.app->settings.recent, std::vector<std::string>{fs::canonical(a).string()});
  // Opening the same path again through open_path only activates its tab once it has a file path; the open
  // dialog's entries always open a second tab.
  f.app->files.open_queue.push_back({a, OpenKind::Open, 0});
  run_frames_until_idle(f);
  EXPECT_EQ(f.app->documents.tab_count(), 2u);
  // A place whose target has closed opens the picture as a document of its own.
  const uint64_t gone = f.app->documents.active_tab->id();
  f.app->documents.close_tab(f.app->documents.active_tab_index, true);
  f.app->files.open_queue.push_back({b, OpenKind::PlaceInto, gone});
  run_frames_until_idle(f);
  EXPECT_EQ(f.app->documents.tab_count(), 2u);
  EXPECT_EQ(f.app->documents.active_tab->name(), "b.png");
  EXPECT_EQ(f.s().document.layers[0].name, en("layer.background"));
  // A missing file ends in an error toast and no tab.
  f.app->files.open_queue.push_back({dir / "missing.png", OpenKind::Open, 0});
  run_frames_until_idle(f);
  // The entry is dropped after the failure and not tried again; if it stayed, the helper would run
  // into its limit.
  EXPECT_EQ(f.app->documents.tab_count(), 2u);
  EXPECT_TRUE(f.app->main_window.toasts.back().error);
}

TEST(OpenQueue, ResultWaitsForTheDragToEnd) {
  Fixture f;
  TempDir dir;
  const fs::path a = dir / "a.png";
  ASSERT_EQ(std::system(("convert -size 16x16 xc:#204060 " + a.string() + " 2>/dev/null").c_str()), 0);
  f.app->files.open_queue.push_back({a, OpenKind::Open, 0});
  // Stands for a drag in progress: a new tab put under the pointer would change the document the
  // user is working on.
  f.w.frame.pointer_held = true;
  // 200 frames with 2 ms each give the reading thread about 0.4 seconds, ample for a picture of 16
  // x 16 pixels.
  for (int i = 0; i < 200; ++i) {
    f.w.now += 0.01;
    f.app->logic(f.w);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The task counts as running until its result is taken up, even if the picture has long been
  // read.
  EXPECT_TRUE(f.app->tasks.running(file_tasks::OPENING));
  EXPECT_EQ(f.app->documents.tab_count(), 0u);
  f.w.frame.pointer_held = false;
  // With the pointer released the waiting result is taken up in one of the next frames, without
  // reading the file again being asked for.
  run_frames_until_idle(f);
  EXPECT_EQ(f.app->documents.tab_count(), 1u);
}

}  // namespace

namespace {

// A label is worked out at each call from the settings, the active tab and the language; a caller
// that keeps one will show an old text after any of them changes.
TEST(CommandLabel, FollowsTheApplicationState) {
  Fixture f;
  f.app->settings.psd_16bit = true;
  // Without a document the label goes by the setting alone. Only the difference between the two
  // texts is checked, so their wording can change freely.
  const std::string depth_default = f.app->commands.label(Command::PsdDepthTo8);
  f.app->settings.psd_16bit = false;
  EXPECT_NE(f.app->commands.label(Command::PsdDepthTo8), depth_default);
  f.add();
  EXPECT_EQ(f.app->commands.label(Command::LayerDuplicate), "Duplicate layer");
  // The selection changes what the command does, as it then copies only the selected part, and the
  // label says so. It is the same command either way.
  f.s().set_selection(Shape{Shape::Rect{0, 0, 4, 4}});
  EXPECT_EQ(f.app->commands.label(Command::LayerDuplicate), "Layer via copy");
  f.app->settings.lang = Lang::Es;
  EXPECT_EQ(f.app->commands.label(Command::LayerDuplicate), std::string(i18n::tr(i18n::SPANISH, "cmd.layer.via.copy")));
}

}  // namespace
