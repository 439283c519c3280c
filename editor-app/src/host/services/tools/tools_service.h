#pragma once
// The tool column as the frame's context offers it (`Context::tools()`): the active tool, the main and secondary
// colours, and what an editing gesture marks (its one undo step, the film-scan panel the side column shows). The
// tools service (tools.h) is what answers; a feature sees only this face of it.
#include "host/tool_id.h"
#include "kit/commands.h"

namespace feature {

class ToolsService {
 public:
  virtual ~ToolsService() = default;

  virtual ToolId tool() const = 0;
  // The tool a tool command selects from the current one (the next of its family when pressed again), with that
  // tool's brush.
  virtual void select_tool(Command c) = 0;
  // Three gamma-encoded sRGB floats each, edited in place.
  virtual float* main_colour() = 0;
  virtual float* secondary_colour() = 0;
  virtual void swap_colours() = 0;
  virtual void default_colours() = 0;
  // The first change of a slider or drag gesture: true once per gesture (the frame logic ends it when no pointer
  // button is held), so that the gesture pushes one undo step.
  virtual bool begin_gesture_step() = 0;
  // The film-scan panel of the active layer replaces the adjustment controls.
  virtual bool& scan_panel_open() = 0;
};

}  // namespace feature
