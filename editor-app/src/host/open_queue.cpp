/*
 * Fills the open queue from pasted or dropped files, skipping names that cannot be opened, and
 * keeps the recent-files list free of duplicates.
 */
#include "host/open_queue.h"

#include <stdlib.h>

#include <algorithm>

#include "io/image_open.h"
#include "settings/settings.h"

namespace fs = std::filesystem;

size_t queue_pasted_files(std::deque<OpenQueueEntry>& queue, std::span<const fs::path> files,
                          std::optional<uint64_t> active_document) {
  size_t n = 0;
  for (const fs::path& p : files) {
    if (!is_openable_file_name(p)) continue;
    queue.push_back(active_document ? OpenQueueEntry{p, 1, *active_document} : OpenQueueEntry{p, 0, 0});
    ++n;
  }
  return n;
}

size_t queue_dropped_files(std::deque<OpenQueueEntry>& queue, std::span<const fs::path> files,
                           std::optional<uint64_t> active_document) {
  // Counts accepted files only, so a skipped first name does not use up mode 0: with no active
  // document, an unopenable name, a.jpg and b.jpg queue a.jpg as 0 and b.jpg as 2.
  size_t n = 0;
  for (const fs::path& p : files) {
    if (!is_openable_file_name(p)) continue;
    if (active_document)
      queue.push_back(OpenQueueEntry{p, 1, *active_document});
    else
      queue.push_back(OpenQueueEntry{p, static_cast<uint8_t>(n == 0 ? 0 : 2), 0});
    ++n;
  }
  return n;
}

fs::path canonical_or_same(const fs::path& path) {
  // Given a null buffer, realpath allocates the result, which must be freed after copying; it
  // fails for a path that does not exist.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  fs::path out(resolved);
  ::free(resolved);
  return out;
}

void remember_recent_file(std::vector<std::string>& recent, const fs::path& path) {
  const fs::path p = canonical_or_same(path);
  // Erasing comes before inserting, so reopening a listed file moves it to the front without
  // pushing another off a full list.
  std::erase_if(recent, [&](const std::string& r) { return fs::path(r) == p; });
  recent.insert(recent.begin(), p.string());
  if (recent.size() > RECENT_LIMIT) recent.resize(RECENT_LIMIT);
}
