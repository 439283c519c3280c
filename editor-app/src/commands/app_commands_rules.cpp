/*
 * Computes the next zoom, brush size or tool and stores nothing: callers pass the current value
 * and keep the result. The three tool functions share one search over the registry's rows. A
 * command no row names therefore selects no tool and leaves the current one in place.
 */
#include <algorithm>
#include <cmath>

#include "commands/app_commands.h"
#include "host/feature.h"

namespace cmdrules {

namespace {
constexpr float LADDER[] = {0.01f, 0.02f,   0.03f, 0.04f, 0.05f, 0.0625f, 0.0833f, 0.125f, 0.1667f, 0.25f,
                            0.3333f, 0.5f, 0.6667f, 1.0f, 2.0f,  3.0f,    4.0f,    8.0f,   16.0f,   32.0f};
}  // namespace

float zoom_step(float z, bool in) {
  if (in) {
    // The 1% margin keeps a zoom just short of a rung from stepping onto that rung: 0.999 goes to
    // 2.0, not 1.0. Zooming out has the same margin downwards.
    const float t = z * 1.01f;
    for (float v : LADDER)
      if (v > t) return v;
    return z * 1.5f;
  }
  const float t = z / 1.01f;
  for (auto it = std::rbegin(LADDER); it != std::rend(LADDER); ++it)
    if (*it < t) return *it;
  return z / 1.5f;
}

float brush_size_step(float size, bool bigger) {
  const float step = std::max(size * 0.15f, 1.0f);
  return std::clamp(bigger ? size + step : size - step, 1.0f, 2500.0f);
}

const feature::ToolRow* tool_row_for(const feature::Registry& registry, Command c) {
  for (const feature::ToolRow& row : registry.tools())
    if (row.command == c) return &row;
  return nullptr;
}

bool is_tool_command(const feature::Registry& registry, Command c) {
  const feature::ToolRow* row = tool_row_for(registry, c);
  return row && !row->navigation;
}

ToolId tool_for(const feature::Registry& registry, Command c, ToolId current) {
  const feature::ToolRow* row = tool_row_for(registry, c);
  if (!row) return current;
  const auto at = std::find(row->cycle.begin(), row->cycle.end(), current);
  if (at == row->cycle.end()) return row->id;
  return std::next(at) == row->cycle.end() ? row->cycle.front() : *std::next(at);
}

}  // namespace cmdrules
