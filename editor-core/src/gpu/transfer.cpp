/*
 * Moves tiled rasters into GPU textures and back. On the way up, a cache entry remembers which
 * tiles its texture holds; the raster is compared with it tile by tile, the tiles that differ go
 * out directly or through staging buffers, and the entry gets a new version. On the way down, the
 * read functions end in one chunked reader that hands mapped rows to a callback, which must take
 * what it needs before it returns. Staging and read-back buffers kept on the context are touched
 * here under its mutexes. The entry lists belong to the caller and are changed without a lock.
 */
#include "gpu/transfer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/core_log.h"
#include "gpu/dispatch.h"
#include "gpu/fmt.h"
#include "gpu/seam.h"
#include "gpu/submit.h"
#include "raster/job.h"
#include "raster/pool.h"

namespace gpu {

namespace {

std::atomic<uint64_t> g_upload_version{1};

// Texels of a whole 256 x 256 tile. Staging slots have this size even for tiles cut by the
// raster's edge, so slot k starts at a plain multiple.
constexpr uint64_t kTileTexels = 65536;
constexpr uint64_t kChunkBytes = 33554432;

template <TileElement T>
constexpr int channels() {
  return std::is_same_v<T, Rgba16> ? 4 : 1;
}

// The texel bytes of one tile in the texture's format: the samples as they are, or each sample / 65535.
template <TileElement T>
void tile_texel_bytes(const Tile<T>& tile, TextureFormat f, uint8_t* dst) {
  // The tile is read as one flat run of 16-bit samples, so dst needs room for a whole tile in
  // format f: 2 bytes a sample as stored, 4 as floats.
  const auto* samples = reinterpret_cast<const uint16_t*>(tile.data());
  const uint64_t n = kTileTexels * channels<T>();
  if (f == TextureFormat::R16Unorm || f == TextureFormat::Rgba16Unorm) {
    std::memcpy(dst, samples, n * 2);
    return;
  }
  auto* out = reinterpret_cast<float*>(dst);
  for (uint64_t i = 0; i < n; ++i) out[i] = static_cast<float>(samples[i]) / 65535.0f;
}

// A tile's place in the raster's list, the texel of its top left corner, and its size once cut at
// the raster's right and bottom edges.
struct TileOrigin {
  uint64_t index;
  uint32_t x0, y0, w, h;
};

// For a raster of 600 x 400 with 3 tiles a row, tile 5 starts at (512, 256) and is cut to 88 x
// 144. The comparison before each subtraction keeps the unsigned difference from wrapping.
template <TileElement T>
TileOrigin origin_of(const Raster<T>& r, uint64_t i) {
  TileOrigin o;
  o.index = i;
  o.x0 = static_cast<uint32_t>((i % r.tiles_x) * TILE_SIDE);
  o.y0 = static_cast<uint32_t>((i / r.tiles_x) * TILE_SIDE);
  o.w = static_cast<uint32_t>(r.width > o.x0 ? std::min<uint64_t>(r.width - o.x0, TILE_SIDE) : 0);
  o.h = static_cast<uint32_t>(r.height > o.y0 ? std::min<uint64_t>(r.height - o.y0, TILE_SIDE) : 0);
  return o;
}

// 16-bit samples go from the tile as they are; float texels are made for the written rectangle only (a small
// raster's tile is mostly outside it, and a fresh tile-sized buffer per layer costs more than the layer).
template <TileElement T>
void write_tiles_direct(const GpuContext& ctx, const GpuTexture& tex, const Raster<T>& r,
                        const std::vector<TileOrigin>& tiles) {
  const uint64_t bpt = bytes_per_texel(tex.format);
  const bool as_stored = tex.format == TextureFormat::R16Unorm || tex.format == TextureFormat::Rgba16Unorm;
  // Declared outside the loop so that its memory serves all tiles; each turn overwrites it, so
  // write_image has to be done with the data when it returns.
  std::vector<float> buf;
  for (const TileOrigin& t : tiles) {
    if (as_stored) {
      // The source is the whole tile, so its pitch is a full tile row even when only w texels of
      // each row are written.
      ctx.device->write_image(tex.texture, t.x0, t.y0, t.w, t.h, r.tiles[t.index].data(),
                              static_cast<uint32_t>(TILE_SIDE * bpt));
    } else {
      const auto* samples = reinterpret_cast<const uint16_t*>(r.tiles[t.index].data());
      // Source rows are a whole tile apart, the float rows are packed: an RGBA tile cut to 88
      // texels gives rows of 352 floats, taken from samples 1024 apart.
      const uint64_t c = channels<T>(), row = uint64_t(t.w) * c;
      buf.resize(row * t.h);
      for (uint64_t y = 0; y < t.h; ++y)
        for (uint64_t i = 0; i < row; ++i) buf[y * row + i] = static_cast<float>(samples[y * TILE_SIDE * c + i]) / 65535.0f;
      ctx.device->write_image(tex.texture, t.x0, t.y0, t.w, t.h, buf.data(), static_cast<uint32_t>(row * 4));
    }
    if (Seam* s = seam()) s->direct_write();
  }
}

}  // namespace

// Staging buffers are reused once the GPU has read them: fresh host memory for every batch of tiles costs more
// than the copy itself.
constexpr size_t kStagingKept = 4;

// Only an exact size fits, so a short last batch does not take a full batch's buffer. The
// completed count is read before the lock; a value that has aged since can only make a buffer look
// busy for longer. Erasing in place keeps the list in the order of hand-back.
Buffer take_staging(const GpuContext& ctx, uint64_t bytes) {
  const uint64_t done = ctx.device->completed();
  std::lock_guard lk(ctx.staging_mutex);
  for (size_t i = 0; i < ctx.staging.size(); ++i)
    if (ctx.staging[i].first->size == bytes && ctx.staging[i].second <= done && ctx.staging[i].first->host) {
      Buffer b = std::move(ctx.staging[i].first);
      ctx.staging.erase(ctx.staging.begin() + static_cast<std::ptrdiff_t>(i));
      return b;
    }
  return nullptr;
}

void keep_staging(const GpuContext& ctx, Buffer b, uint64_t read_by) {
  // Declared before the lock so that it is destroyed after the unlock: if this was the last
  // reference, the buffer is freed without holding up other threads.
  Buffer dropped;
  std::lock_guard lk(ctx.staging_mutex);
  ctx.staging.emplace_back(std::move(b), read_by);
  // The front is the buffer handed back longest ago, as new ones are appended.
  if (ctx.staging.size() > kStagingKept) {
    dropped = std::move(ctx.staging.front().first);
    ctx.staging.erase(ctx.staging.begin());
  }
}

namespace {

// One or two tiles are written directly; more are packed into staging buffers, and a single
// submission copies each batch.
template <TileElement T>
void send_tiles(const GpuContext& ctx, const GpuTexture& tex, const Raster<T>& r,
                const std::vector<TileOrigin>& changed) {
  if (changed.empty()) return;
  if (changed.size() <= 2) {
    write_tiles_direct(ctx, tex, r, changed);
    return;
  }
  const uint64_t bpt = bytes_per_texel(tex.format);
  const uint64_t tile_bytes = kTileTexels * bpt;
  // Batches of at most 64 tiles bound the size of a staging buffer: 150 changed tiles go as 64, 64
  // and 22.
  for (size_t start = 0; start < changed.size(); start += 64) {
    const size_t n = std::min<size_t>(64, changed.size() - start);
    std::vector<TileOrigin> batch(changed.begin() + start, changed.begin() + start + n);
    Buffer staging = take_staging(ctx, n * tile_bytes);
    if (!staging) staging = ctx.device->create_buffer(n * tile_bytes, BufferUsage::Upload);
    // Without a host pointer there is nothing to fill, so this batch takes the direct path; later
    // batches try staging again.
    if (!staging->host) {
      ctx.device->unmap(staging);
      write_tiles_direct(ctx, tex, r, batch);
      continue;
    }
    auto* mapped = static_cast<uint8_t*>(staging->host);
    // Each task fills only its own slot, so the threads need no lock.
    pool::parallel_for(n, [&](size_t k) { tile_texel_bytes(r.tiles[batch[k].index], tex.format, mapped + k * tile_bytes); });
    ctx.device->unmap(staging);
    Encoder enc(ctx.device);
    // The row length in the buffer is a whole tile, but only the cut width and height are copied,
    // so the unused rest of an edge tile's slot never reaches the texture.
    for (size_t k = 0; k < n; ++k)
      enc.copy_buffer_to_image(staging, k * tile_bytes, TILE_SIDE, TILE_SIDE, tex.texture, batch[k].x0, batch[k].y0,
                               batch[k].w, batch[k].h);
    // The buffer is filed under the number of the submission that reads it; take_staging compares
    // that number with the completed count before it hands the buffer out again.
    keep_staging(ctx, staging, ctx.submit(enc.finish()));
    if (Seam* s = seam()) s->staging_batch(n);
  }
}

// Finds or makes the key's entry, compares the raster's tiles with the ones recorded there, sends
// those that differ, then records the new state. The entry is found by key and texture size, not
// raster size, so a smaller raster with the same tex_w and tex_h refills the same texture.
template <TileElement T>
UploadResult upload(const GpuContext& ctx, std::vector<TileTextureEntry<T>>& entries, uint64_t key,
                    const Raster<T>& raster, uint64_t stamp, TextureFormat format, uint64_t tex_w, uint64_t tex_h) {
  bool made = false;
  const uint64_t tw = std::max(tex_w, raster.width), th = std::max(tex_h, raster.height);
  auto find = [&] {
    for (size_t i = 0; i < entries.size(); ++i)
      if (entries[i].key == key && entries[i].texture && entries[i].texture->width == tw &&
          entries[i].texture->height == th)
        return static_cast<ptrdiff_t>(i);
    return ptrdiff_t(-1);
  };
  ptrdiff_t at = find();
  if (at < 0) {
    std::vector<GpuTexture> back;
    // No entry of this key has the wanted texture size, so its old ones go. A texture returns to
    // the pool only when the entry is its sole owner; otherwise the other holders keep it alive
    // and unchanged.
    std::erase_if(entries, [&](TileTextureEntry<T>& e) {
      if (e.key != key) return false;
      if (e.texture && e.texture.use_count() == 1) back.push_back(std::move(*e.texture));
      return true;
    });
    if (!back.empty()) shared_texture_pool::put_back(ctx, std::move(back));
    std::optional<GpuTexture> pooled = shared_texture_pool::take(ctx, tw, th, format);
    auto tex = std::make_shared<GpuTexture>(pooled ? std::move(*pooled) : GpuTexture::create(ctx.device, tw, th, format));
    // The new entry starts with no tiles recorded. Whatever a pooled texture held before, each
    // tile then counts as changed below and is written, unless a twin fills in the list.
    TileTextureEntry<T> e;
    const TileTextureEntry<T>* twin = nullptr;
    size_t best = 0;
    if (!raster.tiles.empty()) {
      // The checks that need nothing beyond the entry come first: lists hold thousands of small layers.
      for (const auto& cand : entries) {
        // A twin needs the same raster size, so that tile i means the same place in both. A
        // recorded size of 0 stands for the texture's size.
        if (cand.tiles.size() != raster.tiles.size() || (cand.raster_width ? cand.raster_width : tw) != raster.width ||
            (cand.raster_height ? cand.raster_height : th) != raster.height)
          continue;
        size_t matches = 0;
        for (size_t i = 0; i < raster.tiles.size(); ++i)
          if (cand.tiles[i].same_buffer(raster.tiles[i])) ++matches;
        // Candidates that cannot beat the best so far are dropped before their texture is looked
        // at. On a tie the later entry wins.
        if (twin && matches < best) continue;
        if (!cand.texture || cand.texture->width != tw || cand.texture->height != th || cand.texture->format != format)
          continue;
        if (!twin || matches >= best) {
          twin = &cand;
          best = matches;
        }
      }
    }
    // The copy is made only when more than half of the tiles are shared: of 10 tiles, 6 are enough
    // and 5 are not.
    if (twin && 2 * best > raster.tiles.size()) {
      Encoder enc(ctx.device);
      enc.copy_image_to_image(twin->texture->texture, 0, 0, tex->texture, 0, 0,
                              static_cast<uint32_t>(raster.width), static_cast<uint32_t>(raster.height));
      ctx.submit(enc.finish());
      // Taking over the twin's tile list makes the comparison below send only the tiles in which
      // this raster differs from the twin.
      e.tiles = twin->tiles;
      e.raster_width = raster.width;
      e.raster_height = raster.height;
      if (Seam* s = seam()) s->twin_copy();
    }
    e.texture = std::move(tex);
    e.key = key;
    e.version = 0;
    e.last_used = e.last_changed = stamp;
    // twin points into entries, and push_back may move them, so it must not be used from here on.
    // The reference e below is taken afterwards for the same reason.
    entries.push_back(std::move(e));
    at = static_cast<ptrdiff_t>(entries.size() - 1);
    made = true;
  }
  TileTextureEntry<T>& e = entries[static_cast<size_t>(at)];
  e.last_used = stamp;
  std::vector<TileOrigin> changed;
  std::vector<uint64_t> indices;
  // A tile is in place when the texture holds the same tile at the same position, cut no shorter than now;
  // parts of several sizes share a texture, so the previous raster's grid may differ from this one's.
  const uint64_t prev_w = e.raster_width ? e.raster_width : raster.width;
  const uint64_t prev_h = e.raster_height ? e.raster_height : raster.height;
  const uint64_t prev_tx = tiles_for(prev_w), prev_ty = tiles_for(prev_h);
  for (uint64_t i = 0; i < raster.tiles.size(); ++i) {
    const TileOrigin o = origin_of(raster, i);
    const uint64_t cx = o.x0 / TILE_SIDE, cy = o.y0 / TILE_SIDE;
    bool same = false;
    if (cx < prev_tx && cy < prev_ty) {
      // The index is worked out in the previous raster's grid: column 1 of row 1 is tile 4 with 3
      // tiles a row, but tile 3 with 2.
      const uint64_t j = cy * prev_tx + cx;
      // The cut matters as well as the identity. Growing from 600 to 700 texels wide, the tile at
      // x 512 had 88 columns written and now needs 188, so it is sent again; shrinking from 700 to
      // 600 leaves it in place.
      same = j < e.tiles.size() && e.tiles[j].identity() == raster.tiles[i].identity() &&
             std::min<uint64_t>(prev_w - o.x0, TILE_SIDE) >= o.w && std::min<uint64_t>(prev_h - o.y0, TILE_SIDE) >= o.h;
    }
    if (!same) {
      changed.push_back(o);
      indices.push_back(i);
    }
  }
  send_tiles(ctx, *e.texture, raster, changed);
  const bool resized = e.raster_width != raster.width || e.raster_height != raster.height;
  e.raster_width = raster.width;
  e.raster_height = raster.height;
  // A change of size alone renews the version, even when no tile is sent, while last_changed moves
  // only when texels were written. Such a result has a new version with changes left at Unchanged.
  if (!changed.empty() || e.version == 0 || resized) {
    if (!changed.empty()) e.last_changed = stamp;
    e.tiles = raster.tiles;
    e.version = next_upload_version();
  }
  UploadResult r;
  r.version = e.version;
  // A new entry is reported as New without indices, even when a twin supplied most of its texels.
  if (made)
    r.changes.kind = TileChanges::Kind::New;
  else if (!indices.empty())
    r.changes = {TileChanges::Kind::Changed, std::move(indices)};
  return r;
}

// Bytes of a row at 16 a texel, rounded up to a multiple of 256: 100 texels take 1600 bytes,
// padded to 1792.
uint64_t padded_row(uint64_t width) { return (width * 16 + 255) / 256 * 256; }

// Reads rows [first, first + count) of an Rgba32Float texture chunk by chunk; `use` gets each mapped chunk.
template <class Use>
Status read_chunks(const GpuContext& ctx, const GpuTexture& tex, uint64_t first, uint64_t count, Use&& use) {
  if (count == 0) return {};
  if (tex.texture && tex.texture->host) {
    // Texels the processor can read in place: once the device is done, all rows are one chunk.
    Status s = wait_submitted(ctx);
    if (!s) return s;
    // The pitch here is the image's own, not padded_row, so `use` must step by the pitch it is
    // given.
    use(first, count, tex.texture->host + first * tex.texture->row_pitch, tex.texture->row_pitch);
    return {};
  }
  const uint64_t pad = padded_row(tex.width);
  // At 4000 texels a row takes 64000 bytes and a chunk carries 524 rows, so 3000 rows come as five
  // full chunks and one of 380. A row larger than a chunk still goes through, one at a time.
  const uint64_t per = std::max<uint64_t>(1, kChunkBytes / pad);
  const uint64_t bytes = pad * std::max<uint64_t>(1, std::min(count, per));
  Buffer staging;
  {
    // The kept buffer leaves the context under the lock, so two read-backs at once cannot share
    // it. One that has the wrong size or is still mapped is let go.
    std::lock_guard lk(ctx.readback_mutex);
    if (ctx.readback_kept && ctx.readback_kept->size == bytes && ctx.readback_kept->map_state.load() == 0)
      staging = std::move(ctx.readback_kept);
    ctx.readback_kept.reset();
  }
  if (!staging) staging = ctx.device->create_buffer(bytes, BufferUsage::Readback);
  // Kept for the next read-back once this one is done with it (not after a failure: it may still be mapped).
  struct Keep {
    const GpuContext& ctx;
    Buffer& b;
    bool ok = false;
    ~Keep() {
      if (!ok) return;
      std::lock_guard lk(ctx.readback_mutex);
      ctx.readback_kept = std::move(b);
    }
  } keep{ctx, staging};
  auto copy_into = [&](const Buffer& b, uint64_t done) {
    Encoder enc(ctx.device);
    enc.copy_image_to_buffer(tex.texture, 0, static_cast<uint32_t>(first + done), static_cast<uint32_t>(tex.width),
                             static_cast<uint32_t>(std::min(per, count - done)), b, 0, static_cast<uint32_t>(pad / 16));
    ctx.submit(enc.finish());
  };
  // With several chunks the device copies the next into a second buffer while the threads read this one.
  Buffer spare;
  if (count > per) {
    spare = ctx.device->create_buffer(bytes, BufferUsage::Readback);
    if (!spare || !spare->buffer) return fail(GpuDevelopError::Failed);
  }
  // The first copy is submitted before the loop, so each turn begins by waiting for a copy that is
  // already under way.
  copy_into(staging, 0);
  for (uint64_t done = 0; done < count; done += per) {
    Status s = map_read_wait(ctx, staging);
    if (!s) return s;
    if (!staging->host) return fail(GpuDevelopError::Failed);
    // Submitted before `use`, so that the device fills the next chunk while the processor works on
    // this one; the swap below then makes it the buffer to wait for.
    if (done + per < count) copy_into(spare, done + per);
    // The bytes are unmapped straight after this call, so `use` must have finished all its work,
    // threads included, when it returns.
    use(first + done, std::min(per, count - done), static_cast<const uint8_t*>(staging->host), pad);
    ctx.device->unmap(staging);
    std::swap(staging, spare);
  }
  keep.ok = true;
  return {};
}

}  // namespace

// The atomic addition returns the value before it, so the first caller gets 1 and concurrent
// callers get different versions.
uint64_t next_upload_version() { return g_upload_version.fetch_add(1); }

namespace {
// The test seam can force float textures on a context that supports 16-bit ones, which sends
// uploads through the sample / 65535 path.
bool unorm16_uploads(const GpuContext& ctx) {
  Seam* s = seam();
  return ctx.unorm16 && !(s && s->float_uploads());
}
}  // namespace

TextureFormat upload_format_rgba(const GpuContext& ctx) {
  return unorm16_uploads(ctx) ? TextureFormat::Rgba16Unorm : TextureFormat::Rgba32Float;
}
TextureFormat upload_format_plane(const GpuContext& ctx) {
  return unorm16_uploads(ctx) ? TextureFormat::R16Unorm : TextureFormat::R32Float;
}

UploadResult upload_raster_texture(const GpuContext& ctx, std::vector<TileTextureEntry<Rgba16>>& entries,
                                   uint64_t key, const RasterRgba16& raster, uint64_t stamp, uint64_t tex_w,
                                   uint64_t tex_h) {
  return upload(ctx, entries, key, raster, stamp, upload_format_rgba(ctx), tex_w, tex_h);
}

UploadResult upload_plane_texture(const GpuContext& ctx, std::vector<TileTextureEntry<uint16_t>>& entries,
                                  uint64_t key, const RasterU16& plane, uint64_t stamp, uint64_t tex_w,
                                  uint64_t tex_h) {
  return upload(ctx, entries, key, plane, stamp, upload_format_plane(ctx), tex_w, tex_h);
}

namespace {

// The same comparison by identity as upload, without a texture. A raster of another size is New
// here, since entries match only on the exact size.
template <TileElement T>
TileChanges track(std::vector<TileTrackEntry<T>>& entries, uint64_t key, const Raster<T>& raster, uint64_t stamp) {
  for (auto& e : entries) {
    if (e.key != key || e.width != raster.width || e.height != raster.height || e.tiles.size() != raster.tiles.size())
      continue;
    e.last_used = stamp;
    std::vector<uint64_t> idx;
    for (uint64_t i = 0; i < raster.tiles.size(); ++i)
      if (e.tiles[i].identity() != raster.tiles[i].identity()) idx.push_back(i);
    // With no differences the recorded list already fits, so it is not copied again.
    if (idx.empty()) return {};
    e.tiles = raster.tiles;
    return {TileChanges::Kind::Changed, std::move(idx)};
  }
  // Entries of the key left from another raster size go first, so that the key does not gather
  // stale ones.
  std::erase_if(entries, [&](const TileTrackEntry<T>& e) { return e.key == key; });
  entries.push_back({raster.tiles, key, raster.width, raster.height, stamp});
  return {TileChanges::Kind::New, {}};
}

}  // namespace

TileChanges track_tile_changes(std::vector<TileTrackEntry<Rgba16>>& entries, uint64_t key,
                               const RasterRgba16& raster, uint64_t stamp) {
  return track(entries, key, raster, stamp);
}

TileChanges track_tile_changes(std::vector<TileTrackEntry<uint16_t>>& entries, uint64_t key,
                               const RasterU16& plane, uint64_t stamp) {
  return track(entries, key, plane, stamp);
}

Status read_back_into_raster(const GpuContext& ctx, const GpuTexture& texture, RasterRgbaF32& raster,
                             int64_t x_offset, int64_t y_offset, PixelRect rect) {
  if (rect.empty()) return {};
  if (texture.format != TextureFormat::Rgba32Float) {
    ctx.device->report(ErrorFilter::Validation, "read-back of a texture that is not Rgba32Float");
    return fail(GpuDevelopError::Failed);
  }
  // Raster rows become texture rows, in signed numbers because either difference can be negative.
  // With y_offset 100, a rectangle over rows 50 to 300 and a texture 150 high, r0 is 0 (from -50)
  // and r1 is 150 (from 200).
  const int64_t r0 = std::max<int64_t>(0, static_cast<int64_t>(rect.y0) - y_offset);
  const int64_t r1 = std::min<int64_t>(static_cast<int64_t>(texture.height), static_cast<int64_t>(rect.y1) - y_offset);
  if (r1 <= r0) return {};
  const int64_t tex_w = static_cast<int64_t>(texture.width);
  return read_chunks(ctx, texture, static_cast<uint64_t>(r0), static_cast<uint64_t>(r1 - r0),
                     [&](uint64_t r, uint64_t n, const uint8_t* bytes, uint64_t pad) {
    const int64_t ry0 = y_offset + static_cast<int64_t>(r);          // first raster row of the chunk
    const int64_t ry1 = ry0 + static_cast<int64_t>(n);               // end, exclusive
    const int64_t H = static_cast<int64_t>(raster.height), W = static_cast<int64_t>(raster.width);
    if (ry0 >= H || ry1 <= 0 || raster.tiles.empty() || static_cast<int64_t>(rect.x0) >= W) return;
    // Rows and columns both inside the raster, the rectangle, the chunk and the texture.
    const int64_t y_lo = std::max<int64_t>({ry0, 0, static_cast<int64_t>(rect.y0)});
    const int64_t y_hi = std::min<int64_t>({ry1, H, static_cast<int64_t>(rect.y1)});
    const int64_t x_lo = std::max<int64_t>({static_cast<int64_t>(rect.x0), x_offset, 0});
    const int64_t x_hi = std::min<int64_t>({static_cast<int64_t>(rect.x1), W, x_offset + tex_w});
    if (y_lo >= y_hi || x_lo >= x_hi) return;
    // The ends are exclusive, so the last tile is found from y_hi - 1: rows up to 256 stay in tile
    // row 0. The check above ensures that the range is not empty, so the subtraction cannot go
    // below zero.
    const uint64_t ty0 = static_cast<uint64_t>(y_lo) / TILE_SIDE, ty1 = static_cast<uint64_t>(y_hi - 1) / TILE_SIDE;
    const uint64_t tx0 = static_cast<uint64_t>(x_lo) / TILE_SIDE, tx1 = static_cast<uint64_t>(x_hi - 1) / TILE_SIDE;
    const uint64_t ntx = tx1 - tx0 + 1;
    // Each k is a different tile, so no two threads copy or write the same one.
    pool::parallel_for((ty1 - ty0 + 1) * ntx, [&](size_t k) {
      const uint64_t ty = ty0 + k / ntx, tx = tx0 + k % ntx;
      RgbaF32* tile = raster.tile_mut(static_cast<size_t>(ty * raster.tiles_x + tx));
      const int64_t ya = std::max<int64_t>(y_lo, static_cast<int64_t>(ty * TILE_SIDE));
      const int64_t yb = std::min<int64_t>(y_hi, static_cast<int64_t>(ty * TILE_SIDE + TILE_SIDE));
      const int64_t xa = std::max<int64_t>(x_lo, static_cast<int64_t>(tx * TILE_SIDE));
      const int64_t xb = std::min<int64_t>(x_hi, static_cast<int64_t>(tx * TILE_SIDE + TILE_SIDE));
      for (int64_t y = ya; y < yb; ++y) {
        // The raster position is turned back into a place in the chunk: rows count from the
        // chunk's first raster row, columns from x_offset.
        const uint8_t* src = bytes + static_cast<uint64_t>(y - ry0) * pad + static_cast<uint64_t>(xa - x_offset) * 16;
        // The low 8 bits give the position inside the tile and the shift by 8 is a row of 256
        // texels: raster texel (300, 520) is (44, 8) in its tile, index 2092.
        std::memcpy(tile + ((y & 255) << 8) + (xa & 255), src, static_cast<size_t>(xb - xa) * 16);
      }
    });
  });
}

RasterRgbaF32 raster_from_rows(uint64_t width, uint64_t height, RgbaF32 fill, const RgbaF32* texels) {
  return raster_from_rgba32f(width, height, fill, reinterpret_cast<const uint8_t*>(texels), 0, width * sizeof(RgbaF32));
}

RasterRgbaF32 raster_from_rgba32f(uint64_t width, uint64_t height, RgbaF32 fill, const uint8_t* bytes,
                                  uint64_t image_offset, uint64_t row_pitch) {
  RasterRgbaF32 r = RasterRgbaF32::filled_rgba_f32(width, height, fill);
  pool::parallel_for(r.tiles.size(), [&](size_t i) {
    // A cancelled job leaves its remaining tiles at the fill value and the raster is still
    // returned at full size, so callers have to look at the job to know whether it is complete.
    if (job::is_cancelled()) return;
    // Each tile starts out filled because the copy below stops at the raster's edge; the texels
    // beyond it keep the fill value.
    Tile<RgbaF32> t = Tile<RgbaF32>::filled(fill);
    RgbaF32* d = t.make_mut();
    const uint64_t x0 = (i % r.tiles_x) * TILE_SIDE, y0 = (i / r.tiles_x) * TILE_SIDE;
    const uint64_t w = width > x0 ? std::min<uint64_t>(TILE_SIDE, width - x0) : 0;
    const uint64_t h = height > y0 ? std::min<uint64_t>(TILE_SIDE, height - y0) : 0;
    for (uint64_t y = 0; y < h; ++y)
      std::memcpy(d + y * TILE_SIDE, bytes + image_offset + (y0 + y) * row_pitch + x0 * 16, w * 16);
    r.tiles[i] = std::move(t);
  });
  return r;
}

Result<RasterRgbaF32> read_back_texture_rect(const GpuContext& ctx, const GpuTexture& texture, PixelRect rect) {
  const uint64_t w = rect.x1 > rect.x0 ? rect.x1 - rect.x0 : 0;
  const uint64_t h = rect.y1 > rect.y0 ? rect.y1 - rect.y0 : 0;
  // The rectangle is first copied on the device into a texture of its own size, so that only its
  // texels are read back and not whole rows of the source. The size is at least 1 x 1 even for an
  // empty rectangle, for which nothing is copied or read. The rectangle is not clipped here: it
  // must lie inside the texture.
  GpuTexture crop = GpuTexture::create(ctx.device, std::max<uint64_t>(w, 1), std::max<uint64_t>(h, 1),
                                       TextureFormat::Rgba32Float);
  {
    Encoder enc(ctx.device);
    if (w && h)
      enc.copy_image_to_image(texture.texture, static_cast<uint32_t>(rect.x0), static_cast<uint32_t>(rect.y0),
                              crop.texture, 0, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(h));
    ctx.submit(enc.finish());
  }
  std::vector<RgbaF32> texels(w * h);
  if (!texels.empty()) {
    Status s = read_chunks(ctx, crop, 0, h, [&](uint64_t r0, uint64_t n, const uint8_t* bytes, uint64_t pad) {
      pool::parallel_for(n, [&](size_t r) {
        std::memcpy(texels.data() + (r0 + r) * w, bytes + r * pad, w * 16);
      });
    });
    if (!s) return fail(s.error());
  }
  return raster_from_rows(w, h, RgbaF32{0, 0, 0, 0}, texels.data());
}

// The same sum as in read_chunks. It is no upper limit for the callback: a texture that the
// processor can read in place arrives as one chunk with all its rows.
uint64_t read_back_rows_per_chunk(uint64_t width) { return std::max<uint64_t>(1, kChunkBytes / padded_row(width)); }

Status read_back_rows(const GpuContext& ctx, const GpuTexture& texture, uint64_t first, uint64_t count,
                      const std::function<void(uint64_t, uint64_t, const uint8_t*, uint64_t)>& rows) {
  if (first >= texture.height) return {};
  // The count is limited by the rows left, not through first + count, so a very large count cannot
  // overflow.
  return read_chunks(ctx, texture, first, std::min(count, texture.height - first), rows);
}

Result<BandPixels> read_back_band(const GpuContext& ctx, const GpuTexture& texture, uint64_t y0, uint64_t y1,
                                  uint64_t x0, uint64_t x1, bool as_float) {
  const uint64_t cx0 = std::min(x0, texture.width), cx1 = std::min(x1, texture.width);
  const uint64_t cy1 = std::min(y1, texture.height);
  BandPixels out;
  out.width = cx0 < cx1 ? cx1 - cx0 : 0;
  out.height = y0 <= cy1 ? cy1 - y0 : 0;
  if (out.width == 0 || out.height == 0) {
    out.width = out.height = 0;
    return out;
  }
  const uint64_t w = out.width;
  if (as_float)
    out.rgb.assign(w * out.height * 3, 0.0f);
  else
    out.rgba16.assign(w * out.height * 4, 0);
  Status s = read_chunks(ctx, texture, y0, out.height, [&](uint64_t r0, uint64_t n, const uint8_t* bytes, uint64_t pad) {
    pool::parallel_for(n, [&](size_t r) {
      // Chunks come with texture rows, the output starts at y0; rows are separate in the output,
      // so the threads need no lock.
      const uint64_t row = r0 - y0 + r;
      // Chunks hold whole rows of the texture, so the left edge is applied here, and a narrow band
      // still transfers its rows at full width.
      const uint8_t* src = bytes + r * pad + cx0 * 16;
      for (uint64_t x = 0; x < w; ++x) {
        float t[4];
        std::memcpy(t, src + x * 16, 16);
        if (as_float) {
          float* o = out.rgb.data() + (row * w + x) * 3;
          o[0] = t[0];
          o[1] = t[1];
          o[2] = t[2];
        } else {
          uint16_t* o = out.rgba16.data() + (row * w + x) * 4;
          // Clamped and rounded, so 0.5 becomes 32768.
          o[0] = unit_to_u16(t[0]);
          o[1] = unit_to_u16(t[1]);
          o[2] = unit_to_u16(t[2]);
          o[3] = 65535;
        }
      }
    });
  });
  if (!s) return fail(s.error());
  return out;
}

Result<RegionRasters> read_back_region(const CompositeReadSource& c, PixelRect rect) {
  const uint64_t x1 = std::min(c.doc_width, rect.x1), y1 = std::min(c.doc_height, rect.y1);
  const uint64_t x0 = std::min(c.doc_width, rect.x0), y0 = std::min(c.doc_height, rect.y0);
  // The rectangle, once cut to the document, must not be empty and must lie wholly inside the
  // composite; a partly covered one fails instead of coming back with gaps.
  if (rect.x0 >= x1 || rect.y0 >= y1 || x0 < c.x || y0 < c.y || !c.top || c.x + c.top->width < x1 ||
      c.y + c.top->height < y1)
    return fail(GpuDevelopError::Failed);
  // From document to texel positions: for a composite at x 100 in a document 1000 wide, columns
  // 200 to 1200 are cut to 1000 and become texels 100 to 900.
  const PixelRect tr{x0 - c.x, y0 - c.y, x1 - c.x, y1 - c.y};
  // A second attempt is made only after the device was lost.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto got = context();
    if (!got) return fail(got.error());
    ContextRef ctx = *got;
    std::optional<Result<RegionRasters>> result;
    bool lost = false;
    {
      auto guard = ctx->device_guard();
      ErrorScopes scopes(*ctx);
      // The textures belong to the context the composite was made on, so under any other context
      // the read fails before touching them.
      if (ctx != c.context) {
        result = fail(GpuDevelopError::Failed);
      } else {
        auto color = read_back_texture_rect(*ctx, *c.top, tr);
        if (!color) {
          result = fail(color.error());
        } else if (c.top_k) {
          // The K plane is read over the same rectangle, and a failure there discards the colour
          // too: the caller gets both or an error.
          auto k = read_back_texture_rect(*ctx, *c.top_k, tr);
          if (!k)
            result = fail(k.error());
          else
            result = RegionRasters{std::move(*color), std::move(*k)};
        } else {
          result = RegionRasters{std::move(*color), std::nullopt};
        }
      }
      // Errors can surface only when the scopes are popped, so a result that looked finished is
      // replaced by a failure here. The block then ends, releasing the guard before another
      // attempt asks for the context.
      const bool caught = scopes.pop_and_log();
      lost = ctx->lost->load();
      if (caught || lost) result = fail(GpuDevelopError::Failed);
    }
    if (result->ok() || attempt == 1 || !lost) return std::move(*result);
  }
  // Not reached, as the second attempt always returns above.
  return fail(GpuDevelopError::Failed);
}

}  // namespace gpu
