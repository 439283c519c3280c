#pragma once
// One frame's edit of the grading node: every control edits a working copy of the node's settings, and at the
// end of the frame the change is written back as an undoable edit, making the node on the first real edit when
// the active layer is none.
#include <cstdint>
#include <optional>

#include "adjust/adjustments.h"

namespace feature {
class Context;
}

struct GradeEdit {
  Adjustments working;
  Adjustments before;
  bool no_node = true;  // the copy is the default record of a layer yet to be made
  std::optional<uint64_t> layer_id;  // the node it was taken from
  // The last frame held a control whose gesture already stored a change: a change in this frame (the release
  // bringing the last moves of a slow frame) ends that gesture and joins its step.
  bool gesture_continues = false;
};

// What the panel remembers from its last frame: a control was held, and its gesture stored a change.
struct GradeFrameMemory {
  bool control_held = false;
  bool stored = false;
};

// The active document is one the panel grades (RGB or Lab).
bool grading_document(const feature::Context& cx);

// The active layer's settings when it is an adjustment layer, else the default record.
GradeEdit begin_grade_edit(const feature::Context& cx);

// The node's selection view is on: the composites show what the active node selects.
bool grade_matte_shown(const feature::Context& cx);

// Ends the frame's edit: a change of the grade other than its qualifier ends the selection view; a change
// that counts ("layer.new.adjustment" for a new node, else one "h.grade" per gesture) is stored in the node.
// True when the change was stored.
bool finish_grade_edit(feature::Context& cx, const GradeEdit& edit);
