#pragma once
// The thin Vulkan layer under the GPU context: one device and queue, a timeline semaphore whose values are the
// submission indices, per-thread error scopes, deferred destruction of objects until the GPU is done with them,
// queue writes carried to the next submission, and buffer mapping with callbacks fired by polls.
#include <vulkan/vulkan.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gpu {

enum class ErrorFilter : uint8_t { Validation, OutOfMemory, Internal };
enum class Backend : uint8_t { Vulkan, Gl };
std::string_view backend_name(Backend b);

// The formats of GpuTexture, plus the one the capability check asks about.
enum class TextureFormat : uint8_t { R16Unorm, R32Float, Rg32Float, Rgba16Unorm, Rgba32Float, Rgba8Unorm };
VkFormat vk_format(TextureFormat f);
// R16Unorm 2, R32Float 4, Rg32Float and Rgba16Unorm 8, any other 16: one table for creation and release.
uint64_t bytes_per_texel(TextureFormat f);
bool format_has_storage(TextureFormat f);
std::string_view format_name(TextureFormat f);

class Device;

// Outcome of one poll of the device.
enum class PollStatus : uint8_t { Done, QueueEmpty, Timeout, Polled, Error };

struct ImageRes {
  std::shared_ptr<Device> dev;
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  uint32_t width = 0, height = 0;
  TextureFormat format = TextureFormat::Rgba32Float;
  // A software device's images are laid out in rows in mapped process memory: texel (x, y) of `host` starts at
  // y * row_pitch + x * bytes_per_texel. Null for any other image, which only copies reach.
  uint8_t* host = nullptr;
  uint64_t row_pitch = 0;
  ~ImageRes();
};

struct ViewRes {
  std::shared_ptr<ImageRes> image;
  VkImageView view = VK_NULL_HANDLE;
  ~ViewRes();
};

enum class BufferUsage : uint8_t {
  Storage,   // storage | copy source (parameter buffers)
  Upload,    // copy source, mapped at creation
  Readback,  // map read | copy destination
};

struct BufferRes {
  std::shared_ptr<Device> dev;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  uint64_t size = 0;
  void* host = nullptr;  // persistently mapped host memory
  // 0 idle, 1 mapping requested, 2 mapped.
  std::atomic<int> map_state{0};
  ~BufferRes();
};
using Buffer = std::shared_ptr<BufferRes>;

// A bind-group-0 entry as the kernel's SPIR-V declares it.
struct BindingInfo {
  uint32_t binding = 0;
  VkDescriptorType type = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  std::optional<TextureFormat> storage_format;  // declared format of a storage image
  // A buffer's block as declared, in bytes (a closing open array counts none): what a parameter block mirrored
  // by a C++ struct must at least hold, checked at every dispatch.
  uint64_t block_bytes = 0;
};

struct BindLayoutRes {
  std::shared_ptr<Device> dev;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  std::vector<BindingInfo> bindings;
  ~BindLayoutRes();
};

struct PipelineRes {
  std::shared_ptr<Device> dev;
  std::shared_ptr<BindLayoutRes> bind_layout;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;  // null when the kernel did not compile
  ~PipelineRes();
};

// A finished command buffer with everything it must keep alive until the GPU has run it.
struct CommandBuffer {
  std::shared_ptr<Device> dev;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  std::vector<VkDescriptorPool> descriptor_pools;
  std::vector<std::shared_ptr<const void>> keep;
  CommandBuffer() = default;
  CommandBuffer(CommandBuffer&&) noexcept;
  CommandBuffer& operator=(CommandBuffer&&) noexcept;
  ~CommandBuffer();
};

// An open command encoder. Every dispatch and copy is followed by a full compute/transfer barrier, which gives
// the recording-order semantics the passes rely on.
class Encoder {
 public:
  explicit Encoder(std::shared_ptr<Device> dev);
  Encoder(Encoder&&) noexcept = default;
  Encoder& operator=(Encoder&&) noexcept = default;
  ~Encoder() = default;
  bool valid() const { return cmd_.cb != VK_NULL_HANDLE; }

  void copy_buffer_to_image(const Buffer& src, uint64_t offset, uint32_t row_texels, uint32_t rows,
                            const std::shared_ptr<ImageRes>& dst, uint32_t x, uint32_t y, uint32_t w, uint32_t h);
  void copy_image_to_buffer(const std::shared_ptr<ImageRes>& src, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                            const Buffer& dst, uint64_t offset, uint32_t row_texels);
  void copy_buffer(const Buffer& src, const Buffer& dst, uint64_t bytes);
  void copy_image_to_image(const std::shared_ptr<ImageRes>& src, uint32_t sx, uint32_t sy,
                           const std::shared_ptr<ImageRes>& dst, uint32_t dx, uint32_t dy, uint32_t w, uint32_t h);
  VkDescriptorSet allocate_set(VkDescriptorSetLayout layout);
  void dispatch(const std::shared_ptr<PipelineRes>& p, VkDescriptorSet set, uint32_t gx, uint32_t gy);
  void keep(std::shared_ptr<const void> obj) { cmd_.keep.push_back(std::move(obj)); }
  // Ends recording; the encoder is empty afterwards.
  CommandBuffer finish();
  Device& device() const { return *cmd_.dev; }

 private:
  void barrier();
  CommandBuffer cmd_;
  uint32_t sets_left_ = 0;
};

