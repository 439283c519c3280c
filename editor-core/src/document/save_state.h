#pragma once
// Where and when a document was saved: its file, the history state the file holds, the recovery copy and the
// sidecar's last outcome.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

struct FilePath {
  std::filesystem::path path;
  bool utf8 = true;
};

// Encoded PSD chunks kept with a recovery copy.
struct PsdPart {
  std::vector<uint8_t> bytes;
};

inline constexpr uint64_t NO_STATE = ~uint64_t{0};

struct SaveState {
  std::optional<std::filesystem::path> path;
  std::optional<FilePath> last_saved_path;
  std::optional<std::filesystem::path> recovery_path;
  std::optional<std::vector<PsdPart>> recovery_parts;
  uint64_t saved_state = 0;
  uint64_t recovery_state = NO_STATE;
  bool sidecar_failed = false;

  // The history state `state_id` was written to `file` while the history stood at `current_state`. When that
  // is still the current state the recovery copy is no longer needed: its path is handed back for removal.
  std::optional<std::filesystem::path> mark_saved(uint64_t state_id, uint64_t current_state,
                                                  const std::filesystem::path& file);
};
