#pragma once
// The Vulkan interface renderer: draws the interface's draw data with one pipeline, per-frame vertex and
// index buffers and one descriptor set per texture, so that any image can be drawn in the interface.
#include <memory>
#include <string>
#include <variant>

#include "shell/ui_renderer.h"

struct GLFWwindow;

// The window must have been made without a client API. Returns the error text on failure. Takes what
// begin_vulkan_start made when it fits the window: instance extensions, adapter and queue, and image format.
std::variant<std::unique_ptr<UiRenderer>, std::string> create_vulkan_renderer(GLFWwindow* window);

// Starts making the Vulkan instance, the device and the interface's pipeline on a thread of their own, before the
// window exists: loading the drivers is most of a start-up's time, and needs no window. The next
// create_vulkan_renderer waits for it and takes what fits. At most once before that renderer.
void begin_vulkan_start();
// Waits for the early start and drops what nothing took (a run that draws through OpenGL, or never opened).
void end_vulkan_start();