// One error scope on the calling thread's stack.
struct ScopeEntry {
  uint64_t device_id;
  ErrorFilter filter;
  std::optional<std::string> error;
};

class Device : public std::enable_shared_from_this<Device> {
 public:
  struct Init {
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice phys = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;
    VkQueue queue = VK_NULL_HANDLE;
    uint32_t family = 0;
    bool owned = true;  // false for the interface toolkit's device
    std::shared_ptr<std::mutex> queue_mutex;  // shared with the toolkit when adopted
  };
  // Makes the timeline semaphore; null on failure (with the reason in *why).
  static std::shared_ptr<Device> create(const Init& init, std::string* why);
  ~Device();

  uint64_t id() const { return id_; }
  VkDevice vk() const { return device_; }
  VkPhysicalDevice phys() const { return phys_; }
  const VkPhysicalDeviceLimits& limits() const { return limits_; }
  uint32_t family() const { return family_; }

  // Submits the command buffer (or nothing) after any pending queue writes; returns the submission index.
  uint64_t submit(CommandBuffer* cmd);
  uint64_t last_submitted() const { return last_submitted_.load(); }
  uint64_t completed();
  // Waits up to timeout for the index, then runs due callbacks and deferred destructions.
  PollStatus poll_wait(uint64_t index, uint64_t timeout_ns);
  // Never blocks: runs due callbacks and destructions.
  PollStatus poll_nonblocking();
  // Calls fn from a poll once everything submitted so far has finished.
  void on_submitted_work_done(std::function<void()> fn);
  // Destroys through fn once everything submitted so far has finished.
  void retire(std::function<void()> fn);
  // Callbacks and destructions still waiting for a poll.
  size_t waiting_for_poll();
  // Waits for the whole queue and runs everything due (teardown).
  void drain();

  // Queue write: carried to the next submission.
  void write_image(const std::shared_ptr<ImageRes>& img, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                   const void* data, uint32_t row_bytes);
  // Records the move of a new image into the general layout ahead of its first use (keeping its texels when it
  // was made preinitialized).
  void init_image_layout(const std::shared_ptr<ImageRes>& img, bool preinitialized = false);

  std::shared_ptr<ImageRes> create_image(uint32_t w, uint32_t h, TextureFormat f);
  std::shared_ptr<ViewRes> create_view(const std::shared_ptr<ImageRes>& img);
  Buffer create_buffer(uint64_t size, BufferUsage usage);

  // Buffer mapping: the callback runs from a poll after the work submitted so far; at once with false when a
  // mapping is already requested or in place.
  void map_read_async(const Buffer& b, std::function<void(bool)> cb);
  void unmap(const Buffer& b);

  // Errors: into the innermost open scope of this thread with the filter, else the uncaptured handler.
  void report(ErrorFilter filter, std::string text);
  // Checks a VkResult; failures are reported (device loss marks the device lost). Returns r == VK_SUCCESS.
  bool check(VkResult r, std::string_view what);
  void mark_lost(std::string_view reason, std::string_view message);
  bool lost() const { return lost_flag_->load(); }

  // Set by the context that wraps the device.
  void set_lost_flag(std::shared_ptr<std::atomic<bool>> flag) { lost_flag_ = std::move(flag); }
  void set_lost_callback(std::function<void(std::string_view, std::string_view)> fn);
  void set_uncaptured_handler(std::function<void(std::string_view)> fn);

 private:
  Device() = default;
  uint32_t memory_type(uint32_t bits, VkMemoryPropertyFlags want, VkMemoryPropertyFlags fallback);
  void maintain();
  VkCommandBuffer pending_cb_locked();

  uint64_t id_ = 0;
  VkInstance instance_ = VK_NULL_HANDLE;
  VkPhysicalDevice phys_ = VK_NULL_HANDLE;
  VkDevice device_ = VK_NULL_HANDLE;
  VkQueue queue_ = VK_NULL_HANDLE;
  uint32_t family_ = 0;
  bool owned_ = true;
  VkPhysicalDeviceMemoryProperties mem_{};
  VkPhysicalDeviceLimits limits_{};
  bool cpu_device_ = false;  // a software device: its memory is the process's own
  // Per format: the largest side of a row-major image with every usage, on a software device (0: none).
  std::array<uint32_t, 6> linear_side_{};
  std::shared_ptr<std::mutex> queue_mutex_;
  VkSemaphore timeline_ = VK_NULL_HANDLE;
  std::atomic<uint64_t> last_submitted_{0};
  std::shared_ptr<std::atomic<bool>> lost_flag_ = std::make_shared<std::atomic<bool>>(false);

  std::mutex handlers_mutex_;
  std::function<void(std::string_view, std::string_view)> lost_callback_;
  std::function<void(std::string_view)> uncaptured_;

  std::mutex pending_mutex_;
  VkCommandPool pending_pool_ = VK_NULL_HANDLE;
  VkCommandBuffer pending_cb_ = VK_NULL_HANDLE;
  std::vector<std::shared_ptr<const void>> pending_keep_;

  struct Due {
    uint64_t value;
    std::function<void()> fn;
  };
  std::mutex due_mutex_;
  std::vector<Due> due_;
};

// Per-thread error scopes.
std::vector<ScopeEntry>& scope_stack();

// Records one full barrier on a raw command buffer.
void full_barrier(VkCommandBuffer cb);

}  // namespace gpu
