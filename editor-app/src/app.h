#pragma once
// The application object: owned by the window and used only on the interface thread. This first form holds
// what start-up, the window, the texts and the toasts need.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file_error.h"
#include "settings/settings.h"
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
  // Stores the settings text in the window's storage (and, once, the unreadable text met at start).
  void save(Storage& storage);
  // A save of the storage file failed: logged and shown once until a save succeeds again.
  void save_failed(WindowContext& window, const std::string& path, const FileError& error);
  void save_succeeded() { save_failure_reported_ = false; }
  // Clean-up when the window closes, after the last save.
  void on_exit();

  void request_quit(WindowContext& window);
  void push_toast(WindowContext& window, std::string text, bool error);
  void draw_toasts(WindowContext& window);

  Settings settings;
  uint8_t lang = 1;  // 0 Spanish, 1 English
  std::vector<Toast> toasts;
  bool quit_confirmed = false;
  bool gpu_shared = false;

 private:
  // Recent paths already logged as left out of the settings text (not UTF-8): each is logged once.
  std::vector<std::string> logged_skipped_paths_;
  bool save_failure_reported_ = false;
};

// The application creator: builds the App in its own heap allocation. Never fails.
std::unique_ptr<App> create_app(CreationContext& cc);
