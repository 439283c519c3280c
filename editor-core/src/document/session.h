#pragma once
// The editing state of one open document: the full-size document, its reduced copy for views and tools, the
// undo history, the selection, the panel's layer selection, file paths, raw development bookkeeping and the
// flags that tell the window what changed. Owned and touched by the UI thread only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "document/document.h"
#include "document/history.h"
#include "raster/raster_ops.h"
#include "document/shape.h"

// Tile lists of one layer at the last upkeep: the document's rasters, then the reduced copy's.
struct LayerTiles {
  std::optional<std::vector<Tile<Rgba16>>> pixels;
  std::optional<std::vector<Tile<uint16_t>>> mask;
  std::optional<std::vector<Tile<Rgba16>>> k_plane;
  std::optional<std::vector<Tile<Rgba16>>> reduced_pixels;
  std::optional<std::vector<Tile<uint16_t>>> reduced_mask;
  std::optional<std::vector<Tile<Rgba16>>> reduced_k_plane;
};

struct DevelopState {
  std::vector<GeomOp> geometry;
  Develop develop;
  uint64_t width = 0, height = 0;
};

struct FilePath {
  std::filesystem::path path;
  bool utf8 = true;
};

struct PendingDevelopment {
  FilePath source_path;
  RawSourceRecord record;
};

// Encoded PSD chunks kept with a recovery copy.
struct PsdPart {
  std::vector<uint8_t> bytes;
};

struct PresetFile;

inline constexpr uint64_t NO_STATE = ~uint64_t{0};

// The longest side new reduced copies may have: the canvas and the library set it every frame they are drawn.
uint64_t preferred_reduced_side();
void set_preferred_reduced_side(uint64_t side);
// The longer side of an area in physical pixels, truncated and clamped to 2560..4096.
uint64_t preferred_side_for(float longer_side_points, float pixels_per_point);

struct Session {
  Document document;
  Document reduced;
  std::vector<std::vector<Tile<uint16_t>>> channel_tiles;
  std::string name;
  History history;
  std::vector<Ring> selection_outline;
  std::vector<Path> paths;
  std::vector<uint64_t> selected_layers;
  std::optional<RasterU16> selection_mask;
  std::optional<RasterU16> reduced_selection_mask;
  std::optional<std::filesystem::path> path;
  std::optional<std::filesystem::path> recovery_path;
  std::optional<std::vector<PsdPart>> recovery_parts;
  std::optional<std::filesystem::path> source_path;
  std::optional<DevelopState> last_developed;
  std::optional<FilePath> last_saved_path;
  std::optional<Shape> selection;
  std::unordered_map<uint64_t, LayerTiles> layer_tiles;
  uint64_t id = 0;
  uint64_t reduced_max_side = 0;
  uint64_t saved_state = 0;
  uint64_t recovery_state = NO_STATE;
  float reduced_scale = 1.0f;
  uint8_t paint_target = 0;
  bool sidecar_failed = false;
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

  // Reduced copy upkeep.
  void rebuild_reduced();
  void sync_reduced();
  void reduced_tiles_by_id();
};

// Source rectangles of the given tile slots of a raster.
template <TileElement T>
std::vector<PixelRect> tile_rects(const std::vector<size_t>& tile_indices, const Raster<T>& raster) {
  std::vector<PixelRect> out;
  out.reserve(tile_indices.size());
  for (size_t i : tile_indices) {
    uint64_t x0 = (i % raster.tiles_x) * TILE_SIDE, y0 = (i / raster.tiles_x) * TILE_SIDE;
    out.push_back({x0, y0, std::min(raster.width, x0 + TILE_SIDE), std::min(raster.height, y0 + TILE_SIDE)});
  }
  return out;
}

// Recomputes the pixels of a reduced raster that cover the given source rectangles (copy-on-write on the touched
// reduced tiles); they come out as a whole resample would give them.
void reduce_dirty_rects(const RasterRgba16& source, RasterRgba16& destination, const std::vector<PixelRect>& rects);
void reduce_dirty_rects(const RasterU16& source, RasterU16& destination, const std::vector<PixelRect>& rects);

// A reduced raster from the cache of resized rasters, else a fresh resample (not inserted).
RasterRgba16 reduce_plane_cached(const RasterRgba16& raster, uint64_t width, uint64_t height);
