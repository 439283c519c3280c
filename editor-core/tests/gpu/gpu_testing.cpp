/*
 * Lets tests steer and observe the GPU layer through one process-wide seam object. The free
 * functions put that seam in place if needed, then set its state: fake adapters, a shifted clock,
 * device losses and errors waiting for a submit or wait, forced upload paths. The GPU layer calls
 * the overrides, which answer from that state or add to logs and counters that tests read back.
 * Losing a device or reporting an error at once bypasses the seam and acts on the device itself. A
 * separate pair of functions creates and destroys a plain Vulkan device.
 */
#include "gpu_testing.h"

#include <atomic>
#include <mutex>
#include <utility>

#include "gpu/device.h"
#include "gpu/seam.h"

namespace gpu::testing {

namespace {

class TestSeam final : public Seam {
 public:
  // No list set means no answer from the seam, while a set but empty list reports zero adapters.
  std::optional<std::vector<Adapter>> adapters() override {
    std::lock_guard lk(m_);
    if (!fake_) return std::nullopt;
    std::vector<Adapter> out;
    for (const FakeAdapter& f : *fake_) out.push_back(make_adapter(f));
    return out;
  }
  bool refuse_device(const Adapter& a) override {
    std::lock_guard lk(m_);
    if (!fake_) return false;
    // Adapters are matched by their info, so two fakes with equal info are both refused if either
    // one is marked as failing.
    for (const FakeAdapter& f : *fake_)
      if (f.device_fails && f.info == a.info) return true;
    return false;
  }
  std::chrono::seconds clock_offset() override { return std::chrono::seconds(clock_s_.load()); }
  bool lose_on_submit(const Device& d) override { return take(lose_submit_, d); }
  bool lose_on_wait(const Device& d) override { return take(lose_wait_, d); }
  // Hands out the oldest error queued for this device and removes it, so each one hits a single
  // submit and later ones wait their turn.
  std::optional<std::pair<ErrorFilter, std::string>> error_on_submit(const Device& d) override {
    std::lock_guard lk(m_);
    for (size_t i = 0; i < errors_.size(); ++i)
      if (errors_[i].first == &d) {
        // Moved out before the erase, which destroys the entry.
        auto e = std::move(errors_[i].second);
        errors_.erase(errors_.begin() + static_cast<std::ptrdiff_t>(i));
        return e;
      }
    return std::nullopt;
  }
  bool float_uploads() override { return float_.load(); }
  bool copied_images() override { return copied_.load(); }
  void direct_write() override {
    std::lock_guard lk(m_);
    ++log_.direct_writes;
  }
  void staging_batch(uint64_t tiles) override {
    std::lock_guard lk(m_);
    log_.staging_batches.push_back(tiles);
  }
  void twin_copy() override {
    std::lock_guard lk(m_);
    ++log_.twin_copies;
  }
  void kernel_built() override { compiles_.fetch_add(1); }
  void rows_reduced(uint64_t, uint64_t) override { reductions_.fetch_add(1); }
  void kernel_recorded(std::string_view kernel, const std::vector<BoundImage>& images, Groups groups) override {
    std::lock_guard lk(m_);
    if (record_kernels_) kernels_.push_back({std::string(kernel), images, groups});
  }
  void part_recorded(const GpuContext& ctx, PixelRect part) override {
    PartHook hook;
    {
      // The hook is copied under the lock but called outside it: a hook may call this file's
      // functions, and those lock the same non-recursive mutex.
      std::lock_guard lk(m_);
      hook = part_hook_;
    }
    if (hook) hook(ctx, part);
  }

