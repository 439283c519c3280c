#pragma once
// What the window runs: the application built in it, as the runner sees it. The runner knows only this face;
// the program links in the creator, so the window never includes the application it runs.
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Storage;
class WindowContext;
struct FileError;
struct VulkanDevice;

// What the window hands the application creator.
struct CreationContext {
  WindowContext& window;
  const Storage* storage;  // absent when the interface keeps no memory
  // The device the interface draws with when it draws through Vulkan; null with OpenGL.
  std::shared_ptr<VulkanDevice> gpu;
  // The program's arguments as given, the program's own path first.
  std::vector<std::string> args;
  // The body of the thread "gpu"; the kernel warm-up when empty.
  std::function<void()> warm_up;
};

class WindowApp {
 public:
  virtual ~WindowApp() = default;
  virtual void logic(WindowContext& window) = 0;
  virtual void ui(WindowContext& window) = 0;
  // Writes the application's part of the storage file.
  virtual void save(Storage& storage) = 0;
  // A save of the storage file failed, or succeeded again.
  virtual void save_failed(WindowContext& window, const std::string& path, const FileError& error) = 0;
  virtual void save_succeeded() = 0;
  virtual void on_exit() = 0;
};

// The application creator the program links in: builds the application in its own heap allocation.
std::unique_ptr<WindowApp> create_window_app(CreationContext& cc);

// Starts, on threads of their own, what the application can make before its window exists (its fonts, its
// catalog), so that it overlaps the window's and the device's start; the application created next takes it.
// Linked in like the creator; start-up calls it once, before the window opens.
void prepare_window_app();
