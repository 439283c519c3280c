// The library's operations on the App: adding folders, opening a library photo, ratings and labels, copying and
// pasting development settings, removing photos from the catalog; and the answer of the library's folder picker.
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/app.h"
#include "shell/window.h"
#include "catalog/actions.h"
#include "catalog/database.h"
#include "catalog/import.h"
#include "catalog/jobs.h"
#include "develop/preset.h"
#include "kit/i18n.h"
#include "panels/library_browser.h"
#include "shell/logfile.h"

namespace fs = std::filesystem;

namespace {

LibraryBrowser& browser(App& app) { return library_browser(app); }

// Adding folders and pasting settings share this one job slot, and both turn a request away while
// it is filled.
bool job_running(const App& app) { return app.library_export_job && app.library_export_job->job; }

// The active document is looked for in active_tab first and the others in their slot of tabs. The
// result points into the App and is null for an empty slot or an index past the end, so callers
// must test it.
OpenDocument* tab_document(App& app, size_t tab) {
  if (tab == app.active_tab_index && app.active_tab) return &*app.active_tab;
  if (tab < app.tabs.size() && app.tabs[tab]) return &*app.tabs[tab];
  return nullptr;
}

void post(App& app, library::LibraryChore chore) { library::post_chore(library_workers(app), std::move(chore)); }

}  // namespace

void App::add_library_folders(WindowContext& window, std::vector<fs::path> folders) {
  if (folders.empty() || job_running(*this)) return;
  LibraryBrowser& b = browser(*this);
  library_shown = true;
  // The filter and the status text are both made from folders before the job's closure takes the
  // vector by move; below that point it must not be read.
  b.view.set_filter(library::add_folders_filter(folders));
  const std::string status = i18n::tr_args(lang(), "lib.folder.adding", {library::adding_folder_name(folders)});
  if (!library_export_job) library_export_job = std::make_shared<LibraryExportJob>();
  library::spawn_library_job(
      library_export_job->job, status,
      [folders = std::move(folders)](library::JobProgress& progress) {
        return library::add_folders_job(catalog::global_catalog(), folders, progress);
      },
      [] { post_repaint(); });
  (void)window;
}

void App::pick_library_folder(WindowContext& window) {
  LibraryBrowser& b = browser(*this);
  if (job_running(*this) || b.picker) return;
  b.picker = std::make_shared<LibraryPicker>(LibraryPicker::Purpose::AddFolder,
                                             folder_picker_options(std::string(i18n::tr(lang(), "lib.folder.pick"))));
  (void)window;
}

void settle_library_picker(App& app, WindowContext& window) {
  LibraryBrowser& b = browser(app);
  if (!b.picker || b.picker->browser.state() == FileBrowser::State::Open) return;
  // Taking the picker out of the browser makes its answer count once and lets pick_library_folder
  // open another. The local pointer keeps the picker alive, because folder below refers into its
  // list of chosen paths.
  const std::shared_ptr<LibraryPicker> p = std::move(b.picker);
  b.picker.reset();
  if (p->browser.state() != FileBrowser::State::Chosen || p->browser.chosen().empty()) return;
  const fs::path& folder = p->browser.chosen().front();
  switch (p->purpose) {
    case LibraryPicker::Purpose::AddFolder:
      app.add_library_folders(window, {folder});
      return;
    case LibraryPicker::Purpose::ExportFolder:
      // If the export dialog was closed in the meantime, the chosen folder is dropped.
      if (app.library_export_dialog) app.library_export_dialog->folder = folder;
      return;
  }
}

void App::open_library_photo(WindowContext& window, int64_t id) {
  LibraryBrowser& b = browser(*this);
  const library::PhotoRecord* r = b.view.record(id);
  if (!r) return;
  // A copy, so that the path does not depend on the record staying in place while tabs are
  // switched or opened.
  const fs::path path = r->path;
  if (auto tab = find_open_document_by_path(*this, path)) {
    activate_tab(*tab);
    return;
  }
  std::error_code ec;
  (void)fs::status(path, ec);
  // A file that is missing or cannot be queried only brings up the offline message, and the
  // library stays shown.
  if (ec || !fs::exists(path, ec)) {
    push_toast(window, std::string(i18n::tr(lang(), "lib.offline")), true);
    return;
  }
  open_path(path);
  library_shown = false;
}

