#pragma once
// The App's fields whose types are heavy to name (documents, settings, the registry, the job records). The App
// holds them here and app.h reaches them by reference, so that a file including app.h does not compile these
// definitions; a file that uses the fields includes this header.
#include <atomic>
#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "host/app_records.h"
#include "host/dialogs.h"
#include "host/feature.h"
#include "host/open_document.h"
#include "host/services/background/background.h"
#include "host/services/develop/development.h"
#include "host/services/documents/documents.h"
#include "host/services/files/files.h"
#include "host/services/files/open_job.h"
#include "host/services/memory/memory.h"
#include "host/services/recovery/recovery_copies.h"
#include "host/services/commands/commands.h"
#include "host/services/tools/tools.h"
#include "host/services/view/view.h"
#include "host/services/window/main_window.h"
#include "parts/tasks.h"
#include "develop/preset.h"
#include "settings/settings.h"
#include "shell/window_app.h"

struct AppStore {
  explicit AppStore(App& app)
      : documents(app), files(app), development(app), view(app), main_window(app), background(app, dialogs, registry), commands(app), tools(settings, registry), recovery(app), memory(app) {}
  // The open tabs and what is done to them; what is opened and saved.
  Documents documents;
  Files files;
  // The raw development's jobs and the scheduler's slots.
  Development development;
  // The canvas's view of the active tab.
  View view;
  Settings settings;
  // When this frame's logic began.
  std::chrono::steady_clock::time_point frame_began;
  // The window's messages.
  MainWindow main_window;
  // The operation slot, the worker threads' spawner and the shared GPU device.
  Background background;
  // The command queue and executor.
  Commands commands;
  // The active tool, the colours and the gesture marks.
  Tools tools;
  tasks::TaskList tasks;
  // The recovery copies.
  Recovery recovery;
  // What is given back under memory pressure and after quiet periods.
  Memory memory;
  FilePickers pickers;
  PsdWriteFn psd_save;
  feature::Registry registry;
  feature::Dialogs dialogs;
  // Set when the thread "gpu" has ended (or never started); exit waits for it.
  std::shared_ptr<std::atomic<bool>> warm_up_done = std::make_shared<std::atomic<bool>>(false);
};
