/*
 * Turns the recent paths into menu rows: each row asks the cache whether its path exists and shows
 * a cleaned name, and a click comes back to the caller as a path instead of being opened here. The
 * cache is one object for the process, guarded by its own lock.
 */
#include "panels/recent_files.h"

#include <imgui.h>

#include "base/settings_text.h"
#include "kit/one_line_label.h"
#include "kit/theme.h"
#include "kit/widgets.h"

namespace fs = std::filesystem;

namespace recent_files {

std::string label(const std::string& path) {
  const std::string name = fs::path(path).filename().string();
  std::string out;
  for (size_t pos = 0; pos < name.size();) settings_text::append_utf8(out, settings_text::next_char(name, pos));
  return kit::one_line_label(out);
}

bool ExistenceCache::exists(const fs::path& path, Clock::time_point now) {
  std::lock_guard guard(lock_);
  auto it = answers_.find(path.string());
  // An answer 1.9 seconds old is reused; at exactly 2 seconds the disk is asked again.
  if (it != answers_.end() && now - it->second.tested < KEEP) return it->second.exists;
  std::error_code ec;
  // Any error from status counts as absent too.
  const bool found = fs::status(path, ec).type() != fs::file_type::not_found && !ec;
  answers_[path.string()] = {found, now};
  return found;
}

ExistenceCache& existence_cache() {
  static ExistenceCache cache;
  return cache;
}

std::optional<fs::path> menu_body(const std::vector<std::string>& recent, ExistenceCache& cache,
                                  ExistenceCache::Clock::time_point now) {
  std::optional<fs::path> chosen;
  for (size_t i = 0; i < recent.size(); ++i) {
    const std::string& path = recent[i];
    // Paths with equal file names need separate IDs.
    ImGui::PushID(static_cast<int>(i));
    const bool exists = cache.exists(path, now);
    const std::string shown = label(path);
    theme::want_glyphs(shown);
    if (ImGui::MenuItem(shown.c_str(), nullptr, false, exists)) chosen = fs::path(path);
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) widgets::set_tooltip("%s", path.c_str());
    ImGui::PopID();
  }
  return chosen;
}

}  // namespace recent_files
