// The App's keyboard step: what the keys of this frame ask (shortcuts.h), run as tool actions and commands.
#include <algorithm>
#include <optional>

#include "commands/shortcuts.h"
#include "dialogs/palette_dialog.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/library_seam.h"
#include "host/raw_picks.h"
#include "shell/window.h"

void App::run_shortcuts(WindowContext& window) {
  ShortcutState s;
  s.free = is_free();
  s.full_screen = main_window.full_screen_saved.has_value();
  s.palette_open = dialogs.find<PaletteDialog>() != nullptr;
  s.text_focus = main_window.text_focus;
  s.library_shown = feature::Context(*this).library().shown();
  s.has_tab = documents.active_tab.has_value();
  s.tool = tools.tool();
  s.lasso = feature::gesture_waits_for_keys(feature::Context(*this));
  {
    const feature::Context cx(*this);
    const feature::RawPicks& picks = cx.state<feature::RawPicks>();
    s.raw_picker_armed = picks.wb_pick.has_value() || picks.fringe_pick.has_value();
    // What the features hold: their eyedroppers, outlines and names being typed.
    for (const feature::ShortcutRow& row : registry.shortcuts())
      if (row.read) row.read(cx, s);
  }
  if (documents.active_tab) {
    const OpenDocument& d = *documents.active_tab;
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
    if (last == st.command && (!is_free() || dialogs.find<PaletteDialog>())) continue;
    last = st.command;
    if (command_available(st.command)) execute_command(window, st.command);
  }
  tools.remember_tool_brush();
}

void App::run_tool_action(WindowContext& window, uint8_t action) {
  switch (static_cast<ToolAction>(action)) {
    case ToolAction::LeaveFullScreen: {
      if (!main_window.full_screen_saved) return;
      const FullScreenSaved saved = *main_window.full_screen_saved;
      main_window.full_screen_saved.reset();
      view_service.set_zoom(saved.zoom);
      view_service.set_pan(saved.pan[0], saved.pan[1]);
      if (!saved.window_was_full_screen) window.set_full_screen(false);
      if (documents.active_tab) documents.active_tab->view_dirty[0] = true;
      return;
    }
    default:
      // The other actions belong to the tools and development masks that hold their gestures.
      run_gesture_action(window, action);
      return;
  }
}
