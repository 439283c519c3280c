/*
 * Gives tool names their values at run time: the first new name gets 24, the next 25, and a known
 * name its earlier value.
 */
#include "host/tool_id.h"

#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

ToolId tool_named(std::string_view name) {
  static std::mutex mutex;
  static std::map<std::string, ToolId, std::less<>> named;
  std::lock_guard lock(mutex);
  if (auto it = named.find(name); it != named.end()) return it->second;
  // 254 is the last value given.
  if (TOOL_COUNT + named.size() > 254) throw std::logic_error("no tool value is left for " + std::string(name));
  const auto id = static_cast<ToolId>(TOOL_COUNT + named.size());
  named.emplace(std::string(name), id);
  return id;
}
