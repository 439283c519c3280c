#include "gpu/dev_upload.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "gpu/submit.h"
#include "gpu/texture.h"
#include "gpu/transfer.h"
#include "raster/pool.h"

namespace gpu {

namespace {
constexpr uint64_t CHUNK_BYTES = 33554432;

// Waits until the device has passed submission `index`; false when it reports an error.
bool passed(const GpuContext& ctx, uint64_t index) {
  if (index == 0) return true;
  if (ctx.poll_only) {
    ctx.wait_idle();
    return !(ctx.lost && ctx.lost->load());
  }
  for (;;) {
    const PollStatus s = ctx.device->poll_wait(index, 2000000);
    if (s == PollStatus::Error) return false;
    if (s != PollStatus::Timeout && s != PollStatus::Polled) return true;
  }
}

// Row y as four floats a texel: what is not a finite number becomes 0, alpha 1.
void fill_row(const RgbRows& rows, uint64_t y, uint64_t w, float* o) {
  thread_local std::vector<float> rgb;
  rgb.assign(w * 3, 0.0f);
  rows(y, rgb);
  for (uint64_t x = 0; x < w; ++x) {
    for (int c = 0; c < 3; ++c) {
      const float v = rgb[x * 3 + c];
      o[x * 4 + c] = std::isfinite(v) ? v : 0.0f;
    }
    o[x * 4 + 3] = 1.0f;
  }
}

}  // namespace

uint64_t upload_rows_per_chunk(uint64_t width) { return std::max<uint64_t>(1, CHUNK_BYTES / (16 * std::max<uint64_t>(width, 1))); }

uint64_t upload_rgb_chunked(const GpuContext& ctx, const GpuTexture& texture, const RgbRows& rows) {
  const uint64_t w = texture.width, h = texture.height;
  if (w == 0 || h == 0) return 0;
  if (texture.texture && texture.texture->host) {
    // Texels the processor writes in place, once the device is done with what it was given before.
    if (ctx.device->completed() < ctx.device->last_submitted() && !wait_submitted(ctx)) return 0;
    uint8_t* base = texture.texture->host;
    const uint64_t pitch = texture.texture->row_pitch;
    pool::parallel_for(h, [&](size_t y) { fill_row(rows, y, w, reinterpret_cast<float*>(base + y * pitch)); });
    return 0;
  }
  const uint64_t per = upload_rows_per_chunk(w);
  const uint64_t bytes = std::min(per, h) * w * 16;
  // Two buffers take turns: the device copies one chunk while the next is filled, and a buffer is filled again
  // once its last copy is done. They come from and go back to the kept staging buffers: fresh host memory costs
  // the processor more (every page cleared on first touch) than filling it does.
  std::array<std::pair<Buffer, uint64_t>, 2> turn;
  for (auto& t : turn) t.first = take_staging(ctx, bytes);
  uint64_t chunks = 0;
  for (uint64_t y0 = 0; y0 < h; y0 += per) {
    const uint64_t n = std::min(per, h - y0);
    auto& [staging, last_copy] = turn[chunks % 2];
    if (!staging) staging = ctx.device->create_buffer(bytes, BufferUsage::Upload);
    if (!staging || !staging->buffer || !staging->host) return chunks;  // the device reported why
    if (!passed(ctx, last_copy)) return chunks;
    // The rows go straight into the mapped upload buffer, every thread on its own rows, and each chunk's copy is
    // submitted at once.
    auto* texels = static_cast<float*>(staging->host);
    pool::parallel_for(n, [&](size_t r) { fill_row(rows, y0 + r, w, texels + r * w * 4); });
    Encoder enc(ctx.device);
    enc.copy_buffer_to_image(staging, 0, static_cast<uint32_t>(w), static_cast<uint32_t>(n), texture.texture, 0,
                             static_cast<uint32_t>(y0), static_cast<uint32_t>(w), static_cast<uint32_t>(n));
    last_copy = ctx.submit(enc.finish());
    ++chunks;
  }
  for (auto& [b, read_by] : turn)
    if (b) keep_staging(ctx, std::move(b), read_by);
  return chunks;
}

SharedTexture upload_linear_cached(const GpuContext& ctx, uint64_t key, uint64_t width, uint64_t height,
                                   const RgbRows& rows) {
  {
    std::lock_guard lk(ctx.develop_sources_mutex);
    for (const auto& [k, t] : ctx.develop_sources)
      if (k == key) return t;
  }
  auto texture = std::make_shared<GpuTexture>(GpuTexture::create(ctx.device, width, height, TextureFormat::Rgba32Float));
  upload_rgb_chunked(ctx, *texture, rows);
  if (width * height <= UPLOAD_CACHE_LIMIT_PIXELS) {
    std::vector<std::pair<uint64_t, SharedTexture>> gone;
    std::lock_guard lk(ctx.develop_sources_mutex);
    auto& list = ctx.develop_sources;
    while (list.size() > 1) {
      gone.push_back(std::move(list.back()));
      list.pop_back();
    }
    list.insert(list.begin(), {key, texture});
  }
  return texture;
}

}  // namespace gpu
