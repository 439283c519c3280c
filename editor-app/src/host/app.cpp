#include "host/app.h"
#include "host/app_store.h"
#include "host/library_seam.h"
#include "shell/window.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "catalog/database.h"
#include "catalog/jobs.h"
#include "composite/view_warm_up.h"
#include "develop_gpu/development_warm_up.h"
#include "gpu/kernels.h"
#include "io/early_open.h"
#include "shell/gpu_share.h"
#include "kit/i18n.h"
#include "panels/popup_escape.h"
#include "shell/job_thread.h"
#include "shell/logfile.h"
#include "host/memory_pressure.h"
#include "services/photo_readers.h"
#include "platform/memory.h"
#include "platform/repaint_hook.h"
#include "shell/prof.h"
#include "shell/settings_store.h"
#include "shell/storage.h"
#include "kit/theme.h"
#include "catalog/jobs.h"
#include "catalog/thumbnail.h"
#include "kit/widgets.h"

namespace fs = std::filesystem;

namespace {
// The icon glyphs the interface draws, which the fonts bake.
std::vector<uint32_t> interface_icons() {
  std::vector<uint32_t> icons = widgets::interface_icon_code_points();
  const std::vector<uint32_t> theirs = feature::feature_icons();
  icons.insert(icons.end(), theirs.begin(), theirs.end());
  return icons;
}

std::optional<catalog::Connection> open_catalog(const fs::path& path) {
  auto opened = catalog::open_or_set_aside(path, [](std::string_view line) { logfile::log(line); });
  if (!opened) return std::nullopt;
  return std::move(*opened);
}

// The catalog as prepare_window_app opens it ahead, on its own thread; the first App takes it.
struct EarlyCatalog {
  std::thread thread;
  std::optional<fs::path> path;
  std::optional<catalog::Connection> opened;
  ~EarlyCatalog() {
    if (thread.joinable()) thread.join();
  }
};
EarlyCatalog g_early_catalog;

std::optional<catalog::Connection> take_catalog(const fs::path& path) {
  if (g_early_catalog.thread.joinable()) {
    g_early_catalog.thread.join();
    std::optional<catalog::Connection> early = std::move(g_early_catalog.opened);
    g_early_catalog.opened.reset();
    if (g_early_catalog.path == path) return early;
  }
  return open_catalog(path);
}
}  // namespace

uint8_t App::lang() const { return static_cast<uint8_t>(settings.lang); }

App::App(CreationContext& cc)
    : store_(std::make_unique<AppStore>(*this)),
      documents(store_->documents),
      files(store_->files),
      development(store_->development),
      settings(store_->settings),
      view(store_->view),
      main_window(store_->main_window),
      background(store_->background),
      tasks(store_->tasks),
      recovery(store_->recovery),
      memory(store_->memory),
      commands(store_->commands),
      tools(store_->tools),
      registry(store_->registry),
      dialogs(store_->dialogs),
      pickers(store_->pickers) {
  // The interface's device, shared with the image processing when it qualifies.
  if (cc.gpu && share_interface_device(cc.gpu)) background.interface_device = cc.gpu;
  // Every kernel is built once off the interface thread, on the shared device or one of the processing's own. A
  // software device also compiles each kernel's code for the kinds of images it first runs with, so the first
  // view's own kernels run once on small images. With a photo of the command line already opening, all this
  // goes first and those runs before the library is built. Else it waits for the window's first frame to be on
  // the screen: made beside it, the processing's device, its threads and the compiles took the CPU that frame
  // needs; those runs then come after the library.
  const bool photo_opening = io::early_open_pending();
  std::function<void()> warm = cc.warm_up ? cc.warm_up : [photo_opening] {
    gpu::warm_up_pipelines([] { gpu::warm_up_views(gpu::first_view_warm_shapes(), true); }, photo_opening,
                           [] { (void)develop_gpu::warm_up_default_development(); });
  };
  // `done` stays set until the thread starts: an exit before the first frame has nothing to wait for. The start and
  // the exit both run on the interface thread.
  auto start_warm_up = [warm = std::move(warm), done = store_->warm_up_done] {
    done->store(false);
    if (!spawn_named_job_thread("gpu", [warm, done] {
          warm();
          done->store(true);
        }))
      done->store(true);
  };
  store_->warm_up_done->store(true);
  if (photo_opening) {
    // The kernels the first view does not run wait for it (view_step releases them).
    gpu::hold_warm_up();
    start_warm_up();
  } else {
    cc.window.after_first_frame(std::move(start_warm_up));
  }
  // The features' rows, then the fonts and theme (which bake the icons of the features' own commands too), then
  // the repaint hook (set once per process).
  feature::install_features(registry);
  theme::install(interface_icons());
  platform::set_repaint_hook([] { post_repaint(); });
  // Settings.
  settings = cc.storage ? settings_store::load(*cc.storage) : Settings::defaults();
  // The catalog, in the process-wide slot; its start-up sync runs only when it opened. Only a damaged file is
  // set aside for a fresh one: a busy, locked or unwritable catalog is left as it is and the run goes without.
  if (auto path = catalog_file()) {
    std::optional<catalog::Connection> opened = take_catalog(*path);
    if (opened) {
      catalog::global_catalog().replace(std::move(*opened));
      library::spawn_startup_sync(catalog::global_catalog());
    }
  }
  install_photo_readers(library::photo_readers());
  // Interface scale.
  view.set_pixels_per_point(cc.window.pixels_per_point());
  // Copies left by runs that ended without cleaning up.
  recovery.offer_left_copies();
  main_window.set_last_input_at(cc.window.time());
  development.install();
  // Undo memory budget.
  set_history_budget(undo_budget(platform::total_physical_memory(), settings.history_gb));
  documents.for_each_document([](OpenDocument& d) { d.session.history.budget = history_budget(); });
  // Library view.
  feature::Context(*this).library().start_from_settings(settings.library_cell, settings.library_sort);
  // Command line, as the system gave it.
  for (size_t i = 1; i < cc.args.size(); ++i) {
    const std::string& arg = cc.args[i];
    if (arg == "--sample") {
      files.open_sample_photo();
      continue;
    }
    std::error_code ec;
    const fs::path p(arg);
    if (fs::is_directory(p, ec)) feature::Context(*this).library().add_folders_later({p});
    // Anything else is opened, a missing file included: its open fails like any other, with a toast and a
    // log line, so a mistyped name is not dropped unseen.
    else files.open_queue.push_back({p, OpenKind::Open, 0});
  }
  prof::set_memory_report([this] { log_memory_report_async(memory.pixel_summary()); });
}

