// The library's operations on the App: adding folders, opening a library photo, ratings and labels, copying and
// pasting development settings, removing photos from the catalog; and the system pickers they use.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app.h"
#include "catalog/actions.h"
#include "catalog/database.h"
#include "catalog/import.h"
#include "catalog/jobs.h"
#include "develop/preset.h"
#include "i18n.h"
#include "library_browser.h"
#include "logfile.h"

// Handed to posix_spawnp, so that the picker inherits this program's environment, the display
// variables among it.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// Runs a picker program with these arguments (never through a shell) and gives what it printed; none when it
// could not run or the user cancelled (a non-zero exit).
std::optional<std::string> run_picker(const std::vector<std::string>& args) {
  // With neither display variable set a picker has nowhere to open its window, so no process is
  // started.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) return std::nullopt;
  int fds[2];
  // Both ends close by themselves in the child when it executes the picker. The copy that becomes
  // its standard output doesn't carry the flag and stays open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  std::vector<char*> argv;
  // posix_spawnp wants pointers to non-const characters but doesn't write to them. They point into
  // args, which outlives the call.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The error comes back as the return value, not in errno; the program is searched for in PATH.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string out;
  if (rc == 0) {
    char buf[4096];
    // Reads until the end of the output, which comes when the child's write end closes. The
    // parent's own write end is closed before this loop, since the read would otherwise wait for
    // ever.
    for (;;) {
      const ssize_t n = ::read(fds[0], buf, sizeof buf);
      if (n > 0) out.append(buf, static_cast<size_t>(n));
      else if (n < 0 && errno == EINTR) continue;
      else break;
    }
  }
  ::close(fds[0]);
  // Without a child there is nothing to wait for.
  if (rc != 0) return std::nullopt;
  int status = 0;
  // The child is waited for after its output is read: one that writes more than the pipe holds
  // would block and not exit. A wait broken by a signal is taken up again.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A picker ended by a signal counts as cancelled too, and what it printed is dropped.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace

std::optional<fs::path> system_pick_folder(const std::string& title) {
  auto out = run_picker({"zenity", "--file-selection", "--directory", "--title=" + title});
  if (!out || out->empty()) return std::nullopt;
  return fs::path(*out);
}

std::vector<fs::path> system_pick_photos(const std::string& title) {
  std::vector<fs::path> paths;
  // With a newline as separator each path comes on its own line, so a bar, the picker's usual
  // separator, can stand in a name.
  auto out = run_picker({"zenity", "--file-selection", "--multiple", "--separator=\n", "--title=" + title});
  if (!out) return paths;
  size_t start = 0;
  // "a\nb" gives "a" up to position 1, then "b" from position 2, where no newline is found and the
  // loop ends. After a trailing newline start equals the size, which substr accepts and answers
  // with an empty, skipped line.
  while (start <= out->size()) {
    const size_t nl = out->find('\n', start);
    std::string line = out->substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty()) paths.emplace_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return paths;
}

namespace {

LibraryBrowser& browser(App& app) { return library_browser(app); }

// Adding folders and pasting settings share one job slot, and neither starts while it is taken.
bool job_running(const App& app) { return app.library_export_job && app.library_export_job->job; }

// The active tab's document is read from active_tab, the others from tabs; an index out of range
// or an empty entry gives null.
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
  b.view.set_filter(library::add_folders_filter(folders));
  // The text is built before the call below, because the folders it names are moved into the job
  // there.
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

// The running job is checked before the picker opens, so that the user isn't asked for a folder
// that would then be ignored.
void App::pick_library_folder(WindowContext& window) {
  if (job_running(*this)) return;
  LibraryBrowser& b = browser(*this);
  if (auto folder = b.hooks.pick_folder(std::string(i18n::tr(lang(), "lib.folder.pick"))))
    add_library_folders(window, {std::move(*folder)});
}

void App::open_library_photo(WindowContext& window, int64_t id) {
  LibraryBrowser& b = browser(*this);
  const library::PhotoRecord* r = b.view.record(id);
  if (!r) return;
  // Copied out of the record, so that nothing below depends on the record staying where it is.
  const fs::path path = r->path;
  if (auto tab = find_open_document_by_path(*this, path)) {
    activate_tab(*tab);
    return;
  }
  std::error_code ec;
  (void)fs::status(path, ec);
  // The error_code forms keep file system errors from throwing. A file that is missing and one
  // that can't be queried both end in the offline message.
  if (ec || !fs::exists(path, ec)) {
    push_toast(window, std::string(i18n::tr(lang(), "lib.offline")), true);
    return;
  }
  open_path(path);
  library_shown = false;
}

void App::set_library_marks(WindowContext&, bool set_rating, uint8_t rating, std::optional<std::string> label) {
  LibraryBrowser& b = browser(*this);
  // When apply_marks gives no chore, nothing is posted.
  if (auto chore = library::apply_marks(b.view, set_rating, rating, label)) post(*this, std::move(*chore));
}

void App::copy_develop_from_library(WindowContext& window) {
  LibraryBrowser& b = browser(*this);
  const library::PhotoRecord* cur = b.view.current_record();
  if (!cur) return;
  // The record is copied before the lookups below, which then don't depend on the view's pointer.
  const library::PhotoRecord r = *cur;
  std::optional<Develop> develop;
  // An open document's settings in memory win over the catalog's. If it has no developable raw
  // layer the result is none, and the catalog isn't asked instead.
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
  // A hook that is set takes over the copy completely, and copied_develop keeps its former value.
  if (b.hooks.copy_develop_settings) {
    b.hooks.copy_develop_settings(*this, *develop);
    return;
  }
  std::vector<uint8_t> all;
  // Collects the group numbers from 0 to Film, both included; a group numbered after Film would be
  // left out.
  for (uint8_t g = 0; g <= static_cast<uint8_t>(PresetGroup::Film); ++g) all.push_back(g);
  b.copied_develop =
      make_develop_preset("copy", *develop, filter_preset_groups(PresetKind::Develop, all));
}

// Pastes in two ways: open documents are changed at once in their sessions, while closed photos go
// to a background job. With three photos selected and one of them open, the status text counts 3,
// closed holds 2, and changed_open is 1 if the paste changed the open one.
void App::paste_develop_to_library(WindowContext& window) {
  LibraryBrowser& b = browser(*this);
  if (!b.copied_develop || job_running(*this)) return;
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
    if (doc->session.apply_develop_to_raw_layers(settings, label)) {
      doc->view_dirty[0] = doc->view_dirty[1] = true;
      ++changed_open;
    }
  }
  // The job is started even when closed is empty; it is also given the number of open documents
  // already changed.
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
