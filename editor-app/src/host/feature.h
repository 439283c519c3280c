#pragma once
// Where a feature plugs into the application. A tool, panel, dialog or command is a folder (or file) of its own
// with one `install` function that adds its rows to the registry (host/registry.h, host/feature_rows.h);
// `install_features` (features.cpp) calls each of them, one line a feature. Features see the application only
// through the frame's `Context` and the services it hands out, never through the App.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/callable.h"
#include "host/feature_rows.h"
#include "host/registry.h"
#include "host/tool_id.h"
#include "kit/commands.h"

class App;
class MainWindow;
class Development;
class Documents;
class Files;
class WindowContext;
struct Settings;
namespace tasks {
class TaskList;
}

namespace feature {

// The services a frame's context hands out, declared only: each has a header of its own, which a file that asks
// for the service includes, so that a feature pays only for what it uses.
class Dialogs;
class ViewService;
class Library;
class DocumentOps;
class DevelopService;
class CommandsService;
class FilesService;
class MemoryService;
class BackgroundService;
class ToolsService;
class WindowService;

// What a feature may reach during one frame: the window, the settings and language, its own state, the registry's
// rows and the application's services. Made by the App for each call; never kept past it.
class Context {
 public:
  Context(App& app, WindowContext& window);
  // Where no frame runs: for the tests and the availability test, which only read state, and for the commits
  // of pending edits, which change the documents. `window` and what needs it (toasts) must not be called on it.
  explicit Context(App& app);

  WindowContext& window() const { return *window_; }

  // A feature's own state between frames (one object per type, made on first use), kept by the registry: a
  // feature keeps what it remembers there, never in an App field.
  template <class T>
  T& state() const;

  Settings& settings() const { return settings_; }
  uint8_t lang() const;

  const Registry& registry() const { return registry_; }
  // Draws the registered rows of a window place, or of a point a panel hosts, in their order.
  void draw_panels(PanelAt at);

  // ---- The services, set once when the context is made (feature.cpp) and handed out as they are: a feature
  // calls them directly. Each is only declared here; a file that calls one includes its header.
  // The dialogs open over the window.
  Dialogs& dialogs() const { return dialogs_; }
  // The running background jobs: where a feature starts, finds and ends its own.
  tasks::TaskList& tasks() const { return tasks_; }
  // The canvas's view (host/services/view/view_service.h).
  ViewService& view() const { return view_; }
  // The active tool, the colours of the tool column and the marks of an editing gesture
  // (host/services/tools/tools_service.h).
  ToolsService& tools() const { return tools_; }
  // The command queue and executor, the commands' labels and availability, the undo steps and the tools'
  // pending edits (host/services/commands/commands_service.h).
  CommandsService& commands() const { return commands_; }
  // What is given back of memory, and the undo budget (host/services/memory/memory_service.h).
  MemoryService& memory() const { return memory_; }
  // Whether the user is free, the one slot for a long image-wide operation and the worker threads' spawner
  // (host/services/background/background_service.h).
  BackgroundService& background() const { return background_; }
  // What the photo library is asked (host/library_seam.h).
  Library library() const;
  // The documents in tab order, the tabs, the edits of the active document and the image-wide operations
  // (host/services/documents/document_ops.h), what the raw panels ask of the development
  // (host/services/develop/develop_service.h), and opening and saving files and quitting
  // (host/services/files/files_service.h). These three are told the context's window each time they are handed
  // out: contexts of different windows share them (the windowless one of the pending edits' commits inside a
  // frame, the copies a hook keeps), so the window is not set once.
  DocumentOps& ops() const;
  DevelopService& develop() const;
  FilesService& files() const;

  // ---- The main window and the frame's view step.
  // The main window: the messages above its bottom edge, the user's input it saw, full screen and the modal frame
  // (host/services/window/window_service.h); told the context's window each time it is handed out, as the three
  // above are.
  WindowService& main_window() const;
  // The view step of the frame: brings the GPU view of the active document up to date.
  void view_step() const;

 private:
  Context(App& app, WindowContext* window);
  Registry& feature_states() const { return registry_; }
  WindowContext* window_;
  Settings& settings_;
  Registry& registry_;
  Dialogs& dialogs_;
  tasks::TaskList& tasks_;
  ViewService& view_;
  Documents& documents_;
  Files& files_;
  MainWindow& main_window_;
  Development& development_;
  ToolsService& tools_;
  CommandsService& commands_;
  MemoryService& memory_;
  BackgroundService& background_;
};

template <class T>
T& Context::state() const {
  return feature_states().template state<T>();
}

}  // namespace feature

