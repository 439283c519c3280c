#pragma once
// The single catalog operations: recording an opened or added photo, taking over its sidecar, storing and
// reading development settings, storing a thumbnail, and finding where a photo lies now. Unless said
// otherwise the caller holds the catalog lock and passes the connection.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "catalog/database.h"
#include "develop/rawlayer.h"
#include "develop/sidecar.h"

namespace catalog {

// Finds, re-points or creates the photo's row and gives its id. `path_text` is the stored text of the path.
Result<int64_t, DbError> register_opened(Connection& c, const std::filesystem::path& path,
                                         std::string_view fingerprint, int64_t now);
// Takes over rating, label and development from the photo's sidecar when it carries this fingerprint.
Result<void, DbError> adopt_sidecar(Connection& c, int64_t id, const std::filesystem::path& path,
                                    std::string_view fingerprint, int64_t now);
// Stores the development in the photo's row, keeping the row's marks, in a transaction of its own. Gives
// whether a row took it: a path without a row stores nothing, and callers must not count that as stored.
Result<bool, DbError> save_develop(Connection& c, const PhotoSidecar& record, const std::filesystem::path& path,
                                   int64_t now);
// The most recently opened row's development for this fingerprint, with the row's marks.
Result<std::optional<PhotoSidecar>, DbError> develop_by_fingerprint(Connection& c, std::string_view fingerprint);
// Stores a thumbnail for the path and gives the row's new stamp (0 without a row).
Result<int64_t, DbError> store_thumbnail(Connection& c, const std::filesystem::path& path,
                                         std::span<const uint8_t> jpeg, uint32_t width, uint32_t height);
Result<int64_t, DbError> store_thumbnail_at(Connection& c, const std::filesystem::path& path,
                                            std::span<const uint8_t> jpeg, uint32_t width, uint32_t height,
                                            int64_t now);

// Takes the lock itself, only around its query.
std::optional<std::filesystem::path> locate_by_fingerprint(Catalog& cat, std::string_view fingerprint,
                                                           const std::optional<std::filesystem::path>& remembered);
RawSource fingerprint_check(const std::filesystem::path& path, std::string_view expected);

// Writes the photo's sidecar, keeping the rating and label of an existing sidecar with the same fingerprint.
Result<void, IoError> save_sidecar_keeping_marks(const std::filesystem::path& path, const PhotoSidecar& record);

}  // namespace catalog
