#pragma once
// The move tool: a drag moves a group, a RAW layer or several layers together by whole pixels (one step
// "h.move" when it ends away from its start), and a single pixel layer, or its selected part, through a free
// transform that is applied when the drag ends.
#include <cstdint>
#include <optional>
#include <vector>

#include "document/history.h"
#include "host/canvas_input.h"
#include "host/feature.h"

struct PendingMove {
  uint64_t document_id = 0;
  std::vector<uint64_t> layer_ids;
  Snapshot start;
  Document reduced_start;  // the reduced copy at the start; every frame shifts this, never its own last result
  Vec2f start_point{};
  int64_t dx = 0, dy = 0;  // the last whole-pixel offset
};

struct MoveTool {
  std::optional<PendingMove> pending;
};

namespace move_tool {

// One canvas frame with the move tool.
void frame(feature::Context& cx, const CanvasInput& in);
// Commits a pending move: the layers shifted in the document and one undo step, unless it ended at the start.
void commit(feature::Context& cx);

}  // namespace move_tool

// Its group in the options bar.
void move_group(feature::Context& cx);

void install_move_tool(feature::Registry& registry);
