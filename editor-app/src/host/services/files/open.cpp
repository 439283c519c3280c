// The files service's opening: File > Open's routing (the tab that holds the file, the queue, or later), the
// sample photo, the open job of the queue's first file and its result as a new tab or a placed layer.
#include "host/services/files/files.h"

#include <unordered_set>

#include "catalog/database.h"
#include "catalog/jobs.h"
#include "dialogs/recovery_prompt.h"
#include "host/app_internal.h"
#include "host/services/files/file_tasks.h"
#include "host/services/files/open_job.h"
#include "io/image_open.h"
#include "io/open_facts.h"
#include "canvas/raw_preview.h"
#include "kit/i18n.h"
#include "raster/sample_image.h"
#include "shell/job_thread.h"
#include "shell/window.h"

namespace fs = std::filesystem;

void Files::open_path(const fs::path& path) {
  // While the recovery prompt lists copies the user may be choosing which to open; a path is never held back
  // then, or a chosen copy would wait for the prompt that chose it.
  if (app_.background.is_busy() && !app_.dialogs.find<RecoveryPrompt>()) {
    pending_opens.push_back(path);
    return;
  }
  Documents& documents = app_.documents;
  for (size_t i = 0; i < documents.tabs.size(); ++i) {
    const OpenDocument* d = i == documents.active_tab_index && documents.active_tab ? &*documents.active_tab
                            : documents.tabs[i]                                     ? &*documents.tabs[i]
                                                                                    : nullptr;
    if (d && d->session.save.path && *d->session.save.path == path) {
      documents.activate_tab(i);
      return;
    }
  }
  open_queue.push_back({path, OpenKind::Open, 0});
}

void Files::queue_open(const fs::path& path) { open_queue.push_back({path, OpenKind::Open, 0}); }

void Files::retry_pending_opens() {
  if (pending_opens.empty() || !app_.background.is_free() || saving_before_quit) return;
  std::vector<fs::path> paths = std::exchange(pending_opens, {});
  for (const fs::path& p : paths) open_path(p);
}

void Files::open_sample_photo() {
  RasterRgbaF32 picture = sample_image(3600, 2400, 0.62f);
  const uint8_t lang = app_.lang();
  Document doc = Document::from_float_raster(std::move(picture), std::string(i18n::tr(lang, "layer.background")));
  app_.documents.add_document_tab(std::move(doc), std::string(i18n::tr(lang, "sample.name")), std::nullopt);
}

