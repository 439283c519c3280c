#include "gpu_share.h"

#include "vk_device.h"

bool share_interface_device(const std::shared_ptr<VulkanDevice>& device) {
  // The GPU compute context cannot adopt a device yet; it makes its own on first use.
  (void)device;
  return false;
}
