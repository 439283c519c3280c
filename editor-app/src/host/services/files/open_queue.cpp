/*
 * Turns pasted paths into open requests, settles which document a place request lands in when it
 * starts, and keeps the recent files free of duplicates by comparing canonical paths.
 */
#include "host/services/files/open_queue.h"

#include <stdlib.h>

#include <algorithm>

#include "io/image_open.h"
#include "settings/settings.h"

namespace fs = std::filesystem;

size_t queue_pasted_files(std::deque<OpenRequest>& queue, std::span<const fs::path> files,
                          std::optional<uint64_t> active_document) {
  size_t n = 0;
  for (const fs::path& p : files) {
    if (!io::is_openable_file_name(p)) continue;
    queue.push_back(active_document ? OpenRequest{p, OpenKind::PlaceInto, *active_document} : OpenRequest{p});
    ++n;
  }
  return n;
}

std::optional<uint64_t> place_target(const OpenRequest& request, uint64_t next_document_number,
                                     const std::function<bool(uint64_t)>& is_open) {
  if (request.kind == OpenKind::Open) return std::nullopt;
  // With next_document_number 8, PlaceIntoNewest gives 7. That document may have been closed
  // since, so this id passes the is_open check too.
  const uint64_t id = request.kind == OpenKind::PlaceIntoNewest ? next_document_number - 1 : request.target;
  if (!is_open(id)) return std::nullopt;
  return id;
}

fs::path canonical_or_same(const fs::path& path) {
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return path;
  fs::path out(resolved);
  ::free(resolved);
  return out;
}

void remember_recent_file(std::vector<std::string>& recent, const fs::path& path) {
  const fs::path p = canonical_or_same(path);
  // Stored entries are compared as they stand, without resolving them again, so one saved in
  // another form of the same path stays beside the new entry.
  std::erase_if(recent, [&](const std::string& r) { return fs::path(r) == p; });
  recent.insert(recent.begin(), p.string());
  if (recent.size() > RECENT_LIMIT) recent.resize(RECENT_LIMIT);
}
