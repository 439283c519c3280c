/*
 * Finds per-user base folders from environment variables alone, without creating them or checking
 * that they exist. The Windows-style variable wins, then an absolute XDG path, then a folder under
 * HOME; with none usable the result is empty.
 */
#include "platform/folders.h"

#include <cstdlib>
#include <string>

namespace platform {

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  // Unset gives nothing, while a variable set to empty text gives an empty string, which callers
  // test for.
  if (!v) return std::nullopt;
  return std::string(v);
}

void set_env(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

namespace {
// XDG says relative paths in these variables are invalid and must be ignored.
std::optional<std::filesystem::path> xdg_or_home(const char* xdg_name, const char* home_rel) {
  if (auto v = env(xdg_name); v && !v->empty() && (*v)[0] == '/') return std::filesystem::path(*v);
  if (auto home = env("HOME"); home && !home->empty()) return std::filesystem::path(*home) / home_rel;
  return std::nullopt;
}

// Unlike the XDG lookup, this takes a relative path as it is.
std::optional<std::filesystem::path> windows_style(const char* name) {
  auto v = env(name);
  if (!v || v->empty()) return std::nullopt;
  return std::filesystem::path(*v);
}
}  // namespace

std::optional<std::filesystem::path> roaming_data_folder() {
  if (auto p = windows_style("APPDATA")) return p;
  return xdg_or_home("XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> local_data_folder() {
  if (auto p = windows_style("LOCALAPPDATA")) return p;
  return xdg_or_home("XDG_STATE_HOME", ".local/state");
}

}  // namespace platform
