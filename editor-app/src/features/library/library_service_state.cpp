// The library service's steps on the browser's state: the listing and selection, adding folders, the folder
// picker's answer, marks, removing photos from the catalog, copying and pasting development settings, and the
// open photos' thumbnails. What the thumbnails do with the open documents is library_thumbnails.cpp's.
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "catalog/actions.h"
#include "catalog/database.h"
#include "catalog/import.h"
#include "catalog/jobs.h"
#include "develop/preset.h"
#include "features/library/library_browser.h"
#include "features/library/library_service.h"
#include "features/library/library_task.h"
#include "features/develop/shared/develop_copies.h"
#include "host/feature.h"
#include "host/services/window/window_service.h"
#include "host/open_document.h"
#include "host/services/documents/document_ops.h"
#include "host/services/files/files_service.h"
#include "kit/i18n.h"
#include "kit/save_names.h"
#include "shell/repaint.h"

namespace fs = std::filesystem;

namespace {

void post(LibraryBrowser& b, library::LibraryChore chore) { library::post_chore(library_workers(b), std::move(chore)); }

}  // namespace

// The view takes `sort_` only here, when the browser is made; a later change of `sort_` does not
// reach a browser that exists. A value above 2 becomes 0 before the cast.
LibraryBrowser& LibraryService::browser_state() {
  if (!state_) {
    state_ = std::make_shared<LibraryBrowser>();
    state_->view.sort = static_cast<library::LibrarySort>(sort_ <= 2 ? sort_ : 0);
  }
  return *state_;
}

// The slot and the job in it are separate: once made, the slot is kept for later jobs, so a slot
// without a job means that nothing runs.
bool LibraryService::job_running() const { return export_job_ && export_job_->job; }

void LibraryService::list_at_once() { browser_state().listing.list_now = true; }

// The early return keeps a click on a tab already shown from forcing another listing.
void LibraryService::show_and_list() {
  if (shown_) return;
  shown_ = true;
  list_at_once();
}

void LibraryService::start_from_settings(float cell, uint8_t sort) {
  // Held to 120 to 340 points: a stored 500 becomes 340, and 60 becomes 120.
  cell_ = std::clamp(cell, 120.0f, 340.0f);
  const uint8_t s = sort <= 2 ? sort : 0;
  // Compared before `sort_` is overwritten, and after the range check: a stored 7 counts as 0, so
  // it is no change from 0. The flag is only raised here, not cleared.
  if (s != sort_) sort_changed_ = true;
  sort_ = s;
  shown_ = true;
}

bool LibraryService::paste_possible(const feature::Context& cx) const {
  if (!has_paste_target() || job_running()) return false;
  return cx.state<feature::DevelopCopies>().develop_clipboard.has_value();
}

// Reads `state_` directly and not through `browser_state()`, so that asking does not make a
// browser. With none made yet the answer is no.
bool LibraryService::has_current() const { return state_ && state_->view.current_record() != nullptr; }

bool LibraryService::has_paste_target() const {
  return state_ && (!state_->view.selected.empty() || state_->view.current_record() != nullptr);
}

void LibraryService::select(bool all) {
  if (!state_) return;
  if (all) state_->view.select_ids();
  else state_->view.clear_selection();
}

// Does nothing for an empty list or while a job runs, as there is one job slot. The library is
// shown and filtered before the job starts.
void LibraryService::start_adding_folders(const feature::Context& cx, std::vector<fs::path> folders) {
  if (folders.empty() || job_running()) return;
  const uint8_t lang = cx.lang();
  LibraryBrowser& b = browser_state();
  shown_ = true;
  b.view.set_filter(library::add_folders_filter(folders));
  // The filter and the status text both read `folders`, so they must come before the lambda below,
  // which moves the list into the job.
  const std::string status = i18n::tr_args(lang, "lib.folder.adding", {library::adding_folder_name(folders)});
  if (!export_job_) export_job_ = std::make_shared<LibraryExportJob>();
  library::spawn_library_job(
      export_job_->job, status,
      [folders = std::move(folders)](library::JobProgress& progress) {
        return library::add_folders_job(catalog::global_catalog(), folders, progress);
      },
      [] { post_repaint(); });
  // Comes after the spawn: the task takes its label and progress from the job in the slot.
  list_job(cx.tasks());
}

// Adds to the end, so several calls before the library is drawn keep all their folders in order.
void LibraryService::add_later(std::vector<fs::path> folders) {
  waiting_folders_.insert(waiting_folders_.end(), std::make_move_iterator(folders.begin()),
                          std::make_move_iterator(folders.end()));
}

void LibraryService::list_job(tasks::TaskList& list) { library_task::list(list, export_job_); }

// Call it with no job running: the list is emptied before the start, and a start that is turned
// down does not put the folders back.
void LibraryService::add_waiting_folders(const feature::Context& cx) {
  if (!waiting_folders_.empty()) start_adding_folders(cx, std::exchange(waiting_folders_, {}));
}

