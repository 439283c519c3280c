#pragma once
// Opening and saving files and quitting, as the frame's context offers them (`Context::files()`): the file
// pickers, the open queue, the save of a tab and the questions before a quit. The files service (files.h) is what
// answers; a feature sees only this face of it, never the queue and the marks it keeps.
#include <cstddef>
#include <optional>
#include <string>

#include "base/path_fwd.h"

namespace feature {

class FilesService {
 public:
  virtual ~FilesService() = default;

  // The busy text of the running file write, when one runs.
  virtual std::optional<std::string> file_write_label() = 0;
  // Saves the tab's document and closes the tab once that save has ended.
  virtual void save_then_close(size_t index) = 0;
  // Saves every unsaved document in turn, then quits.
  virtual void save_all_then_quit() = 0;
  // Quits without saving.
  virtual void quit_now() = 0;
  // Opens the file as File > Open does (the tab that holds it, or the open queue).
  virtual void open_path(const std::filesystem::path& path) = 0;
  // Puts a file a job has just written at the end of the open queue: no tab holds it yet, and it is not held
  // back while something else runs.
  virtual void queue_open(const std::filesystem::path& path) = 0;
  // Whether a quit waits for the file being written; the wait is taken (a quit must be asked for again).
  virtual bool take_quit_after_write() = 0;
  // Files, tabs and the program.
  virtual void pick_files_to_open(bool place_into_active) = 0;
  // The program's own file browser of Open photo: opened (nothing when a browser is open already), and whether
  // one of its open or save browsers is open.
  virtual void open_file_browser() = 0;
  virtual bool file_browser_open() const = 0;
  // Save and Save As of the active tab; true when a save was started.
  virtual bool save_document(bool save_as) = 0;
  virtual void open_sample_photo() = 0;
  // Quits once nothing holds the quit back: a write still running, or documents with unsaved changes (asked).
  virtual void request_quit() = 0;
};

}  // namespace feature
