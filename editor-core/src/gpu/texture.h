#pragma once
// GPU images for compute work, counted process-wide while they live.
#include <atomic>
#include <cstdint>
#include <memory>

#include "gpu/device.h"

namespace gpu {

// Bytes of live GpuTextures; textures made and their bytes (never decreased).
extern std::atomic<uint64_t> GPU_BYTES_LIVE;
extern std::atomic<uint64_t> GPU_TEXTURES_MADE;
extern std::atomic<uint64_t> GPU_BYTES_MADE;
// The highest GPU_BYTES_LIVE since the last reset_gpu_bytes_peak (the working set of a development).
extern std::atomic<uint64_t> GPU_BYTES_PEAK;
// Starts a new high-water mark at the bytes live now, and returns that.
uint64_t reset_gpu_bytes_peak();

class GpuTexture {
 public:
  // Creates the texture and its default view; a texture the device cannot make is reported to the caller's
  // error scopes and still counted.
  static GpuTexture create(const std::shared_ptr<Device>& device, uint64_t width, uint64_t height,
                           TextureFormat format);
  // The same, left out of the counters (the screen's own frame, which is not a working image).
  static GpuTexture create_uncounted(const std::shared_ptr<Device>& device, uint64_t width, uint64_t height,
                                     TextureFormat format);
  GpuTexture(GpuTexture&& o) noexcept;
  GpuTexture& operator=(GpuTexture&& o) noexcept;
  GpuTexture(const GpuTexture&) = delete;
  GpuTexture& operator=(const GpuTexture&) = delete;
  ~GpuTexture();

  uint64_t bytes() const { return width * height * bytes_per_texel(format); }
  bool valid() const { return texture && texture->image && view && view->view; }

  std::shared_ptr<ImageRes> texture;
  std::shared_ptr<ViewRes> view;
  uint64_t width = 0;
  uint64_t height = 0;
  TextureFormat format = TextureFormat::Rgba32Float;

 private:
  GpuTexture() = default;
  void release();
  bool counted_ = true;
};

using SharedTexture = std::shared_ptr<GpuTexture>;

// Releases one reference; the last one drops the texture.
inline void gpu_texture_release(SharedTexture& shared) { shared.reset(); }

}  // namespace gpu
