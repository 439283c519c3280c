#pragma once
// The catalog's background jobs that keep its rows in step with the disk: the start-up sync (present,
// offline, moved; a photo whose file is gone is kept offline until the user removes it), the registration
// of a photo just opened, and the re-check of offline photos.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "catalog/database.h"

namespace catalog {

// Offline: the file's volume or folder is missing. Gone: its folder is there without it (the sync marks such a
// row offline as well; the verdict only says why).
enum class SyncKind : uint8_t { Present, Offline, Moved, Gone };
struct SyncClass {
  SyncKind kind = SyncKind::Present;
  std::filesystem::path moved_to;  // Moved only
};
struct SyncRow {
  int64_t id = 0;
  std::string path;
  std::string fingerprint;
  SyncClass cls;
};

// The part of a stored path that must exist for its drive or mounted volume to be present: "X:\" for a drive
// letter, the share for a "\\server\share" path, "/Volumes/<name>", "/mnt/<name>", "/media/<user>/<name>",
// "/run/media/<user>/<name>" when the path goes deeper than that, else "/".
std::string volume_root(std::string_view path_text);

// The first file of `folder` (regular, not a link, of the fingerprint's length) whose fingerprint matches and
// whose path text is not in `known`.
std::optional<std::filesystem::path> find_in_folder(const std::filesystem::path& folder, std::string_view fingerprint,
                                                    const std::unordered_set<std::string>& known);

// The verdict on one row; a moved file's path joins `known`.
SyncClass classify_row(const SyncRow& row, std::unordered_set<std::string>& known);

// Body of the start-up thread "catalog".
void startup_sync(Catalog& cat);
// Body of the thread "catalog" started after a photo was opened for editing.
void register_job(Catalog& cat, const std::filesystem::path& path);
// Body of the thread "offline".
void recheck_offline(Catalog& cat);

}  // namespace catalog
