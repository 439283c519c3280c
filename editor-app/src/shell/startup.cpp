#include "shell/startup.h"

#include <execinfo.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <vector>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <typeinfo>
#include <cxxabi.h>

#include "base/core_log.h"
#include "dust/install.h"
#include "gpu/software_threads.h"
#include "io/early_open.h"
#include "kit/i18n.h"
#include "shell/window_app.h"
#include "shell/job_thread.h"
#include "shell/logfile.h"
#include "shell/vk_renderer.h"
#include "platform/folders.h"
#include "platform/threads.h"
#include "raster/pool.h"
#include "base/version.h"

namespace fs = std::filesystem;
extern char** environ;

namespace startup {

namespace {
bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);  // follows links
}
bool is_regular(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);  // follows links
}
bool exists_here(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}
bool same_path(const fs::path& a, const fs::path& b) {
  return a.lexically_normal() == b.lexically_normal();
}
void remove_if_empty(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(fs::symlink_status(dir, ec)) && fs::is_empty(dir, ec) && !ec) fs::remove(dir, ec);
}
}  // namespace

void migrate_earlier_installs(const std::optional<fs::path>& roaming, const std::optional<fs::path>& local) {
  std::optional<fs::path> settings = roaming ? std::optional(*roaming / "Kestrava") : std::nullopt;
  std::optional<fs::path> logs = local ? std::optional(*local / "Kestrava" / "Logs") : std::nullopt;

  // The old settings folder.
  if (settings && roaming) {
    fs::path old_settings = *roaming / "Orvandel";
    if (is_dir(old_settings)) migrate_folder(old_settings, *settings);
  }
  // The settings file under its old name. The third candidate catches a case-insensitive file system, where
  // the old storage folder was the old settings folder and the move above already brought it here.
  if (settings && !exists_here(*settings / "settings.ron")) {
    std::vector<fs::path> candidates;
    if (roaming) candidates.push_back(*roaming / "orvandel" / "data" / "app.ron");
    candidates.push_back(*settings / "app.ron");
    candidates.push_back(*settings / "data" / "app.ron");
    for (const fs::path& source : candidates) {
      if (!is_regular(source)) continue;
      std::error_code ec;
      fs::create_directories(*settings, ec);
      fs::rename(source, *settings / "settings.ron", ec);
      if (ec) break;
      const fs::path held = source.parent_path();
      if (!same_path(held, *settings)) {
        remove_if_empty(held);
        remove_if_empty(held.parent_path());
      }
      break;
    }
  }
  // The old log folder.
  if (logs && local) {
    fs::path old_logs = *local / "Orvandel" / "Logs";
    if (is_dir(old_logs)) migrate_folder(old_logs, *logs);
  }
}

Renderer renderer_from_env(const std::optional<std::string>& value) {
  return value && *value == "gl" ? Renderer::OpenGl : Renderer::Gpu;
}

std::string panic_thread_name() {
  const bool main_thread = ::syscall(SYS_gettid) == ::getpid();
  const std::string& name = platform::current_thread_name();
  // An unnamed thread reports "main"; only the process's first thread is that.
  if (name == "main" && !main_thread) return "?";
  return name;
}

void log_panic(const std::string& report) {
  void* frames[64];
  int n = ::backtrace(frames, 64);
  std::string trace;
  if (char** symbols = ::backtrace_symbols(frames, n)) {
    for (int i = 0; i < n; ++i) {
      trace += "  ";
      trace += symbols[i];
      if (i + 1 < n) trace += '\n';
    }
    std::free(symbols);
  }
  logfile::log("PANIC in thread '" + panic_thread_name() + "': " + report + "\n" + trace);
}

namespace {
std::terminate_handler g_previous_terminate = nullptr;

std::string current_exception_report() {
  std::exception_ptr e = std::current_exception();
  if (!e) return "terminate called without an active exception";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    int status = 0;
    const char* mangled = typeid(ex).name();
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string type = status == 0 && demangled ? demangled : mangled;
    std::free(demangled);
    return "uncaught " + type + "\n" + ex.what();
  } catch (...) {
    return "uncaught exception of unknown type";
  }
}

[[noreturn]] void on_terminate() {
  log_panic(current_exception_report());
  if (g_previous_terminate) g_previous_terminate();
  std::abort();
}
}  // namespace

