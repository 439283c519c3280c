/*
 * Carries compiled pipelines from one run to the next through a VkPipelineCache per device and a
 * file on disk. The first request for a device reads the file, checks its header and creates the
 * cache; later requests return the same handle. Saving fetches the driver's data and writes it
 * only if it has grown, and dropping saves once more before destroying. One mutex guards the map
 * of caches through all of this, file access included, so two threads cannot create a cache for
 * the same device.
 */
#include "gpu/pipeline_cache.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "base/core_log.h"
#include "gpu/device.h"
#include "gpu/fmt.h"
#include "platform/atomic_write.h"
#include "platform/folders.h"

namespace gpu {

namespace {

// Four 32-bit words (header length, version, vendor, device), then the UUID: 16 + 16 = 32 bytes.
constexpr size_t HEADER_BYTES = 16 + VK_UUID_SIZE;
// A file larger than this is not a cache of this program's kernels.
constexpr uintmax_t MOST_BYTES = uintmax_t(256) << 20;

// Copies the bytes instead of casting the pointer, as the span promises no alignment. The caller
// checks that at + 4 lies within the data.
uint32_t word_at(std::span<const uint8_t> d, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, d.data() + at, 4);
  return v;
}

// The device handle is stored beside the cache because saving and destroying need it, so an entry
// must be dropped while its device still exists.
struct Kept {
  VkDevice device = VK_NULL_HANDLE;
  VkPipelineCache cache = VK_NULL_HANDLE;
  CacheIdentity id;
  size_t written = 0;  // bytes of the data as read or last written
};

std::mutex& kept_lock() {
  static std::mutex m;
  return m;
}
// By device serial, never by handle: a later device may get an earlier one's handle.
std::unordered_map<uint64_t, Kept>& kept() {
  static std::unordered_map<uint64_t, Kept> m;
  return m;
}

// Each failure gives an empty vector, which the caller treats as starting with an empty cache. The
// size is checked before the buffer is allocated.
std::vector<uint8_t> read_fitting(const CacheIdentity& id) {
  const auto path = pipeline_cache_path(id);
  if (!path) return {};
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(*path, ec);
  if (ec || size < HEADER_BYTES || size > MOST_BYTES) return {};
  std::vector<uint8_t> data(static_cast<size_t>(size));
  std::ifstream f(*path, std::ios::binary);
  if (!f.read(reinterpret_cast<char*>(data.data()), static_cast<std::streamsize>(data.size()))) return {};
  if (!pipeline_cache_fits(data, id)) {
    core_log("GPU: the kept kernels belong to another device or driver; they are built again");
    return {};
  }
  return data;
}

// Caller holds the lock.
bool save_locked(Kept& k) {
  size_t size = 0;
  if (vkGetPipelineCacheData(k.device, k.cache, &size, nullptr) != VK_SUCCESS) return false;
  // A header alone keeps nothing, and data no larger than what is on disk adds nothing.
  if (size <= HEADER_BYTES || size <= k.written) return false;
  std::vector<uint8_t> data(size);
  // If the cache grew since the size was asked, the driver answers VK_INCOMPLETE; nothing is
  // written then, and k.written stays as it was, so a later save can try again.
  if (vkGetPipelineCacheData(k.device, k.cache, &size, data.data()) != VK_SUCCESS) return false;
  data.resize(size);
  if (!pipeline_cache_fits(data, k.id)) return false;
  const auto path = pipeline_cache_path(k.id);
  if (!path) return false;
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  auto w = write_file_atomic(*path, std::span<const uint8_t>(data), LinkRule::ReplaceLink);
  if (!w) {
    core_log(detail::fmt("GPU: the compiled kernels could not be kept: {}", w.error().message));
    return false;
  }
  k.written = data.size();
  return true;
}

}  // namespace

CacheIdentity cache_identity(VkPhysicalDevice phys) {
  VkPhysicalDeviceProperties p{};
  vkGetPhysicalDeviceProperties(phys, &p);
  CacheIdentity id;
  id.vendor = p.vendorID;
  id.device = p.deviceID;
  std::memcpy(id.uuid.data(), p.pipelineCacheUUID, VK_UUID_SIZE);
  return id;
}

bool pipeline_cache_fits(std::span<const uint8_t> data, const CacheIdentity& id) {
  if (data.size() < HEADER_BYTES) return false;
  const uint32_t header = word_at(data, 0);
  if (header < HEADER_BYTES || header > data.size()) return false;
  if (word_at(data, 4) != VK_PIPELINE_CACHE_HEADER_VERSION_ONE) return false;
  if (word_at(data, 8) != id.vendor || word_at(data, 12) != id.device) return false;
  return std::memcmp(data.data() + 16, id.uuid.data(), VK_UUID_SIZE) == 0;
}

std::optional<std::filesystem::path> pipeline_cache_path(const CacheIdentity& id) {
  const auto base = platform::local_data_folder();
  if (!base) return std::nullopt;
  char name[48];
  // The UUID is not part of the name: after a driver change the same file is found, fails the
  // check, and is replaced by the next save that has data. Four digits are a minimum; two full
  // 32-bit ids make 31 characters, which fit the buffer.
  std::snprintf(name, sizeof name, "pipelines-%04x-%04x.bin", id.vendor, id.device);
  return *base / "Kestrava" / "GPU" / name;
}

VkPipelineCache pipeline_cache(Device& dev) {
  std::lock_guard lk(kept_lock());
  auto it = kept().find(dev.id());
  if (it != kept().end()) return it->second.cache;
  Kept k;
  k.device = dev.vk();
  k.id = cache_identity(dev.phys());
  const std::vector<uint8_t> data = read_fitting(k.id);
  VkPipelineCacheCreateInfo ci{VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO};
  ci.initialDataSize = data.size();
  ci.pInitialData = data.empty() ? nullptr : data.data();
  if (vkCreatePipelineCache(k.device, &ci, nullptr, &k.cache) != VK_SUCCESS) {
    // The driver refused the data after all: start empty.
    ci.initialDataSize = 0;
    ci.pInitialData = nullptr;
    if (vkCreatePipelineCache(k.device, &ci, nullptr, &k.cache) != VK_SUCCESS) k.cache = VK_NULL_HANDLE;
  } else {
    // Set only when the driver took the data. After a refusal it stays 0, so anything beyond a
    // bare header replaces the file.
    k.written = data.size();
  }
  // A null cache is entered too, so a failed creation is not tried again on each call.
  kept().emplace(dev.id(), k);
  return k.cache;
}

bool save_pipeline_cache(Device& dev) {
  std::lock_guard lk(kept_lock());
  auto it = kept().find(dev.id());
  if (it == kept().end() || !it->second.cache) return false;
  return save_locked(it->second);
}

void drop_pipeline_cache(Device& dev) {
  std::lock_guard lk(kept_lock());
  auto it = kept().find(dev.id());
  if (it == kept().end()) return;
  if (it->second.cache) {
    // The lock is already held and std::mutex is not recursive, so this calls save_locked
    // directly. Whether the save succeeded does not matter to the destruction.
    save_locked(it->second);
    vkDestroyPipelineCache(it->second.device, it->second.cache, nullptr);
  }
  kept().erase(it);
}

}  // namespace gpu
