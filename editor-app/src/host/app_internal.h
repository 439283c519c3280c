#pragma once
// Helpers shared by the App's own source files (the command executor, the frame's polls and its window); not
// for other parts of the program.
#include <optional>
#include <string>
#include <vector>

#include "host/app.h"
#include "host/app_store.h"
#include "services/clipboard_feature.h"
#include "services/image_ops.h"

// The application as the background operation and the clipboard commands see it, for the frame that polls or
// starts one.
class AppOpHost final : public ClipboardHost {
 public:
  AppOpHost(App& app, WindowContext* window) : app_(app), window_(window) {}
  Session* find_session(uint64_t id) override;
  void set_fit_requested() override { app_.view.request_fit(); }
  std::vector<std::pair<std::string, bool>>& pending_toasts() override { return app_.main_window.pending_toasts; }
  void show_toast(std::string text, bool error) override;
  uint8_t language() const override { return app_.lang(); }
  void request_repaint_after(double seconds) override;
  void reset_after_resize(uint64_t id) override;
  void after_mode_change(uint64_t) override {}
  void queue_command(Command c) override { app_.commands.queue(c); }
  Session* active_session() override {
    return app_.documents.active_tab ? &app_.documents.active_tab->session : nullptr;
  }
  BackgroundOp& operation() override;
  std::optional<ClipOrigin>& clipboard_origin() override {
    return app_.registry.state<ClipboardFeature>().origin;
  }
  // Pasted files wait here until the paste ends; `take_pasted` moves them to the App's open queue.
  std::deque<OpenRequest>& open_queue() override { return pasted_; }
  void add_document_tab(Document document, std::string name) override;
  void place_layer(uint64_t session_id, RasterRgba16 pixels, std::optional<RasterRgba16> k_plane, std::string name,
                   std::string undo_label) override;
  ClipboardAccess& clipboard() override { return app_.registry.state<ClipboardFeature>().system(); }
  void take_pasted();
  App& app() { return app_; }

 private:
  App& app_;
  WindowContext* window_;
  std::deque<OpenRequest> pasted_;
};

// The App's own file tasks (their names in host/services/files/file_tasks.h), made where their polls are.
namespace file_tasks {
// A save's file write: no Stop; a quit waits for it. Its poll marks the tab saved (or tells the failure).
tasks::Task file_write(App& app, std::shared_ptr<FileJob> job);
// An opening: stopped, it is dropped with the receiver of its result, so nothing of it is applied. Its poll
// applies the opened document.
tasks::Task opening(App& app, std::shared_ptr<FileJob> job);
}  // namespace file_tasks
// The file error toast's text.
std::string toast_file_error(uint8_t language, const std::string& file_name, const FileError& error);