namespace {

// The path's folder is the "Recovery" folder of the settings folder (compared by components).
bool in_recovery_folder(const fs::path& path) {
  const std::optional<fs::path> folder = recovery::folder();
  return folder && path.parent_path().lexically_normal() == folder->lexically_normal();
}

// An open result is applied only while nothing else holds the user: no operation, no dialog that defers opens
// (the recovery prompt and the library's export dialog do not), no edit session on the active tab, no pointer
// button down.
bool open_result_may_apply(const App& app, WindowContext& window) {
  if (app.background.operation || app.dialogs.defers_opens()) return false;
  if (app.documents.active_tab && app.documents.active_tab->session_open()) return false;
  return !window.input().pointer_held;
}

// The warning about what a layered file holds that cannot be shown: one item per kind, in order, then the advice.
std::string psd_warning_text(uint8_t lang, const std::vector<std::pair<std::string, uint64_t>>& warnings) {
  std::string items;
  for (const auto& [key, count] : warnings) {
    if (count == 0) continue;
    if (!items.empty()) items += " · ";
    // Artboards are a flag: their item has no count.
    items += key == "psd.warn.artboards" ? std::string(i18n::tr(lang, key)) : i18n::tr_args(lang, key, {count});
  }
  return i18n::tr_args(lang, "psd.warn", {items}) + " " + std::string(i18n::tr(lang, "psd.warn.keep"));
}

void apply_open_result(App& app, WindowContext& window, const fs::path& path, OpenResult result) {
  const uint8_t lang = app.lang();
  const bool placed = std::holds_alternative<PlacedLayer>(result);
  if (!std::holds_alternative<FileError>(result) && !placed && !in_recovery_folder(path)) {
    remember_recent_file(app.settings.recent, path);
    library::spawn_catalog_thread(catalog::global_catalog(), path);
    // A photo opened any way (the command line, the library, a drop) is where the next picker starts, as one
    // chosen in the Open picker is: a JPEG or TIFF keeps no file of its own to start beside. Made absolute, so
    // that a name given on the command line names its folder.
    std::error_code ec;
    const fs::path opened = fs::absolute(path, ec);
    if (!ec) app.registry.state<PickerFolders>().last = opened.parent_path();
  }
  const std::optional<uint64_t> before =
      app.documents.active_tab ? std::optional(app.documents.active_tab->id()) : std::nullopt;
  bool adopted = false;
  if (FileError* err = std::get_if<FileError>(&result)) {
    app.main_window.push_toast(window, toast_file_error(lang, path.filename().string(), *err), true);
  } else if (OpenedDocument* doc = std::get_if<OpenedDocument>(&result)) {
    std::string text = i18n::tr_args(lang, "opened", {doc->name, doc->document.width, doc->document.height});
    const uint64_t width = doc->document.width, height = doc->document.height;
    float scale = doc->document.width ? float(doc->reduced.width) / float(doc->document.width) : 1.0f;
    if (doc->raw) scale = doc->raw->scale;
    const bool sixteen = doc->sixteen_bit != 0;
    // A damaged raw opens all the same; the toast says so, as an error.
    const bool damaged = doc->raw && doc->raw->damaged > 0;
    if (damaged) text += "\n" + std::string(i18n::tr(lang, "raw.damaged"));
    app.documents.add_document_tab(std::move(doc->document), std::move(doc->name), std::move(doc->file),
                                   std::pair<Document, float>(std::move(doc->reduced), scale));
    if (app.documents.active_tab && doc->raw) {
      app.documents.active_tab->session.psd_16bit = true;
      app.documents.active_tab->session.set_source_path(path);
      app.development.adopt_open(*app.documents.active_tab, std::move(*doc->raw));
      app.main_window.push_toast(window, text, damaged);
    } else if (doc->raw) {
      app.main_window.push_toast(window, text, damaged);
    } else if (app.documents.active_tab) {
      app.documents.active_tab->session.psd_16bit = sixteen;
      // A recovery copy reopened is the lost document again, not a file of the user's: it takes the name its
      // info gives, stays unsaved with no file to save to, and keeps the copy as its recovery copy.
      adopted = recovery::adopt_opened_copy(app.documents.active_tab->session, path);
      // The photo's sidecar may have kept a newer development than the copy; then that one reopens, and the
      // next copy holds it.
      if (adopted && recovery::take_newest_development(app.documents.active_tab->session.document, path,
                                                       recovery::app_kept_development()) == recovery::Newest::Photo) {
        app.documents.active_tab->session.save.recovery_state = NO_STATE;
        app.documents.active_tab->session.sync_reduced();
      }
      // The photo the tab came from, as a raw's: the library finds it open there and redraws its thumbnail.
      // Save still asks where to put the document, as it only writes to the save path, which stays unset; a
      // layered file that is its own save target already has its path there.
      if (!adopted && !io::looks_like_psd(path)) app.documents.active_tab->session.set_source_path(path);
      // The toast names the document, not the copy's file.
      if (adopted) text = i18n::tr_args(lang, "opened", {app.documents.active_tab->name(), width, height});
    }
    if (!doc->raw) app.main_window.push_toast(window, text, false);
    if (!doc->warnings.empty()) app.main_window.push_toast(window, psd_warning_text(lang, doc->warnings), true);
    // A file opened into a new tab: the features look at what came in (a scanned negative, say).
    if (app.documents.active_tab && (!before || *before != app.documents.active_tab->id())) {
      feature::Context cx(app, window);
      for (const auto& step : app.registry.opened_steps()) step(cx);
    }
  } else {
    PlacedLayer& p = std::get<PlacedLayer>(result);
    if (auto index = app.documents.tab_index(p.target)) {
      const std::string text = i18n::tr_args(lang, "placed", {p.name});
      app.documents.place_layer(*index, std::move(p));
      app.main_window.push_toast(window, text, false);
    } else {
      Document d = Document::new_with_layer(std::move(p.pixels), std::string(i18n::tr(lang, "layer.background")));
      if (p.k_plane) d.layers[0].k_plane = std::move(p.k_plane);
      d.mode = p.mode;
      d.space = p.space;
      app.documents.add_document_tab(std::move(d), std::move(p.name), std::nullopt);
    }
  }
  // A reopened recovery copy is no file of the user's to remember.
  if (app.documents.active_tab && !adopted && (!before || *before != app.documents.active_tab->id()))
    app.documents.active_tab->session.save.last_saved_path = FilePath{path, true};
}

// Counts every distinct tile of the open documents and their reduced copies once, for the open job's budget.
void count_open_tile_bytes(App& app) {
  std::unordered_set<uint64_t> seen;
  uint64_t total = 0;
  app.documents.for_each_document([&](OpenDocument& d) {
    for (const Document* doc : {&d.session.document, &d.session.reduced.document})
      doc->visit_tiles([&](uint64_t identity, uint64_t bytes) {
        if (seen.insert(identity).second) total += bytes;
      });
  });
  open_documents_tile_bytes().store(total, std::memory_order_relaxed);
}

}  // namespace

