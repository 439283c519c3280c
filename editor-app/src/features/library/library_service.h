#pragma once
// The photo library's own state and steps: whether it is shown, the browser's state, the grid's cell size and
// sort, the running library job, the folders waiting to be added, and what the library's panel and commands do
// (marks, opens, copying and pasting development settings, the open photos' thumbnails). One object kept by the
// registry (`library_service(cx)`); the host and the other features reach it through `Context::library()`
// (host/library_seam.h).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/feature.h"

struct Document;
struct LibraryBrowser;
struct LibraryExportJob;
struct OpenDocument;

class LibraryService {
 public:
  LibraryService() = default;
  LibraryService(const LibraryService&) = delete;
  LibraryService& operator=(const LibraryService&) = delete;

  bool shown() const { return shown_; }
  void show(bool shown) { shown_ = shown; }
  // The library tab is clicked: the library shows and lists the catalog at once. Nothing when it is shown.
  void show_and_list();
  // The start values the settings give: the cell size (limited to the slider's range) and the sort; shown.
  void start_from_settings(float cell, uint8_t sort);
  uint8_t sort() const { return sort_; }
  // The settings' sort differs from the one the library had before it started from them.
  bool sort_changed() const { return sort_changed_; }
  // The library browser's state, made on first use.
  LibraryBrowser& browser() { return browser_state(); }
  // The running library job (add folders, export, paste); empty while none.
  std::shared_ptr<LibraryExportJob>& export_job() { return export_job_; }
  // A library job runs in the job slot.
  bool job_running() const;
  // The grid's cell size in points, which the size slider changes.
  float& cell() { return cell_; }
  // The sort order the library starts with next time.
  void set_sort(uint8_t sort) { sort_ = sort; }

  // The folders to add once the library is drawn with no job running (given on the command line).
  void add_later(std::vector<std::filesystem::path> folders);
  const std::vector<std::filesystem::path>& waiting_folders() const { return waiting_folders_; }
  // Adds the folders that wait to be added to the library.
  void add_waiting_folders(const feature::Context& cx);
  // Opens the folder picker beside the photo in front, else where the last picker ended.
  void pick_folder(const feature::Context& cx);
  // Once the library's picker has an answer: the folder chosen is added to the library or becomes the export
  // dialog's folder (when that dialog is still open); a cancel changes nothing. The picker is then gone.
  void settle_picker(const feature::Context& cx);

  // Select all (every listed photo) or Deselect.
  void select(bool all);
  // The browser has a current photo.
  bool has_current() const;
  // The rating or label of the selected photos (else the current one), and their removal from the catalog.
  void set_marks(bool set_rating, uint8_t rating, std::optional<std::string> label);
  void forget_selected_photos();
  // Opens the library's photo: its tab when it is open, else the file (a toast when the file is gone).
  void open_photo(const feature::Context& cx, int64_t id);
  // The first tab whose document belongs to the path (component by component, either of its two paths), and
  // that document.
  std::optional<size_t> tab_of_path(const feature::Context& cx, const std::filesystem::path& path) const;
  OpenDocument* open_document_of_path(const feature::Context& cx, const std::filesystem::path& path) const;

  // Development settings: copied from the library's current photo, pasted to its selected ones; a paste is
  // possible with settings copied, a photo to paste to and no library job running.
  void copy_develop(const feature::Context& cx);
  void paste_develop(const feature::Context& cx);
  bool paste_possible(const feature::Context& cx) const;

  // The browser's state, made on first use with the sort the settings keep.
  LibraryBrowser& browser_state();
  // The next listing reads the catalog at once.
  void list_at_once();
  // The browser has a photo to paste to (the selected ones, else the current one).
  bool has_paste_target() const;
  // Shows the library filtered to the folders and starts adding them; nothing while a library job runs.
  void start_adding_folders(const feature::Context& cx, std::vector<std::filesystem::path> folders);
  // The job just spawned into the slot joins the App's task list (its row, Stop and quit wait).
  void list_job(tasks::TaskList& list);
  // Opens the library's folder picker for a folder to add, unless it is open or a library job runs.
  void open_folder_picker(uint8_t lang, std::optional<std::filesystem::path> start);
  // Once the folder picker has an answer: the folder to add, if that is what it was for; a folder for the
  // batch export dialog goes to the dialog.
  std::optional<std::filesystem::path> take_picked_folder(const feature::Context& cx);
  // The file of the library's photo, if the library lists it.
  std::optional<std::filesystem::path> photo_path(int64_t id);
  // The open photos' library thumbnails (library_thumbnails.cpp runs them over the documents): the seconds until
  // one showing `content` may be drawn for the document (0: now; none when its last one shows that already), the
  // redraw from a copy of its document (the window is woken once it is stored, so that the library shows it),
  // and forgetting the closed documents'.
  std::optional<double> thumbnail_wait(uint64_t document_id, uint64_t content, double now);
  void redraw_thumbnail(uint64_t document_id, uint64_t content, double now, Document copy,
                        const std::filesystem::path& photo);
  void forget_closed_thumbnails(const std::function<bool(uint64_t document_id)>& still_open);

 private:
  float cell_ = 180.0f;
  uint8_t sort_ = 0;
  bool sort_changed_ = false;
  bool shown_ = true;
  std::shared_ptr<LibraryExportJob> export_job_;
  std::shared_ptr<LibraryBrowser> state_;
  std::vector<std::filesystem::path> waiting_folders_;
};

// The library's state, which the registry keeps.
inline LibraryService& library_service(const feature::Context& cx) { return cx.state<LibraryService>(); }
