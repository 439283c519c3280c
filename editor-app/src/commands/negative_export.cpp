/*
 * Saves the active raw layer's monochrome negative as a DNG file in the background. The command
 * opens a save dialog bound to the current document; the dialog, drawn frame by frame, settles the
 * path and hands it to start_export, which copies what the work needs and starts an operation. The
 * raw layer and the busy state are checked again at that point, since both can change while the
 * dialog is open. The work hands back a function that shows the closing toast.
 */
#include "commands/negative_export.h"

#include "document/develop_jobs.h"

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "develop_gpu/mono_negative.h"
#include "document/develop_jobs.h"
#include "host/background_op.h"
#include "host/open_document.h"
#include "io/export_jobs.h"
#include "kit/extension_rule.h"
#include "kit/file_browser.h"
#include "kit/i18n.h"
#include "kit/save_names.h"
#include "negative_dng.h"
#include "raster/job.h"
#include "shell/logfile.h"

namespace fs = std::filesystem;

namespace {

// Shared by the browser's filter and the extension check after a choice, so both accept the same
// endings.
const std::vector<std::string> DNG_EXTENSIONS = {"dng"};

// The active document's active layer's raw record, when it is a raw photo that can be exported.
const RawLayer* exportable_raw(const feature::Context& cx) {
  // Null covers a missing document, layer or raw record as well as a film scan. Otherwise the
  // pointer leads into the document's own layer and is meant for use at once; start_export makes a
  // copy for the longer work.
  const OpenDocument* tab = cx.active_document();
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
  // lock() turns the job's weak reference into an owning one: a source already released is
  // skipped, as is an entry without a decode, and a source that is taken stays alive as long as
  // the list does.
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

bool busy(const feature::Context& cx) { return cx.files().file_job_running() || cx.ops().operation_running(); }

void start_export(feature::Context& cx, const fs::path& path) {
  const RawLayer* found = exportable_raw(cx);
  if (!found) return;
  if (busy(cx)) {
    // The label belongs to a file job; when it has no value the toast shows "…" in its place.
    cx.toast(i18n::tr_args(cx.lang(), "busy.wait", {cx.files().file_write_label().value_or("…")}), true);
    return;
  }
  // The work outlives this call, so it gets shared, constant copies and does not reach back into
  // the document's layer.
  auto raw = std::make_shared<const RawLayer>(*found);
  auto held = std::make_shared<const std::vector<develop_gpu::HeldDecode>>(held_decodes(cx));
  const std::string name = path.filename().string();
  auto work = [raw, held, path, name]() -> std::function<void(OpHost&)> {
    // The operation's own job carries the Stop button's flag into the decoder and the file's last check.
    static const std::atomic<uint32_t> never{0};
    // With no current job, the static zero above stands in as a stop flag that stays unset.
    const std::shared_ptr<Job>& job = job::current();
    auto r = develop_gpu::write_monochrome_dng(*raw, *held, path, job ? job->cancelled : never,
                                               raw_adapter::negative_steps());
    if (r) return [name](OpHost& host) { host.show_toast(i18n::tr_args(host.language(), "exported", {name}), false); };
    // The error's message goes to the log, while the toast gets the translated text for its kind.
    FileError e = std::move(r).error();
    logfile::log(name + ": " + e.message);
    return [name, e](OpHost& host) {
      const uint8_t lang = host.language();
      host.show_toast(i18n::tr_args(lang, "err.file", {name, std::string(i18n::tr(lang, file_error_key(e.kind)))}),
                      true);
    };
  };
  cx.ops().start_operation(i18n::tr_args(cx.lang(), "busy.exporting", {name}), std::move(work), [](OpHost&) {});
}

}  // namespace

bool NegativeSaveDialog::draw(feature::Context& cx) {
  const OpenDocument* tab = cx.active_document();
  // True ends the dialog: a path chosen for one document must not export the layer of another.
  if (!tab || tab->id() != document_id) return true;
  FileBrowser& b = *browser;
  file_browser_ui(b, cx.lang());
  if (b.state() == FileBrowser::State::Open) return false;
  if (b.state() == FileBrowser::State::Cancelled || b.chosen().empty()) return true;
  const ExtensionChoice choice = corrected_extension(b.chosen().front(), DNG_EXTENSIONS);
  if (choice.ask_again) {
    // The options are copied out before the browser that b refers to is replaced, and b must not
    // be used after that assignment. The new browser starts with the corrected path's folder and
    // name, and the dialog stays open.
    FileBrowserOptions o = b.options();
    o.folder = choice.path.parent_path();
    o.suggested_name = choice.path.filename().string();
    browser = std::make_shared<FileBrowser>(o);
    return false;
  }
  // Stored before the export starts, so the folder is remembered even when start_export refuses.
  cx.state<PickerFolders>().last = choice.path.parent_path();
  start_export(cx, choice.path);
  return true;
}

namespace negative_export {

std::string default_file_name(const RawLayer& raw, uint8_t language) {
  std::optional<std::string> stem;
  if (raw.source && raw.source->path) stem = io::export_display_name(fs::path(*raw.source->path));
  const std::string name = stem ? *stem : std::string(i18n::tr(language, "app.untitled"));
  // Example: the stem "beach" and a suffix translated as "negative" give "beach-negative.dng".
  return name + "-" + std::string(i18n::tr(language, "negative.suffix")) + ".dng";
}

bool can_export_monochrome_dng(const feature::Context& cx) {
  if (busy(cx)) return false;
  const RawLayer* raw = exportable_raw(cx);
  return raw && raw->source_can_decode();
}

bool export_monochrome_dng(feature::Context& cx) {
  if (busy(cx)) {
    cx.toast(i18n::tr_args(cx.lang(), "busy.wait", {cx.files().file_write_label().value_or("…")}), true);
    return false;
  }
  const RawLayer* raw = exportable_raw(cx);
  if (!raw) return false;
  auto d = std::make_unique<NegativeSaveDialog>();
  FileBrowserOptions o = browser_options(cx.lang(), default_file_name(*raw, cx.lang()));
  // Beside the photo in front, else where the last file was chosen.
  const Session& s = cx.active_document()->session;
  o.folder = existing_folder({document_folder(s.save.path, s.source_path), cx.state<PickerFolders>().last});
  d->browser = std::make_shared<FileBrowser>(std::move(o));
  d->document_id = cx.active_document()->id();
  // A dialog left from an earlier call is closed first, so that two save dialogs do not compete.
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
