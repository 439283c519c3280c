#pragma once
// The Vulkan interface renderer: draws the interface's draw data with one pipeline, per-frame vertex and
// index buffers and one descriptor set per texture, so that any image can be drawn in the interface.
#include <memory>
#include <string>
#include <variant>

#include "shell/ui_renderer.h"

struct GLFWwindow;

// The window must have been made without a client API. Returns the error text on failure.
std::variant<std::unique_ptr<UiRenderer>, std::string> create_vulkan_renderer(GLFWwindow* window);
