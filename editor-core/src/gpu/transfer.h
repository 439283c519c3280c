#pragma once
// Transfers between tiled rasters and GPU textures: uploads that send only the tiles that changed (known by tile
// identity), seeding from a twin texture, CPU-only change tracking, and read-backs into rasters.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "gpu/context.h"
#include "raster/raster.h"

namespace gpu {

// Upload buffers kept for reuse (a few, dropped by trim): one of exactly `bytes` that the device has finished
// reading, else null; and a buffer handed back with the submission that last reads it.
Buffer take_staging(const GpuContext& ctx, uint64_t bytes);
void keep_staging(const GpuContext& ctx, Buffer b, uint64_t read_by);

// One cached texture of a layer.
template <TileElement T>
struct TileTextureEntry {
  std::vector<Tile<T>> tiles;
  SharedTexture texture;
  uint64_t key = 0;
  uint64_t version = 0;
  uint64_t last_used = 0;
  uint64_t last_changed = 0;
  // The size of the raster last uploaded (0: the texture's): a tile cut at that raster's edge is complete in
  // the texture only that far.
  uint64_t raster_width = 0, raster_height = 0;
};

template <TileElement T>
struct TileTrackEntry {
  std::vector<Tile<T>> tiles;
  uint64_t key = 0;
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t last_used = 0;
};

struct TileChanges {
  enum class Kind : uint8_t { Unchanged, Changed, New };
  Kind kind = Kind::Unchanged;
  std::vector<uint64_t> indices;  // ascending, for Changed
};

struct UploadResult {
  uint64_t version = 0;
  TileChanges changes;
};

// Process-wide; starts at 1 so that version 0 means none given yet.
uint64_t next_upload_version();

// The texture format of an upload by the context's unorm16 flag.
TextureFormat upload_format_rgba(const GpuContext& ctx);
TextureFormat upload_format_plane(const GpuContext& ctx);

// The texture is made at least tex_w x tex_h (0: the raster's size) so that the parts of one composite, of
// several sizes, refill the same textures; only the raster's texels are ever written or meant to be read.
UploadResult upload_raster_texture(const GpuContext& ctx, std::vector<TileTextureEntry<Rgba16>>& entries,
                                   uint64_t key, const RasterRgba16& raster, uint64_t stamp, uint64_t tex_w = 0,
                                   uint64_t tex_h = 0);
UploadResult upload_plane_texture(const GpuContext& ctx, std::vector<TileTextureEntry<uint16_t>>& entries,
                                  uint64_t key, const RasterU16& plane, uint64_t stamp, uint64_t tex_w = 0,
                                  uint64_t tex_h = 0);

// Which tiles changed since the entry of the key (and the raster's size) last saw them, without an image on the
// device; the first sight is New.
TileChanges track_tile_changes(std::vector<TileTrackEntry<Rgba16>>& entries, uint64_t key,
                               const RasterRgba16& raster, uint64_t stamp);
TileChanges track_tile_changes(std::vector<TileTrackEntry<uint16_t>>& entries, uint64_t key,
                               const RasterU16& plane, uint64_t stamp);

// Copies the texels of an Rgba32Float texture into the raster: texel (u, v) lands on (x_offset + u, y_offset + v);
// only raster texels inside rect are written (through copy on write).
Status read_back_into_raster(const GpuContext& ctx, const GpuTexture& texture, RasterRgbaF32& raster,
                             int64_t x_offset, int64_t y_offset, PixelRect rect);

// A rectangle of one texture as a new RGBA float raster of the rectangle's size.
Result<RasterRgbaF32> read_back_texture_rect(const GpuContext& ctx, const GpuTexture& texture, PixelRect rect);

// Rows y0..y1, columns x0..x1 (ends exclusive) of an Rgba32Float texture, clipped to it: three floats a pixel,
// or 16-bit R, G, B, A (A 65535) when not as_float. An empty region reads nothing from the GPU.
struct BandPixels {
  uint64_t width = 0, height = 0;
  std::vector<float> rgb;         // as_float
  std::vector<uint16_t> rgba16;   // otherwise
};
Result<BandPixels> read_back_band(const GpuContext& ctx, const GpuTexture& texture, uint64_t y0, uint64_t y1,
                                  uint64_t x0, uint64_t x1, bool as_float);
// Rows first..first + count of an Rgba32Float texture, whole, a read-back chunk at a time: `rows` gets the
// chunk's first row, its row count, its bytes (16 a texel) and the bytes from one row to the next. For callers
// that convert the texels straight into their own storage.
Status read_back_rows(const GpuContext& ctx, const GpuTexture& texture, uint64_t first, uint64_t count,
                      const std::function<void(uint64_t, uint64_t, const uint8_t*, uint64_t)>& rows);
// A float to 16 bits: clamped to 0..1, times 65535, plus a half, truncated; not a number gives 0. Inline, as the
// read-backs of whole photos call it three times a pixel.
inline uint16_t unit_to_u16(float v) {
  if (!(v > 0.0f)) return 0;  // not a number too
  if (!(v < 1.0f)) return 65535;
  return static_cast<uint16_t>(v * 65535.0f + 0.5f);
}
// Rows of texels a read-back chunk carries for a texture width (32 MiB of padded rows, at least one).
uint64_t read_back_rows_per_chunk(uint64_t width);

// A finished view composite as read_back_region needs it.
struct CompositeReadSource {
  SharedTexture top;
  SharedTexture top_k;  // CMYK documents only
  ContextRef context;
  uint64_t x = 0, y = 0;  // document position of texel (0, 0)
  uint64_t doc_width = 0, doc_height = 0;
};
struct RegionRasters {
  RasterRgbaF32 color;
  std::optional<RasterRgbaF32> k_lane;
};
Result<RegionRasters> read_back_region(const CompositeReadSource& composite, PixelRect rect);

// Rasters from read-back texels: contiguous rows of width texels, or padded rows of little-endian floats.
RasterRgbaF32 raster_from_rows(uint64_t width, uint64_t height, RgbaF32 fill, const RgbaF32* texels);
RasterRgbaF32 raster_from_rgba32f(uint64_t width, uint64_t height, RgbaF32 fill, const uint8_t* bytes,
                                  uint64_t image_offset, uint64_t row_pitch);

// A view over the tiles of a tile-aligned rectangle: shared tile references, no texel copied.
template <TileElement T>
Raster<T> tile_view(const Raster<T>& raster, PixelRect r) {
  Raster<T> v;
  const uint64_t c0 = std::min(raster.tiles_x - 1, r.x0 / TILE_SIDE);
  const uint64_t r0 = std::min(raster.tiles_y - 1, r.y0 / TILE_SIDE);
  const uint64_t x1 = std::min(raster.width, r.x1);
  const uint64_t y1 = std::min(raster.height, r.y1);
  v.width = x1 > r.x0 ? x1 - r.x0 : 0;
  v.height = y1 > r.y0 ? y1 - r.y0 : 0;
  v.tiles_x = tiles_for(v.width);
  v.tiles_y = tiles_for(v.height);
  v.tiles.clear();
  v.tiles.reserve(v.tiles_x * v.tiles_y);
  for (uint64_t j = 0; j < v.tiles_y; ++j)
    for (uint64_t i = 0; i < v.tiles_x; ++i) {
      const uint64_t col = std::min(raster.tiles_x - 1, c0 + i);
      const uint64_t row = std::min(raster.tiles_y - 1, r0 + j);
      v.tiles.push_back(raster.tiles[row * raster.tiles_x + col]);
    }
  return v;
}

}  // namespace gpu
