// Services of neighbouring features that the frame calls: the tools' gesture actions.
#include <string>

#include "host/app.h"
#include "host/app_store.h"
#include "host/raw_picks.h"
#include "document/develop_jobs.h"
#include "gpu/error.h"
#include "kit/i18n.h"
#include "shell/logfile.h"
#include "commands/shortcuts.h"

void App::run_gesture_action(WindowContext& window, uint8_t action) {
  feature::Context cx(*this, window);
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
    case ToolAction::DisarmRawPickers: {
      feature::RawPicks& picks = cx.state<feature::RawPicks>();
      picks.wb_pick.reset();
      picks.fringe_pick.reset();
      return;
    }
    default: break;
  }
  // The actions that belong to a feature's own state.
  for (const feature::ShortcutRow& row : registry.shortcuts())
    for (const auto& [a, run] : row.actions)
      if (static_cast<uint8_t>(a) == action) {
        run(cx);
        return;
      }
}
