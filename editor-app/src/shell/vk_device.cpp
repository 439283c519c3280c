/*
 * Brings up Vulkan in steps that the caller chains: choose an API version, create the instance,
 * list the adapters as plain data, pick one with a queue family, and create the device with its
 * single queue. The version chosen first must be passed to both the instance and the device
 * creation, because it decides whether the 1.2 structures may be used. Picking works on the plain
 * offers and a callback, without a Vulkan call of its own. The handles gather in one VulkanDevice,
 * whose destructor releases them.
 */
#include "shell/vk_device.h"

#include <algorithm>
#include <cstring>

namespace {

// A Vulkan info structure with its type set and everything else zero.
template <class T>
T make(VkStructureType type) {
  // The zeroing also clears pNext; a stray pointer there would be followed by the driver.
  T v{};
  v.sType = type;
  return v;
}

// A higher rank is preferred. Unknown types get 0, which still beats the starting -1 in
// pick_adapter, so such an adapter is used when nothing better presents.
int adapter_rank(VkPhysicalDeviceType t) {
  switch (t) {
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 4;
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 3;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return 1;
    default: return 0;
  }
}

}  // namespace

uint32_t wanted_api_version() {
  uint32_t api = VK_API_VERSION_1_0;
  // A Vulkan 1.0 loader does not have this function and the lookup gives null; the version then
  // stays at 1.0.
  auto enumerate_version = reinterpret_cast<PFN_vkEnumerateInstanceVersion>(
      vkGetInstanceProcAddr(nullptr, "vkEnumerateInstanceVersion"));
  if (enumerate_version) enumerate_version(&api);
  // Only two answers are possible: a loader at 1.3 gives 1.2, and one at 1.1 gives 1.0.
  return api >= VK_API_VERSION_1_2 ? VK_API_VERSION_1_2 : VK_API_VERSION_1_0;
}

VkResult create_instance(VulkanDevice& dev, uint32_t wanted, const std::vector<const char*>& extensions) {
  auto app = make<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
  app.pApplicationName = "Kestrava";
  app.applicationVersion = VK_MAKE_VERSION(1, 2, 2);
  app.pEngineName = "Kestrava";
  app.apiVersion = wanted;
  auto ic = make<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
  ic.pApplicationInfo = &app;
  ic.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  ic.ppEnabledExtensionNames = extensions.data();
  return vkCreateInstance(&ic, nullptr, &dev.instance);
}

// Handles and offers are filled in the same order, so the index that pick_adapter returns for an
// offer also selects the handle.
Adapters list_adapters(VkInstance instance) {
  Adapters out;
  uint32_t n = 0;
  vkEnumeratePhysicalDevices(instance, &n, nullptr);
  out.handles.resize(n);
  vkEnumeratePhysicalDevices(instance, &n, out.handles.data());
  // The second call may return fewer adapters than the first counted; the rest would be null
  // handles.
  out.handles.resize(n);
  for (VkPhysicalDevice pd : out.handles) {
    AdapterOffer offer;
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(pd, &props);
    offer.type = props.deviceType;
    uint32_t en = 0;
    vkEnumerateDeviceExtensionProperties(pd, nullptr, &en, nullptr);
    std::vector<VkExtensionProperties> dexts(en);
    vkEnumerateDeviceExtensionProperties(pd, nullptr, &en, dexts.data());
    offer.swapchain = std::any_of(dexts.begin(), dexts.end(), [](const VkExtensionProperties& e) {
      return std::strcmp(e.extensionName, VK_KHR_SWAPCHAIN_EXTENSION_NAME) == 0;
    });
    uint32_t qn = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(pd, &qn, nullptr);
    std::vector<VkQueueFamilyProperties> qf(qn);
    vkGetPhysicalDeviceQueueFamilyProperties(pd, &qn, qf.data());
    // Each family is pushed, even an unsuitable one, because its position is the family index that
    // Vulkan expects.
    for (const VkQueueFamilyProperties& f : qf) offer.families.push_back(f.queueFlags);
    out.offers.push_back(std::move(offer));
  }
  return out;
}

