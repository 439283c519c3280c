#pragma once
// Hands the interface's Vulkan device to the image processing, so that the editor and the window share one
// device when the interface draws through Vulkan.
#include <memory>

struct VulkanDevice;

// Called once by the application's constructor, before any other GPU use, with the device the interface draws
// with (instance, adapter, device, the graphics-and-compute queue and its family, and the lock every submitter
// to that queue holds). The image processing keeps the reference as long as it uses the device. Returns
// whether the device was adopted.
bool share_interface_device(const std::shared_ptr<VulkanDevice>& device);
