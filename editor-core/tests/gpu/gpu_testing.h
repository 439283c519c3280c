#pragma once
// The GPU tests' stand-ins, installed through the seam of the GPU layer: lavapipe never loses its device,
// offers one adapter and cannot move its clock. Every helper installs the test seam on first use.
#include <chrono>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gpu/context.h"
#include "gpu/seam.h"
#include "raster/raster.h"

namespace gpu::testing {

struct FakeAdapter {
  AdapterInfo info;
  bool backed = true;  // backed by the first real physical device
  bool compute = true;
  bool low_limits = false;
  bool no_float_storage = false;
  bool device_fails = false;  // the device request is refused
};
// Replaces the adapter list (none: the real one).
void set_fake_adapters(std::optional<std::vector<FakeAdapter>> adapters);
Adapter make_adapter(const FakeAdapter& fake);
// Moves the monotonic clock used for the 30-second back-off.
void advance_clock(std::chrono::seconds s);
// Empties the slot and its failure time.
void reset_slot();
// Marks the context's device lost now (as the device-lost callback would).
void lose_device(const GpuContext& ctx);
// The next timed wait, or the next submission, on the device reports it lost.
void lose_on_next_wait(const Device& device);
void lose_on_next_submit(const Device& device);
// The next submission on the device reports an error of the filter.
void fail_next_submit(const Device& device, ErrorFilter filter, std::string text);
// Reports an error on the context's device from the calling thread.
void inject_error(const GpuContext& ctx, ErrorFilter filter, const std::string& text);
// A device of the first real adapter for tests of adoption (owned by the caller's InterfaceDevice).
std::optional<InterfaceDevice> make_interface_device();
void destroy_interface_device(InterfaceDevice& d);

// What the uploads sent since the last call: direct writes, staging batches (tiles each), twin copies.
struct UploadLog {
  uint64_t direct_writes = 0;
  std::vector<uint64_t> staging_batches;
  uint64_t twin_copies = 0;
};
UploadLog take_upload_log();
// Forces the formats of uploads to the 32-bit float ones (a device without unorm16).
void force_float_uploads(bool on);
// Makes new images ones only copies reach (a device whose memory the processor does not see).
void force_copied_images(bool on);
// Number of kernel compilations made since the test seam was first installed.
uint64_t compile_count();
// Number of photos brought down to a reduced frame's size (misses of the shared reduced rows) since the test
// seam was first installed.
uint64_t reductions_made();
// Called after each composite part's kernels are recorded, before they are submitted (empty: nothing).
using PartHook = std::function<void(const GpuContext&, PixelRect)>;
void set_part_hook(PartHook hook);
// The kernels recorded (with their bound images and workgroups) while recording is on, since the last take.
struct RecordedKernel {
  std::string name;
  std::vector<BoundImage> images;
  Groups groups;
};
void record_kernels(bool on);
std::vector<RecordedKernel> take_recorded_kernels();
// Makes sure the test seam is installed (without emptying the slot when it already is).
void install();

}  // namespace gpu::testing
