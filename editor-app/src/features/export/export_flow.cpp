/*
 * Takes an export from the menu command to the running write, on the interface thread.
 * start_prepare copies the document, starts a preparation thread and opens an ExportDialog that
 * holds the receiving end of the answer. Each frame the dialog's draw calls show, which runs
 * either the save browser or the modal, then polls the jobs if no earlier step returned. The poll
 * takes in the prepared composite and asks for one preview at a time when the view or the options
 * differ from those shown. Once a file is chosen, the write thread starts, its receiver goes to a
 * task and the dialog closes.
 */
#include "features/export/export_flow.h"

#include <cmath>
#include <utility>

#include <imgui.h>

#include "host/services/develop/develop_service.h"
#include "host/services/files/file_tasks.h"
#include "host/open_document.h"
#include "host/raw_output.h"
#include "host/services/files/files_service.h"
#include "settings/settings.h"
#include "shell/repaint.h"
#include "shell/window.h"
#include "io/open_facts.h"
#include "catalog/jobs.h"
#include "composite/gpu_composite.h"
#include "features/export/export_dialog.h"
#include "features/export/export_threads.h"
#include "kit/i18n.h"
#include "shell/logfile.h"
#include "kit/modal_host.h"
#include "psd/psd_save.h"
#include "raster/job.h"
#include "kit/save_names.h"
#include "shell/ui_renderer.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"
#include "host/services/window/window_service.h"

namespace ed = export_dialog;

// Created on first use: thread_set stays null until an export starts, and reap_threads then has
// nothing to do.
ExportThreads& ExportFeature::threads() {
  if (!thread_set) thread_set = std::make_shared<ExportThreads>();
  return *thread_set;
}

