#include "shell/gpu_share.h"

#include "gpu/context.h"
#include "shell/vk_device.h"

bool share_interface_device(const std::shared_ptr<VulkanDevice>& device) {
  if (!device || device->device == VK_NULL_HANDLE) return false;
  // What counts is what the device was made with, not what the adapter offers: compute needs timeline
  // semaphores, and without the extended storage formats (not requested on a CPU adapter) neither 16-bit
  // normalised nor two-channel float storage images can be bound.
  if (!device->features.timeline_semaphore) return false;
  gpu::Adapter adapter = gpu::describe_adapter(device->adapter);
  if (!device->features.storage_16bit_unorm) {
    adapter.unorm16 = false;
    adapter.storage[1] = false;  // Rg32Float
  }
  gpu::adopt_interface_device(
      gpu::InterfaceDevice{device->instance, device->adapter, device->device, device->queue, device->queue_family,
                           device->queue_lock},
      adapter);
  gpu::ContextRef ctx = gpu::peek_context();
  if (!ctx || !ctx->shared) return false;
  // The context lives in a process-wide slot and outlives the window: so must the device it runs on.
  static std::shared_ptr<VulkanDevice> kept;
  kept = device;
  return true;
}
