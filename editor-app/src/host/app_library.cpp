// The library's operations on the App: adding folders, opening a library photo, ratings and labels, copying and
// pasting development settings, removing photos from the catalog; and the answer of the library's folder picker.
#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "host/app.h"
#include "host/app_store.h"
#include "host/develop_copies.h"
#include "shell/window.h"
#include "catalog/actions.h"
#include "catalog/database.h"
#include "catalog/import.h"
#include "catalog/jobs.h"
#include "develop/preset.h"
#include "develop/rawlayer.h"
#include "kit/i18n.h"
#include "features/library/library_browser.h"
#include "shell/logfile.h"

namespace fs = std::filesystem;

namespace {

LibraryBrowser& browser(App& app) { return library_browser(app); }

bool job_running(const App& app) { return app.library_export_job && app.library_export_job->job; }

OpenDocument* tab_document(App& app, size_t tab) {
  if (tab == app.active_tab_index && app.active_tab) return &*app.active_tab;
  if (tab < app.tabs.size() && app.tabs[tab]) return &*app.tabs[tab];
  return nullptr;
}

void post(App& app, library::LibraryChore chore) { library::post_chore(library_workers(browser(app)), std::move(chore)); }

}  // namespace

void App::add_library_folders(WindowContext& window, std::vector<fs::path> folders) {
  if (folders.empty() || job_running(*this)) return;
  LibraryBrowser& b = browser(*this);
  library_shown = true;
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
  const std::shared_ptr<LibraryPicker> p = std::move(b.picker);
  b.picker.reset();
  if (p->browser.state() != FileBrowser::State::Chosen || p->browser.chosen().empty()) return;
  const fs::path& folder = p->browser.chosen().front();
  switch (p->purpose) {
    case LibraryPicker::Purpose::AddFolder:
      app.add_library_folders(window, {folder});
      return;
    case LibraryPicker::Purpose::ExportFolder:
      if (auto& dialog = app.registry.state<std::shared_ptr<LibraryExportDialog>>()) dialog->folder = folder;
      return;
  }
}

void App::open_library_photo(WindowContext& window, int64_t id) {
  LibraryBrowser& b = browser(*this);
  const library::PhotoRecord* r = b.view.record(id);
  if (!r) return;
  const fs::path path = r->path;
  if (auto tab = find_open_document_by_path(*this, path)) {
    activate_tab(*tab);
    return;
  }
  std::error_code ec;
  (void)fs::status(path, ec);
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
  if (b.hooks.copy_develop_settings) {
    b.hooks.copy_develop_settings(*develop);
    return;
  }
  // The user chooses the groups to copy; the copy dialog keeps them as the settings the pastes read.
  feature::Context cx(*this, window);
  if (const auto& open = cx.state<feature::DevelopCopies>().open_copy_dialog) open(cx, std::move(develop));
}

void App::paste_develop_to_library(WindowContext& window) {
  LibraryBrowser& b = browser(*this);
  const std::optional<PresetFile>& copied = feature::Context(*this).state<feature::DevelopCopies>().develop_clipboard;
  if (!copied || job_running(*this)) return;
  const PresetFile settings = *copied;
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

namespace {

constexpr double THUMBNAIL_GAP_SECONDS = 5.0;
constexpr double THUMBNAIL_IDLE_SECONDS = 1.2;

// The content a thumbnail of the document would show: its history state, and the development of each raw
// layer. None while a raw layer still shows an older development than its settings ask for.
std::optional<uint64_t> thumbnail_content(const Session& s) {
  const Document& d = s.document;
  uint64_t hash = s.history.state_id;
  for (const Layer& l : d.layers) {
    if (!l.raw) continue;
    const RasterRgba16* px = l.pixels();
    const uint64_t key = develop_key(*l.raw, d.mode, d.space, px ? px->width : d.width, px ? px->height : d.height);
    if (key != l.raw->developed_key) return std::nullopt;
    hash = ((hash << 7) | (hash >> 57)) ^ key;
  }
  return hash;
}

}  // namespace

void refresh_library_thumbnail(App& app, uint64_t document_id, bool forced, double now) {
  OpenDocument* doc = app.tab_by_identity(document_id);
  if (!doc) return;
  const Session& s = doc->session;
  // Only a document with a photo file of its own has a library thumbnail to redraw.
  const std::optional<fs::path>& photo = s.source_path ? s.source_path : s.save.path;
  if (!photo) return;
  const std::optional<uint64_t> content = thumbnail_content(s);
  if (!content) return;
  LibraryBrowser& b = browser(app);
  auto it = b.open_thumbnails.find(document_id);
  if (!forced && it != b.open_thumbnails.end() && now - it->second.made_at < THUMBNAIL_GAP_SECONDS) return;
  if (it != b.open_thumbnails.end() && it->second.content == *content) return;
  // Unsaved edits are not the file's content, and a tool session shows a preview, not the document.
  if (doc->edit_in_progress() || s.has_unsaved_changes()) return;
  b.open_thumbnails[document_id] = OpenThumbnail{*content, now};
  Document copy = s.document;
  if (b.hooks.render_open_thumbnail) b.hooks.render_open_thumbnail(std::move(copy), *photo);
  else library::spawn_thumbnail_thread(catalog::global_catalog(), std::move(copy), *photo);
}

void refresh_open_thumbnails_when_idle(App& app, WindowContext& window) {
  if (window.input().pointer_held) return;
  const double now = window.time();
  // A last input later than now counts as input just now.
  if (std::max(0.0, now - app.last_input_at) < THUMBNAIL_IDLE_SECONDS) return;
  std::vector<uint64_t> ids;
  for (size_t i = 0; i < app.tabs.size(); ++i)
    if (const OpenDocument* d = tab_document(app, i)) ids.push_back(d->id());
  // A view still being composited is not idle: the thumbnail's copy of every layer and its composite on the
  // same device would slow the view's frames.
  for (uint64_t id : ids)
    if (!app.view_in_progress(id)) refresh_library_thumbnail(app, id, false, now);
  // What closed documents left behind.
  std::erase_if(browser(app).open_thumbnails, [&](const auto& e) { return !app.tab_by_identity(e.first); });
}

std::optional<size_t> find_open_document_by_path(App& app, const fs::path& path) {
  const fs::path wanted = path.lexically_normal();
  for (size_t i = 0; i < app.tabs.size(); ++i) {
    const OpenDocument* d = i == app.active_tab_index && app.active_tab ? &*app.active_tab
                            : app.tabs[i]                                ? &*app.tabs[i]
                                                                         : nullptr;
    if (!d) continue;
    for (const auto& p : {d->session.save.path, d->session.source_path})
      if (p && p->lexically_normal() == wanted) return i;
  }
  return std::nullopt;
}

LibraryBrowser& library_browser(App& app) {
  if (!app.library_state) {
    app.library_state = std::make_shared<LibraryBrowser>();
    app.library_state->view.sort = static_cast<library::LibrarySort>(app.library_sort <= 2 ? app.library_sort : 0);
  }
  return *app.library_state;
}

void show_library(App& app) {
  if (app.library_shown) return;
  app.library_shown = true;
  library_browser(app).listing.list_now = true;
}