VkResult create_device(VulkanDevice& dev, uint32_t wanted, VkPhysicalDevice adapter, uint32_t family) {
  dev.adapter = adapter;
  dev.queue_family = family;
  VkPhysicalDeviceProperties props;
  vkGetPhysicalDeviceProperties(dev.adapter, &props);
  dev.adapter_info.name = props.deviceName;
  dev.adapter_info.type = props.deviceType;
  // Both sides must reach 1.2: the adapter's own version can be lower or higher than the one the
  // instance was created for.
  const bool v12 = props.apiVersion >= VK_API_VERSION_1_2 && wanted >= VK_API_VERSION_1_2;
  auto f12 = make<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
  auto f2 = make<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
  if (v12) {
    // The driver fills the chained 1.2 structure in the same call. On the other path it stays zero
    // and the timeline semaphore counts as not offered.
    f2.pNext = &f12;
    vkGetPhysicalDeviceFeatures2(dev.adapter, &f2);
  } else {
    vkGetPhysicalDeviceFeatures(dev.adapter, &f2.features);
  }
  dev.adapter_info.offers_timeline_semaphore = v12 && f12.timelineSemaphore;
  dev.adapter_info.offers_storage_16bit_unorm = f2.features.shaderStorageImageExtendedFormats;
  dev.adapter_info.offers_storage_without_format =
      f2.features.shaderStorageImageReadWithoutFormat && f2.features.shaderStorageImageWriteWithoutFormat;
  dev.features = interface_device_descriptor(dev.adapter_info);

  // Fresh structures, not the queried ones, so that only the features asked for are enabled and
  // not everything the adapter offers.
  auto e12 = make<VkPhysicalDeviceVulkan12Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES);
  e12.timelineSemaphore = dev.features.timeline_semaphore;
  VkPhysicalDeviceFeatures ef{};
  ef.shaderStorageImageExtendedFormats = dev.features.storage_16bit_unorm;
  ef.shaderStorageImageReadWithoutFormat = dev.features.storage_without_format;
  ef.shaderStorageImageWriteWithoutFormat = dev.features.storage_without_format;
  float priority = 1.0f;
  auto qi = make<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
  qi.queueFamilyIndex = dev.queue_family;
  qi.queueCount = 1;
  qi.pQueuePriorities = &priority;
  // Required without a check here, so the adapter must be one whose offer has the swapchain flag;
  // otherwise device creation fails.
  const char* dev_exts[] = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
  auto dc = make<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
  // A device below 1.2 does not know this structure, so it is chained only under the same
  // condition as the query.
  dc.pNext = v12 ? &e12 : nullptr;
  dc.queueCreateInfoCount = 1;
  dc.pQueueCreateInfos = &qi;
  dc.enabledExtensionCount = 1;
  dc.ppEnabledExtensionNames = dev_exts;
  dc.pEnabledFeatures = &ef;
  const VkResult r = vkCreateDevice(dev.adapter, &dc, nullptr, &dev.device);
  if (r == VK_SUCCESS) vkGetDeviceQueue(dev.device, dev.queue_family, 0, &dev.queue);
  return r;
}

// Returns the best-ranked adapter with its first family that does graphics and compute and can
// present, or absent when there is none. With an integrated adapter at index 0 (rank 3) and a
// discrete one at index 1 (rank 4), the second wins.
std::optional<AdapterPick> pick_adapter(const std::vector<AdapterOffer>& adapters,
                                        const std::function<bool(size_t adapter, uint32_t family)>& presents) {
  std::optional<AdapterPick> best;
  int best_rank = -1;
  for (size_t a = 0; a < adapters.size(); ++a) {
    const AdapterOffer& offer = adapters[a];
    if (!offer.swapchain) continue;
    for (uint32_t i = 0; i < offer.families.size(); ++i) {
      const VkQueueFlags need = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;
      // The flags are tested first, so the callback is asked only about families that could be
      // used.
      if ((offer.families[i] & need) != need || !presents(a, i)) continue;
      const int rank = adapter_rank(offer.type);
      // Strictly greater, so among adapters of equal rank the first listed is kept.
      if (rank > best_rank) {
        best_rank = rank;
        best = AdapterPick{a, i};
      }
      break;
    }
  }
  return best;
}

DeviceRequest interface_device_descriptor(const AdapterInfo& adapter) {
  DeviceRequest req;
  req.timeline_semaphore = adapter.offers_timeline_semaphore;
  req.storage_without_format = adapter.offers_storage_without_format;
  // A software adapter leaves here without the 16-bit storage formats, even when it offers them.
  if (adapter.type == VK_PHYSICAL_DEVICE_TYPE_CPU) return req;
  req.storage_16bit_unorm = adapter.offers_storage_16bit_unorm;
  return req;
}

// The order is fixed: the queue must be idle before the device goes, and the device must go before
// its instance. Either handle may be null after a start that stopped halfway.
VulkanDevice::~VulkanDevice() {
  if (device) {
    vkDeviceWaitIdle(device);
    vkDestroyDevice(device, nullptr);
  }
  if (instance) vkDestroyInstance(instance, nullptr);
}
