#pragma once
// The reduced copy of a document: the same layers at a smaller size for views and tools, kept up to date with
// the full-size document by reusing what did not change, with the selection mask at its size.
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "document/document.h"
#include "selection/shape.h"
#include "raster/raster_ops.h"

// Tile lists of one layer at the last upkeep: the document's rasters, then the reduced copy's.
struct LayerTiles {
  std::optional<std::vector<Tile<Rgba16>>> pixels;
  std::optional<std::vector<Tile<uint16_t>>> mask;
  std::optional<std::vector<Tile<Rgba16>>> k_plane;
  std::optional<std::vector<Tile<Rgba16>>> reduced_pixels;
  std::optional<std::vector<Tile<uint16_t>>> reduced_mask;
  std::optional<std::vector<Tile<Rgba16>>> reduced_k_plane;
};

// The longest side new reduced copies may have: the canvas and the library set it every frame they are drawn.
uint64_t preferred_reduced_side();
void set_preferred_reduced_side(uint64_t side);
// The longer side of an area in physical pixels, truncated and clamped to 2560..4096.
uint64_t preferred_side_for(float longer_side_points, float pixels_per_point);

struct ReducedCopy {
  Document document;
  float scale = 1.0f;
  uint64_t max_side = 0;
  std::optional<RasterU16> selection_mask;
  // What the upkeep compares against: the tiles of every layer and channel when it last ran.
  std::unordered_map<uint64_t, LayerTiles> layer_tiles;
  std::vector<std::vector<Tile<uint16_t>>> channel_tiles;
  // Layers the last upkeep had to make again (changed, new or moved to a new size): the rest were kept as they
  // were, so an upkeep costs in proportion to what changed.
  uint64_t last_remade = 0;

  ReducedCopy() = default;
  // The copy of `full` at the preferred side, or the copy given with its scale; raw layers of `full` must
  // already carry their development keys.
  ReducedCopy(const Document& full, std::optional<std::pair<Document, float>> given);

  // Made again from the whole document, the selection mask included.
  void rebuild(const Document& full, const std::optional<Shape>& selection);
  // Brings the copy up to date with `full`, reducing again only the tiles that changed (a whole rebuild when
  // the size, mode or space changed). True when what the copy shows changed.
  bool sync(const Document& full, const std::optional<Shape>& selection);
  // The channels' part of the upkeep and the document-wide fields; true when the channels were made again.
  bool sync_channels_and_records(const Document& full, uint64_t w, uint64_t h);
  // Records the current tiles of `full` and of the copy by layer id.
  void record_tiles(const Document& full);
  // Forgets the recorded tiles of layers whose reduced rasters are no longer the ones recorded (after the full
  // document was replaced by an undo step), so that the next upkeep reduces them again.
  void forget_replaced_layers();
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
