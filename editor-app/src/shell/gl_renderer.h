#pragma once
// The OpenGL 3 fallback renderer: the interface toolkit's own OpenGL backend.
#include <memory>
#include <string>
#include <variant>

#include "shell/ui_renderer.h"

struct GLFWwindow;

// The window must have a current OpenGL 3.2 context. Returns the error text on failure.
std::variant<std::unique_ptr<UiRenderer>, std::string> create_gl_renderer(GLFWwindow* window);