// Adding a folder and choosing an export folder share `b.picker`, so an open picker of either
// purpose blocks this one.
void LibraryService::open_folder_picker(uint8_t lang, std::optional<fs::path> start) {
  LibraryBrowser& b = browser_state();
  if (job_running() || b.picker) return;
  b.picker = std::make_shared<LibraryPicker>(
      LibraryPicker::Purpose::AddFolder,
      folder_picker_options(std::string(i18n::tr(lang, "lib.folder.pick")), std::move(start)));
}

// An open picker stays in place and gives nothing. One that has ended is taken out of the browser
// whatever its answer, so each answer is handled once.
std::optional<fs::path> LibraryService::take_picked_folder(const feature::Context& cx) {
  LibraryBrowser& b = browser_state();
  if (!b.picker || b.picker->browser.state() == FileBrowser::State::Open) return std::nullopt;
  // `p` keeps the picker alive until the return; `folder` below refers into its list of chosen
  // paths.
  const std::shared_ptr<LibraryPicker> p = std::move(b.picker);
  b.picker.reset();
  // Returns before the last folder is stored, so a cancel leaves the next picker's starting place
  // as it was.
  if (p->browser.state() != FileBrowser::State::Chosen || p->browser.chosen().empty()) return std::nullopt;
  const fs::path& folder = p->browser.chosen().front();
  // The next picker of any kind starts where this one ended.
  cx.state<PickerFolders>().last = folder;
  switch (p->purpose) {
    case LibraryPicker::Purpose::AddFolder:
      return folder;
    case LibraryPicker::Purpose::ExportFolder:
      // The dialog may have closed while the picker was open; its pointer is then empty and the
      // folder goes nowhere, though it is still remembered as the last one.
      if (auto& dialog = cx.state<std::shared_ptr<LibraryExportDialog>>()) dialog->folder = folder;
      return std::nullopt;
  }
  return std::nullopt;
}

// Gives a copy of the path, so the caller does not depend on the record staying in the view.
std::optional<fs::path> LibraryService::photo_path(int64_t id) {
  const library::PhotoRecord* r = browser_state().view.record(id);
  if (!r) return std::nullopt;
  return r->path;
}

void LibraryService::pick_folder(const feature::Context& cx) {
  std::optional<fs::path> doc;
  if (const OpenDocument* d = cx.ops().active_document())
    doc = document_folder(d->session.save.path, d->session.source_path);
  // The document's folder is listed before the last picker's. With no active document, `doc` stays
  // empty.
  open_folder_picker(cx.lang(), existing_folder({doc, cx.state<PickerFolders>().last}));
}

// A picker still open, a cancel and an export folder all come back empty, so only a folder chosen
// for adding starts a job.
void LibraryService::settle_picker(const feature::Context& cx) {
  if (auto folder = take_picked_folder(cx)) start_adding_folders(cx, {std::move(*folder)});
}

// Compares the paths as text without touching the disk: `/p/x/../a.jpg` matches `/p/a.jpg`, but a
// link to the same file does not.
OpenDocument* LibraryService::open_document_of_path(const feature::Context& cx, const fs::path& path) const {
  const fs::path wanted = path.lexically_normal();
  OpenDocument* found = nullptr;
  cx.ops().for_each_document([&](OpenDocument& d) {
    // The walk goes on after a match, so this keeps the first document found from being replaced
    // by a later one.
    if (found) return;
    for (const auto& p : {d.session.save.path, d.session.source_path})
      if (p && p->lexically_normal() == wanted) found = &d;
  });
  return found;
}

std::optional<size_t> LibraryService::tab_of_path(const feature::Context& cx, const fs::path& path) const {
  const OpenDocument* d = open_document_of_path(cx, path);
  return d ? cx.ops().tab_index(d->id()) : std::nullopt;
}

void LibraryService::open_photo(const feature::Context& cx, int64_t id) {
  const std::optional<fs::path> path = photo_path(id);
  if (!path) return;
  if (auto tab = tab_of_path(cx, *path)) {
    cx.ops().activate_tab(*tab);
    return;
  }
  // The calls that take an error code do not throw for file system errors, so a drive that cannot
  // be read ends in the same toast as a missing file.
  std::error_code ec;
  (void)fs::status(*path, ec);
  if (ec || !fs::exists(*path, ec)) {
    cx.main_window().toast(std::string(i18n::tr(cx.lang(), "lib.offline")), true);
    return;
  }
  cx.files().open_path(*path);
  shown_ = false;
}

void LibraryService::set_marks(bool set_rating, uint8_t rating, std::optional<std::string> label) {
  LibraryBrowser& b = browser_state();
  // Work goes to the browser's workers only when `apply_marks` returns a chore; without one
  // nothing is posted.
  if (auto chore = library::apply_marks(b.view, set_rating, rating, label)) post(b, std::move(*chore));
}

void LibraryService::forget_selected_photos() {
  LibraryBrowser& b = browser_state();
  if (auto chore = library::forget_targets(b.view)) post(b, std::move(*chore));
}

