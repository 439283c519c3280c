#pragma once
// Start-up of the program: folders of earlier installs, the log, the handler of unrecoverable errors, the
// renderer choice and the window runs.
#include <filesystem>
#include <optional>
#include <string>

#include "shell/window.h"

namespace startup {

// Moves the folders and the settings file of earlier installs to their current places. The roots are the
// roaming and local data folders (absent when unknown). Failures are ignored.
void migrate_earlier_installs(const std::optional<std::filesystem::path>& roaming_root,
                              const std::optional<std::filesystem::path>& local_root);

// The renderer asked for by EDITOR_RENDERER (the value, absent when unset): exactly "gl" selects OpenGL.
Renderer renderer_from_env(const std::optional<std::string>& value);

// Installs the handler that logs unrecoverable errors of any thread ("PANIC in thread ..."), keeping the
// previous handlers to pass the error on.
void install_panic_hook();

// The name a failing thread is logged under: its own name, "main" for the unnamed main thread, "?" otherwise.
std::string panic_thread_name();

// Logs an unrecoverable error of the calling thread with a backtrace.
void log_panic(const std::string& report);

// Shows the start failure to the user (a dialog when one can be shown, else standard error).
void show_start_failure(const std::string& text);

// The whole program; returns the exit status.
int app_main(int argc, char** argv);

}  // namespace startup
