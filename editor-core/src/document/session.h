#pragma once
// The editing state of one open document: the full-size document, the undo history, the selection, the panel's
// layer selection, raw development bookkeeping and the flags that tell the window what changed. Its reduced copy
// (reduced_copy.h) and its save state (save_state.h) are records of their own. Owned and touched by the UI
// thread only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_set>
#include <vector>

#include "document/document.h"
#include "document/history.h"
#include "document/reduced_copy.h"
#include "document/save_state.h"
#include "selection/shape.h"

struct DevelopState {
  std::vector<GeomOp> geometry;
  Develop develop;
  uint64_t width = 0, height = 0;
};

struct PendingDevelopment {
  FilePath source_path;
  RawSourceRecord record;
};

struct PresetFile;

struct Session {
  Document document;
  ReducedCopy reduced;
  SaveState save;
  std::string name;
  History history;
  std::vector<Ring> selection_outline;
  std::vector<Path> paths;
  std::vector<uint64_t> selected_layers;
  std::optional<RasterU16> selection_mask;
  std::optional<std::filesystem::path> source_path;
  std::optional<DevelopState> last_developed;
  std::optional<Shape> selection;
  uint64_t id = 0;
  uint8_t paint_target = 0;
  bool view_changed = true;
  bool panels_changed = true;
  std::optional<bool> psd_16bit;

  Session(Document document, std::string name, std::optional<std::pair<Document, float>> reduced = std::nullopt);

  // Queries.
  std::vector<uint64_t> targeted_layer_ids() const;
  bool layer_is_targeted(uint64_t id) const;
  bool targets_group_raw_or_many() const;
  std::optional<uint64_t> developable_raw_layer() const;
  bool has_unsaved_changes() const;
  // Bytes of tiles first met in the document, the reduced copy and the history; `seen` collects identities.
  std::tuple<uint64_t, uint64_t, uint64_t> tile_bytes(std::unordered_set<uint64_t>& seen) const;

  // Changes.
  void set_selection(std::optional<Shape> shape);
  void set_source_path(std::optional<std::filesystem::path> p);
  std::optional<DevelopState> raw_develop_state() const;
  std::optional<PendingDevelopment> pending_raw_develop() const;
  void mark_developed(const RawSourceRecord& record);
  // Replaces the levels of the active adjustment layer (the levels eyedroppers).
  void set_active_adjust_part(const Levels& levels);
  void apply_paint_target_rule();
  void import_layers(std::vector<Layer> layers, Mode source_mode, Space source_space);
  void duplicate_raw_as_bw(const std::string& suffix);
  // Pastes development settings onto the developable raw layer as one undo step; false when there is none.
  bool apply_develop_to_raw_layers(const PresetFile& preset, const std::string& label);

  // Undo, redo and restore.
  Snapshot snapshot() const;
  void restore(Snapshot snapshot);
  void undo();
  void redo();
  std::optional<std::filesystem::path> mark_saved(uint64_t state_id, const std::filesystem::path& file);

  // Reduced copy upkeep; both flag the view and the panels when what the copy shows changed.
  void rebuild_reduced();
  void sync_reduced();
};
