#pragma once
// Where a test harness stands in for what a software device cannot show: other adapters, a refused device,
// a lost device, an injected error, a moved clock, uploads in float formats, images only copies reach; and where
// it is told what the uploads and kernel builds did. The program never installs one: every call site asks
// `seam()` and goes on unchanged when it is null.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gpu/context.h"
#include "gpu/kernels.h"
#include "raster/raster.h"

namespace gpu {

// An image bound to a recorded kernel.
struct BoundImage {
  TextureFormat format;
  uint64_t width, height;
};

class Seam {
 public:
  virtual ~Seam() = default;
  // The adapters to choose from in place of the machine's (nullopt: the machine's).
  virtual std::optional<std::vector<Adapter>> adapters() { return std::nullopt; }
  // Whether the device request on the adapter is refused.
  virtual bool refuse_device(const Adapter&) { return false; }
  // Added to the monotonic clock that times the back-off after a failed start.
  virtual std::chrono::seconds clock_offset() { return std::chrono::seconds(0); }
  // Asked at each submission on the device: true marks it lost first; an error to report first.
  virtual bool lose_on_submit(const Device&) { return false; }
  virtual std::optional<std::pair<ErrorFilter, std::string>> error_on_submit(const Device&) { return std::nullopt; }
  // Asked at each timed wait on the device: true marks it lost.
  virtual bool lose_on_wait(const Device&) { return false; }
  // Uploads use the 32-bit float formats, as on a device without 16-bit unorm textures.
  virtual bool float_uploads() { return false; }
  // New images are ones only copies reach, as on a device whose memory the processor does not see.
  virtual bool copied_images() { return false; }
  // What the uploads sent: one tile written directly, a staging batch of tiles, a copy from a twin texture.
  virtual void direct_write() {}
  virtual void staging_batch(uint64_t tiles) { (void)tiles; }
  virtual void twin_copy() {}
  // One kernel compilation.
  virtual void kernel_built() {}
  // A photo brought down to w x h for the development's reduced frames (a miss of the shared rows).
  virtual void rows_reduced(uint64_t w, uint64_t h) { (void)w, (void)h; }
  // A kernel recorded, with the images bound to it in binding order and the workgroups it was dispatched over.
  virtual void kernel_recorded(std::string_view kernel, const std::vector<BoundImage>& images, Groups groups) {
    (void)kernel, (void)images, (void)groups;
  }
  // A composite part's kernels are recorded and about to be submitted (a loss or an error may be made here).
  virtual void part_recorded(const GpuContext&, PixelRect) {}
};

// Installs the seam for the process (null removes it) and empties the context slot and its failure time, so
// that the next context is made under it. The seam must outlive its installation.
void install_seam(Seam* seam);
// The installed seam, or null.
Seam* seam();

}  // namespace gpu
