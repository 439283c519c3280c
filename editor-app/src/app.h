#pragma once
// The application object: owned by the window and used only on the interface thread. This first form holds
// what start-up, the window, the texts and the toasts need.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toasts.h"
#include "ui_renderer.h"
#include "window.h"

class Storage;
struct VulkanDevice;

// What the window hands the application creator.
struct CreationContext {
  WindowContext& window;
  const Storage& storage;
  // The device the interface draws with when it draws through Vulkan; null with OpenGL.
  std::shared_ptr<VulkanDevice> gpu;
};

class App {
 public:
  explicit App(CreationContext& cc);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // First per-frame method.
  void logic(WindowContext& window);
  // Second per-frame method: draws the window.
  void ui(WindowContext& window);
  // Stores the settings text in the window's storage.
  void save(Storage& storage);
  // Clean-up when the window closes, after the last save.
  void on_exit();

  void request_quit(WindowContext& window);
  void push_toast(WindowContext& window, std::string text, bool error);
  void draw_toasts(WindowContext& window);

  uint8_t lang = 1;  // 0 Spanish, 1 English
  std::vector<Toast> toasts;
  bool quit_confirmed = false;
  bool gpu_shared = false;

 private:
  // Stand-in for the settings: the stored text is kept and written back unchanged.
  std::optional<std::string> settings_text_;
};

// The application creator: builds the App in its own heap allocation. Never fails.
std::unique_ptr<App> create_app(CreationContext& cc);
