#pragma once
// The entries of File > Open Recent: one per recent file, named by its last path component, enabled only while
// the file exists (asked of the disk at most every 2 seconds per path), with the whole path on hover.
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace recent_files {

// The entry's text: the path's last component, invalid characters replaced; empty when there is none.
std::string label(const std::string& path);

// Whether paths exist, each answer kept for 2 seconds so that a menu drawn every frame does not ask the disk.
class ExistenceCache {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration KEEP = std::chrono::seconds(2);
  bool exists(const std::filesystem::path& path, Clock::time_point now);

 private:
  struct Answer {
    bool exists = false;
    Clock::time_point tested;
  };
  std::mutex lock_;
  std::unordered_map<std::string, Answer> answers_;
};

// The process's cache.
ExistenceCache& existence_cache();

// Draws the entries inside the open submenu; gives the chosen one (the last chosen when several were).
std::optional<std::filesystem::path> menu_body(const std::vector<std::string>& recent, ExistenceCache& cache,
                                               ExistenceCache::Clock::time_point now);

}  // namespace recent_files
