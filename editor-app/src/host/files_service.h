#pragma once
// Opening, saving and closing files and quitting, as the frame's context offers them (`Context::files()`): the
// file pickers, the save of a tab, the questions before a close or quit. Made over the App for the frame; never
// kept past it.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class App;
class WindowContext;

namespace feature {

class Context;

class FilesService {
 public:
  FilesService(App& app, WindowContext* window) : app_(app), window_(window) {}

  // The busy text of the running file write, when one runs.
  std::optional<std::string> file_write_label();
  // Saves the tab's document and closes the tab once that save has ended.
  void save_then_close(size_t index);
  // Saves every unsaved document in turn, then quits.
  void save_all_then_quit();
  // Quits without saving.
  void quit_now();
  // Opens the file as File > Open does (the tab that holds it, or the open queue).
  void open_path(const std::filesystem::path& path);
  // Puts a file a job has just written at the end of the open queue: no tab holds it yet, and it is not held
  // back while something else runs.
  void queue_open(const std::filesystem::path& path);
  // A file is being opened or written (a save, not an export).
  bool file_job_running();
  // Whether a quit waits for the file being written; the wait is taken (a quit must be asked for again).
  bool take_quit_after_write();
  // Files, tabs and the program.
  void pick_files_to_open(bool place_into_active);
  // The program's own file browser of Open photo: opened (nothing when a browser is open already), and whether
  // one of its open or save browsers is open.
  void open_file_browser();
  bool file_browser_open() const;
  void save_document(bool save_as);
  void open_sample_photo();
  void request_quit();
 private:
  WindowContext& window() const { return *window_; }
  // The frame's context these were made from, for the parts that go through it.
  Context context() const;
  App& app_;
  WindowContext* window_;
};

}  // namespace feature
