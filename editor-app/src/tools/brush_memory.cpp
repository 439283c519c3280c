/*
 * Keeps one brush per tool name in a list inside the settings, swapping the current brush out and
 * in when the tool changes.
 */
#include "tools/brush_memory.h"

#include <algorithm>
#include <string>

bool remember_tool_brush(Settings& s, const feature::ToolRow& tool) {
  const std::string_view tool_name = tool.name;
  if (!tool.keeps_brush || tool_name == s.brush_tool) return false;
  std::string old_name = std::exchange(s.brush_tool, std::string(tool_name));
  auto named = [&](std::string_view n) {
    return std::find_if(s.brushes.begin(), s.brushes.end(), [&](const auto& e) { return e.first == n; });
  };
  if (auto it = named(old_name); it != s.brushes.end())
    it->second = s.brush;
  else
    s.brushes.emplace_back(std::move(old_name), s.brush);
  auto it = named(tool_name);
  // A tool with no entry yet starts from DEFAULT_BRUSH.
  s.brush = it != s.brushes.end() ? it->second : DEFAULT_BRUSH;
  return true;
}
