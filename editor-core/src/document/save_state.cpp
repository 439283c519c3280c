#include "document/save_state.h"

std::optional<std::filesystem::path> SaveState::mark_saved(uint64_t state_id, uint64_t current_state,
                                                           const std::filesystem::path& file) {
  saved_state = state_id;
  path = file;
  last_saved_path = FilePath{file, true};
  if (state_id != current_state) return std::nullopt;
  recovery_state = state_id;
  recovery_parts.reset();
  std::optional<std::filesystem::path> out = std::move(recovery_path);
  recovery_path.reset();
  return out;
}