App::~App() {
  // A copy still being written must not outlive the App: its thread would run on into the program's exit.
  recovery.end_job();
  // Nor the catalog's workers: a thumbnail still compositing a saved document would meet the GPU and the heap
  // being torn down.
  if (!library::wait_for_workers(std::chrono::seconds(20)))
    logfile::log("catalog workers still running at exit after 20 s");
  prof::set_memory_report(nullptr);
  wait_memory_report();
}

std::unique_ptr<App> create_app(CreationContext& cc) { return std::make_unique<App>(cc); }

namespace {
// The App as the window runs it.
class WindowedApp final : public WindowApp {
 public:
  // The program runs the real content-aware fill; tests of the App install their own.
  explicit WindowedApp(CreationContext& cc) : app_(cc) { app_.documents.content_fill = run_content_fill; }
  void logic(WindowContext& window) override { app_.logic(window); }
  void ui(WindowContext& window) override { app_.ui(window); }
  void save(Storage& storage) override { app_.save(storage); }
  void save_failed(WindowContext& window, const std::string& path, const FileError& error) override {
    app_.main_window.save_failed(window, path, error);
  }
  void save_succeeded() override { app_.main_window.save_succeeded(); }
  void on_exit() override { app_.on_exit(); }

 private:
  App app_;
};
}  // namespace

std::unique_ptr<WindowApp> create_window_app(CreationContext& cc) { return std::make_unique<WindowedApp>(cc); }

void prepare_window_app() {
  theme::prepare(interface_icons());
  if (g_early_catalog.thread.joinable()) return;
  g_early_catalog.path = catalog_file();
  if (g_early_catalog.path)
    g_early_catalog.thread = std::thread([] { g_early_catalog.opened = open_catalog(*g_early_catalog.path); });
}

// ---------------------------------------------------------------------------------------------------------------
// The frame.

void App::logic(WindowContext& window) {
  FrameInput& input = window.input();
  const bool pointer = input.pointer_held;
  // Start.
  store_->frame_began = std::chrono::steady_clock::now();
  prof::frame_start(pointer);
  main_window.set_text_focus(window.text_focus());
  close_popup_on_escape(input);
  if (pointer || input.any_event) main_window.set_last_input_at(window.time());
  files.in_frame(&window).save_modified_then_quit();
  if (window.take_close_request()) {
    if (!files.quit_confirmed) files.in_frame(&window).request_quit();
    else window.close();
  }
  prof::mark("start");
  run_frame_sections(window);
  // End of the frame.
  if (!pointer) tools.end_gesture_step();
  main_window.update_title(window);
}

void App::run_frame_steps(WindowContext& window, feature::FrameStage stage) {
  feature::Context cx(*this, window);
  for (const auto& step : registry.frame_steps(stage)) step(cx);
}

void App::run_frame_sections(WindowContext& window) {
  poll_job_results(window);
  background.poll_operation(window);
  run_frame_steps(window, feature::FrameStage::Jobs);
  prof::mark("jobs");
  commands.drain_queue(window);
  files.retry_pending_opens();
  prof::mark("menus");
  prof::mark("sessions");
  if (documents.active_tab) documents.active_tab->session.sync_reduced();
  prof::mark("reduced copy");
  development.poll_decode(window);
  development.poll_white_balance(window);
  development.run_coordinator(window);
  view.schedule_compare(window);
  prof::mark("raw");
  run_frame_steps(window, feature::FrameStage::Polls);
  recovery.schedule_copy(window);
  memory.trim(window);
  files.handle_dropped_files(window);
  prof::mark("misc");
  commands.run_shortcuts(window);
  prof::mark("shortcuts");
}

// ---------------------------------------------------------------------------------------------------------------
// Saving and exit.

void App::save(Storage& storage) { settings_store::store(storage, settings, main_window.logged_skipped_paths); }

void App::on_exit() {
  // What still runs past the quit is told to end: a development, the recovery copy (awaited below).
  tasks.end_for_quit();
  std::vector<uint64_t> ids;
  documents.for_each_document([&](OpenDocument& d) { ids.push_back(d.id()); });
  for (uint64_t id : ids) development.flush_pending(id);
  recovery.remove_at_exit();
  // The kernel warm-up must not outlive the program's data: it stops after the kernel it is building.
  gpu::stop_warm_up();
  while (!store_->warm_up_done->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  logfile::log("quit");
}

// ---------------------------------------------------------------------------------------------------------------
// Drawing.

void App::ui(WindowContext& window) {
  main_window.draw(window);
  // A slider dragged in this frame: the development of its new value starts now rather than after the frame
  // has been drawn (a frame of tens of milliseconds on a software device, each time the drag moves on).
  if (window.input().pointer_held) development.run_coordinator(window);
}
