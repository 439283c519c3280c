#pragma once
// The tools service: the active tool, the colours of the tool column and the marks of an editing gesture, with
// the code that selects a tool and remembers its brush. The App owns it in its store; features reach it through
// `Context::tools()`, as feature::ToolsService. It reads the tools' rows and keeps each tool's brush in the
// settings.
#include <utility>

#include "host/services/tools/tools_service.h"

struct Settings;
namespace feature {
class Registry;
}

class Tools final : public feature::ToolsService {
 public:
  Tools(Settings& settings, const feature::Registry& registry) : settings_(settings), registry_(registry) {}
  Tools(const Tools&) = delete;
  Tools& operator=(const Tools&) = delete;

  // The tool as it is chosen, without the family step and the brush a tool command takes.
  void set_tool(ToolId id) { tool_ = id; }
  // Keeps the active tool's brush in the settings, where its options bar and next selection read it.
  void remember_tool_brush();
  // The gesture ends (no pointer button is held, or the tab it was on was left): the next change pushes a step.
  void end_gesture_step() { gesture_step_pushed_ = false; }

  // ---- What the features ask (feature::ToolsService).
  ToolId tool() const override { return tool_; }
  void select_tool(Command c) override;
  float* main_colour() override { return main_colour_; }
  float* secondary_colour() override { return secondary_colour_; }
  void swap_colours() override;
  void default_colours() override;
  bool begin_gesture_step() override { return !std::exchange(gesture_step_pushed_, true); }
  bool& scan_panel_open() override { return scan_panel_open_; }

 private:
  Settings& settings_;
  const feature::Registry& registry_;
  ToolId tool_ = ToolId::Brush;
  float main_colour_[3] = {0, 0, 0};
  float secondary_colour_[3] = {1, 1, 1};
  bool gesture_step_pushed_ = false;
  bool scan_panel_open_ = false;
};
