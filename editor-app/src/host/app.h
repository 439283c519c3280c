#pragma once
// The application object: everything the user has open and does lives here. Built once when the window opens,
// used only on the interface thread; other threads answer through channels that the frame logic polls.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/path_fwd.h"
#include "host/dialogs.h"

class Development;
class Documents;
class Files;
class Background;
class Memory;
class Recovery;
class MainWindow;
class Commands;
class Storage;
class Tools;
class View;
class WindowContext;
struct AppStore;
struct CreationContext;
struct FilePickers;
struct OpenDocument;
struct Settings;
namespace feature {
class Registry;
class Dialogs;
enum class FrameStage : uint8_t;
}  // namespace feature
namespace tasks {
class TaskList;
}

class App {
  // Declared first: the fields of heavy types the references below name live here, and go last.
  std::unique_ptr<AppStore> store_;

 public:
  // Builds the App: settings, GPU sharing, the thread "gpu", the recovery scan, the undo budget, the library
  // view's start values and the command line.
  explicit App(CreationContext& cc);
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  // ---- The eight operations the window calls.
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

  // ---- The frame's poll of background work.
  void poll_job_results(WindowContext& window);

  // ---- Documents, files and raw development. The services live in the App's store (host/app_store.h), so that
  // this header names them without their definitions.
  Documents& documents;
  Files& files;
  Development& development;

  // ---- Settings and language.
  Settings& settings;

  // ---- Interface and view. The view's zoom, pan, canvas area, fit request and the canvas's state live in its
  // service (host/services/view/view.h).
  View& view;

  // ---- The window's messages and what it keeps between frames (host/services/window).
  MainWindow& main_window;

  // ---- Background work.
  // The operation slot, the worker threads' spawner and the shared GPU device (host/services/background).
  Background& background;
  // The background jobs the busy line shows, its Stop ends and a quit waits for.
  tasks::TaskList& tasks;
  // The recovery copies written in the background (host/services/recovery).
  Recovery& recovery;
  // What is given back under memory pressure and after quiet periods (host/services/memory).
  Memory& memory;

  // The command queue, the executor, the labels, the undo steps and the keyboard step
  // (host/services/commands/commands.h).
  Commands& commands;
  // The active tool, the colours and the gesture marks (host/services/tools/tools.h).
  Tools& tools;

  // ---- Features: the rows every feature registered at start, and the dialogs open over the window (the
  // questions, the palette, the export, settings and recovery windows).
  feature::Registry& registry;
  feature::Dialogs& dialogs;

  uint8_t lang() const;

  // The file pickers and the fill: the interface installs the program's own; tests install scripted ones.
  FilePickers& pickers;
  // The services, the frame's start time, the fill and the PSD writers (types this header cannot name).
  AppStore& store() { return *store_; }
  const AppStore& store() const { return *store_; }

 private:
  void run_frame_sections(WindowContext& window);
  void run_frame_steps(WindowContext& window, feature::FrameStage stage);
};

// The application creator: builds the App in its own heap allocation. Never fails.
std::unique_ptr<App> create_app(CreationContext& cc);

