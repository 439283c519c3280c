#pragma once
// The files service: what is opened and saved and how a quit waits for it. It keeps the open queue every file
// brought in ends in, the paths held back while something holds the user, the program's own file picker while it
// is open, the place a save picker chose and the marks of a save that closes its tab or quits; and the code that
// opens (the open job and its result), saves (the write on the thread "save" and its answer), takes dropped files
// and asks before a quit. The App owns it in its store; features reach it through `Context::files()`, as
// feature::FilesService.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "host/services/files/files_service.h"
#include "host/services/files/open_queue.h"

class App;
class WindowContext;
struct PendingPicker;

class Files final : public feature::FilesService {
 public:
  explicit Files(App& app) : app_(app) {}
  Files(const Files&) = delete;
  Files& operator=(const Files&) = delete;

  // The frame's window, for what shows a message, asks a question or closes the window; null where no frame runs,
  // where nothing that needs it may be called.
  Files& in_frame(WindowContext* window) {
    window_ = window;
    return *this;
  }

  // ---- What it keeps.
  // The files to open, in order; one opens at a time.
  std::deque<OpenRequest> open_queue;
  // Paths asked to open while something held the user; they are opened once it is free.
  std::vector<std::filesystem::path> pending_opens;
  // The program's own file picker while it is open (Open photo, Add image as layer, Save).
  std::shared_ptr<PendingPicker> pending_picker;
  // The path a save picker settled on, taken by the save it starts.
  std::optional<std::filesystem::path> chosen_save_path;
  // The document whose tab closes once its save has ended.
  std::optional<uint64_t> close_after_save;
  // A quit waits for the file being written; saving every document first, then quitting; confirmed (the window
  // may close).
  bool quit_after_save = false;
  bool saving_before_quit = false;
  bool quit_confirmed = false;

  // ---- The frame's steps.
  // Opens the paths held back, once nothing holds the user.
  void retry_pending_opens();
  // Files dropped on the window: opened, queued or (folders) given to the library.
  void handle_dropped_files(WindowContext& window);
  // Starts the open job of the queue's first file when none runs; whether one started.
  bool start_next_open(WindowContext& window);
  // The next step of saving every document before a quit (save_all_then_quit).
  void save_modified_then_quit();
  // Draws the program's own file picker, if one is open, and acts on its answer.
  void picker_ui(WindowContext& window);
  // Opens the file browser of Open photo (kind Open) or Add image as layer; its choice goes to the open queue.
  void open_file_picker(OpenKind kind);
  // Opens the save browser of the active tab; a settled choice saves there.
  void open_save_picker(bool save_as);

  // ---- What the features ask (feature::FilesService).
  std::optional<std::string> file_write_label() override;
  void save_then_close(size_t index) override;
  void save_all_then_quit() override;
  void quit_now() override;
  void open_path(const std::filesystem::path& path) override;
  void queue_open(const std::filesystem::path& path) override;
  bool take_quit_after_write() override;
  void pick_files_to_open(bool place_into_active) override;
  void open_file_browser() override;
  bool file_browser_open() const override;
  bool save_document(bool save_as) override;
  void open_sample_photo() override;
  void request_quit() override;

 private:
  WindowContext& window() const { return *window_; }
  App& app_;
  WindowContext* window_ = nullptr;
};
