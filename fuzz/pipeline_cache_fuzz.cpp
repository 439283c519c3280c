// The compiled-kernel cache file that every start reads: the bytes become the device's cache file in a
// private state folder, and the device's cache is made again from it (the header check, then the driver's own
// reading of what passes it). Each input is tried as it is and with the header naming this device and driver,
// so that the driver's reading is reached. Without a device there is nothing to fuzz.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_folder.h"
#include "gpu/context.h"
#include "gpu/pipeline_cache.h"
#include "platform/folders.h"

namespace fs = std::filesystem;

namespace {

std::shared_ptr<gpu::Device> device() {
  static const std::shared_ptr<gpu::Device> dev = [] {
    const fs::path& dir = fuzz_folder::fresh_folder("pipeline-cache");
    // The cache file lies in the local folder: a private one (a Windows-style variable would come first).
    ::unsetenv("LOCALAPPDATA");
    platform::set_env("XDG_STATE_HOME", (dir / "state").string());
    gpu::Result<gpu::ContextRef> ctx = gpu::context();
    if (!ctx) {
      std::fprintf(stderr, "pipeline_cache: no GPU device, nothing is fuzzed\n");
      return std::shared_ptr<gpu::Device>();
    }
    return (*ctx)->device;
  }();
  return dev;
}

void read_back(gpu::Device& dev, const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  fuzz_folder::write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  gpu::drop_pipeline_cache(dev);
  (void)gpu::pipeline_cache(dev);
}

}  // namespace

// The device comes up before the first input, so that its start does not count against an input's time.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)device();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::shared_ptr<gpu::Device> dev = device();
  if (!dev) return 0;
  const gpu::CacheIdentity id = gpu::cache_identity(dev->phys());
  const std::optional<fs::path> path = gpu::pipeline_cache_path(id);
  if (!path) std::abort();
  std::vector<uint8_t> bytes(data, data + size);
  read_back(*dev, *path, bytes);
  if (bytes.size() >= 16 + VK_UUID_SIZE) {
    std::memcpy(bytes.data() + 8, &id.vendor, 4);
    std::memcpy(bytes.data() + 12, &id.device, 4);
    std::memcpy(bytes.data() + 16, id.uuid.data(), VK_UUID_SIZE);
    if (!gpu::pipeline_cache_fits(bytes, id) && bytes.size() >= 32) {
      // The header's length and version words decide the rest.
      const uint32_t version = VK_PIPELINE_CACHE_HEADER_VERSION_ONE;
      if (data[0] & 1) std::memcpy(bytes.data() + 4, &version, 4);
    }
    read_back(*dev, *path, bytes);
  }
  return 0;
}