namespace export_flow {

// The preparation passes the held decodes and the shared list; the write calls this with the
// defaults, no decodes and a null list.
io::ExportServices services(std::vector<InFlightDecode> held, std::shared_ptr<std::vector<std::string>> kept) {
  io::ExportServices s;
  // Raw layers whose pixels are not their current development are developed at full size on the GPU first.
  s.develop_raw_layers_full = raw_output_step(std::move(held), std::move(kept));
  s.composite_for_export = [](const Document& d) { return library::composite_for_export(d); };
  // Composites the whole stack, layers 0 up to the layer count. An empty result becomes a
  // FileError of kind Composite.
  s.composite_on_gpu = [](const Document& d) -> Result<io::CompositeWithK> {
    auto c = gpu::composite_or_cpu(d, 0, d.layers.size());
    if (!c) return fail(FileError{"GPU composite: the layers do not match the document", FileErrorKind::Composite});
    return io::CompositeWithK{std::move(c->image), std::move(c->k)};
  };
  s.write_psd_atomic = [](const Document& d, const RasterRgbaF32* c, const RasterRgbaF32* k,
                          const std::filesystem::path& p, bool sixteen) { return psd::write_psd_atomic(d, c, k, p, sixteen); };
  return s;
}

namespace {

// An opening, a file write or an export, any one of them, blocks a new export. It is asked at the
// command, at the export button and again once a file is chosen, since a task can start while the
// dialog stands open.
bool file_task_busy(const feature::Context& cx) {
  const tasks::TaskList& t = cx.tasks();
  return t.running(file_tasks::OPENING) || t.running(file_tasks::FILE_WRITE) || t.running(file_tasks::EXPORT);
}

std::string file_task_label(const feature::Context& cx) {
  const tasks::Task* task = cx.tasks().find(file_tasks::EXPORT);
  return task ? task->label : std::string("…");
}

// The raw photo's size when its monochrome negative can be exported (the command "cmd.raw.export.negative"
// is offered for the active layer).
std::optional<std::pair<uint64_t, uint64_t>> export_dng_size(const feature::Context& cx) {
  // The command's availability decides first; the null checks after it protect the reads of the
  // raw size. An empty result tells the dialog that there is no negative to offer.
  if (!cx.commands().available(Command::RawExportNegative)) return std::nullopt;
  const OpenDocument* tab = cx.ops().active_document();
  const Layer* layer = tab ? tab->session.document.active_layer() : nullptr;
  if (!layer || !layer->raw) return std::nullopt;
  return std::pair<uint64_t, uint64_t>{layer->raw->width, layer->raw->height};
}

}  // namespace

void start_prepare(feature::Context& cx) {
  const OpenDocument* tab = cx.ops().active_document();
  if (!tab) return;
  if (file_task_busy(cx)) {
    cx.main_window().toast(i18n::tr_args(cx.lang(), "busy.wait", {file_task_label(cx)}), true);
    return;
  }
  const Session& s = tab->session;
  // The sending end goes to the thread and the receiving end to the dialog. If the channel closes
  // without an answer, poll_export_dialog_jobs reports a failure instead of waiting on.
  auto [tx, rx] = io::OneShot<io::PrepareResult>::make();
  // The thread gets a clone, so it does not read the live document while the interface goes on
  // using it. The callback asks for a frame, in which the answer is polled.
  io::PrepareRequest req{s.document.clone(), std::move(tx), [] { post_repaint(); }};
  // Shared by the raw output step on the preparation thread and the dialog, which passes its
  // contents on to the export task.
  auto kept = std::make_shared<std::vector<std::string>>();
  cx.state<ExportFeature>().threads().add(io::start_export_prepare_job(std::move(req), services(cx.develop().held_decodes(), kept)));
  auto d = std::make_unique<ExportDialog>();
  d->raw_kept = std::move(kept);
  d->dng = export_dng_size(cx);
  d->prepare_rx = std::move(rx);
  std::optional<std::string> name;
  if (s.source_path) name = io::export_display_name(*s.source_path);
  // Without a source file (an opened image, a layered file) the name is the one Save As suggests.
  d->name = name ? *name : document_base_name(s.name, cx.lang());
  d->document_id = tab->id();
  // At least one pixel each way, so the sizes and the centre stay positive: a width of 0 gives 1,
  // with the centre at 0.5.
  d->doc_width = d->width = std::max<uint64_t>(1, s.document.width);
  d->doc_height = d->height = std::max<uint64_t>(1, s.document.height);
  // The preview's centre is in output pixels, not document pixels. A width of 6000 starts it at
  // 3000, and show rescales it when the output size changes.
  d->centre_x = float(d->width) * 0.5f;
  d->centre_y = float(d->height) * 0.5f;
  d->allow_psd = !(s.source_path && io::looks_like_psd(*s.source_path));
  d->is_cmyk = s.document.mode == Mode::Cmyk;
  d->keep_proportions = true;
  d->space = s.document.space;
  // Only one export dialog may be open: the functions below look it up by type alone.
  cx.dialogs().close_all_of<ExportDialog>();
  cx.dialogs().open(std::move(d));
}

namespace {
io::ExportOptions export_options_now(const feature::Context& cx);
void poll_export_dialog_jobs(feature::Context& cx);
void run_export_save_step(feature::Context& cx);
}  // namespace

// One frame of the dialog, in a fixed order: the document check, the save step, the modal, the
// pressed button, and last the poll of the jobs.
void show(feature::Context& cx) {
  ExportDialog* open = cx.dialogs().find<ExportDialog>();
  if (!open) return;
  const OpenDocument* tab = cx.ops().active_document();
  // The composite and the sizes belong to one document, so the dialog closes as soon as another
  // tab, or none, is active.
  if (!tab || tab->id() != open->document_id) {
    cx.dialogs().close(*open);
    return;
  }
  ExportDialog& d = *open;
  WindowContext& window = cx.window();
  const float scale = window.pixels_per_point();
  const uint8_t lang = cx.lang();

  // The save step: the dialog waits behind the file browser.
  if (d.save_browser) {
    run_export_save_step(cx);
    return;
  }

  // Edited as a copy and written back after the modal each frame, so a kind that corrected_kind
  // changed reaches the settings too.
  ExportPrefs prefs = cx.settings().export_;
  prefs.kind = ed::corrected_kind(prefs.kind, d.allow_psd, d.dng.has_value());
  const bool full_size_only = prefs.kind == Kind::Psd || prefs.kind == Kind::Dng;
  // 0 closes the dialog, 1 exports, and 2 means that no button was pressed in this frame.
  uint8_t action = 2;
  // The modal edits copies, so the size before and after this frame can be compared below.
  uint64_t w = d.width, h = d.height;
  bool keep_prop = d.keep_proportions;
  ExportDialogInputs in;
  in.language = lang;
  in.scale = scale;
  in.prefs = &prefs;
  in.allow_psd = d.allow_psd;
  in.dng = d.dng;
  in.is_cmyk = d.is_cmyk;
  in.full_size_only = full_size_only;
  in.space = d.space;
  in.doc_width = d.doc_width;
  in.doc_height = d.doc_height;
  in.width = &w;
  in.height = &h;
  in.keep_proportions = &keep_prop;
  in.action = &action;
  in.dialog = &d;
  // The window's modal host: backdrop, frame, and its close request (a click on the backdrop, or Escape while the
  // dialog is the top-most modal and none of its own pop-ups, such as the colour picker, is open).
  ModalStyle style;
  style.width = EXPORT_DIALOG_WIDTH;
  const ModalResponse r = show_modal(EXPORT_MODAL_ID, style, cx.main_window().modal_frame(), window.input(),
                                     [&] { export_dialog_contents(in); });
  // A button pressed in the same frame wins over the modal's close request.
  if (modal_should_close(r) && action == 2) action = 0;
  cx.settings().export_ = prefs;
  // Must run before the new size is stored, because the rescaling needs the old size and the new
  // one.
  if (w != d.width || h != d.height) {
    d.centre_x = ed::rescaled_centre(d.centre_x, d.width, w);
    d.centre_y = ed::rescaled_centre(d.centre_y, d.height, h);
  }
  d.width = w;
  d.height = h;
  d.keep_proportions = keep_prop;

  if (action == 0) {
    cx.dialogs().close(d);
    return;
  }
  if (action == 1 && prefs.kind == Kind::Dng) {
    // The negative has its own save step and writer: the dialog gives way to the command.
    cx.dialogs().close(d);
    cx.commands().queue(Command::RawExportNegative);
    return;
  }
  if (action == 1) {
    if (file_task_busy(cx)) {
      cx.main_window().toast(i18n::tr_args(lang, "busy.wait", {file_task_label(cx)}), true);
      return;
    }
    const ed::FormatFilter f = ed::format_filter(prefs.kind);
    FileBrowserOptions o;
    o.title = std::string(i18n::tr(lang, "export.as"));
    o.filter_name = f.name;
    o.extensions = f.extensions;
    o.save = true;
    o.suggested_name = ed::default_file_name(d.name, i18n::tr(lang, "export.suffix"), prefs.kind);
    // The last export's folder, else beside the photo, else where the last file was chosen.
    std::optional<std::filesystem::path> doc;
    if (const OpenDocument* od = cx.ops().active_document())
      doc = document_folder(od->session.save.path, od->session.source_path);
    o.folder = existing_folder({cx.state<ExportFeature>().folder, doc, cx.state<PickerFolders>().last});
    // From the next frame on, show runs the save step instead of the modal. Resetting this pointer
    // brings the modal back with its size and view as they were.
    d.save_browser = std::make_shared<FileBrowser>(o);
    return;
  }
  poll_export_dialog_jobs(cx);
}

namespace {

// Needs an open dialog, as the result of find is used unchecked. The preview and the write both
// take their options from here, so they agree on format, colour and matte.
io::ExportOptions export_options_now(const feature::Context& cx) {
  const ExportDialog& d = *cx.dialogs().find<ExportDialog>();
  ExportPrefs prefs = cx.settings().export_;
  prefs.kind = ed::corrected_kind(prefs.kind, d.allow_psd, d.dng.has_value());
  io::ExportOptions o;
  // CMYK is kept only for a CMYK document written as JPEG or TIFF with the preference on, and this
  // turns the sRGB conversion off. With both preferences on, a CMYK TIFF gets to_srgb false, while
  // a PSD of the same document gets it true.
  const bool keep_cmyk = d.is_cmyk && (prefs.kind == Kind::Jpeg || prefs.kind == Kind::Tiff) && prefs.keep_cmyk;
  // A PSD takes the document's own size whatever the size fields say: with a 6000-pixel document
  // and a field of 1500 it is 6000 wide.
  o.width = prefs.kind == Kind::Psd ? d.doc_width : d.width;
  o.height = prefs.kind == Kind::Psd ? d.doc_height : d.height;
  o.matte[0] = prefs.matte[0];
  o.matte[1] = prefs.matte[1];
  o.matte[2] = prefs.matte[2];
  o.format = ed::output_format(prefs);
  o.to_srgb = prefs.to_srgb && !keep_cmyk;
  o.space = d.space;
  if (const OpenDocument* tab = cx.ops().active_document()) {
    o.gray = tab->session.document.mode == Mode::Gray;
    o.dpi = ed::document_dpi(tab->session.document);
  }
  return o;
}

// Needs an open dialog. Nothing here waits: the preparation's answer is taken first, then the
// preview's, and only then may a new preview be requested.
void poll_export_dialog_jobs(feature::Context& cx) {
  ExportDialog& d = *cx.dialogs().find<ExportDialog>();
  WindowContext& window = cx.window();
  if (d.prepare_rx) {
    // Two levels: the outer value says whether an answer has come, the inner one whether it is a
    // result or an error.
    if (auto r = d.prepare_rx->try_recv()) {
      if (*r) {
        d.composite = (*r)->composite;
        d.reduced = (*r)->reduced;
        d.prepared_document = (*r)->document;
        // With the receiver gone, later frames skip this block.
        d.prepare_rx.reset();
      } else {
        FileError e = r->error();
        cx.dialogs().close(d);
        logfile::log("export: " + e.message);
        cx.main_window().toast(i18n::tr_args(cx.lang(), "err.file",
                                             {std::string(), std::string(i18n::tr(cx.lang(), file_error_key(e.kind)))}),
                               true);
        return;
      }
    } else if (d.prepare_rx->closed()) {
      cx.dialogs().close(d);
      cx.main_window().toast(std::string(i18n::tr(cx.lang(), "err.write")), true);
      return;
    }
  }
  if (d.preview_rx) {
    if (auto r = d.preview_rx->try_recv()) {
      // An empty picture leaves the last texture in place, yet its key is still recorded below, so
      // the same preview is not requested again and again.
      if (r->width > 0 && r->height > 0) {
        // Nearest: the preview is the result at 100 %, each pixel shown as it will be written.
        if (!d.preview_texture) d.preview_texture = std::make_shared<PreviewTexture>(TextureFilter::Nearest);
        d.preview_texture->upload(window.renderer(), int(r->width), int(r->height), r->rgba.data());
      }
      d.shown_preview = r->key;
      // When the request did not ask for an estimate, the one already shown still holds, because
      // its options have not changed.
      if (d.requested_estimate) {
        // A request that wanted an estimate and got none: the encoding failed, and the size is unknown.
        d.estimate = r->estimate;
        d.estimate_failed = !r->estimate.has_value();
        d.shown_estimate = r->key.options;
      }
      d.preview_rx.reset();
    } else if (d.preview_rx->closed()) {
      // A preview lost without an answer closes nothing: the receiver is dropped, and the code
      // below may ask again in this same call.
      d.preview_rx.reset();
    } else {
      // Only one preview runs at a time. Changes made meanwhile are picked up when it answers, so
      // dragging a value does not start a thread per frame.
      return;
    }
  }
  if (!d.composite || d.preview_rx) return;
  const float scale = window.pixels_per_point();
  // The preview box in physical pixels: at a scale of 1.5 it is 900 by 705.
  const uint64_t box_w = static_cast<uint64_t>(600.0f * scale), box_h = static_cast<uint64_t>(470.0f * scale);
  io::ExportOptions o = export_options_now(cx);
  o.width = std::max<uint64_t>(o.width, 1);
  o.height = std::max<uint64_t>(o.height, 1);
  const ed::ViewRect v = ed::view_rect(o.width, o.height, d.centre_x, d.centre_y, box_w, box_h);
  // The key joins the options and the visible rectangle; an equal key means that the picture on
  // screen is current.
  io::PreviewKey key{o, v.x, v.y, v.width, v.height};
  if (d.shown_preview && *d.shown_preview == key) return;
  auto [tx, rx] = io::OneShot<io::PreviewResult>::make();
  io::PreviewRequest req;
  req.result = std::move(tx);
  req.key = key;
  req.composite = d.composite;
  req.reduced = d.reduced;
  req.repaint = [] { post_repaint(); };
  req.estimate_width = o.width;
  req.estimate_height = o.height;
  req.matte[0] = o.matte[0];
  req.matte[1] = o.matte[1];
  req.matte[2] = o.matte[2];
  req.format = o.format;
  // The estimate depends on the options and not on the view. Panning changes the key through v.x
  // or v.y but leaves o equal, so the known estimate is kept and only the picture is made again.
  req.estimate_wanted = !d.shown_estimate || !(*d.shown_estimate == o);
  d.requested_estimate = req.estimate_wanted;
  d.requested_preview = key;
  d.preview_rx = std::move(rx);
  cx.state<ExportFeature>().threads().add(io::start_export_preview_job(std::move(req)));
}

// Needs an open dialog with save_browser set. b refers into that pointer, so it must not be used
// once the pointer is reset or replaced.
void run_export_save_step(feature::Context& cx) {
  ExportDialog& d = *cx.dialogs().find<ExportDialog>();
  FileBrowser& b = *d.save_browser;
  file_browser_ui(b, cx.lang());
  if (b.state() == FileBrowser::State::Open) return;
  // Cancelling, or closing without a choice, returns to the modal and not to the document.
  if (b.state() == FileBrowser::State::Cancelled || b.chosen().empty()) {
    d.save_browser.reset();
    return;
  }
  ExportPrefs prefs = cx.settings().export_;
  prefs.kind = ed::corrected_kind(prefs.kind, d.allow_psd, d.dng.has_value());
  const ed::NameChoice choice = ed::corrected_path(b.chosen().front(), prefs.kind);
  if (choice.ask_again) {
    // The options are copied out before the old browser is replaced; the new one starts with the
    // corrected folder and name for the user to confirm.
    FileBrowserOptions o = b.options();
    o.folder = choice.path.parent_path();
    o.suggested_name = choice.path.filename().string();
    d.save_browser = std::make_shared<FileBrowser>(o);
    return;
  }
  if (file_task_busy(cx)) {
    cx.main_window().toast(i18n::tr_args(cx.lang(), "busy.wait", {file_task_label(cx)}), true);
    d.save_browser.reset();
    return;
  }
  const io::ExportOptions o = export_options_now(cx);
  const bool keep_cmyk = d.is_cmyk && (prefs.kind == Kind::Jpeg || prefs.kind == Kind::Tiff) && prefs.keep_cmyk;
  io::ExportRequest req;
  auto [tx, rx] = io::OneShot<io::ExportResult>::make();
  req.result = std::move(tx);
  req.path = choice.path;
  req.display_name = choice.path.filename().string();
  req.options = o;
  req.repaint = [] { post_repaint(); };
  // A flattened export that has its composite carries no document; a PSD or a kept CMYK file gets
  // the prepared copy, not the live document.
  if (prefs.kind == Kind::Psd || keep_cmyk || !d.composite) req.document = d.prepared_document;
  req.composite = d.composite;
  req.psd = prefs.kind == Kind::Psd;
  req.sixteen_bit = prefs.sixteen_bit;
  req.cmyk = keep_cmyk;
  ExportFeature& feature = cx.state<ExportFeature>();
  // Remembered as the write starts, not when it succeeds. The next save step tries this folder
  // first.
  feature.folder = choice.path.parent_path();
  cx.state<PickerFolders>().last = feature.folder;
  // Built before req is moved into the job below, since it reads the display name from it.
  const std::string label = i18n::tr_args(cx.lang(), "busy.exporting", {req.display_name});
  // One Job shared by the writing thread, through req.job, and the task shown to the user.
  std::shared_ptr<Job> progress = Job::create();
  req.job = progress;
  feature.threads().add(io::start_export_write_job(std::move(req), services()));
  // The prepare step has answered by now: the layers it left with their last development are named at the end.
  cx.tasks().start(file_tasks::export_write(std::make_shared<ExportTask>(
      ExportTask{std::move(rx), label, d.raw_kept ? *d.raw_kept : std::vector<std::string>{}, std::move(progress)})));
  // Comes last, because the task above still reads raw_kept from the dialog. The write no longer
  // needs the dialog: its thread belongs to the feature and its receiver to the task.
  cx.dialogs().close(d);
}

}  // namespace

// Reads thread_set directly rather than through threads(), so that a frame without exports does
// not create the set.
void reap_threads(feature::Context& cx) {
  ExportFeature& feature = cx.state<ExportFeature>();
  if (feature.thread_set) feature.thread_set->reap();
}

}  // namespace export_flow

// Closing goes through cx.dialogs().close inside show, so the value returned here is the same
// every frame.
bool ExportDialog::draw(feature::Context& cx) {
  export_flow::show(cx);
  return false;
}

void install_export_dialog(feature::Registry& r) {
  r.add_command({.command = Command::ExportAs, .needs_document = true, .run = export_flow::start_prepare});
  // Runs as a frame step and not from the dialog, because the write goes on after the dialog has
  // closed.
  r.add_frame_step(export_flow::reap_threads, feature::FrameStage::Jobs);
}
