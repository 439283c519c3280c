#pragma once
// The application object, where the services meet. Its store (host/app_store.h) holds the services, the settings,
// the features' rows and the dialogs; each service keeps its own state and code in host/services/<name>/, and the
// App holds one reference to each. Built once when the window opens, used only on the interface thread; other
// threads answer through channels that the frame logic polls.
#include <array>
#include <cstdint>
#include <memory>

class Background;
class Commands;
class Development;
class Documents;
class Files;
class MainWindow;
class Memory;
class Recovery;
class Storage;
class Tools;
class View;
class WindowContext;
struct AppStore;
struct CreationContext;
struct FilePickers;
struct Settings;
namespace feature {
class Dialogs;
class Registry;
enum class FrameStage : uint8_t;
}  // namespace feature
namespace tasks {
class TaskList;
}  // namespace tasks

class App {
  // Declared first: the references below name the store's fields.
  std::unique_ptr<AppStore> store_;

 public:
  // Builds the App: settings, GPU sharing, the thread "gpu", the recovery scan, the undo budget, the library
  // view's start values and the command line.
  explicit App(CreationContext& cc);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  // ---- What the window calls.
  void logic(WindowContext& window);
  void ui(WindowContext& window);
  void save(Storage& storage);
  void on_exit();
  static constexpr double auto_save_interval() { return 30.0; }
  static constexpr std::array<float, 4> clear_color() {
    return {8.0f / 255.0f, 8.0f / 255.0f, 8.0f / 255.0f, 180.0f / 255.0f};
  }
  static constexpr bool persist_interface_memory() { return true; }
  void raw_input_hook(WindowContext&) {}
  // The frame's poll of background work.
  void poll_job_results(WindowContext& window);

  // ---- The services, in the store so that this header names them without their definitions.
  Documents& documents;      // the open tabs and what is done to them
  Files& files;              // opening and saving files, the open queue
  Development& development;  // the raw development's jobs and the scheduler's slots
  Settings& settings;
  View& view;                // the canvas's view of the active tab: zoom, pan, the canvas's state
  MainWindow& main_window;   // the window's messages and what it keeps between frames
  Background& background;    // the operation slot, the worker threads' spawner and the shared GPU device
  tasks::TaskList& tasks;    // the background jobs the busy line shows, its Stop ends and a quit waits for
  Recovery& recovery;        // the recovery copies written in the background
  Memory& memory;            // what is given back under memory pressure and after quiet periods
  Commands& commands;        // the command queue, the executor, the labels, the undo steps, the keyboard step
  Tools& tools;              // the active tool, the colours and the gesture marks
  // The rows every feature registered at start, and the dialogs open over the window.
  feature::Registry& registry;
  feature::Dialogs& dialogs;
  // The file pickers: the interface installs the program's own; tests install scripted ones.
  FilePickers& pickers;

  uint8_t lang() const;
  // The store, for what this header cannot name (the frame's start time, the fill and the PSD writers).
  AppStore& store() { return *store_; }
  const AppStore& store() const { return *store_; }

 private:
  void run_frame_sections(WindowContext& window);
  void run_frame_steps(WindowContext& window, feature::FrameStage stage);
};

// The application creator: builds the App in its own heap allocation. Never fails.
std::unique_ptr<App> create_app(CreationContext& cc);
