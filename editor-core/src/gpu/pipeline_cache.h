#pragma once
// Compiled kernels kept between runs: one VkPipelineCache per device, filled from a file in the program's local
// folder when the file's header names this device and driver, and written back atomically once new pipelines
// went into it, so that a later start does not compile every kernel again.
#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace gpu {

class Device;

// What a cache's header must name for its data to be used: the driver's vendor, device and cache UUID.
struct CacheIdentity {
  uint32_t vendor = 0;
  uint32_t device = 0;
  std::array<uint8_t, VK_UUID_SIZE> uuid{};
};
CacheIdentity cache_identity(VkPhysicalDevice phys);

// Whether data holds a version-one cache header of at least 32 bytes that fits in the data and names this
// identity. A driver is never handed data that fails this.
bool pipeline_cache_fits(std::span<const uint8_t> data, const CacheIdentity& id);

// The identity's file in the program's local folder ("Kestrava/GPU/pipelines-VVVV-DDDD.bin", vendor and device in
// hex); none without a local folder.
std::optional<std::filesystem::path> pipeline_cache_path(const CacheIdentity& id);

// The device's cache, made on its first call from the file when it fits, else empty; VK_NULL_HANDLE when the
// driver makes none (pipelines are then built without one).
VkPipelineCache pipeline_cache(Device& dev);
// Writes the device's cache to its file when it holds more than when it was read or last written. Returns
// whether a file was written.
bool save_pipeline_cache(Device& dev);
// Saves, then destroys, the device's cache; the device calls it before it goes.
void drop_pipeline_cache(Device& dev);

}  // namespace gpu
