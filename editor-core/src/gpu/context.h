#pragma once
// The one shared GPU context of the process: made lazily on first use, replaced after a device loss, or
// adopted from the interface toolkit's own device at start.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gpu/device.h"
#include "gpu/error.h"
#include "gpu/texture.h"

namespace gpu {

enum class DeviceType : uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

// What the adapter reports of itself; two records are the same adapter when every field is equal.
struct AdapterInfo {
  std::string name;
  uint32_t vendor = 0;
  uint32_t device = 0;
  DeviceType device_type = DeviceType::Other;
  std::string driver;
  std::string driver_info;
  Backend backend = Backend::Vulkan;
  bool operator==(const AdapterInfo&) const = default;
};

struct AdapterLimits {
  uint32_t max_shared_bytes = 0;
  uint32_t max_invocations = 0;
  uint32_t max_size_x = 0;
  uint32_t max_size_y = 0;
  uint32_t max_texture_2d = 0;
};

// A physical device seen as an adapter (or one a test seam offers in its place).
struct Adapter {
  VkPhysicalDevice phys = VK_NULL_HANDLE;
  AdapterInfo info;
  bool compute = true;
  AdapterLimits limits;
  // Storage binding of Rgba32Float, Rg32Float, R32Float, Rgba8Unorm.
  std::array<bool, 4> storage{};
  bool unorm16 = false;
};

// A compiled kernel: the pipeline and the layout of its bind group 0.
struct KernelPipeline {
  std::shared_ptr<PipelineRes> pipeline;
  std::shared_ptr<BindLayoutRes> layout;
};

struct DevelopKept {
  SharedTexture texture;
  uint64_t a = 0;
  uint64_t b = 0;
};

struct ReservedTexture {
  uint64_t width = 0;
  uint64_t height = 0;
  TextureFormat format = TextureFormat::Rgba32Float;
};

struct ParamsEntry {
  Buffer buffer;
  uint64_t last_use = 0;
};

struct WordsHash {
  size_t operator()(const std::vector<uint32_t>& w) const noexcept;
};

inline constexpr uint64_t DEFAULT_TEXTURE_POOL_BUDGET = 671088640;

class GpuContext {
 public:
  // Builds a context around an existing device and queue.
  static std::shared_ptr<GpuContext> from_device(std::shared_ptr<Device> device, const AdapterInfo& info,
                                                 bool shared);
  ~GpuContext();
  GpuContext(const GpuContext&) = delete;
  GpuContext& operator=(const GpuContext&) = delete;

  // Blocks until the work submitted so far has finished (or a poll reports an error).
  void wait_idle() const;

  // Holds the device lock while it lives, in poll-only mode only; re-entrant per thread.
  class DeviceGuard {
   public:
    DeviceGuard() = default;
    DeviceGuard(DeviceGuard&& o) noexcept : ctx_(std::exchange(o.ctx_, nullptr)) {}
    DeviceGuard& operator=(DeviceGuard&&) = delete;
    ~DeviceGuard();
    bool holds_lock() const { return ctx_ != nullptr; }

   private:
    friend class GpuContext;
    explicit DeviceGuard(const GpuContext* ctx) : ctx_(ctx) {}
    const GpuContext* ctx_ = nullptr;
  };
  DeviceGuard device_guard() const;

  // Submits one finished command buffer; returns the submission index. Does not wait.
  uint64_t submit(CommandBuffer cmd) const;

  std::string description;
  std::shared_ptr<Device> device;  // the device and its queue
  std::shared_ptr<std::atomic<bool>> lost;

  mutable std::mutex kernels_mutex;
  mutable std::unordered_map<std::string, KernelPipeline> kernels;

  mutable std::mutex texture_pool_mutex;
  mutable std::vector<GpuTexture> texture_pool;  // idle textures, most recently returned first
  mutable std::atomic<uint64_t> texture_pool_budget{DEFAULT_TEXTURE_POOL_BUDGET};

  mutable std::mutex develop_sources_mutex;
  mutable std::vector<std::pair<uint64_t, SharedTexture>> develop_sources;

  mutable std::mutex develop_kept_mutex;
  mutable std::vector<DevelopKept> develop_kept;

  mutable std::mutex reserved_textures_mutex;
  mutable std::vector<ReservedTexture> reserved_textures;

  // One read-back buffer kept for the next read-back of the same size (fresh host memory costs more than the copy).
  mutable std::mutex readback_mutex;
  mutable Buffer readback_kept;

  mutable std::once_flag dummy_once;
  mutable std::unique_ptr<std::array<GpuTexture, 2>> dummy_textures;

  // Per-space tables of the screen presentation; their content belongs to the screen.
  mutable std::mutex screen_tables_mutex;
  mutable std::vector<std::shared_ptr<void>> screen_tables;

  // Upload staging buffers kept for reuse, each with the submission that last read it.
  mutable std::mutex staging_mutex;
  mutable std::vector<std::pair<Buffer, uint64_t>> staging;

  mutable std::mutex params_mutex;
  mutable std::unordered_map<std::vector<uint32_t>, ParamsEntry, WordsHash> params_cache;
  mutable uint64_t params_counter = 0;

  uint32_t max_texture_dimension = 0;
  // The context's identity in caches and in what is made on it: a process-wide serial from 1, never an address
  // (a later context may be made at the same address).
  uint64_t generation = 0;
  bool shared = false;
  bool unorm16 = false;
  bool poll_only = false;
  // A device that runs kernels on the processor: a workgroup waiting at a barrier costs it far more than extra
  // passes over memory, so small box means take the sliding passes there.
  bool processor_run = false;

 private:
  GpuContext() = default;
  mutable std::mutex device_lock_;
};

using ContextRef = std::shared_ptr<GpuContext>;

// The shared context, made on first use; Unavailable when none can be had (or within 30 s of a failure).
Result<ContextRef> context();
// A context on the adapter, or Unavailable (the reason is logged).
Result<ContextRef> open_device(const Adapter& adapter);
bool adapter_can_run_kernels(const Adapter& adapter);

// The interface toolkit's own Vulkan device, offered at start.
struct InterfaceDevice {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice phys = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t queue_family = 0;
  // The toolkit's lock around its queue submissions; shared so that both sides serialise on it.
  std::shared_ptr<std::mutex> queue_mutex;
};
void adopt_interface_device(const InterfaceDevice& device, const Adapter& adapter);

// Whether an image of width x height can be a texture of the context's device.
bool fits(uint64_t width, uint64_t height);

// The context in the slot without creating one, nor waiting for one being made (null when none).
ContextRef peek_context();

// The adapter record of a physical device.
Adapter describe_adapter(VkPhysicalDevice phys);
// The process's Vulkan instance (null when none can be made).
VkInstance instance();
// The instance's physical devices; empty when there is no instance or enumeration fails.
std::vector<VkPhysicalDevice> physical_devices();

}  // namespace gpu
