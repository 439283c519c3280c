#pragma once
// The photo library as the rest of the program sees it: whether it is shown, the browser's state, the grid's cell
// size and sort, the running library job, and what the library's panel and commands ask of the application
// (marks, opens, copying and pasting development settings). The App owns it; features reach it through
// `Context::library()`.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
// The path's declaration only, as in app.h.
#if __has_include(<bits/fs_fwd.h>)
#include <bits/fs_fwd.h>
#else
#include <filesystem>
#endif

class App;
class WindowContext;
struct LibraryBrowser;
struct LibraryExportJob;
struct OpenDocument;

class LibraryService {
 public:
  explicit LibraryService(App& app) : app_(app) {}
  LibraryService(const LibraryService&) = delete;
  LibraryService& operator=(const LibraryService&) = delete;

  bool shown() const { return shown_; }
  // Showing it lists the catalog again at once.
  void show(bool shown);
  // The library browser's state, made on first use.
  LibraryBrowser& browser();
  // The running library job (add folders, export, paste); empty while none.
  std::shared_ptr<LibraryExportJob>& export_job() { return export_job_; }
  bool job_running() const;
  // The grid's cell size in points, which the size slider changes.
  float& cell() { return cell_; }
  // The sort order the library starts with next time.
  void set_sort(uint8_t sort) { sort_ = sort; }

  // Adds the folders that wait to be added (dropped on the window) to the library.
  void add_waiting_folders(WindowContext& window);
  void pick_folder(WindowContext& window);
  // Acts on the library's folder picker once it has an answer.
  void settle_picker(WindowContext& window);
  // The program's open or save file browser is open.
  bool file_picker_open() const;
  // Opens the program's file browser of Open photo.
  void open_file_browser();

  void select(bool all);
  bool has_current() const;
  void set_marks(WindowContext& window, bool set_rating, uint8_t rating, std::optional<std::string> label);
  void open_photo(WindowContext& window, int64_t id);
  void forget_selected_photos();
  // The open document that belongs to the file (either of its two paths), if any.
  OpenDocument* open_document_of_path(const std::filesystem::path& path);
  // While the user is idle, redraws the library thumbnails of the open photos that changed.
  void refresh_open_thumbnails_when_idle(WindowContext& window);

  // Development settings: copied from the library's current photo, pasted to its selected ones; a paste is
  // possible with settings copied, a photo to paste to and no library job running.
  void copy_develop(WindowContext& window);
  void paste_develop(WindowContext& window);
  bool paste_possible() const;

 private:
  // The App's own code names the fields directly, through its references of the same names.
  friend class App;
  App& app_;
  float cell_ = 180.0f;
  uint8_t sort_ = 0;
  bool sort_changed_ = false;
  bool load_wanted_ = true;
  bool shown_ = true;
  std::shared_ptr<LibraryExportJob> export_job_;
  std::shared_ptr<LibraryBrowser> state_;
};
