/*
 * Finds a Vulkan device with compute, wraps it in a GpuContext and hands one shared context to the
 * process. context() returns the slot's context until its lost flag is set, then picks and opens
 * an adapter anew; after a failure it refuses for 30 seconds. adopt_interface_device puts a
 * context over the interface's own device into the same slot. Changes to the slot are made under
 * its lock and then published under a second mutex, always in that order, so peek_context can read
 * without waiting for a device to be made. An installed seam can replace the adapter list, refuse
 * devices and shift the clock.
 */
#include "gpu/context.h"

#include <algorithm>
#include <cstring>
#include "gpu/fmt.h"
#include <thread>

#include "base/core_log.h"
#include "gpu/seam.h"
#include "gpu/software_threads.h"
#include "raster/raster.h"
#include "raster/raster_hash.h"

namespace gpu {

size_t WordsHash::operator()(const std::vector<uint32_t>& w) const noexcept {
  // Keyed per process so that hostile word lists cannot aim at one bucket.
  static const uint64_t k0 = std::hash<std::thread::id>()(std::this_thread::get_id()) ^
                             static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&k0)) ^
                             static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  // The word count goes in front of the words, so two words hash as 8 + 2 * 4 = 16 bytes, and an
  // empty list still hashes its 8-byte count.
  std::vector<uint8_t> bytes(8 + w.size() * 4);
  uint64_t n = w.size();
  std::memcpy(bytes.data(), &n, 8);
  // An empty vector's data() may be null, which memcpy must not be given even for zero bytes.
  if (!w.empty()) std::memcpy(bytes.data() + 8, w.data(), w.size() * 4);
  return static_cast<size_t>(raster_detail::siphash13(bytes.data(), bytes.size(), k0, ~k0));
}

namespace {

struct Slot {
  std::mutex lock;
  ContextRef context;
  std::optional<std::chrono::steady_clock::time_point> last_failure;
  // The context as last set, for a look that must not wait: `lock` is held while a device is made, about a tenth
  // of a second on a software device, and the interface thread looks every frame.
  std::mutex published_lock;
  // Equal to context except while a change is under way. A change that skips publish would leave
  // peek_context returning the old context.
  ContextRef published;
};

// Called with `lock` held, after each change of the context.
void publish(Slot& s) {
  std::lock_guard lk(s.published_lock);
  s.published = s.context;
}

Slot& slot() {
  // Never deleted, so static destruction at exit does not tear down the context held here while
  // other threads may still run.
  static Slot* s = new Slot();
  return *s;
}

std::atomic<Seam*> g_seam{nullptr};

// The seam's offset moves the clock that context() measures its failure pause with: an offset
// raised by 31 s after a failure ends the 30 s pause at once.
std::chrono::steady_clock::time_point now() {
  const auto t = std::chrono::steady_clock::now();
  Seam* s = seam();
  return s ? t + s->clock_offset() : t;
}

// The context whose device lock this thread holds, or null. device_guard compares against it to
// recognise a nested call.
thread_local const GpuContext* t_holding_device_lock = nullptr;

DeviceType device_type_of(VkPhysicalDeviceType t) {
  switch (t) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return DeviceType::IntegratedGpu;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return DeviceType::DiscreteGpu;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return DeviceType::VirtualGpu;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return DeviceType::Cpu;
    default: return DeviceType::Other;
  }
}

// Every adapter the instance has (or the seam's list).
std::vector<Adapter> enumerate_adapters() {
  // A list from the seam is used as it stands, without the version check below. If the seam gives
  // none, the real devices are listed.
  if (Seam* s = seam())
    if (auto list = s->adapters()) return std::move(*list);
  std::vector<Adapter> out;
  for (VkPhysicalDevice p : physical_devices()) {
    Adapter a = describe_adapter(p);
    // Only Vulkan 1.2 devices have the timeline semaphores the submission indices need.
    VkPhysicalDeviceProperties props{};
    vkGetPhysicalDeviceProperties(p, &props);
    if (props.apiVersion < VK_API_VERSION_1_2) continue;
    out.push_back(std::move(a));
  }
  return out;
}

