#include "features/develop/negative_export.h"

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "develop_gpu/mono_negative.h"
#include "document/develop_jobs.h"
#include "host/services/develop/develop_service.h"
#include "host/services/files/file_tasks.h"
#include "host/open_document.h"
#include "parts/tasks.h"
#include "io/export_jobs.h"
#include "io/export_negative.h"
#include "kit/extension_rule.h"
#include "kit/file_browser.h"
#include "kit/i18n.h"
#include "kit/save_names.h"
#include "negative_dng.h"
#include "platform/threads.h"
#include "raster/job.h"
#include "shell/repaint.h"
#include "host/services/documents/document_ops.h"
#include "host/services/window/window_service.h"

namespace fs = std::filesystem;

namespace {

const std::vector<std::string> DNG_EXTENSIONS = {"dng"};

// The export's thread, kept until it has ended so that none outlives the program: a quit waits for the
// export's answer, and the thread is joined when the next export starts or the program ends. A program torn
// down while the file is still written asks the job to end first; the file is written whole or not at all.
struct NegativeExportThread {
  platform::NamedThread thread;
  std::shared_ptr<Job> job;
  NegativeExportThread() = default;
  NegativeExportThread(const NegativeExportThread&) = delete;
  NegativeExportThread& operator=(const NegativeExportThread&) = delete;
  ~NegativeExportThread() {
    if (!thread.joinable()) return;
    if (job) job->cancel();
    thread.join();
  }
};

// The active document's active layer's raw record, when it is a raw photo that can be exported.
const RawLayer* exportable_raw(const feature::Context& cx) {
  const OpenDocument* tab = cx.ops().active_document();
  if (!tab) return nullptr;
  const Layer* layer = tab->session.document.active_layer();
  if (!layer || !layer->raw) return nullptr;
  const RawLayer& raw = *layer->raw;
  if (raw.in_scan_mode() || raw.develop.scan) return nullptr;
  return &raw;
}

// The decodes the development jobs hold, which the export uses instead of decoding the file again.
std::vector<develop_gpu::HeldDecode> held_decodes(const feature::Context& cx) {
  std::vector<develop_gpu::HeldDecode> out;
  for (const InFlightDecode& d : cx.develop().held_decodes())
    if (std::shared_ptr<const RawSource> source = d.request.source.lock(); source && d.decoded)
      out.emplace_back(std::move(source), d.decoded);
  return out;
}

FileBrowserOptions browser_options(uint8_t lang, std::string suggested) {
  FileBrowserOptions o;
  o.title = std::string(i18n::tr(lang, "cmd.raw.export.negative"));
  o.filter_name = "DNG";
  o.extensions = DNG_EXTENSIONS;
  o.save = true;
  o.suggested_name = std::move(suggested);
  return o;
}

// The one file task: a save, an export or an opening. Its label, when one runs.
std::optional<std::string> file_task_label(const feature::Context& cx) {
  for (std::string_view id : {file_tasks::FILE_WRITE, file_tasks::EXPORT, file_tasks::OPENING})
    if (const tasks::Task* t = cx.tasks().find(id)) return t->label;
  return std::nullopt;
}

// Refuses with "busy.wait" while the file task runs; true when it does.
bool refused_while_busy(feature::Context& cx) {
  const std::optional<std::string> busy = file_task_label(cx);
  if (busy) cx.main_window().toast(i18n::tr_args(cx.lang(), "busy.wait", {*busy}), true);
  return busy.has_value();
}

void start_export(feature::Context& cx, const fs::path& path) {
  const RawLayer* found = exportable_raw(cx);
  if (!found || refused_while_busy(cx)) return;
  auto [tx, rx] = io::OneShot<io::ExportResult>::make();
  io::NegativeRequest req;
  req.result = std::move(tx);
  req.raw = *found;
  req.decodes = held_decodes(cx);
  req.path = path;
  req.display_name = path.filename().string();
  req.job = Job::create();
  req.repaint = [] { post_repaint(); };
  req.steps = raw_adapter::negative_steps();
  const std::string label = i18n::tr_args(cx.lang(), "busy.exporting", {req.display_name});
  std::shared_ptr<Job> job = req.job;
  NegativeExportThread& kept = cx.state<NegativeExportThread>();
  if (kept.thread.joinable()) kept.thread.join();  // the last export has answered: its thread is ending
  kept.job = job;
  kept.thread = io::start_export_negative_job(std::move(req));
  // The export's file task is polled as every export's is: the toast "exported" or the error, and a quit that
  // waited for it goes on.
  cx.tasks().start(file_tasks::export_write(
      std::make_shared<ExportTask>(ExportTask{std::move(rx), label, {}, std::move(job)})));
}

}  // namespace

bool NegativeSaveDialog::draw(feature::Context& cx) {
  const OpenDocument* tab = cx.ops().active_document();
  if (!tab || tab->id() != document_id) return true;
  FileBrowser& b = *browser;
  file_browser_ui(b, cx.lang());
  if (b.state() == FileBrowser::State::Open) return false;
  if (b.state() == FileBrowser::State::Cancelled || b.chosen().empty()) return true;
  const ExtensionChoice choice = corrected_extension(b.chosen().front(), DNG_EXTENSIONS);
  if (choice.ask_again) {
    FileBrowserOptions o = b.options();
    o.folder = choice.path.parent_path();
    o.suggested_name = choice.path.filename().string();
    browser = std::make_shared<FileBrowser>(o);
    return false;
  }
  cx.state<PickerFolders>().last = choice.path.parent_path();
  start_export(cx, choice.path);
  return true;
}

namespace negative_export {

std::string default_file_name(const RawLayer& raw, uint8_t language) {
  std::optional<std::string> stem;
  if (raw.source && raw.source->path) stem = io::export_display_name(fs::path(*raw.source->path));
  const std::string name = stem ? *stem : std::string(i18n::tr(language, "app.untitled"));
  return name + "-" + std::string(i18n::tr(language, "negative.suffix")) + ".dng";
}

bool can_export_monochrome_dng(const feature::Context& cx) {
  if (file_task_label(cx)) return false;
  const RawLayer* raw = exportable_raw(cx);
  return raw && raw->source_can_decode();
}

bool export_monochrome_dng(feature::Context& cx) {
  if (refused_while_busy(cx)) return false;
  const RawLayer* raw = exportable_raw(cx);
  if (!raw) return false;
  auto d = std::make_unique<NegativeSaveDialog>();
  FileBrowserOptions o = browser_options(cx.lang(), default_file_name(*raw, cx.lang()));
  // Beside the photo in front, else where the last file was chosen.
  const Session& s = cx.ops().active_document()->session;
  o.folder = existing_folder({document_folder(s.save.path, s.source_path), cx.state<PickerFolders>().last});
  d->browser = std::make_shared<FileBrowser>(std::move(o));
  d->document_id = cx.ops().active_document()->id();
  cx.dialogs().close_all_of<NegativeSaveDialog>();
  cx.dialogs().open(std::move(d));
  return true;
}

}  // namespace negative_export

void install_negative_export(feature::Registry& r) {
  r.add_command({.command = Command::RawExportNegative,
                 .needs_document = true,
                 .available = negative_export::can_export_monochrome_dng,
                 .run = [](feature::Context& cx) { negative_export::export_monochrome_dng(cx); }});
}