void LibraryService::copy_develop(const feature::Context& cx) {
  LibraryBrowser& b = browser_state();
  const library::PhotoRecord* cur = b.view.current_record();
  if (!cur) return;
  const library::PhotoRecord r = *cur;
  // Stays empty when an open photo has no developable raw layer. The catalog is not asked in that
  // case, and the user gets the toast.
  std::optional<Develop> develop;
  // An open photo's settings are its tab's, which may be newer than the catalog's.
  if (const OpenDocument* doc = open_document_of_path(cx, r.path)) {
    const Session& s = doc->session;
    if (auto layer_id = s.developable_raw_layer()) {
      for (const Layer& l : s.document.layers)
        if (l.id == *layer_id && l.raw) develop = l.raw->develop;
    }
  } else {
    develop = library::develop_to_copy(catalog::global_catalog(), r);
  }
  if (!develop) {
    cx.main_window().toast(std::string(i18n::tr(cx.lang(), "lib.copy.none")), true);
    return;
  }
  // When set, the hook takes the settings in place of the copy dialog.
  if (b.hooks.copy_develop_settings) {
    b.hooks.copy_develop_settings(*develop);
    return;
  }
  // The user chooses the groups to copy; the copy dialog keeps them as the settings the pastes read.
  if (const auto& open = cx.state<feature::DevelopCopies>().open_copy_dialog) {
    feature::Context frame = cx;
    open(frame, std::move(develop));
  }
}

void LibraryService::paste_develop(const feature::Context& cx) {
  LibraryBrowser& b = browser_state();
  const std::optional<PresetFile>& copied = cx.state<feature::DevelopCopies>().develop_clipboard;
  if (!copied || job_running()) return;
  // A copy, so the job keeps the settings it started with even if the user copies others while it
  // runs.
  const PresetFile settings = *copied;
  std::vector<library::PhotoTarget> targets = b.view.selected_targets();
  // Counted before the loop splits the targets. With five selected and two of them open, the
  // status says 5, `closed` gets three, and `changed_open` reaches at most 2.
  const size_t count = targets.size();
  std::vector<library::PhotoTarget> closed;
  uint64_t changed_open = 0;
  const std::string label(i18n::tr(cx.lang(), "h.develop.paste"));
  // Open photos take the settings in their tab, as an undo step; the job writes the closed ones' to the catalog.
  for (library::PhotoTarget& t : targets) {
    OpenDocument* doc = open_document_of_path(cx, t.path);
    if (!doc) {
      closed.push_back(std::move(t));
      continue;
    }
    // Only a document that reports a change is counted and has both its views marked for
    // redrawing.
    if (doc->session.apply_develop_to_raw_layers(settings, label)) {
      doc->view_dirty[0] = doc->view_dirty[1] = true;
      ++changed_open;
    }
  }
  if (!export_job_) export_job_ = std::make_shared<LibraryExportJob>();
  // Runs even when `closed` is empty, as the job is also what receives the number of open photos
  // changed.
  library::spawn_library_job(
      export_job_->job, i18n::tr_args(cx.lang(), "lib.pasting", {count}),
      [closed = std::move(closed), settings, changed_open](library::JobProgress& progress) {
        return library::paste_job(catalog::global_catalog(), closed, settings, changed_open, progress);
      },
      [] { post_repaint(); });
  list_job(cx.tasks());
}

namespace {

constexpr double THUMBNAIL_GAP_SECONDS = 5.0;

}  // namespace

// With a thumbnail made at 100, new content at 102 waits 3 seconds and at 106 none. Content
// already drawn gives no value however old the thumbnail is, which callers must tell apart from 0.
std::optional<double> LibraryService::thumbnail_wait(uint64_t document_id, uint64_t content, double now) {
  LibraryBrowser& b = browser_state();
  auto it = b.open_thumbnails.find(document_id);
  if (it == b.open_thumbnails.end()) return 0.0;
  if (it->second.content == content) return std::nullopt;
  return std::max(0.0, THUMBNAIL_GAP_SECONDS - (now - it->second.made_at));
}

void LibraryService::redraw_thumbnail(uint64_t document_id, uint64_t content, double now, Document copy,
                                      const fs::path& photo) {
  LibraryBrowser& b = browser_state();
  // Noted before the drawing starts, so frames that come while it runs see this content as done
  // and do not start a second thread for it.
  b.open_thumbnails[document_id] = OpenThumbnail{content, now};
  if (b.hooks.render_open_thumbnail) {
    b.hooks.render_open_thumbnail(std::move(copy), photo);
    return;
  }
  // Stored in the catalog, the thumbnail shows once the library lists the photo again: a frame is asked for.
  auto doc = std::make_shared<const Document>(std::move(copy));
  // The thread shares ownership of its own copy of the document and captures nothing of the
  // service, so edits in the tab or closing it do not affect the drawing.
  library::start_thread("thumbnail", [doc, photo] {
    library::document_thumbnail_job(catalog::global_catalog(), *doc, photo);
    post_repaint();
  });
}

// Without its entry a document counts as never drawn, so `thumbnail_wait` would answer 0 for it.
void LibraryService::forget_closed_thumbnails(const std::function<bool(uint64_t)>& still_open) {
  std::erase_if(browser_state().open_thumbnails, [&](const auto& e) { return !still_open(e.first); });
}