void App::set_library_marks(WindowContext&, bool set_rating, uint8_t rating, std::optional<std::string> label) {
  LibraryBrowser& b = browser(*this);
  if (auto chore = library::apply_marks(b.view, set_rating, rating, label)) post(*this, std::move(*chore));
}

// Takes the settings of the current photo from its open session when there is one, so that they
// match what the user sees there, and otherwise through the catalog. An open photo without a
// developable raw layer yields nothing: the catalog is not asked in its place, and the message
// appears.
void App::copy_develop_from_library(WindowContext& window) {
  LibraryBrowser& b = browser(*this);
  const library::PhotoRecord* cur = b.view.current_record();
  if (!cur) return;
  const library::PhotoRecord r = *cur;
  std::optional<Develop> develop;
  if (auto tab = find_open_document_by_path(*this, r.path); tab && tab_document(*this, *tab)) {
    const Session& s = tab_document(*this, *tab)->session;
    if (auto layer_id = s.developable_raw_layer()) {
      for (const Layer& l : s.document.layers)
        if (l.id == *layer_id && l.raw) develop = l.raw->develop;
    }
  } else {
    develop = library::develop_to_copy(catalog::global_catalog(), r);
  }
  if (!develop) {
    push_toast(window, std::string(i18n::tr(lang(), "lib.copy.none")), true);
    return;
  }
  // An installed hook takes over completely: copied_develop is then left as it was, and that is
  // the field paste_develop_to_library reads.
  if (b.hooks.copy_develop_settings) {
    b.hooks.copy_develop_settings(*this, *develop);
    return;
  }
  std::vector<uint8_t> all;
  for (uint8_t g = 0; g <= static_cast<uint8_t>(PresetGroup::Film); ++g) all.push_back(g);
  b.copied_develop =
      make_develop_preset("copy", *develop, filter_preset_groups(PresetKind::Develop, all));
}

// Works in two parts: open photos are changed here in their sessions, closed ones are gathered for
// a background job. With 5 photos selected, 2 of them open and 1 of those really changed, the
// status counts 5, closed holds 3 and changed_open is 1.
void App::paste_develop_to_library(WindowContext& window) {
  LibraryBrowser& b = browser(*this);
  if (!b.copied_develop || job_running(*this)) return;
  // The job outlives this call, so it gets its own copy of the settings; copying from another
  // photo meanwhile does not affect it.
  const PresetFile settings = *b.copied_develop;
  std::vector<library::PhotoTarget> targets = b.view.selected_targets();
  const size_t count = targets.size();
  std::vector<library::PhotoTarget> closed;
  uint64_t changed_open = 0;
  const std::string label(i18n::tr(lang(), "h.develop.paste"));
  for (library::PhotoTarget& t : targets) {
    auto tab = find_open_document_by_path(*this, t.path);
    OpenDocument* doc = tab ? tab_document(*this, *tab) : nullptr;
    if (!doc) {
      closed.push_back(std::move(t));
      continue;
    }
    // Only a document whose raw layers took the settings is redrawn and counted.
    if (doc->session.apply_develop_to_raw_layers(settings, label)) {
      doc->view_dirty[0] = doc->view_dirty[1] = true;
      ++changed_open;
    }
  }
  if (!library_export_job) library_export_job = std::make_shared<LibraryExportJob>();
  library::spawn_library_job(
      library_export_job->job, i18n::tr_args(lang(), "lib.pasting", {count}),
      [closed = std::move(closed), settings, changed_open](library::JobProgress& progress) {
        return library::paste_job(catalog::global_catalog(), closed, settings, changed_open, progress);
      },
      [] { post_repaint(); });
  (void)window;
}

void App::forget_selected_photos() {
  LibraryBrowser& b = browser(*this);
  if (auto chore = library::forget_targets(b.view)) post(*this, std::move(*chore));
}
