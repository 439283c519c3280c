#pragma once
// The Vulkan instance and device the interface draws with. Shared by reference count, so that the image
// processing can keep working on the same device after the window that made it is gone.
#include <vulkan/vulkan.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// What the adapter offers, as far as the device request cares.
struct AdapterInfo {
  std::string name;
  VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
  bool offers_timeline_semaphore = false;
  bool offers_storage_16bit_unorm = false;  // shaderStorageImageExtendedFormats (R16, RGBA16 unorm storage)
  bool offers_storage_without_format = false;  // shaderStorageImage{Read,Write}WithoutFormat
};

// The features the interface's device is created with.
struct DeviceRequest {
  bool timeline_semaphore = false;
  bool storage_without_format = false;
  bool storage_16bit_unorm = false;
};

// The request for the interface's device: a software (CPU) adapter gets the base request; any other adapter
// also gets the 16-bit normalised storage formats when it offers them. The base request asks for what the
// image processing needs to share the device, when offered: timeline semaphores and storage images read and
// written without a format. (Vulkan devices always come with the adapter's full limits, so there are no
// limits to ask for.)
DeviceRequest interface_device_descriptor(const AdapterInfo& adapter);

// One adapter as the choice of the interface's device sees it: its kind, whether it offers swapchains, and the
// abilities of each queue family.
struct AdapterOffer {
  VkPhysicalDeviceType type = VK_PHYSICAL_DEVICE_TYPE_OTHER;
  bool swapchain = false;
  std::vector<VkQueueFlags> families;
};

struct AdapterPick {
  size_t adapter = 0;
  uint32_t family = 0;
  bool operator==(const AdapterPick&) const = default;
};

// The adapter and queue family the interface draws with: among the adapters that offer swapchains, those with a
// family of graphics and compute that can present to the window (`presents`), the first of the best kind
// (discrete, integrated, virtual, software, other), and its first such family. None when no adapter qualifies.
std::optional<AdapterPick> pick_adapter(const std::vector<AdapterOffer>& adapters,
                                        const std::function<bool(size_t adapter, uint32_t family)>& presents);

struct VulkanDevice {
  VkInstance instance = VK_NULL_HANDLE;
  VkPhysicalDevice adapter = VK_NULL_HANDLE;
  AdapterInfo adapter_info;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;  // graphics and compute
  uint32_t queue_family = 0;
  DeviceRequest features;
  // Vulkan wants submissions to one queue serialised: every user of `queue` holds this while submitting or
  // presenting. Shared, so that the image processing can hold the same lock.
  std::shared_ptr<std::mutex> queue_lock = std::make_shared<std::mutex>();

  VulkanDevice() = default;
  VulkanDevice(const VulkanDevice&) = delete;
  VulkanDevice& operator=(const VulkanDevice&) = delete;
  ~VulkanDevice();
};

// The interface's instance and device, made by the renderer's start before its window exists, or with it.
// The API version the instance asks for: 1.2 when the loader has it.
uint32_t wanted_api_version();
VkResult create_instance(VulkanDevice& dev, uint32_t wanted, const std::vector<const char*>& extensions);
// The instance's adapters as the choice of the interface's device sees them.
struct Adapters {
  std::vector<VkPhysicalDevice> handles;
  std::vector<AdapterOffer> offers;
};
Adapters list_adapters(VkInstance instance);
// Makes the device of the adapter with one queue of the family, with the features the interface asks for.
VkResult create_device(VulkanDevice& dev, uint32_t wanted, VkPhysicalDevice adapter, uint32_t family);
