/*
 * Wraps a Vulkan device and one queue: it creates images, views and buffers, records copies and
 * compute dispatches through Encoder, and submits them. Submissions are numbered by a timeline
 * semaphore, and nothing the GPU may still use is destroyed directly: destructors hand closures to
 * retire, which tags them with the last submission, and maintain runs them once the semaphore has
 * passed that number. Layout moves and queue writes gather in one pending command buffer that the
 * next submit puts ahead of the caller's commands. Closures run only when someone polls or drains,
 * so a caller that submits must also poll. Failed creations still return an object, with null
 * handles, and the error goes through report to a scope, a handler or the log.
 */
#include "gpu/device.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "base/core_log.h"
#include "gpu/pipeline_cache.h"
#include "gpu/seam.h"
#include "platform/thread_owned.h"

namespace gpu {

namespace {
// Ids start at 1 and are never reused, so a scope entry can name its device without keeping it
// alive.
std::atomic<uint64_t> g_next_device_id{1};

std::string result_text(VkResult r) {
  switch (r) {
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "out of host memory";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "out of device memory";
    case VK_ERROR_INITIALIZATION_FAILED: return "initialization failed";
    case VK_ERROR_DEVICE_LOST: return "device lost";
    case VK_ERROR_MEMORY_MAP_FAILED: return "memory map failed";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "feature not present";
    case VK_ERROR_FORMAT_NOT_SUPPORTED: return "format not supported";
    case VK_ERROR_OUT_OF_POOL_MEMORY: return "out of pool memory";
    default: return "VkResult " + std::to_string(static_cast<int>(r));
  }
}
}  // namespace

std::string_view backend_name(Backend b) { return b == Backend::Gl ? "Gl" : "Vulkan"; }

VkFormat vk_format(TextureFormat f) {
  switch (f) {
    case TextureFormat::R16Unorm: return VK_FORMAT_R16_UNORM;
    case TextureFormat::R32Float: return VK_FORMAT_R32_SFLOAT;
    case TextureFormat::Rg32Float: return VK_FORMAT_R32G32_SFLOAT;
    case TextureFormat::Rgba16Unorm: return VK_FORMAT_R16G16B16A16_UNORM;
    case TextureFormat::Rgba32Float: return VK_FORMAT_R32G32B32A32_SFLOAT;
    case TextureFormat::Rgba8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
  }
  return VK_FORMAT_R32G32B32A32_SFLOAT;
}

// The copies' bounds checks and write_image's packing rest on these sizes: a row of 100
// Rgba32Float texels is 1600 bytes. A new format needs its own case, or it counts as 16.
uint64_t bytes_per_texel(TextureFormat f) {
  switch (f) {
    case TextureFormat::R16Unorm: return 2;
    case TextureFormat::R32Float:
    case TextureFormat::Rgba8Unorm: return 4;
    case TextureFormat::Rg32Float:
    case TextureFormat::Rgba16Unorm: return 8;
    default: return 16;
  }
}

// Decides whether image_usage asks for storage use. A format left out here cannot be bound as a
// kernel's output.
bool format_has_storage(TextureFormat f) {
  return f == TextureFormat::R32Float || f == TextureFormat::Rg32Float || f == TextureFormat::Rgba32Float ||
         f == TextureFormat::Rgba8Unorm;  // the screen frame is written by a kernel
}

namespace {
// Both the linear-tiling query in Device::create and create_image take their usage from here. The
// two must agree, since the side limits found by the query hold only for the usage it asked about.
VkImageUsageFlags image_usage(TextureFormat f) {
  VkImageUsageFlags u = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  if (format_has_storage(f)) u |= VK_IMAGE_USAGE_STORAGE_BIT;
  return u;
}
}  // namespace

std::string_view format_name(TextureFormat f) {
  switch (f) {
    case TextureFormat::R16Unorm: return "R16Unorm";
    case TextureFormat::R32Float: return "R32Float";
    case TextureFormat::Rg32Float: return "Rg32Float";
    case TextureFormat::Rgba16Unorm: return "Rgba16Unorm";
    case TextureFormat::Rgba32Float: return "Rgba32Float";
    case TextureFormat::Rgba8Unorm: return "Rgba8Unorm";
  }
  return "?";
}

// One stack per thread: an error reported on one thread is not caught by a scope opened on
// another.
std::vector<ScopeEntry>& scope_stack() {
  thread_local std::vector<ScopeEntry>* stack = nullptr;
  return platform::thread_owned(stack);
}

// Makes all earlier shader, transfer and host writes visible to whatever follows. It is a global
// memory barrier with no layout change, which is enough because images stay in the general layout
// after init_image_layout. The encoder records it after each copy and dispatch, so commands may
// depend on one another in the order they were recorded.
void full_barrier(VkCommandBuffer cb) {
  VkMemoryBarrier mb{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  mb.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_HOST_WRITE_BIT;
  mb.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT |
                     VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_HOST_READ_BIT;
  // Host writes are only made visible from the host stage.
  vkCmdPipelineBarrier(cb,
                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT |
                           VK_PIPELINE_STAGE_HOST_BIT,
                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT |
                           VK_PIPELINE_STAGE_HOST_BIT,
                       0, 1, &mb, 0, nullptr, 0, nullptr);
}

// ---- resources ----

ImageRes::~ImageRes() {
  // The closure captures the raw handles and not this, which is gone by the time it runs. A host
  // mapping needs no step of its own, as freeing the memory ends it.
  if (!dev) return;
  VkDevice d = dev->vk();
  VkImage i = image;
  VkDeviceMemory m = memory;
  dev->retire([d, i, m] {
    if (i) vkDestroyImage(d, i, nullptr);
    if (m) vkFreeMemory(d, m, nullptr);
  });
}

// The view is queued here before the image reference is released, and closures of equal age run in
// the order they were queued. So when this was the image's last holder, the view is still
// destroyed before its image.
ViewRes::~ViewRes() {
  if (!image || !image->dev || !view) return;
  VkDevice d = image->dev->vk();
  VkImageView v = view;
  image->dev->retire([d, v] { vkDestroyImageView(d, v, nullptr); });
}

BufferRes::~BufferRes() {
  if (!dev) return;
  VkDevice d = dev->vk();
  VkBuffer b = buffer;
  VkDeviceMemory m = memory;
  // Unmapping must come before the free, and a buffer whose creation failed has no mapping, so the
  // state is noted while host can still be read.
  bool mapped = host != nullptr;
  dev->retire([d, b, m, mapped] {
    if (mapped) vkUnmapMemory(d, m);
    if (b) vkDestroyBuffer(d, b, nullptr);
    if (m) vkFreeMemory(d, m, nullptr);
  });
}

BindLayoutRes::~BindLayoutRes() {
  if (!dev || !layout) return;
  VkDevice d = dev->vk();
  VkDescriptorSetLayout l = layout;
  dev->retire([d, l] { vkDestroyDescriptorSetLayout(d, l, nullptr); });
}

PipelineRes::~PipelineRes() {
  if (!dev) return;
  VkDevice d = dev->vk();
  VkPipeline p = pipeline;
  VkPipelineLayout l = layout;
  dev->retire([d, p, l] {
    if (p) vkDestroyPipeline(d, p, nullptr);
    if (l) vkDestroyPipelineLayout(d, l, nullptr);
  });
}

CommandBuffer::CommandBuffer(CommandBuffer&& o) noexcept { *this = std::move(o); }

CommandBuffer& CommandBuffer::operator=(CommandBuffer&& o) noexcept {
  if (this != &o) {
    this->~CommandBuffer();
    dev = std::move(o.dev);
    // The source is left with null handles and empty lists, so its own destructor retires nothing
    // and each pool is destroyed once.
    pool = std::exchange(o.pool, VK_NULL_HANDLE);
    cb = std::exchange(o.cb, VK_NULL_HANDLE);
    descriptor_pools = std::move(o.descriptor_pools);
    o.descriptor_pools.clear();
    keep = std::move(o.keep);
    o.keep.clear();
  }
  return *this;
}

// Also the normal end of a submitted command buffer: submit moves it into a local and lets that
// go. One that was never submitted takes the same path and merely waits for the last submission
// before it.
CommandBuffer::~CommandBuffer() {
  if (!dev) return;
  if (pool == VK_NULL_HANDLE && descriptor_pools.empty() && keep.empty()) return;
  VkDevice d = dev->vk();
  VkCommandPool p = pool;
  auto dps = std::move(descriptor_pools);
  // Behind a shared pointer, so that copies of the closure share one list and a single clear()
  // lets go of every object.
  auto k = std::make_shared<std::vector<std::shared_ptr<const void>>>(std::move(keep));
  pool = VK_NULL_HANDLE;
  descriptor_pools.clear();
  keep.clear();
  auto dv = std::move(dev);
  dv->retire([d, p, dps, k]() mutable {
    for (VkDescriptorPool dp : dps) vkDestroyDescriptorPool(d, dp, nullptr);
    if (p) vkDestroyCommandPool(d, p, nullptr);
    // Last, after the pool whose commands refer to these objects. Their destructors may call
    // retire again, which is why closures run without due_mutex_ held.
    k->clear();
  });
}

// ---- encoder ----

Encoder::Encoder(std::shared_ptr<Device> dev) {
  cmd_.dev = std::move(dev);
  Device& d = *cmd_.dev;
  // Each encoder has a command pool of its own. Vulkan forbids using one pool from two threads at
  // once, so this lets encoders record side by side without a lock.
  VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pci.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  pci.queueFamilyIndex = d.family();
  if (!d.check(vkCreateCommandPool(d.vk(), &pci, nullptr, &cmd_.pool), "create command pool")) return;
  VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  ai.commandPool = cmd_.pool;
  ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ai.commandBufferCount = 1;
  VkCommandBuffer cb = VK_NULL_HANDLE;
  if (!d.check(vkAllocateCommandBuffers(d.vk(), &ai, &cb), "allocate command buffer")) return;
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (!d.check(vkBeginCommandBuffer(cb, &bi), "begin command buffer")) return;
  // Set only when every step has succeeded. After a failure cb stays null, and a pool already made
  // is retired with cmd_.
  cmd_.cb = cb;
}

void Encoder::barrier() { full_barrier(cmd_.cb); }

namespace {
VkBufferImageCopy buffer_image_region(uint64_t offset, uint32_t row_texels, uint32_t rows, uint32_t x, uint32_t y,
                                      uint32_t w, uint32_t h) {
  // The row length and image height are in texels and rows, not bytes, while the offset is in
  // bytes.
  VkBufferImageCopy c{};
  c.bufferOffset = offset;
  c.bufferRowLength = row_texels;
  c.bufferImageHeight = rows;
  c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  c.imageOffset = {static_cast<int32_t>(x), static_cast<int32_t>(y), 0};
  c.imageExtent = {w, h, 1};
  return c;
}
}  // namespace

void Encoder::copy_buffer_to_image(const Buffer& src, uint64_t offset, uint32_t row_texels, uint32_t rows,
                                   const std::shared_ptr<ImageRes>& dst, uint32_t x, uint32_t y, uint32_t w,
                                   uint32_t h) {
  if (!valid()) return;
  if (!src || !src->buffer || !dst || !dst->image) {
    device().report(ErrorFilter::Validation, "copy from buffer to texture with an invalid buffer or texture");
    return;
  }
  // Vulkan does not allow an empty copy, and h - 1 below would wrap around for h = 0.
  if (w == 0 || h == 0) return;
  // The last row needs only its w texels, not the full stride. With row_texels 100, w 60, h 10 and
  // 16 bytes a texel, (9 * 100 + 60) * 16 = 15360 bytes must lie after the offset, not 16000.
  if (row_texels < w || rows < h ||
      offset + (uint64_t(h - 1) * row_texels + w) * bytes_per_texel(dst->format) > src->size) {
    device().report(ErrorFilter::Validation, "copy from buffer to texture reads past the buffer");
    return;
  }
  // Summed in 64 bits, so that a large x or y cannot wrap around and pass the test.
  if (uint64_t(x) + w > dst->width || uint64_t(y) + h > dst->height) {
    device().report(ErrorFilter::Validation, "copy to texture outside its extent");
    return;
  }
  const VkBufferImageCopy c = buffer_image_region(offset, row_texels, rows, x, y, w, h);
  vkCmdCopyBufferToImage(cmd_.cb, src->buffer, dst->image, VK_IMAGE_LAYOUT_GENERAL, 1, &c);
  barrier();
  // The command buffer holds both until the GPU has passed the submission, so the caller may drop
  // its own references right after recording.
  keep(src);
  keep(dst);
}

// The buffer receives rows row_texels apart, and the texels between w and row_texels are left as
// they were. The bytes can be read on the host only after the submission has completed, for which
// map_read_async waits.
void Encoder::copy_image_to_buffer(const std::shared_ptr<ImageRes>& src, uint32_t x, uint32_t y, uint32_t w,
                                   uint32_t h, const Buffer& dst, uint64_t offset, uint32_t row_texels) {
  if (!valid()) return;
  if (!src || !src->image || !dst || !dst->buffer) {
    device().report(ErrorFilter::Validation, "copy from texture to buffer with an invalid buffer or texture");
    return;
  }
  if (w == 0 || h == 0) return;
  if (uint64_t(x) + w > src->width || uint64_t(y) + h > src->height ||
      offset + (uint64_t(h - 1) * row_texels + w) * bytes_per_texel(src->format) > dst->size) {
    device().report(ErrorFilter::Validation, "copy from texture to buffer out of bounds");
    return;
  }
  const VkBufferImageCopy c = buffer_image_region(offset, row_texels, h, x, y, w, h);
  vkCmdCopyImageToBuffer(cmd_.cb, src->image, VK_IMAGE_LAYOUT_GENERAL, dst->buffer, 1, &c);
  barrier();
  keep(src);
  keep(dst);
}

// Copies from the start of one buffer to the start of the other. The sizes compared are those
// asked for at creation: a buffer of 2 bytes is allocated with 4, yet only 2 may be copied.
void Encoder::copy_buffer(const Buffer& src, const Buffer& dst, uint64_t bytes) {
  if (!valid()) return;
  if (!src || !src->buffer || !dst || !dst->buffer) {
    device().report(ErrorFilter::Validation, "buffer copy with an invalid buffer");
    return;
  }
  if (bytes == 0) return;
  if (bytes > src->size || bytes > dst->size) {
    device().report(ErrorFilter::Validation, "buffer copy out of bounds");
    return;
  }
  const VkBufferCopy c{0, 0, bytes};
  vkCmdCopyBuffer(cmd_.cb, src->buffer, dst->buffer, 1, &c);
  barrier();
  keep(src);
  keep(dst);
}

void Encoder::copy_image_to_image(const std::shared_ptr<ImageRes>& src, uint32_t sx, uint32_t sy,
                                  const std::shared_ptr<ImageRes>& dst, uint32_t dx, uint32_t dy, uint32_t w,
                                  uint32_t h) {
  if (!valid()) return;
  if (!src || !src->image || !dst || !dst->image) {
    device().report(ErrorFilter::Validation, "texture copy with an invalid texture");
    return;
  }
  if (w == 0 || h == 0) return;
  // Equal formats are required because a Vulkan copy moves raw texels without converting them.
  if (src->format != dst->format || sx + w > src->width || sy + h > src->height || dx + w > dst->width ||
      dy + h > dst->height) {
    device().report(ErrorFilter::Validation, "texture copy with different formats or out of bounds");
    return;
  }
  VkImageCopy c{};
  c.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  c.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  c.srcOffset = {static_cast<int32_t>(sx), static_cast<int32_t>(sy), 0};
  c.dstOffset = {static_cast<int32_t>(dx), static_cast<int32_t>(dy), 0};
  c.extent = {w, h, 1};
  vkCmdCopyImage(cmd_.cb, src->image, VK_IMAGE_LAYOUT_GENERAL, dst->image, VK_IMAGE_LAYOUT_GENERAL, 1, &c);
  barrier();
  keep(src);
  keep(dst);
}

namespace {
// Sets per descriptor pool. The pool's descriptors are shared by all its sets: 512 sampled images,
// 256 storage images and 256 storage buffers, so sets with many bindings can use it up before the
// 64th.
constexpr uint32_t kSets = 64;
// Sets left in a pool nothing was allocated from yet.
constexpr uint32_t kFreshPool = kSets;
}  // namespace

// Sets are not freed one by one; they go with their pool when the command buffer is retired.
// Suppose 40 sets have used up a pool's descriptors: sets_left_ is 24, the allocation fails, a new
// pool is made and the retry leaves 63. The retry happens at most once, because a failure with
// sets_left_ equal to kFreshPool is reported instead.
VkDescriptorSet Encoder::allocate_set(VkDescriptorSetLayout layout) {
  if (!valid()) return VK_NULL_HANDLE;
  Device& d = device();
  if (sets_left_ == 0) {
    VkDescriptorPoolSize sizes[3] = {{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, kSets * 8},
                                     {VK_DESCRIPTOR_TYPE_STORAGE_IMAGE, kSets * 4},
                                     {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, kSets * 4}};
    VkDescriptorPoolCreateInfo pci{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pci.maxSets = kSets;
    pci.poolSizeCount = 3;
    pci.pPoolSizes = sizes;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (!d.check(vkCreateDescriptorPool(d.vk(), &pci, nullptr, &pool), "create descriptor pool"))
      return VK_NULL_HANDLE;
    cmd_.descriptor_pools.push_back(pool);
    sets_left_ = kFreshPool;
  }
  VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  // The newest pool is the one sets_left_ counts for; older pools stay in the list only because
  // recorded commands use their sets.
  ai.descriptorPool = cmd_.descriptor_pools.back();
  ai.descriptorSetCount = 1;
  ai.pSetLayouts = &layout;
  VkDescriptorSet set = VK_NULL_HANDLE;
  VkResult r = vkAllocateDescriptorSets(d.vk(), &ai, &set);
  if ((r == VK_ERROR_OUT_OF_POOL_MEMORY || r == VK_ERROR_FRAGMENTED_POOL) && sets_left_ != kFreshPool) {
    // Once more from a fresh pool; a set that does not fit an empty pool is an error.
    sets_left_ = 0;
    VkDescriptorSet again = allocate_set(layout);
    return again;
  }
  if (!d.check(r, "allocate descriptor set")) return VK_NULL_HANDLE;
  --sets_left_;
  return set;
}

// gx and gy count workgroups, not pixels. A missing pipeline or set skips the dispatch without a
// report. Only the pipeline is kept here: the images and buffers bound through the set must be
// held by whoever filled it until the submission has passed.
void Encoder::dispatch(const std::shared_ptr<PipelineRes>& p, VkDescriptorSet set, uint32_t gx, uint32_t gy) {
  if (!valid() || !p || !p->pipeline || !set) return;
  vkCmdBindPipeline(cmd_.cb, VK_PIPELINE_BIND_POINT_COMPUTE, p->pipeline);
  vkCmdBindDescriptorSets(cmd_.cb, VK_PIPELINE_BIND_POINT_COMPUTE, p->layout, 0, 1, &set, 0, nullptr);
  vkCmdDispatch(cmd_.cb, gx, gy, 1);
  barrier();
  keep(p);
}

CommandBuffer Encoder::finish() {
  if (valid()) {
    // With cb null, submit leaves the commands out but still retires the pools and the kept
    // objects.
    if (!device().check(vkEndCommandBuffer(cmd_.cb), "end command buffer")) cmd_.cb = VK_NULL_HANDLE;
  }
  // The descriptor pools leave with cmd_, so a count left over would make allocate_set look for a
  // pool in an empty list.
  sets_left_ = 0;
  return std::move(cmd_);
}

// ---- device ----

std::shared_ptr<Device> Device::create(const Init& init, std::string* why) {
  std::shared_ptr<Device> d(new Device());
  d->id_ = g_next_device_id.fetch_add(1);
  d->instance_ = init.instance;
  d->phys_ = init.phys;
  d->device_ = init.device;
  d->queue_ = init.queue;
  d->family_ = init.family;
  d->owned_ = init.owned;
  // Vulkan requires calls on a queue to be serialized. When the queue is shared with other code,
  // that code has to lock this same mutex.
  d->queue_mutex_ = init.queue_mutex ? init.queue_mutex : std::make_shared<std::mutex>();
  vkGetPhysicalDeviceMemoryProperties(init.phys, &d->mem_);
  VkPhysicalDeviceProperties props{};
  vkGetPhysicalDeviceProperties(init.phys, &props);
  d->limits_ = props.limits;
  d->cpu_device_ = props.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
  // For a software device, the longest side each format allows in linear tiling: the least of the
  // format's width, its height and the device's 2-D limit. A format allowing 16384 x 8192 gets
  // 8192. create_image compares both sides of a new image with it.
  if (d->cpu_device_)
    for (size_t i = 0; i < d->linear_side_.size(); ++i) {
      const auto f = static_cast<TextureFormat>(i);
      VkImageFormatProperties fp{};
      if (vkGetPhysicalDeviceImageFormatProperties(init.phys, vk_format(f), VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_LINEAR,
                                                   image_usage(f), 0, &fp) == VK_SUCCESS)
        d->linear_side_[i] = std::min({fp.maxExtent.width, fp.maxExtent.height, props.limits.maxImageDimension2D});
    }
  VkSemaphoreTypeCreateInfo tci{VK_STRUCTURE_TYPE_SEMAPHORE_TYPE_CREATE_INFO};
  tci.semaphoreType = VK_SEMAPHORE_TYPE_TIMELINE;
  // Submission n signals the value n, the first one 1. Index 0 therefore means nothing was
  // submitted, and a wait for it returns at once.
  tci.initialValue = 0;
  VkSemaphoreCreateInfo sci{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  sci.pNext = &tci;
  VkResult r = vkCreateSemaphore(d->device_, &sci, nullptr, &d->timeline_);
  if (r != VK_SUCCESS) {
    if (why) *why = "timeline semaphore: " + result_text(r);
    d->timeline_ = VK_NULL_HANDLE;
    // Makes the destructor return at its first test and leave the caller's device alone. An owned
    // device is destroyed there instead, so after a failure the caller must not use it again.
    if (!d->owned_) d->device_ = VK_NULL_HANDLE;
    return nullptr;
  }
  return d;
}

// Resources hold a shared pointer to the device, so none is alive by now; what remains are queued
// closures and the device's own objects. The semaphore has to outlive drain, whose submit may
// still signal it, and the device itself goes last.
Device::~Device() {
  if (!device_) return;
  drain();
  {
    std::lock_guard lk(pending_mutex_);
    if (pending_pool_) vkDestroyCommandPool(device_, pending_pool_, nullptr);
    pending_keep_.clear();
  }
  drop_pipeline_cache(*this);
  if (timeline_) vkDestroySemaphore(device_, timeline_, nullptr);
  if (owned_) vkDestroyDevice(device_, nullptr);
}

// Leaves the queue idle and the closure list empty, as far as the rounds below reach. While
// pending writes hold the device the destructor cannot start, so whoever gives up the device has
// to call this first.
void Device::drain() {
  // Queue writes never submitted hold their textures, and the textures hold the device: submit them.
  bool pending;
  {
    std::lock_guard lk(pending_mutex_);
    pending = pending_cb_ != VK_NULL_HANDLE || !pending_keep_.empty();
  }
  if (pending && !lost()) {
    submit(nullptr);
  } else if (pending) {
    // Declared before the lock and so destroyed after it is released: the resources' destructors
    // run without pending_mutex_ held. The pool can go at once, since its commands were never
    // submitted.
    std::vector<std::shared_ptr<const void>> dropped;
    std::lock_guard lk(pending_mutex_);
    if (pending_pool_) vkDestroyCommandPool(device_, pending_pool_, nullptr);
    pending_pool_ = VK_NULL_HANDLE;
    pending_cb_ = VK_NULL_HANDLE;
    dropped.swap(pending_keep_);
  }
  {
    // Waited for even when the device is lost: a loss marked by an error or a failed wait leaves the queue
    // running what it already took, and a driver whose device is really gone answers the wait at once. The
    // destructions below free memory that running work may still read or write.
    std::lock_guard lk(*queue_mutex_);
    if (queue_) vkQueueWaitIdle(queue_);
  }
  // Destructions may queue further destructions; run until nothing is left.
  for (int round = 0; round < 8; ++round) {
    // Closures are run whatever their value, since the queue is idle. They are swapped out first
    // because they may call retire, which locks due_mutex_. A command buffer's closure, for
    // example, may release an image whose own closure then runs in the next round.
    std::vector<Due> all;
    {
      std::lock_guard lk(due_mutex_);
      all.swap(due_);
    }
    if (all.empty()) break;
    for (auto& d : all) {
      try {
        d.fn();
      } catch (...) {
      }
    }
  }
}

void Device::set_lost_callback(std::function<void(std::string_view, std::string_view)> fn) {
  std::lock_guard lk(handlers_mutex_);
  lost_callback_ = std::move(fn);
}

void Device::set_uncaptured_handler(std::function<void(std::string_view)> fn) {
  std::lock_guard lk(handlers_mutex_);
  uncaptured_ = std::move(fn);
}

// The innermost scope of this thread with the same device and filter takes the error and keeps
// just the first; later ones are dropped silently. Without such a scope the error goes to the
// handler or, if none is set, to the log.
void Device::report(ErrorFilter filter, std::string text) {
  auto& stack = scope_stack();
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
    if (it->device_id == id_ && it->filter == filter) {
      if (!it->error) it->error = std::move(text);
      return;
    }
  }
  std::function<void(std::string_view)> h;
  {
    std::lock_guard lk(handlers_mutex_);
    // Copied out so that the handler runs without handlers_mutex_ and may itself replace the
    // handlers.
    h = uncaptured_;
  }
  if (h)
    h(text);
  else
    core_log("GPU: " + text);
}

// Anything but VK_SUCCESS counts as a failure, even codes Vulkan does not class as errors, so
// poll_wait sorts out VK_TIMEOUT before calling this. A lost device goes to mark_lost and is not
// seen by error scopes.
bool Device::check(VkResult r, std::string_view what) {
  if (r == VK_SUCCESS) return true;
  std::string text = std::string(what) + ": " + result_text(r);
  if (r == VK_ERROR_DEVICE_LOST) {
    mark_lost("Unknown", text);
    return false;
  }
  if (r == VK_ERROR_OUT_OF_HOST_MEMORY || r == VK_ERROR_OUT_OF_DEVICE_MEMORY)
    report(ErrorFilter::OutOfMemory, std::move(text));
  else
    report(ErrorFilter::Internal, std::move(text));
  return false;
}

void Device::mark_lost(std::string_view reason, std::string_view message) {
  // Only the first caller gets past this, so the callback runs at most once; one set after the
  // loss is not called.
  if (lost_flag_->exchange(true)) return;
  std::function<void(std::string_view, std::string_view)> cb;
  {
    std::lock_guard lk(handlers_mutex_);
    cb = lost_callback_;
  }
  // This may run inside submit with queue_mutex_ held, so the callback must not submit or drain;
  // it would wait for its own thread.
  if (cb) cb(reason, message);
}

// Bit i of bits allows memory type i. The first allowed type with all the wanted flags wins, then
// the first with the fallback flags; a fallback of 0 accepts any allowed type. With bits 0b110,
// type 0 is passed over even if its flags fit. UINT32_MAX means none fits, and callers must test
// for it.
uint32_t Device::memory_type(uint32_t bits, VkMemoryPropertyFlags want, VkMemoryPropertyFlags fallback) {
  for (uint32_t i = 0; i < mem_.memoryTypeCount; ++i)
    if ((bits & (1u << i)) && (mem_.memoryTypes[i].propertyFlags & want) == want) return i;
  for (uint32_t i = 0; i < mem_.memoryTypeCount; ++i)
    if ((bits & (1u << i)) && (mem_.memoryTypes[i].propertyFlags & fallback) == fallback) return i;
  return UINT32_MAX;
}

namespace {

// A software device's memory is process memory that its copies and kernels touch page by page on first use; on a
// virtual machine each 4 KiB fault costs several microseconds, and the blocks of a photo's view run to tens of
// megabytes. Huge pages there take one fault per 2 MiB.
void advise_huge_pages(void* p, VkDeviceSize size) {
  constexpr uintptr_t HUGE = uintptr_t{2} << 20;
  // From 4 MiB on, a block is sure to contain a whole aligned 2 MiB page wherever it starts.
  if (!p || size < 2 * HUGE) return;
  // Rounded inwards, so that memory outside the block is not advised. A block of 5 MiB starting at
  // 1 MiB gives 2 MiB to 6 MiB. The call is a hint and its result is ignored.
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + HUGE - 1) & ~(HUGE - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + size) & ~(HUGE - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace

// Never returns null: after a failure the object has a null image and the error has been reported,
// so callers test img->image. The handles are stored only once everything has succeeded, and until
// then each error path destroys what it made.
std::shared_ptr<ImageRes> Device::create_image(uint32_t w, uint32_t h, TextureFormat f) {
  auto img = std::make_shared<ImageRes>();
  img->dev = shared_from_this();
  img->width = w;
  img->height = h;
  img->format = f;
  if (w == 0 || h == 0 || w > limits_.maxImageDimension2D || h > limits_.maxImageDimension2D) {
    report(ErrorFilter::Validation, "texture of " + std::to_string(w) + " x " + std::to_string(h) +
                                        " exceeds the device's limit of " +
                                        std::to_string(limits_.maxImageDimension2D) + " px");
    return img;
  }
  VkImageCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  ci.imageType = VK_IMAGE_TYPE_2D;
  ci.format = vk_format(f);
  ci.extent = {w, h, 1};
  ci.mipLevels = 1;
  ci.arrayLayers = 1;
  ci.samples = VK_SAMPLE_COUNT_1_BIT;
  // Row-major on a software device, so that the processor fills and reads the texels in place, on every thread,
  // where a copy runs on the device's one queue thread; there the kernels see the same layout either way.
  Seam* s = seam();
  const bool rows = w <= linear_side_[static_cast<size_t>(f)] && h <= linear_side_[static_cast<size_t>(f)] &&
                    !(s && s->copied_images());
  ci.tiling = rows ? VK_IMAGE_TILING_LINEAR : VK_IMAGE_TILING_OPTIMAL;
  ci.usage = image_usage(f);
  ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  // Preinitialized keeps what the processor writes before the first move to the general layout.
  ci.initialLayout = rows ? VK_IMAGE_LAYOUT_PREINITIALIZED : VK_IMAGE_LAYOUT_UNDEFINED;
  VkImage image = VK_NULL_HANDLE;
  if (!check(vkCreateImage(device_, &ci, nullptr, &image), "create texture")) return img;
  VkMemoryRequirements req{};
  vkGetImageMemoryRequirements(device_, image, &req);
  VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  ai.allocationSize = req.size;
  // Device-local memory is preferred, but any type the image allows will do.
  ai.memoryTypeIndex = memory_type(req.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0);
  VkDeviceMemory mem = VK_NULL_HANDLE;
  if (ai.memoryTypeIndex == UINT32_MAX ||
      !check(vkAllocateMemory(device_, &ai, nullptr, &mem), "allocate texture memory")) {
    if (ai.memoryTypeIndex == UINT32_MAX) report(ErrorFilter::OutOfMemory, "no memory type for a texture");
    vkDestroyImage(device_, image, nullptr);
    return img;
  }
  if (!check(vkBindImageMemory(device_, image, mem, 0), "bind texture memory")) {
    vkDestroyImage(device_, image, nullptr);
    vkFreeMemory(device_, mem, nullptr);
    return img;
  }
  constexpr VkMemoryPropertyFlags host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  // Coherent memory is required because texels written in place are not flushed. If mapping fails
  // that is no error: host stays null, and an upload goes through staging buffers instead.
  if (cpu_device_ && (mem_.memoryTypes[ai.memoryTypeIndex].propertyFlags & host) == host) {
    void* p = nullptr;
    if (vkMapMemory(device_, mem, 0, VK_WHOLE_SIZE, 0, &p) == VK_SUCCESS) {
      // Given before anything touches the memory, since the advice is there to save the faults of
      // first use. An optimal image is mapped for this alone and unmapped again.
      advise_huge_pages(p, ai.allocationSize);
      if (rows) {
        // Kept mapped for the image's life; freeing the memory unmaps it.
        VkImageSubresource sub{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0};
        VkSubresourceLayout layout{};
        vkGetImageSubresourceLayout(device_, image, &sub, &layout);
        img->host = static_cast<uint8_t*>(p) + layout.offset;
        // Rows may be further apart than their texels need, so row y starts at host + y *
        // row_pitch and not at y times the packed width.
        img->row_pitch = layout.rowPitch;
      } else {
        vkUnmapMemory(device_, mem);
      }
    }
  }
  img->image = image;
  img->memory = mem;
  // Needs img->image, so it comes after the handles are stored. It also puts img on the pending
  // list, which keeps the image alive until the move to the general layout has run.
  init_image_layout(img, rows);
  return img;
}

std::shared_ptr<ViewRes> Device::create_view(const std::shared_ptr<ImageRes>& img) {
  auto v = std::make_shared<ViewRes>();
  v->image = img;
  // The image's own failure has been reported already, so the view is returned empty without a
  // second error.
  if (!img || !img->image) return v;
  VkImageViewCreateInfo ci{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  ci.image = img->image;
  ci.viewType = VK_IMAGE_VIEW_TYPE_2D;
  ci.format = vk_format(img->format);
  ci.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  if (!check(vkCreateImageView(device_, &ci, nullptr, &v->view), "create texture view")) v->view = VK_NULL_HANDLE;
  return v;
}

Buffer Device::create_buffer(uint64_t size, BufferUsage usage) {
  auto b = std::make_shared<BufferRes>();
  b->dev = shared_from_this();
  b->size = size;
  VkBufferCreateInfo ci{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  // Vulkan does not allow buffers of size 0. The size member keeps the size asked for, and the
  // encoder checks against that.
  ci.size = std::max<uint64_t>(size, 4);
  // The usage fixes the direction of copies: Storage and Upload buffers can only be copied from,
  // Readback buffers only copied to.
  switch (usage) {
    case BufferUsage::Storage:
      ci.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
      break;
    case BufferUsage::Upload: ci.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT; break;
    case BufferUsage::Readback: ci.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT; break;
  }
  ci.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  VkBuffer buf = VK_NULL_HANDLE;
  if (!check(vkCreateBuffer(device_, &ci, nullptr, &buf), "create buffer")) return b;
  VkMemoryRequirements req{};
  vkGetBufferMemoryRequirements(device_, buf, &req);
  VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  ai.allocationSize = req.size;
  VkMemoryPropertyFlags host = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  // The processor reads uncached memory very slowly, so Readback asks for cached memory first and
  // settles for plain host-visible memory.
  VkMemoryPropertyFlags want = usage == BufferUsage::Readback ? (host | VK_MEMORY_PROPERTY_HOST_CACHED_BIT) : host;
  ai.memoryTypeIndex = memory_type(req.memoryTypeBits, want, host);
  VkDeviceMemory mem = VK_NULL_HANDLE;
  if (ai.memoryTypeIndex == UINT32_MAX) {
    report(ErrorFilter::OutOfMemory, "no host-visible memory for a buffer");
    vkDestroyBuffer(device_, buf, nullptr);
    return b;
  }
  if (!check(vkAllocateMemory(device_, &ai, nullptr, &mem), "allocate buffer memory")) {
    vkDestroyBuffer(device_, buf, nullptr);
    return b;
  }
  if (!check(vkBindBufferMemory(device_, buf, mem, 0), "bind buffer memory")) {
    vkDestroyBuffer(device_, buf, nullptr);
    vkFreeMemory(device_, mem, nullptr);
    return b;
  }
  void* host_ptr = nullptr;
  if (!check(vkMapMemory(device_, mem, 0, VK_WHOLE_SIZE, 0, &host_ptr), "map buffer memory")) {
    vkDestroyBuffer(device_, buf, nullptr);
    vkFreeMemory(device_, mem, nullptr);
    return b;
  }
  if (cpu_device_) advise_huge_pages(host_ptr, ai.allocationSize);
  b->buffer = buf;
  b->memory = mem;
  b->host = host_ptr;
  // map_state is 0 when unmapped, 1 while a read is awaited and 2 when mapped. An upload buffer
  // starts as mapped, so map_read_async refuses it until unmap is called.
  if (usage == BufferUsage::Upload) b->map_state.store(2);
  return b;
}

// The caller must hold pending_mutex_. The buffer is opened on first need and shared by all layout
// moves and queue writes until submit takes it, after which the next call opens another.
VkCommandBuffer Device::pending_cb_locked() {
  if (pending_cb_) return pending_cb_;
  VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  pci.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  pci.queueFamilyIndex = family_;
  if (!check(vkCreateCommandPool(device_, &pci, nullptr, &pending_pool_), "create command pool")) {
    pending_pool_ = VK_NULL_HANDLE;
    return VK_NULL_HANDLE;
  }
  VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
  ai.commandPool = pending_pool_;
  ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  ai.commandBufferCount = 1;
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (!check(vkAllocateCommandBuffers(device_, &ai, &pending_cb_), "allocate command buffer") ||
      !check(vkBeginCommandBuffer(pending_cb_, &bi), "begin command buffer")) {
    // Destroying the pool frees the command buffer too, so both members are cleared and the next
    // call starts afresh.
    vkDestroyCommandPool(device_, pending_pool_, nullptr);
    pending_pool_ = VK_NULL_HANDLE;
    pending_cb_ = VK_NULL_HANDLE;
  }
  return pending_cb_;
}

// The move is recorded in the pending buffer, which submit places before the caller's commands, so
// an encoder may use an image created after its recording began. Moving from the undefined layout
// discards the contents; the preinitialized one keeps them and makes the host's writes visible.
void Device::init_image_layout(const std::shared_ptr<ImageRes>& img, bool preinitialized) {
  std::lock_guard lk(pending_mutex_);
  VkCommandBuffer cb = pending_cb_locked();
  if (!cb) return;
  VkImageMemoryBarrier ib{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  ib.srcAccessMask = preinitialized ? VK_ACCESS_HOST_WRITE_BIT : 0;
  ib.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT |
                     VK_ACCESS_TRANSFER_WRITE_BIT;
  ib.oldLayout = preinitialized ? VK_IMAGE_LAYOUT_PREINITIALIZED : VK_IMAGE_LAYOUT_UNDEFINED;
  ib.newLayout = VK_IMAGE_LAYOUT_GENERAL;
  ib.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  ib.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  ib.image = img->image;
  ib.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cb, preinitialized ? VK_PIPELINE_STAGE_HOST_BIT : VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                       VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &ib);
  pending_keep_.push_back(img);
}

// The data is copied before returning, so the caller may free it at once. The write takes effect
// ahead of all commands in the next submission, whenever those were recorded: of two writes around
// a dispatch in one encoder, the dispatch sees the second.
void Device::write_image(const std::shared_ptr<ImageRes>& img, uint32_t x, uint32_t y, uint32_t w, uint32_t h,
                         const void* data, uint32_t row_bytes) {
  if (!img || !img->image) {
    report(ErrorFilter::Validation, "queue write to an invalid texture");
    return;
  }
  if (w == 0 || h == 0) return;
  if (x + w > img->width || y + h > img->height) {
    report(ErrorFilter::Validation, "queue write outside the texture");
    return;
  }
  const uint64_t bpt = bytes_per_texel(img->format);
  const uint64_t packed = uint64_t(w) * bpt;
  Buffer staging = create_buffer(packed * h, BufferUsage::Upload);
  if (!staging->buffer) return;
  auto* dst = static_cast<uint8_t*>(staging->host);
  auto* src = static_cast<const uint8_t*>(data);
  // Packs the rows tightly. For 10 Rgba8Unorm texels with row_bytes 64, rows are read at 0, 64 and
  // 128 and written at 0, 40 and 80.
  for (uint32_t r = 0; r < h; ++r) std::memcpy(dst + r * packed, src + uint64_t(r) * row_bytes, packed);
  std::lock_guard lk(pending_mutex_);
  VkCommandBuffer cb = pending_cb_locked();
  if (!cb) return;
  VkBufferImageCopy c{};
  c.bufferRowLength = w;
  c.bufferImageHeight = h;
  c.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  c.imageOffset = {static_cast<int32_t>(x), static_cast<int32_t>(y), 0};
  c.imageExtent = {w, h, 1};
  vkCmdCopyBufferToImage(cb, staging->buffer, img->image, VK_IMAGE_LAYOUT_GENERAL, 1, &c);
  full_barrier(cb);
  pending_keep_.push_back(std::move(staging));
  pending_keep_.push_back(img);
}

// Returns the index to wait for. A null cmd sends only the pending work; otherwise cmd is emptied,
// whether or not the submission succeeds.
uint64_t Device::submit(CommandBuffer* cmd) {
  if (Seam* s = seam()) {
    if (s->lose_on_submit(*this)) mark_lost("Unknown", "device lost (injected)");
    if (auto injected = s->error_on_submit(*this)) report(injected->first, std::move(injected->second));
  }
  // Held to the end, so that indices are taken and signalled in rising order, as a timeline
  // semaphore demands. Locks nest in the order queue_mutex_, pending_mutex_, and code that takes
  // both must keep to it.
  std::lock_guard qlk(*queue_mutex_);
  VkCommandBuffer cbs[2];
  uint32_t n = 0;
  VkCommandPool pending_pool = VK_NULL_HANDLE;
  std::vector<std::shared_ptr<const void>> pending_keep;
  {
    std::lock_guard lk(pending_mutex_);
    if (pending_cb_) {
      // A pending buffer that fails to end is left out, but its pool and kept objects are still
      // retired below.
      if (check(vkEndCommandBuffer(pending_cb_), "end command buffer")) cbs[n++] = pending_cb_;
      pending_pool = pending_pool_;
      pending_pool_ = VK_NULL_HANDLE;
      pending_cb_ = VK_NULL_HANDLE;
      pending_keep.swap(pending_keep_);
    }
  }
  if (cmd && cmd->cb) cbs[n++] = cmd->cb;
  const uint64_t value = last_submitted_.load() + 1;
  VkTimelineSemaphoreSubmitInfo ts{VK_STRUCTURE_TYPE_TIMELINE_SEMAPHORE_SUBMIT_INFO};
  ts.signalSemaphoreValueCount = 1;
  ts.pSignalSemaphoreValues = &value;
  VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  si.pNext = &ts;
  si.commandBufferCount = n;
  // A submission without command buffers is valid; it still signals its value and so advances the
  // index.
  si.pCommandBuffers = n ? cbs : nullptr;
  si.signalSemaphoreCount = 1;
  si.pSignalSemaphores = &timeline_;
  if (lost()) {
    report(ErrorFilter::Internal, "submission to a lost device");
  } else if (check(vkQueueSubmit(queue_, 1, &si, VK_NULL_HANDLE), "queue submit")) {
    // Stored only on success, so nobody waits for a value that will not be signalled. After a
    // failure the resources below are tagged with the previous index, which suffices because their
    // commands never ran.
    last_submitted_.store(value);
  }
  // Everything the submission used lives until the GPU has passed it.
  if (pending_pool || !pending_keep.empty()) {
    VkDevice d = device_;
    auto keep = std::make_shared<std::vector<std::shared_ptr<const void>>>(std::move(pending_keep));
    std::lock_guard lk(due_mutex_);
    due_.push_back({last_submitted_.load(), [d, pending_pool, keep] {
                      if (pending_pool) vkDestroyCommandPool(d, pending_pool, nullptr);
                      keep->clear();
                    }});
  }
  if (cmd) {
    CommandBuffer done = std::move(*cmd);
    // Its destructor retires pool, descriptor pools and kept objects at the index just taken; the lock on
    // due_mutex_ is taken inside, not here.
    (void)done;
  }
  return last_submitted_.load();
}

uint64_t Device::completed() {
  uint64_t v = 0;
  // A failed query reads as nothing completed, so no closure runs too early.
  if (vkGetSemaphoreCounterValue(device_, timeline_, &v) != VK_SUCCESS) return 0;
  return v;
}

// Runs the closures whose submission has passed, on the calling thread and in the order they were
// queued. With 4 completed and values 3, 5, 4, 5 waiting, 3 and 4 run and both 5s stay. The
// closures run after the lock is released, as they may retire more objects; those wait for a later
// call.
void Device::maintain() {
  const uint64_t done = completed();
  std::vector<Due> run;
  {
    std::lock_guard lk(due_mutex_);
    auto it = std::stable_partition(due_.begin(), due_.end(), [&](const Due& d) { return d.value > done; });
    for (auto j = it; j != due_.end(); ++j) run.push_back(std::move(*j));
    due_.erase(it, due_.end());
  }
  for (auto& d : run) {
    try {
      d.fn();
    } catch (...) {
    }
  }
}

// The wait ends when index is reached or after timeout_ns nanoseconds, and due closures are run in
// either case. An index that has not been submitted yet usually ends in Timeout. On a lost device
// it returns Error without waiting, but closures already due still run.
PollStatus Device::poll_wait(uint64_t index, uint64_t timeout_ns) {
  if (Seam* s = seam(); s && s->lose_on_wait(*this)) mark_lost("Unknown", "device lost (injected)");
  if (lost()) {
    maintain();
    return PollStatus::Error;
  }
  VkSemaphoreWaitInfo wi{VK_STRUCTURE_TYPE_SEMAPHORE_WAIT_INFO};
  wi.semaphoreCount = 1;
  wi.pSemaphores = &timeline_;
  wi.pValues = &index;
  VkResult r = vkWaitSemaphores(device_, &wi, timeout_ns);
  maintain();
  // QueueEmpty says that everything submitted so far has finished, Done that index has while later
  // work may still be running.
  if (r == VK_SUCCESS) return completed() >= last_submitted() ? PollStatus::QueueEmpty : PollStatus::Done;
  if (r == VK_TIMEOUT) return PollStatus::Timeout;
  check(r, "wait for the queue");
  return PollStatus::Error;
}

PollStatus Device::poll_nonblocking() {
  if (lost()) {
    maintain();
    return PollStatus::Error;
  }
  maintain();
  return completed() >= last_submitted() ? PollStatus::QueueEmpty : PollStatus::Polled;
}

// Covers the work submitted before this call, not commands still being recorded. Even with an idle
// queue fn is not called here but by the next maintain or drain, on whichever thread makes that
// call.
void Device::on_submitted_work_done(std::function<void()> fn) {
  std::lock_guard lk(due_mutex_);
  due_.push_back({last_submitted_.load(), std::move(fn)});
}

// The last submission is late enough only if commands recorded but not yet submitted hold the
// object themselves, which is what their keep lists are for.
void Device::retire(std::function<void()> fn) {
  std::lock_guard lk(due_mutex_);
  due_.push_back({last_submitted_.load(), std::move(fn)});
}

// Counts closures whose work has finished as well, until a poll runs them.
size_t Device::waiting_for_poll() {
  std::lock_guard lk(due_mutex_);
  return due_.size();
}

// The memory is mapped from creation, so this only waits for the GPU. Submit the copy into the
// buffer first, as the callback is tied to the last submission at the time of the call. An invalid
// buffer, or one already mapped or awaited, gets cb(false) at once, before this returns.
void Device::map_read_async(const Buffer& b, std::function<void(bool)> cb) {
  int expected = 0;
  if (!b || !b->buffer || !b->map_state.compare_exchange_strong(expected, 1)) {
    cb(false);
    return;
  }
  // A weak reference, so a pending read does not keep the buffer alive; if it is gone by then, the
  // callback gets false.
  std::weak_ptr<BufferRes> wb = b;
  std::lock_guard lk(due_mutex_);
  due_.push_back({last_submitted_.load(), [wb, cb = std::move(cb)] {
                    auto b = wb.lock();
                    if (!b) {
                      cb(false);
                      return;
                    }
                    b->map_state.store(2);
                    cb(true);
                  }});
}

void Device::unmap(const Buffer& b) {
  // Only the state changes, allowing another map_read_async; the memory itself stays mapped until
  // the buffer is destroyed.
  if (b) b->map_state.store(0);
}

}  // namespace gpu
