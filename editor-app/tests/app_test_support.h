#pragma once
// A window for the application's logic in tests: a clock the test moves, the frame's input set by hand, and a
// record of what the application asked of the window.
#include <imgui.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "headless_ui.h"
#include "dialogs/close_question.h"
#include "features/export/export_dialog.h"
#include "features/export/export_flow.h"
#include "dialogs/palette_dialog.h"
#include "features/profile/profile_dialog.h"
#include "dialogs/quit_question.h"
#include "dialogs/recovery_prompt.h"
#include "features/scan/scan_question.h"
#include "dialogs/settings_dialog.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/library_seam.h"
#include "kit/i18n.h"
#include "features/update/update_feature.h"
#include "gpu/context.h"
#include "shell/window.h"
#include "shell/storage.h"
#include "test_support.h"

// How many toasts, shown or still waiting for the frame, say the text of `key` in the app's language.
inline size_t toasts_saying(const App& app, std::string_view key) {
  const std::string text(i18n::tr(app.lang(), key));
  size_t n = 0;
  for (const Toast& t : app.main_window.toasts) n += t.text == text;
  for (const auto& [t, e] : app.main_window.pending_toasts) n += t == text;
  return n;
}

class FakeWindow final : public WindowContext {
 public:
  double now = 0.0;
  FrameInput frame;
  bool text_focused = false;
  bool is_minimized = false;
  bool is_full_screen = false;
  bool close_asked = false;  // a close request waits for the next frame
  // What the application did.
  bool closed = false;
  int close_cancels = 0;
  int focuses = 0, attentions = 0, restores = 0;
  std::vector<std::string> titles;
  std::vector<double> repaints_after;
  int repaints = 0;  // repaints asked for at once
  // Work the application left for after the first frame; run at once unless the test holds it.
  bool hold_first_frame_work = false;
  std::vector<std::function<void()>> first_frame_work;

  double time() const override { return now; }
  void request_repaint() override { ++repaints; }
  void request_repaint_after(double s) override { repaints_after.push_back(s); }
  void close() override { closed = true; }
  void minimize() override { is_minimized = true; }
  void toggle_maximize() override {}
  bool take_close_request() override { return std::exchange(close_asked, false); }
  std::vector<std::string> take_dropped_files() override { return std::exchange(frame.dropped, {}); }
  FrameInput& input() override { return frame; }
  bool text_focus() const override { return text_focused; }
  void set_title(const std::string& t) override { titles.push_back(t); }
  bool minimized() const override { return is_minimized; }
  void restore() override {
    ++restores;
    is_minimized = false;
  }
  void focus() override { ++focuses; }
  void request_attention() override { ++attentions; }
  void cancel_close() override {
    ++close_cancels;
    closed = false;
  }
  bool full_screen() const override { return is_full_screen; }
  void set_full_screen(bool on) override { is_full_screen = on; }
  float pixels_per_point() const override { return 1.25f; }
  const char* renderer_name() const override { return "fake"; }
  UiRenderer& renderer() override { std::abort(); }
  void after_first_frame(std::function<void()> work) override {
    if (hold_first_frame_work) first_frame_work.push_back(std::move(work));
    else work();
  }
};

// Whether the image processing has a graphics device here; the tests of the device's own paths skip without one.
inline bool gpu_present() { return gpu::context().ok(); }

// How a test's App starts. Every test that needs an App makes it through make_test_app (AppEnv::make without
// a window of its own): the App as the program makes it (create_app), no update check that can reach the maker's
// site, and the recovery prompt, the language and the library as the test asks.
struct TestAppOptions {
  const Storage* storage = nullptr;        // the interface's memory, when the test keeps one
  std::shared_ptr<VulkanDevice> gpu;       // the renderer's device, for a window drawn through Vulkan
  std::vector<std::string> args = {"kestrava"};
  std::function<void()> warm_up = [] {};   // the body of the thread "gpu": nothing, unless the test needs it
  bool recovery_prompt = false;            // keep the prompt of copies an earlier run left, for tests of the start
  std::optional<Lang> lang;                // the interface's language, when the test reads its texts
  std::optional<bool> library;             // the library shown or hidden, when the test depends on it
};

inline std::unique_ptr<App> make_test_app(WindowContext& w, TestAppOptions o = {}) {
  CreationContext cc{w, o.storage, std::move(o.gpu), std::move(o.args), std::move(o.warm_up)};
  std::unique_ptr<App> app = create_app(cc);
  // Tests never reach the maker's site: an update check that falls due starts no worker.
  feature::Context(*app).state<UpdateFeature>().worker = [](UpdateChannel::Sender) { return false; };
  if (!o.recovery_prompt) app->dialogs.close_all_of<RecoveryPrompt>();
  if (o.lang) app->settings.lang = *o.lang;
  if (o.library) feature::Context(*app).library().show(*o.library);
  return app;
}

// An interface context for the App's fonts and theme, and temporary settings and log folders.
class AppEnv {
 public:
  AppEnv() { ctx_ = create_test_context(); }
  ~AppEnv() { ImGui::DestroyContext(ctx_); }
  std::filesystem::path settings_folder() const { return folders_ / "roaming" / "Kestrava"; }
  std::filesystem::path recovery_folder() const { return settings_folder() / "Recovery"; }
  const TempDir& dir() const { return folders_.dir(); }

