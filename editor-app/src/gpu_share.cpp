#include "gpu_share.h"

#include "vk_device.h"

bool share_interface_device(const std::shared_ptr<VulkanDevice>& device) {
  if (!device) return false;
  // Not connected yet: the GPU compute context makes its own device on first use. Connecting means calling
  // gpu::adopt_interface_device with {instance, adapter, device, queue, queue_family, queue_lock} and the
  // adapter's description, and keeping `device` alive for as long as that context may use it (the context
  // lives in a process-wide slot, so for the rest of the process).
  return false;
}
