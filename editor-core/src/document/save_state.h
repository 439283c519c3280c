#pragma once
// Where and when a document was saved: its file, the history state the file holds, the recovery copy and the
// sidecar's last outcome.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <array>
#include <vector>

#include "raster/tile.h"

struct Document;

struct FilePath {
  std::filesystem::path path;
  bool utf8 = true;
};

// One layer channel of a layered-file save: what it was encoded from (the very tiles, kept alive here) and where
// its encoded data lies in the file. A later save of the same file copies the bytes of channels whose tiles are
// still the same instead of encoding them again.
struct PsdPart {
  enum class Source : uint8_t { Component = 0, Mask = 1 };
  Source source = Source::Component;
  uint64_t raster_width = 0, raster_height = 0;
  std::vector<Tile<Rgba16>> pixel_tiles;  // components
  std::vector<Tile<uint16_t>> mask_tiles;  // masks
  int component = 0;                       // 0..2 colour, 3 alpha, 4 K plane
  std::array<int32_t, 4> rect{};           // top, left, bottom, right (components)
  uint64_t offset = 0;
  uint32_t length = 0;
};

// The parts of one save, the depth it was written at, and the length and modification time the file had right
// after that save. Parts are reused only while the file at the path still has that length and time: a file
// rewritten by anything else since must not lend its bytes to the next save.
struct PsdParts {
  std::vector<PsdPart> list;
  bool sixteen_bit = false;
  bool stamped = false;
  uint64_t file_length = 0;
  int64_t mtime_ns = 0;
};

inline constexpr uint64_t NO_STATE = ~uint64_t{0};

struct SaveState {
  std::optional<std::filesystem::path> path;
  std::optional<FilePath> last_saved_path;
  std::optional<std::filesystem::path> recovery_path;
  std::optional<PsdParts> recovery_parts;
  uint64_t saved_state = 0;
  uint64_t recovery_state = NO_STATE;
  bool sidecar_failed = false;

  // The history state `state_id` was written to `file` while the history stood at `current_state`. When that
  // is still the current state the recovery copy is no longer needed: its path is handed back for removal.
  std::optional<std::filesystem::path> mark_saved(uint64_t state_id, uint64_t current_state,
                                                  const std::filesystem::path& file);
  // Drops the recovery parts whose tiles are no longer those of any of the document's layers, K planes or
  // masks: the next write cannot reuse them, and they would keep an older development of a photo (its whole
  // size in 16 bits) alive until then. Gives the bytes of the tiles they held.
  uint64_t drop_stale_recovery_parts(const Document& document);
};