  // The App as a start in these folders leaves it, the recovery prompt included.
  std::unique_ptr<App> make(FakeWindow& w, const Storage* storage = nullptr, std::vector<std::string> args = {"kestrava"},
                            std::function<void()> warm_up = [] {}) {
    return make_test_app(w, {.storage = storage, .args = std::move(args), .warm_up = std::move(warm_up),
                             .recovery_prompt = true});
  }
  std::unique_ptr<App> make(WindowContext& w, TestAppOptions o) { return make_test_app(w, std::move(o)); }

 private:
  AppFolders folders_;
  ImGuiContext* ctx_ = nullptr;
};

// The tests' one host of an App: the interface's context and temporary folders, a fake window, and the App as
// make_test_app makes it (no recovery prompt), by default with the library hidden and the interface in English.
// A test's fixture derives from it and adds only what its cases share.
struct TestHost {
  AppEnv env;
  FakeWindow w;
  TestAppOptions app_options;  // how each of its Apps starts
  std::unique_ptr<App> app;

  explicit TestHost(TestAppOptions o = {.lang = Lang::En, .library = false})
      : app_options(std::move(o)), app(env.make(w, app_options)) {}
  feature::Context cx() { return feature::Context(*app, w); }
  // A fresh App, started as the first one was in the same folders and window, for the next case of a table.
  void restart() { app = env.make(w, app_options); }
};

// The export flow through the seam, as "export.as" and the dialog's frame run it.
inline void start_export(App& app, WindowContext& w) {
  feature::Context cx(app, w);
  export_flow::start_prepare(cx);
}
inline ExportFeature& export_state(App& app) { return feature::Context(app).state<ExportFeature>(); }

// The open dialog of the type, if any.
template <class T>
T* open_dialog(const App& app) {
  return app.dialogs.find<T>();
}

// The recovery prompt's copies; empty when it is closed.
inline std::vector<recovery::RecoveryCopy> offered_copies(const App& app) {
  const RecoveryPrompt* p = app.dialogs.find<RecoveryPrompt>();
  return p ? p->copies() : std::vector<recovery::RecoveryCopy>{};
}

// A slot of another feature's record shown as occupied, without that record.
template <class T>
std::shared_ptr<T> occupied() {
  static int marker = 0;
  return std::shared_ptr<T>(std::shared_ptr<void>(), reinterpret_cast<T*>(&marker));
}

// An open edit session of one mode on a tab, standing for the feature that will draw it: it answers for the
// tab's commands as that mode's sessions do and shows nothing.
class ModeSession : public feature::TabSession {
 public:
  explicit ModeSession(TabMode mode) : mode_(mode) {}
  TabMode mode() const override { return mode_; }
  std::string_view modal_id() const override { return {}; }
  bool allows(Command c) const override { return mode_allows(mode_, c); }
  bool draw(feature::Context&) override { return false; }

 private:
  TabMode mode_;
};

inline OpenDocument& open_mode(OpenDocument& tab, TabMode mode) {
  tab.sessions.push_back(std::make_unique<ModeSession>(mode));
  return tab;
}

inline void close_mode(OpenDocument& tab, TabMode mode) { tab.drop(mode); }

// A one-layer document of the given size.
inline Session small_session(const std::string& name, uint64_t w = 8, uint64_t h = 8) {
  return Session(Document::new_with_layer(RasterRgba16::filled_rgba16(w, h, Rgba16{1000, 2000, 3000, 65535}), name),
                 name);
}

// One edit that gives the document unsaved changes.
inline void edit(Session& s) {
  s.history.push("h.test", s.snapshot());
  s.document.layers[0].opacity = s.document.layers[0].opacity * 0.5f;
}

#include "commands/app_commands.h"

// A write or merge slot whose worker is still running: its channel stays open for the life of the test
// program, and no message comes.
inline std::shared_ptr<FileJob> running_file_job() {
  static std::vector<io::OneShot<WriteMessage>::Sender> writes;
  static std::vector<io::OneShot<MergeMessage>::Sender> merges;
  auto job = std::make_shared<FileJob>();
  auto [ws, wr] = io::OneShot<WriteMessage>::make();
  auto [ms, mr] = io::OneShot<MergeMessage>::make();
  writes.push_back(std::move(ws));
  merges.push_back(std::move(ms));
  job->write.emplace(std::move(wr));
  job->merge.emplace(std::move(mr));
  return job;
}

// An operation slot whose worker is still running.
inline std::shared_ptr<BackgroundOp> running_operation() {
  static std::vector<std::shared_ptr<OpChannel::Sender>> senders;
  auto op = std::make_shared<BackgroundOp>();
  auto [s, r] = OpChannel::make();
  senders.push_back(std::make_shared<OpChannel::Sender>(std::move(s)));
  op->receiver.emplace(std::move(r));
  op->state = 1;
  op->job = std::make_shared<Job>();
  op->label = "running";
  return op;
}