  // Guards the members that are not atomic; the free functions below take it too when they touch
  // them.
  std::mutex m_;
  std::optional<std::vector<FakeAdapter>> fake_;
  std::atomic<int64_t> clock_s_{0};
  std::vector<const Device*> lose_submit_, lose_wait_;
  std::vector<std::pair<const Device*, std::pair<ErrorFilter, std::string>>> errors_;
  std::atomic<bool> float_{false};
  std::atomic<bool> copied_{false};
  UploadLog log_;
  std::atomic<uint64_t> compiles_{0};
  std::atomic<uint64_t> reductions_{0};
  PartHook part_hook_;
  bool record_kernels_ = false;
  std::vector<RecordedKernel> kernels_;

 private:
  // Answers yes once per entry: a device queued twice is lost on two calls, and other devices'
  // entries stay in place.
  bool take(std::vector<const Device*>& list, const Device& d) {
    std::lock_guard lk(m_);
    for (size_t i = 0; i < list.size(); ++i)
      if (list[i] == &d) {
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
      }
    return false;
  }
};

TestSeam& the_seam() {
  static TestSeam* s = new TestSeam();  // never destroyed: the GPU layer may ask it until the process ends
  return *s;
}

}  // namespace

void install() {
  if (seam() != &the_seam()) install_seam(&the_seam());
}

// Passing nullopt ends the faking. The seam is installed before the lock is taken, as in the other
// setters.
void set_fake_adapters(std::optional<std::vector<FakeAdapter>> adapters) {
  install();
  std::lock_guard lk(the_seam().m_);
  the_seam().fake_ = std::move(adapters);
}

Adapter make_adapter(const FakeAdapter& f) {
  Adapter a;
  if (f.backed) {
    auto phys = physical_devices();
    // Without a physical device the adapter keeps its default values, and only the fake's fields
    // below are applied.
    if (!phys.empty()) a = describe_adapter(phys.front());
  }
  // The fake's identity replaces the real one, while a backed adapter keeps the real device's
  // limits and storage support.
  a.info = f.info;
  // A fake can take compute away from a real device but not add it.
  a.compute = a.compute && f.compute;
  if (!f.backed) {
    a.compute = f.compute;
    a.limits = {32768, 1024, 1024, 1024, 16384};
    a.storage = {true, true, true, true};
  }
  // Applied last, so these two restrictions work on backed and unbacked adapters alike.
  if (f.low_limits) a.limits.max_shared_bytes = 16384;
  if (f.no_float_storage) a.storage[1] = false;
  return a;
}

void advance_clock(std::chrono::seconds s) {
  install();
  // Advances add up: 5 seconds and then 10 leave an offset of 15, and nothing here sets it back.
  the_seam().clock_s_.fetch_add(s.count());
}

void record_kernels(bool on) {
  install();
  std::lock_guard lk(the_seam().m_);
  the_seam().record_kernels_ = on;
}

std::vector<RecordedKernel> take_recorded_kernels() {
  install();
  std::lock_guard lk(the_seam().m_);
  // Leaves an empty list behind, so the next call returns only what was recorded since.
  return std::exchange(the_seam().kernels_, {});
}

// Goes through even when this seam is already in place, where install() would do nothing.
void reset_slot() { install_seam(&the_seam()); }

void lose_device(const GpuContext& ctx) { ctx.device->mark_lost("Unknown", "device lost (injected)"); }

void lose_on_next_wait(const Device& d) {
  install();
  std::lock_guard lk(the_seam().m_);
  the_seam().lose_wait_.push_back(&d);
}

void lose_on_next_submit(const Device& d) {
  install();
  std::lock_guard lk(the_seam().m_);
  the_seam().lose_submit_.push_back(&d);
}

void fail_next_submit(const Device& d, ErrorFilter filter, std::string text) {
  install();
  std::lock_guard lk(the_seam().m_);
  the_seam().errors_.emplace_back(&d, std::make_pair(filter, std::move(text)));
}

void inject_error(const GpuContext& ctx, ErrorFilter filter, const std::string& text) {
  ctx.device->report(filter, text);
}

// Gives nullopt when there is no physical device, no compute queue family, no timeline semaphore
// support, or when device creation fails.
std::optional<InterfaceDevice> make_interface_device() {
  auto phys = physical_devices();
  if (phys.empty()) return std::nullopt;
  InterfaceDevice d;
  d.instance = instance();
  d.phys = phys.front();
  uint32_t n = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(d.phys, &n, nullptr);
  std::vector<VkQueueFamilyProperties> families(n);
  vkGetPhysicalDeviceQueueFamilyProperties(d.phys, &n, families.data());
  // UINT32_MAX stands for "none found" and also keeps the loop going until the first compute
  // family.
  d.queue_family = UINT32_MAX;
  for (uint32_t i = 0; i < n && d.queue_family == UINT32_MAX; ++i)
    if (families[i].queueFlags & VK_QUEUE_COMPUTE_BIT) d.queue_family = i;
  if (d.queue_family == UINT32_MAX) return std::nullopt;
  // The features the compute context asks of its own device: timeline semaphores, formatless storage access.
  VkPhysicalDeviceVulkan12Features f12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  f2.pNext = &f12;
  vkGetPhysicalDeviceFeatures2(d.phys, &f2);
  if (!f12.timelineSemaphore) return std::nullopt;
  // A second, separate chain, so that only the features named here are enabled and not everything
  // the device supports.
  VkPhysicalDeviceVulkan12Features want12{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES};
  want12.timelineSemaphore = VK_TRUE;
  VkPhysicalDeviceFeatures2 want{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  want.pNext = &want12;
  // Copied from what the device reports, since asking for an unsupported feature makes
  // vkCreateDevice fail.
  want.features.shaderStorageImageExtendedFormats = f2.features.shaderStorageImageExtendedFormats;
  want.features.shaderStorageImageWriteWithoutFormat = f2.features.shaderStorageImageWriteWithoutFormat;
  want.features.shaderStorageImageReadWithoutFormat = f2.features.shaderStorageImageReadWithoutFormat;
  float prio = 1.0f;
  VkDeviceQueueCreateInfo q{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  q.queueFamilyIndex = d.queue_family;
  q.queueCount = 1;
  q.pQueuePriorities = &prio;
  VkDeviceCreateInfo ci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  ci.pNext = &want;
  ci.queueCreateInfoCount = 1;
  ci.pQueueCreateInfos = &q;
  if (vkCreateDevice(d.phys, &ci, nullptr, &d.device) != VK_SUCCESS) return std::nullopt;
  vkGetDeviceQueue(d.device, d.queue_family, 0, &d.queue);
  // Vulkan requires access to a queue to be synchronized by its users, so they share this mutex.
  d.queue_mutex = std::make_shared<std::mutex>();
  return d;
}

void destroy_interface_device(InterfaceDevice& d) {
  if (d.device) {
    // A device may not be destroyed while its work is still running.
    vkDeviceWaitIdle(d.device);
    vkDestroyDevice(d.device, nullptr);
  }
  // Makes a second call do nothing. The instance is left alone, as it came from instance().
  d.device = VK_NULL_HANDLE;
}

UploadLog take_upload_log() {
  install();
  std::lock_guard lk(the_seam().m_);
  UploadLog l = std::move(the_seam().log_);
  // A move leaves plain counters at their old values, so the log is cleared explicitly.
  the_seam().log_ = {};
  return l;
}

void force_float_uploads(bool on) {
  install();
  the_seam().float_.store(on);
}

void force_copied_images(bool on) {
  install();
  the_seam().copied_.store(on);
}

// An empty hook turns the calls off.
void set_part_hook(PartHook hook) {
  install();
  std::lock_guard lk(the_seam().m_);
  the_seam().part_hook_ = std::move(hook);
}

// A running total that is never reset here, so a test compares the values before and after its
// step.
uint64_t compile_count() {
  install();
  return the_seam().compiles_.load();
}

uint64_t reductions_made() {
  install();
  return the_seam().reductions_.load();
}

}  // namespace gpu::testing
