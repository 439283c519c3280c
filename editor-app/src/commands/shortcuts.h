#pragma once
// The keyboard of one frame turned into commands and tool actions: clipboard keys, chords, single keys, and
// what Enter, Escape, Delete and Backspace mean for whatever is in progress.
#include <cstdint>
#include <vector>

#include "host/tool_id.h"
#include "kit/commands.h"
#include "kit/frame_input.h"

// Actions on tools and views that are not commands.
enum class ToolAction : uint8_t {
  LeaveFullScreen,
  CommitGradient,
  DiscardGradient,
  FinishPolygonWindow,
  DropPolygonWindow,
  PolygonRemoveLastPoint,
  CloseLasso,
  CancelLasso,
  LassoRemoveLastPoint,
  PenFinishPath,
  PenDeleteKey,
  DisarmAdjustEyedropper,
  DisarmQualifierPick,
  DevelopMasksEscape,
  DropLevelsPick,
  DisarmRawPickers,
  DisarmScanPick,
  LeaveStraighten,
  DropSelectionDrag,
};

struct ShortcutStep {
  bool is_command = true;
  Command command = Command::OpenPhoto;
  ToolAction action = ToolAction::LeaveFullScreen;
  static ShortcutStep cmd(Command c) { return {true, c, ToolAction::LeaveFullScreen}; }
  static ShortcutStep tool(ToolAction a) { return {false, Command::OpenPhoto, a}; }
  bool operator==(const ShortcutStep&) const = default;
};

// What the keyboard step reads of the App.
struct ShortcutState {
  bool free = true;
  bool full_screen = false;
  bool palette_open = false;
  bool text_focus = false;
  bool library_shown = false;
  bool has_tab = false;
  ToolId tool = ToolId::Brush;
  bool gradient_live = false;
  bool polygon_window = false;  // a development-mask polygon being drawn
  bool perspective = false;
  bool refine = false;
  bool content_fill = false;
  bool feather = false;
  bool filter = false;
  bool lasso = false;  // a polygonal or magnetic lasso in progress
  bool liquify = false;
  bool transform = false;
  bool pen_has_anchors = false;
  bool adjust_eyedropper = false;  // levels or curves eyedropper armed
  bool qualifier_pick = false;
  bool mask_name_editing = false;
  bool mask_drawing_or_selected = false;
  bool levels_pick_pending = false;
  bool raw_picker_armed = false;
  bool scan_pick_armed = false;  // a film conversion's gray or border pick
  bool crop_straighten = false;
};

// The frame's steps in order; chord presses it takes are marked consumed in the input.
std::vector<ShortcutStep> shortcut_steps(FrameInput& input, const ShortcutState& state);
