// The keyboard step: what the keys of this frame ask (shortcuts.h), run as tool actions and commands; and the
// actions on the gestures that the tools and development masks hold.
#include <algorithm>
#include <optional>

#include "commands/shortcuts.h"
#include "dialogs/palette_dialog.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/library_seam.h"
#include "host/services/commands/commands.h"
#include "shell/window.h"

void Commands::run_shortcuts(WindowContext& window) {
  ShortcutState s;
  s.free = app_.background.is_free();
  s.full_screen = app_.main_window.full_screen_saved.has_value();
  s.palette_open = app_.dialogs.find<PaletteDialog>() != nullptr;
  s.text_focus = app_.main_window.text_focus();
  s.library_shown = feature::Context(app_).library().shown();
  s.has_tab = app_.documents.active_tab.has_value();
  s.tool = app_.tools.tool();
  s.lasso = feature::gesture_waits_for_keys(feature::Context(app_));
  {
    const feature::Context cx(app_);
    // What the features hold: their eyedroppers, outlines and names being typed.
    for (const feature::ShortcutRow& row : app_.registry.shortcuts())
      if (row.read) row.read(cx, s);
  }
  if (app_.documents.active_tab) {
    const OpenDocument& d = *app_.documents.active_tab;
    s.gradient_live = d.gradient_live;
    s.perspective = d.has(TabMode::Perspective);
    s.refine = d.has(TabMode::Refine);
    s.content_fill = d.has(TabMode::ContentFill);
    s.feather = d.has(TabMode::Feather);
    s.filter = d.has(TabMode::Filter);
    s.liquify = d.has(TabMode::Liquify);
    s.transform = d.has(TabMode::Transform);
    s.pen_has_anchors = std::any_of(d.session.paths.begin(), d.session.paths.end(),
                                    [](const Path& p) { return !p.knots.empty(); });
  }
  std::vector<ShortcutStep> steps = shortcut_steps(window.input(), s);
  for (const ShortcutStep& st : steps)
    if (!st.is_command) run_tool_action(window, static_cast<uint8_t>(st.action));
  std::optional<Command> last;
  for (const ShortcutStep& st : steps) {
    if (!st.is_command) continue;
    // A shortcut pressed again in the same frame runs again only while nothing the first run opened (a dialog,
    // the palette, an operation) holds the keyboard: in frames of their own, those presses went to it.
    if (last == st.command && (!app_.background.is_free() || app_.dialogs.find<PaletteDialog>())) continue;
    last = st.command;
    if (available(st.command)) execute(window, st.command);
  }
  app_.tools.remember_tool_brush();
}

void Commands::run_tool_action(WindowContext& window, uint8_t action) {
  switch (static_cast<ToolAction>(action)) {
    case ToolAction::LeaveFullScreen: {
      if (!app_.main_window.full_screen_saved) return;
      const FullScreenSaved saved = *app_.main_window.full_screen_saved;
      app_.main_window.full_screen_saved.reset();
      app_.view.set_zoom(saved.zoom);
      app_.view.set_pan(saved.pan[0], saved.pan[1]);
      if (!saved.window_was_full_screen) window.set_full_screen(false);
      if (app_.documents.active_tab) app_.documents.active_tab->view_dirty[0] = true;
      return;
    }
    default:
      // The other actions belong to the tools and development masks that hold their gestures.
      run_gesture_action(window, action);
      return;
  }
}

void Commands::run_gesture_action(WindowContext& window, uint8_t action) {
  feature::Context cx(app_, window);
  switch (static_cast<ToolAction>(action)) {
    // The outline waiting for its keys and the drags in progress belong to the tools' gestures.
    case ToolAction::CloseLasso: feature::gesture_key(cx, ToolKey::Enter, false); return;
    case ToolAction::CancelLasso: feature::gesture_key(cx, ToolKey::Escape, false); return;
    case ToolAction::LassoRemoveLastPoint: feature::gesture_key(cx, ToolKey::Delete, false); return;
    case ToolAction::DropSelectionDrag: feature::gesture_key(cx, ToolKey::Escape, true); return;
    case ToolAction::CommitGradient: feature::apply_pending_edits(cx); return;
    case ToolAction::DiscardGradient: feature::drop_pending_edits(cx); return;
    case ToolAction::PenFinishPath: feature::tool_gesture_key(cx, ToolId::Pen, ToolKey::Enter); return;
    case ToolAction::PenDeleteKey: feature::tool_gesture_key(cx, ToolId::Pen, ToolKey::Delete); return;
    default: break;
  }
  // The actions that belong to a feature's own state.
  for (const feature::ShortcutRow& row : app_.registry.shortcuts())
    for (const auto& [a, run] : row.actions)
      if (static_cast<uint8_t>(a) == action) {
        run(cx);
        return;
      }
}
