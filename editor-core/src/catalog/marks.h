#pragma once
// Keeping a photo's tie to its catalog row and sidecar after the file was rewritten, and writing its rating and
// label into its sidecar (the short six-line form when the sidecar holds no development).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "catalog/database.h"
#include "platform/atomic_write.h"

namespace library {

// The six-line sidecar of a photo with a rating or label and no development, written at `unix_seconds`.
std::string short_sidecar_text(std::string_view file_name, std::string_view fingerprint, uint64_t unix_seconds,
                               uint8_t rating, std::string_view label);

Result<void, IoError> write_marks_to_sidecar(const std::filesystem::path& path, std::string_view fingerprint,
                                             bool set_rating, uint8_t rating, const std::optional<std::string>& label);
Result<void, IoError> retie_sidecar(const std::filesystem::path& path, std::string_view expected,
                                    std::string_view fresh);
// After a save rewrote the file: the row and the sidecar follow the file's new fingerprint.
void refresh_fingerprint(catalog::Catalog& cat, const std::filesystem::path& path);

}  // namespace library