namespace {
// A crash by signal goes through the same panic report, then the signal's default action ends the process.
void on_fatal_signal(int sig) {
  const char* name = sig == SIGSEGV ? "SIGSEGV" : sig == SIGBUS ? "SIGBUS" : sig == SIGFPE ? "SIGFPE"
                     : sig == SIGILL ? "SIGILL" : "signal";
  log_panic(std::string("fatal signal ") + name + " (" + std::to_string(sig) + ")");
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void install_signal_handlers() {
  // Its own stack, so that a stack overflow can still be reported.
  static std::vector<char> alt(1 << 16);
  stack_t ss{};
  ss.ss_sp = alt.data();
  ss.ss_size = alt.size();
  ::sigaltstack(&ss, nullptr);
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) ::sigaction(sig, &sa, nullptr);
}
}  // namespace

void install_panic_hook() {
  g_previous_terminate = std::set_terminate(on_terminate);
  install_signal_handlers();
  // Named threads catch what escapes their body and hand it here; the thread then ends, the process goes on.
  platform::set_thread_panic_handler([](const std::string&, const std::string& message) { log_panic(message); });
}

void show_start_failure(const std::string& text) {
  // zenity takes the text as an argument, never through a shell, and without markup.
  std::string text_arg = "--text=" + text;
  const char* argv[] = {"zenity", "--error", "--no-markup", "--title=Kestrava", text_arg.c_str(), nullptr};
  pid_t pid = 0;
  if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) {
    if (posix_spawnp(&pid, "zenity", nullptr, nullptr, const_cast<char* const*>(argv), environ) == 0) {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      if (WIFEXITED(status) && WEXITSTATUS(status) != 127) return;
    }
  }
  std::fprintf(stderr, "Kestrava: %s\n", text.c_str());
}

int app_main(int argc, char** argv) {
  // First: the graphics drivers read it when they load, and no other thread reads the environment yet.
  gpu::set_software_device_threads();
  const std::vector<std::string> args(argv, argv + argc);
  const auto roaming = platform::roaming_data_folder();
  const auto local = platform::local_data_folder();
  migrate_earlier_installs(roaming, local);
  // Without a log file nothing would tell the user where the log went: standard error says so instead.
  if (auto folder = logfile::log_folder()) {
    if (!logfile::open_log_file(*folder))
      std::fprintf(stderr, "Kestrava: no log file: %s could not be written\n", (*folder / "editor.log").c_str());
  } else {
    std::fprintf(stderr, "Kestrava: no log file: no folder for it (HOME and the XDG folders are unset or unusable)\n");
  }
  logfile::log(std::string("start ") + version::TEXT + " (" + version::architecture() + ")");
  install_panic_hook();
  if (!core_log_sink_set()) set_core_log_sink([](std::string_view m) { logfile::log(m); });
  // Scans developed with the dust setting on get their repairs from the infrared plane.
  dust::install_repair();

  // The photo decodes while the window and the GPU start.
  for (size_t i = 1; i < args.size(); ++i) {
    std::error_code ec;
    if (args[i] == "--sample" || fs::is_directory(args[i], ec)) continue;
    if (io::opens_early(args[i]))
      io::begin_early_open(args[i], [](const std::string& name, std::function<void()> body) {
        return spawn_named_job_thread(name, std::move(body));
      });
    break;
  }
  // The threads the open's conversion and reduced copy run on, started now: one made while the graphics driver
  // loads (below) would wait for the whole load.
  if (io::early_open_pending()) {
    platform::prestart_threads(2);
    pool::start_shared_threads();
  }

  prepare_window_app();

  // The graphics drivers load while the window opens. After the threads above have started: while a library
  // loads, no thread can start.
  const auto env_renderer = platform::env("EDITOR_RENDERER");
  const Renderer renderer = renderer_from_env(env_renderer);
  if (renderer == Renderer::Gpu) begin_vulkan_start();

  const WindowOptions options = main_window_options();
  RunResult result = run_window(options, renderer, args);
  end_vulkan_start();
  if (result && result->kind == RunErrorKind::GpuRenderer && renderer == Renderer::Gpu && !env_renderer) {
    logfile::log("interface: couldn't start on Vulkan (" + result->text + "); trying OpenGL");
    result = run_window(options, Renderer::OpenGl, args);
  }
  if (result) {
    logfile::log("interface: couldn't start (" + result->text + ")");
    const uint8_t language = i18n::system_language();
    const char* key = result->kind == RunErrorKind::NoDisplay ? "app.start.no_display" : "app.start.failed";
    show_start_failure(i18n::tr_args(language, key, {result->text}));
    std::fprintf(stderr, "Error: %s\n", result->debug().c_str());
    return 1;
  }
  return 0;
}

}  // namespace startup