// Lower is better; request_adapter takes the smallest rank.
int preference(DeviceType t) {
  switch (t) {
    case DeviceType::DiscreteGpu: return 0;
    case DeviceType::IntegratedGpu: return 1;
    case DeviceType::VirtualGpu: return 2;
    case DeviceType::Other: return 3;
    case DeviceType::Cpu: return 4;
  }
  return 4;
}

// The adapter request: high performance, software adapters only when forced.
std::optional<Adapter> request_adapter(bool force_fallback, std::string* why) {
  std::vector<Adapter> all = enumerate_adapters();
  std::optional<Adapter> best;
  for (auto& a : all) {
    bool soft = a.info.device_type == DeviceType::Cpu;
    // The kind must match exactly: a forced request sees software adapters alone, an ordinary one
    // everything else.
    if (soft != force_fallback) continue;
    // The strict comparison keeps the first of equals. For integrated, discrete, discrete the
    // ranks are 1, 0, 0 and the second adapter wins.
    if (!best || preference(a.info.device_type) < preference(best->info.device_type)) best = a;
  }
  if (!best && why) *why = all.empty() ? "no Vulkan adapter found" : "no adapter of the requested kind";
  return best;
}

uint32_t pick_family(VkPhysicalDevice p) {
  uint32_t n = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(p, &n, nullptr);
  std::vector<VkQueueFamilyProperties> f(n);
  vkGetPhysicalDeviceQueueFamilyProperties(p, &n, f.data());
  for (uint32_t i = 0; i < n; ++i)
    if (f[i].queueFlags & VK_QUEUE_COMPUTE_BIT) return i;
  // UINT32_MAX means no family can compute. describe_adapter turns it into compute = false, and
  // open_device refuses on it.
  return UINT32_MAX;
}

