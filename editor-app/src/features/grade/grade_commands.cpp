#include "features/grade/grade_commands.h"

#include "host/feature.h"
#include "host/services/commands/commands_service.h"
#include "host/services/tools/tools_service.h"
#include "features/grade/grade_panel_state.h"
#include "features/grade/windows/grade_windows.h"
#include "host/services/view/view_service.h"

namespace {

using feature::Context;

// The panel grows or frees room under the photo: the view fits the photo again.
void toggle_panel(Context& cx) {
  feature::GradePanel& panel = cx.state<feature::GradePanel>();
  panel.open = !panel.open;
  cx.view().request_fit();
}

// A new adjustment layer above the active one, as one step of its own, and the panel open on it.
void add_grade_node(Context& cx) {
  cx.commands().commit_pending_edits();
  cx.commands().push_history("grade.h.node");
  // An edit in the same pointer gesture joins this step.
  cx.tools().begin_gesture_step();
  feature::ensure_grade_layer(cx);
  cx.state<feature::GradePanel>().open = true;
  cx.state<feature::GradeWindows>().selected = 0;
}

}  // namespace

void install_grade_commands(feature::Registry& r) {
  r.add_command({.command = Command::Grade, .run = toggle_panel});
  r.add_command({.command = Command::GradeNode, .run = add_grade_node});
}
