#pragma once
// Adding folders to the library: the photo files under a folder in a stable depth-first order, the batches
// written into the catalog in one transaction each, and the add-folders job with its progress and cancel.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "catalog/database.h"

namespace library {

// The 32 photo extensions, any case.
bool is_photo_file_name(const std::filesystem::path& path);

// Appends the photo files under `folder` to `out`: entries sorted by name (byte order), hidden names skipped,
// subfolders (links followed) entered down to depth 6, each at its place in its parent's order. Temporary files
// of our writes whose writer no longer runs are removed on the way.
void scan_folder(const std::filesystem::path& folder, int depth, std::vector<std::filesystem::path>& out);

struct ScannedPhoto {
  std::filesystem::path path;
  std::string fingerprint;
  int64_t added = 0;
};

// Writes the batch in one transaction. On success the batch is emptied and its paths appended to `recorded`;
// on failure nothing of it is in the catalog and the batch is left as it was.
Result<void, catalog::CatalogError> register_scanned(catalog::Catalog& cat, std::vector<ScannedPhoto>& batch,
                                                     std::vector<std::filesystem::path>& recorded);

// Shared between a library job and the UI; each field is read and written without a lock.
struct JobProgress {
  std::atomic<uint64_t> done{0};
  std::atomic<uint64_t> total{0};
  std::atomic<bool> cancel{false};
};

// A job's last message: a UI text key, the numbers that fill it, and whether it is shown as an error.
struct JobResult {
  std::string key;
  std::vector<uint64_t> values;
  bool is_error = false;
  bool operator==(const JobResult&) const = default;
};

// What the add-folders job may be told between its steps (tests and the benchmark watch the batches).
struct AddFoldersHooks {
  // After each committed batch, with the paths it recorded.
  std::function<void(const std::vector<std::filesystem::path>&)> batch_committed;
};

inline constexpr size_t IMPORT_BATCH = 64;
inline constexpr int IMPORT_BATCH_MS = 200;

// Adds the folders in order; stops at the first catalog failure ("lib.catalog.failed") and otherwise ends
// with "lib.folder.added" and the number of photos recorded. Cancel stops before the next photo; what was
// written stays.
JobResult add_folders_job(catalog::Catalog& cat, const std::vector<std::filesystem::path>& folders,
                          JobProgress& progress, const AddFoldersHooks& hooks = {});

}  // namespace library