// A VkDevice with one compute queue and the features the kernels use.
VkResult make_vk_device(VkPhysicalDevice p, uint32_t family, VkDevice* out) {
  VkPhysicalDeviceVulkan12Features f12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  f2.pNext = &f12;
  vkGetPhysicalDeviceFeatures2(p, &f2);
  // Checked before the device is made, with the code that vk_error_text words as missing timeline
  // semaphores.
  if (!f12.timelineSemaphore) return VK_ERROR_FEATURE_NOT_PRESENT;
  VkPhysicalDeviceVulkan12Features want12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  want12.timelineSemaphore = VK_TRUE;
  VkPhysicalDeviceFeatures2 want{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  want.pNext = &want12;
  // These three are optional, so they are copied from what the device reports. Asking for a
  // feature it lacks would make vkCreateDevice fail.
  want.features.shaderStorageImageExtendedFormats = f2.features.shaderStorageImageExtendedFormats;
  want.features.shaderStorageImageWriteWithoutFormat = f2.features.shaderStorageImageWriteWithoutFormat;
  want.features.shaderStorageImageReadWithoutFormat = f2.features.shaderStorageImageReadWithoutFormat;
  float prio = 1.0f;
  VkDeviceQueueCreateInfo q{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  q.queueFamilyIndex = family;
  q.queueCount = 1;
  q.pQueuePriorities = &prio;
  VkDeviceCreateInfo ci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  // The features travel in the pNext chain, so pEnabledFeatures has to stay null; Vulkan does not
  // allow both.
  ci.pNext = &want;
  ci.queueCreateInfoCount = 1;
  ci.pQueueCreateInfos = &q;
  return vkCreateDevice(p, &ci, nullptr, out);
}

std::string vk_error_text(VkResult r) {
  switch (r) {
    case VK_ERROR_FEATURE_NOT_PRESENT: return "a required feature is missing (timeline semaphores)";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "out of host memory";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "out of device memory";
    case VK_ERROR_INITIALIZATION_FAILED: return "initialization failed";
    case VK_ERROR_DEVICE_LOST: return "device lost";
    default: return "VkResult " + std::to_string(static_cast<int>(r));
  }
}

}  // namespace

std::vector<VkPhysicalDevice> physical_devices() {
  VkInstance inst = instance();
  if (!inst) return {};
  uint32_t n = 0;
  if (vkEnumeratePhysicalDevices(inst, &n, nullptr) != VK_SUCCESS || n == 0) return {};
  std::vector<VkPhysicalDevice> v(n);
  if (vkEnumeratePhysicalDevices(inst, &n, v.data()) != VK_SUCCESS) return {};
  // The second call writes n again and may fill fewer entries than were counted; the resize drops
  // the unused null handles.
  v.resize(n);
  return v;
}

VkInstance instance() {
  // Runs once, even when several threads arrive together. A failed creation is remembered too: the
  // handle stays null and physical_devices then returns an empty list.
  static VkInstance inst = [] {
    // For programs that make no interface device first; a no-op once the program's start has set it.
    set_software_device_threads();
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "editor";
    app.apiVersion = VK_API_VERSION_1_2;
    VkInstanceCreateInfo ci{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ci.pApplicationInfo = &app;
    VkInstance i = VK_NULL_HANDLE;
    if (vkCreateInstance(&ci, nullptr, &i) != VK_SUCCESS) return VkInstance(VK_NULL_HANDLE);
    return i;
  }();
  return inst;
}

Adapter describe_adapter(VkPhysicalDevice p) {
  Adapter a;
  a.phys = p;
  VkPhysicalDeviceDriverProperties drv{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
  VkPhysicalDeviceProperties2 props{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
  // Chained so that the one properties call also fills in the driver's name and info.
  props.pNext = &drv;
  vkGetPhysicalDeviceProperties2(p, &props);
  const auto& pr = props.properties;
  a.info.name = pr.deviceName;
  a.info.vendor = pr.vendorID;
  a.info.device = pr.deviceID;
  a.info.device_type = device_type_of(pr.deviceType);
  a.info.driver = drv.driverName;
  a.info.driver_info = drv.driverInfo;
  a.info.backend = Backend::Vulkan;
  a.compute = pick_family(p) != UINT32_MAX;
  a.limits.max_shared_bytes = pr.limits.maxComputeSharedMemorySize;
  a.limits.max_invocations = pr.limits.maxComputeWorkGroupInvocations;
  a.limits.max_size_x = pr.limits.maxComputeWorkGroupSize[0];
  a.limits.max_size_y = pr.limits.maxComputeWorkGroupSize[1];
  a.limits.max_texture_2d = pr.limits.maxImageDimension2D;
  // The order here gives the indices of a.storage. adapter_can_run_kernels needs every entry to be
  // true.
  const TextureFormat checked[4] = {TextureFormat::Rgba32Float, TextureFormat::Rg32Float, TextureFormat::R32Float,
                                    TextureFormat::Rgba8Unorm};
  for (int i = 0; i < 4; ++i) {
    VkFormatProperties fp{};
    vkGetPhysicalDeviceFormatProperties(p, vk_format(checked[i]), &fp);
    a.storage[i] = (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) != 0;
  }
  auto sampled_copy = [&](TextureFormat f) {
    VkFormatProperties fp{};
    vkGetPhysicalDeviceFormatProperties(p, vk_format(f), &fp);
    VkFormatFeatureFlags need = VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT | VK_FORMAT_FEATURE_TRANSFER_SRC_BIT |
                                VK_FORMAT_FEATURE_TRANSFER_DST_BIT;
    // All three uses must be supported, so the masked bits are compared with the whole mask and
    // not just with zero.
    return (fp.optimalTilingFeatures & need) == need;
  };
  // Needs both 16-bit formats. An adapter without them is still accepted by
  // adapter_can_run_kernels; the context just carries unorm16 = false.
  a.unorm16 = sampled_copy(TextureFormat::R16Unorm) && sampled_copy(TextureFormat::Rgba16Unorm);
  return a;
}

bool adapter_can_run_kernels(const Adapter& a) {
  if (!a.compute) return false;
  // Vulkan itself promises only 16384 shared bytes and 128 invocations, so a conforming device can
  // fall short: 32768 bytes with 128 invocations is turned down.
  if (a.limits.max_shared_bytes < 24576 || a.limits.max_invocations < 256 || a.limits.max_size_x < 256 ||
      a.limits.max_size_y < 16)
    return false;
  for (bool s : a.storage)
    if (!s) return false;
  return true;
}

std::shared_ptr<GpuContext> GpuContext::from_device(std::shared_ptr<Device> device, const AdapterInfo& info,
                                                    bool shared) {
  static std::atomic<uint64_t> generations{0};
  std::shared_ptr<GpuContext> ctx(new GpuContext());
  // The first context gets 1 and each later one a higher number, so 0 never names a context.
  // Relaxed order is enough, as only distinct numbers matter.
  ctx->generation = generations.fetch_add(1, std::memory_order_relaxed) + 1;
  ctx->device = std::move(device);
  ctx->max_texture_dimension = ctx->device->limits().maxImageDimension2D;
  {
    Adapter a = describe_adapter(ctx->device->phys());
    ctx->unorm16 = a.unorm16;
    ctx->processor_run = a.info.device_type == DeviceType::Cpu;
  }
  ctx->lost = std::make_shared<std::atomic<bool>>(false);
  ctx->device->set_lost_flag(ctx->lost);
  // The callback holds the flag weakly, so it does not keep it alive. A loss reported after the
  // flag is gone is still logged.
  std::weak_ptr<std::atomic<bool>> weak_lost = ctx->lost;
  ctx->device->set_lost_callback([weak_lost](std::string_view reason, std::string_view message) {
    if (auto f = weak_lost.lock()) f->store(true);
    core_log(detail::fmt("GPU: device lost ({}): {}", reason, message));
  });
  ctx->device->set_uncaptured_handler([](std::string_view text) { core_log(detail::fmt("GPU: {}", text)); });
  ctx->description = detail::fmt("{} ({})", info.name, backend_name(info.backend));
  // Decides whether device_guard really locks and which of its two ways wait_idle uses.
  ctx->poll_only = info.backend == Backend::Gl;
  ctx->shared = shared;
  return ctx;
}

GpuContext::~GpuContext() {
  // Caches first, so that their textures leave the counters now and their objects are retired.
  {
    std::lock_guard lk(kernels_mutex);
    kernels.clear();
  }
  {
    std::lock_guard lk(texture_pool_mutex);
    texture_pool.clear();
  }
  {
    std::lock_guard lk(develop_sources_mutex);
    develop_sources.clear();
  }
  {
    std::lock_guard lk(develop_kept_mutex);
    develop_kept.clear();
  }
  {
    std::lock_guard lk(screen_tables_mutex);
    screen_tables.clear();
  }
  dummy_textures.reset();
  {
    std::lock_guard lk(params_mutex);
    params_cache.clear();
  }
  {
    std::lock_guard lk(staging_mutex);
    staging.clear();
  }
  // Objects kept for in-flight work hold the device; run them down so it can go.
  if (device) device->drain();
}

GpuContext::DeviceGuard GpuContext::device_guard() const {
  if (!poll_only) return DeviceGuard();
  // This thread already holds the lock through an outer guard, so the inner guard is empty and
  // unlocks nothing. The outer one must outlive it.
  if (t_holding_device_lock == this) return DeviceGuard();
  device_lock_.lock();
  t_holding_device_lock = this;
  return DeviceGuard(this);
}

// Must run on the thread that took the guard: both the marker and the mutex belong to that thread.
GpuContext::DeviceGuard::~DeviceGuard() {
  if (!ctx_) return;
  t_holding_device_lock = nullptr;
  ctx_->device_lock_.unlock();
}

uint64_t GpuContext::submit(CommandBuffer cmd) const { return device->submit(&cmd); }

void GpuContext::wait_idle() const {
  if (poll_only) {
    for (;;) {
      PollStatus s = device->poll_nonblocking();
      if (s == PollStatus::Error || s == PollStatus::QueueEmpty) return;
      // Sleeps 0.2 ms between polls, so that the wait does not keep a core busy.
      std::this_thread::sleep_for(std::chrono::nanoseconds(200000));
    }
  }
  // A submit without commands yields an index later than the work already submitted, so waiting
  // for it waits for that work too.
  const uint64_t index = device->submit(nullptr);
  for (;;) {
    PollStatus s = device->poll_wait(index, 2000000);
    // A timeout only starts another wait. Any status besides these two, an error included, ends
    // the function.
    if (s == PollStatus::Timeout || s == PollStatus::Polled) continue;
    return;
  }
}

Result<ContextRef> open_device(const Adapter& adapter) {
  const std::string backend(backend_name(adapter.info.backend));
  if (!adapter_can_run_kernels(adapter)) {
    core_log(detail::fmt(
        "GPU: {} ({}) can't run the kernels (compute shaders, float storage textures, group size or memory)",
        adapter.info.name, backend));
    return fail(GpuDevelopError::Unavailable);
  }
  // Every refusal below is logged with its reason, while the caller sees just Unavailable.
  auto refuse = [&](const std::string& why) -> Result<ContextRef> {
    core_log(detail::fmt("GPU: no device on {} ({}) ({})", adapter.info.name, backend, why));
    return fail(GpuDevelopError::Unavailable);
  };
  Seam* seam_now = seam();
  // An adapter without a physical device, as a seam's list may contain, is refused here, before
  // any Vulkan call is made with the handle.
  if ((seam_now && seam_now->refuse_device(adapter)) || !adapter.phys) return refuse("the device request was refused");
  const uint32_t family = pick_family(adapter.phys);
  if (family == UINT32_MAX) return refuse("no compute queue");
  VkDevice dev = VK_NULL_HANDLE;
  VkResult r = make_vk_device(adapter.phys, family, &dev);
  if (r != VK_SUCCESS) return refuse(vk_error_text(r));
  Device::Init init;
  init.instance = instance();
  init.phys = adapter.phys;
  init.device = dev;
  vkGetDeviceQueue(dev, family, 0, &init.queue);
  init.family = family;
  // The wrapper owns this VkDevice, unlike the one in adopt_interface_device.
  init.owned = true;
  std::string why;
  auto d = Device::create(init, &why);
  if (!d) {
    // No wrapper was made to own the raw device, so it is destroyed here.
    vkDestroyDevice(dev, nullptr);
    return refuse(why);
  }
  return GpuContext::from_device(std::move(d), adapter.info, false);
}

Result<ContextRef> context() {
  Slot& s = slot();
  // Held through the whole attempt, so threads that arrive together wait and share one result
  // instead of each making a device.
  std::lock_guard lk(s.lock);
  if (s.context && !s.context->lost->load()) return s.context;
  if (s.last_failure) {
    auto elapsed = now() - *s.last_failure;
    // After a failure at 100 s, a call at 129 s is refused without touching the driver and one at
    // 130 s tries again.
    if (elapsed < std::chrono::seconds(30)) return fail(GpuDevelopError::Unavailable);
  }
  ContextRef made;
  std::optional<AdapterInfo> failed;
  std::string why;
  std::optional<Adapter> first = request_adapter(false, &why);
  // A software adapter is requested only when no hardware adapter was found.
  if (!first) first = request_adapter(true, &why);
  if (!first) core_log(detail::fmt("GPU: no adapter ({})", why));
  if (first) {
    if (auto opened = open_device(*first)) made = std::move(*opened);
    else failed = first->info;
  }
  if (!made) {
    std::vector<Adapter> all = enumerate_adapters();
    std::vector<Adapter> rest;
    for (auto& a : all)
      if (!failed || !(a.info == *failed)) rest.push_back(std::move(a));
    // Hardware goes before software, with the order inside each group kept: software, integrated,
    // discrete becomes integrated, discrete, software.
    std::stable_partition(rest.begin(), rest.end(),
                          [](const Adapter& a) { return a.info.device_type != DeviceType::Cpu; });
    for (const Adapter& a : rest) {
      if (auto opened = open_device(a)) {
        made = std::move(*opened);
        break;
      }
    }
  }
  if (!made) {
    s.last_failure = now();
    return fail(GpuDevelopError::Unavailable);
  }
  core_log(detail::fmt("GPU: {} (textures up to {} px)", made->description, made->max_texture_dimension));
  s.context = made;
  publish(s);
  // Cleared so that, if this context is lost later, the next call may make another at once.
  s.last_failure.reset();
  return made;
}

ContextRef peek_context() {
  Slot& s = slot();
  std::lock_guard lk(s.published_lock);
  // May be null, or a context already lost: a lost one stays published until it is replaced.
  return s.published;
}

void adopt_interface_device(const InterfaceDevice& d, const Adapter& adapter) {
  // On this and the other early returns the slot keeps whatever context it had.
  if (adapter.info.backend == Backend::Gl) return;
  if (!adapter_can_run_kernels(adapter)) return;
  Device::Init init;
  init.instance = d.instance;
  init.phys = d.phys;
  init.device = d.device;
  init.queue = d.queue;
  init.family = d.queue_family;
  // The interface keeps ownership of the device. Its queue is used from both sides, and Vulkan
  // requires such use to be synchronised, hence the mutex passed along below.
  init.owned = false;
  init.queue_mutex = d.queue_mutex;
  std::string why;
  auto dev = Device::create(init, &why);
  if (!dev) {
    core_log(detail::fmt("GPU: can't share the interface's device ({})", why));
    return;
  }
  auto ctx = GpuContext::from_device(std::move(dev), adapter.info, true);
  core_log(detail::fmt("GPU: {} (textures up to {} px, shared with the interface)", ctx->description,
                       ctx->max_texture_dimension));
  Slot& s = slot();
  // Taken only once the context is complete, so callers of context() are not held up while it is
  // built.
  std::lock_guard lk(s.lock);
  s.context = std::move(ctx);
  publish(s);
  s.last_failure.reset();
}

bool fits(uint64_t width, uint64_t height) {
  // This may open a device, and so may take as long as context() does.
  auto ctx = context();
  if (!ctx) return false;
  if (width == 0 || height == 0) return false;
  // The limit is inclusive: with a maximum of 16384, a side of 16384 fits and 16385 does not.
  return width <= (*ctx)->max_texture_dimension && height <= (*ctx)->max_texture_dimension;
}

void install_seam(Seam* seam_to_install) {
  // Stored before the slot is emptied, so a context made after that already goes by the new seam.
  g_seam.store(seam_to_install, std::memory_order_release);
  // Declared outside the block so that the old context, if this is its last reference, is
  // destroyed after the lock is released; its destructor drains the device.
  ContextRef old;
  {
    Slot& s = slot();
    std::lock_guard lk(s.lock);
    old = std::move(s.context);
    s.context.reset();
    publish(s);
    // A failure under the previous seam must not hold back the first attempt under the new one.
    s.last_failure.reset();
  }
}

// Pairs with the release store in install_seam, so a thread that sees the pointer also sees what
// was written to the seam before it was installed.
Seam* seam() { return g_seam.load(std::memory_order_acquire); }

}  // namespace gpu