bool Files::start_next_open(WindowContext& window) {
  App& app = app_;
  if (app.tasks.running(file_tasks::OPENING) || open_queue.empty()) return false;
  OpenRequest entry = std::move(open_queue.front());
  open_queue.pop_front();
  count_open_tile_bytes(app);
  std::optional<PlaceTarget> target;
  const auto is_open = [&](uint64_t id) { return app.documents.find_document(id) != nullptr; };
  if (std::optional<uint64_t> id = place_target(entry, app.documents.next_document_number, is_open)) {
    const Document& d = app.documents.find_document(*id)->session.document;
    target = PlaceTarget{*id, d.width, d.height, d.mode, d.space};
  }
  const uint8_t lang = app.lang();
  auto job = std::make_shared<FileJob>();
  job->path = entry.path;
  job->job = Job::create();
  RawOpenOptions raw;
  if (!target && io::is_raw_file_name(entry.path)) {
    // The canvas shows the photo's embedded preview while the open decodes it.
    auto [sender, receiver] = io::OneShot<RawPreview>::make();
    app.development.open_preview =
        OpeningPreview{entry.path, std::make_shared<io::OneShot<RawPreview>::Receiver>(std::move(receiver))};
    auto held = std::make_shared<io::OneShot<RawPreview>::Sender>(std::move(sender));
    raw.bytes_read = [held](std::shared_ptr<const std::vector<uint8_t>> bytes) {
      raw_preview_job(std::move(bytes), std::move(*held), [] { post_repaint(); });
    };
    raw.longest_side = io::preview_target.load(std::memory_order_relaxed);
  }
  // A recovery copy reopened is named as the document it keeps, not by its file's numbers.
  const std::optional<std::string> kept_name =
      !target && in_recovery_folder(entry.path) ? recovery::read_info_file(entry.path) : std::nullopt;
  const std::string file = entry.path.filename().string();
  job->busy_label = kept_name ? i18n::tr_args(lang, "busy.reopening", {*kept_name})
                              : i18n::tr_args(lang, target ? "busy.placing" : "busy.opening", {file});
  ThreadSpawner spawn = app.background.spawner;
  if (!spawn)
    spawn = [](const std::string& name, std::function<void()> body) {
      return spawn_named_job_thread(name, std::move(body));
    };
  job->open = start_open_job(entry.path, std::string(i18n::tr(lang, "layer.background")), target, spawn,
                             [] { post_repaint(); }, job->job, std::move(raw));
  (void)window;
  app.tasks.start(file_tasks::opening(app, std::move(job)));
  return true;
}

namespace {

void poll_open_slot(App& app, WindowContext& window, const std::shared_ptr<FileJob>& opening) {
  window.request_repaint_after(0.1);
  if (!open_result_may_apply(app, window)) return;
  FileJob& job = *opening;
  std::optional<OpenResult> result = job.open ? job.open->try_take() : std::nullopt;
  fs::path path = job.path;
  if (!result) {
    if (job.open && !job.open->closed()) return;
    // A worker that ended without answering names no file.
    app.tasks.finish(file_tasks::OPENING);
    app.development.open_preview.reset();
    app.main_window.push_toast(
        window, toast_file_error(app.lang(), "", FileError{"worker stopped", FileErrorKind::ReadFailed}), true);
    return;
  }
  app.tasks.finish(file_tasks::OPENING);
  app.development.open_preview.reset();
  apply_open_result(app, window, path, std::move(*result));
}

}  // namespace

namespace file_tasks {

tasks::Task opening(App& app, std::shared_ptr<FileJob> job) {
  tasks::Task t{.id = std::string(OPENING), .label = job->busy_label, .progress = tasks::job_progress(job->job),
                .row = tasks::ROW_OPENING};
  t.stop = [cancel = job->cancel] {
    cancel->store(true);
    return true;
  };
  t.poll = [&app, job](feature::Context& cx) { poll_open_slot(app, cx.window(), job); };
  t.record = std::move(job);
  return t;
}

}  // namespace file_tasks
