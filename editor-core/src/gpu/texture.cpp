/*
 * Wraps a device image and its view in a move-only owner and keeps the process-wide byte counters
 * in step with it. Bytes are added in create and subtracted in release, which the destructor and
 * the move assignment share; uncounted textures skip both.
 */
#include "gpu/texture.h"

#include <utility>

namespace gpu {

std::atomic<uint64_t> GPU_BYTES_LIVE{0};
std::atomic<uint64_t> GPU_TEXTURES_MADE{0};
std::atomic<uint64_t> GPU_BYTES_MADE{0};
std::atomic<uint64_t> GPU_BYTES_PEAK{0};

uint64_t reset_gpu_bytes_peak() {
  const uint64_t now = GPU_BYTES_LIVE.load();
  GPU_BYTES_PEAK.store(now);
  return now;
}

GpuTexture GpuTexture::create(const std::shared_ptr<Device>& device, uint64_t width, uint64_t height,
                              TextureFormat format) {
  GpuTexture t = create_uncounted(device, width, height, format);
  t.counted_ = true;
  const uint64_t b = width * height * bytes_per_texel(format);
  const uint64_t live = GPU_BYTES_LIVE.fetch_add(b) + b;
  uint64_t peak = GPU_BYTES_PEAK.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this thread has stored live or another
  // has stored a value at least as high.
  while (live > peak && !GPU_BYTES_PEAK.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
  }
  GPU_TEXTURES_MADE.fetch_add(1);
  GPU_BYTES_MADE.fetch_add(b);
  return t;
}

GpuTexture GpuTexture::create_uncounted(const std::shared_ptr<Device>& device, uint64_t width, uint64_t height,
                                        TextureFormat format) {
  GpuTexture t;
  t.counted_ = false;
  // Sizes reach the device as 32-bit values; anything larger is over every device's limit anyway.
  const uint32_t w = width > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(width);
  const uint32_t h = height > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(height);
  t.texture = device->create_image(w, h, format);
  t.view = device->create_view(t.texture);
  t.width = width;
  t.height = height;
  t.format = format;
  return t;
}

GpuTexture::GpuTexture(GpuTexture&& o) noexcept { *this = std::move(o); }

GpuTexture& GpuTexture::operator=(GpuTexture&& o) noexcept {
  if (this != &o) {
    // Runs before the fields are overwritten, since the bytes to subtract come from the old size
    // and format.
    release();
    texture = std::move(o.texture);
    view = std::move(o.view);
    width = std::exchange(o.width, 0);
    height = std::exchange(o.height, 0);
    format = o.format;
    counted_ = o.counted_;
  }
  return *this;
}

void GpuTexture::release() {
  // Empty and moved-from objects stop here, so a texture's bytes are not subtracted a second time.
  if (!texture && !view) return;
  if (counted_) GPU_BYTES_LIVE.fetch_sub(width * height * bytes_per_texel(format));
  texture.reset();
  view.reset();
}

GpuTexture::~GpuTexture() { release(); }

}  // namespace gpu
