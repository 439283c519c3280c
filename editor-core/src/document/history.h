#pragma once
// Undo history of one session: whole-document snapshots that share tiles with the live document, bounded by a
// number of steps and by a byte budget.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "document/document.h"
#include "selection/paths.h"
#include "selection/shape.h"

struct Snapshot {
  Document document;
  std::vector<Path> paths;
  std::optional<Shape> selection;
  uint8_t paint_target = 0;
  std::optional<bool> psd_16bit;

  // Developed raw pixels that can be made again are replaced by one grey tile per raster.
  static void strip_raw_pixels(Snapshot& snapshot);
};

struct HistoryEntry {
  Snapshot snapshot;
  std::optional<uint64_t> own_bytes;
  std::string label;
  uint64_t state_id = 0;
};

struct History {
  using Measure = std::function<void(const Snapshot&, const TileVisitor&)>;
  using Prepare = std::function<void(Snapshot&)>;

  std::vector<HistoryEntry> undo;
  std::vector<HistoryEntry> redo;
  std::vector<HistoryEntry> previous_redo;
  uint64_t limit = 100;
  uint64_t state_id = 0;
  uint64_t next_id = 1;
  uint64_t budget = 0;
  Measure measure;
  Prepare prepare;

  void push(std::string label, Snapshot snapshot);
  void discard_last();
  void shrink_for_memory(uint64_t cap);
  void trim_to_budget();
};

// The process-wide undo budget in bytes that new sessions take.
uint64_t history_budget();
void set_history_budget(uint64_t bytes);
// min(max(physical / 4, 1 GiB), g GiB) with g = history_gb, 0 counting as 1 and at most 64.
uint64_t history_budget_for(uint64_t history_gb, uint64_t physical_bytes);
