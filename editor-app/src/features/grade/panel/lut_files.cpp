/*
 * Moves .cube tables between disk and the active grade. Starting an import or export opens a file
 * browser dialog tied to the active document; its draw runs the browser each frame and acts once a
 * file is chosen. An import reads the file, registers the table and stores its id in the node,
 * either as the command's own history step or through the panel's edit path. An export writes the
 * grade copied at the start. A failure ends in the log and an error toast, and an import that
 * fails leaves the node's table as it was.
 */
#include "features/grade/panel/lut_files.h"

#include "adjust/cube.h"
#include "adjust/cube_file.h"
#include "features/grade/grade_panel_state.h"
#include "features/grade/windows/grade_windows.h"
#include "host/open_document.h"
#include "kit/i18n.h"
#include "kit/save_names.h"
#include "features/grade/panel/grade_edit.h"
#include "platform/atomic_write.h"
#include "shell/logfile.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"
#include "host/services/window/window_service.h"

namespace fs = std::filesystem;

namespace {

using feature::Context;

FileBrowserOptions import_options(uint8_t lang) {
  FileBrowserOptions o;
  o.title = std::string(i18n::tr(lang, "grade.lut.import"));
  o.filter_name = std::string(i18n::tr(lang, "grade.lut.filter"));
  o.extensions = {"cube"};  // matched in any letter case: "cube" and "CUBE"
  return o;
}

FileBrowserOptions export_options(uint8_t lang, const std::string& base) {
  FileBrowserOptions o;
  o.title = std::string(i18n::tr(lang, "grade.export"));
  o.filter_name = std::string(i18n::tr(lang, "grade.lut.filter"));
  o.extensions = {"cube"};
  o.save = true;
  o.suggested_name = base + ".cube";
  return o;
}

// Null when there is no document, no active layer, or an active layer that is no adjustment.
const Layer* active_adjustment(const Context& cx) {
  const OpenDocument* doc = cx.ops().active_document();
  const Layer* layer = doc ? doc->session.document.active_layer() : nullptr;
  return layer && layer->is_adjust() ? layer : nullptr;
}

// Beside the photo in front, else where the last file was chosen; home when neither is a folder now.
std::optional<fs::path> start_folder(Context& cx) {
  std::optional<fs::path> doc;
  if (const OpenDocument* od = cx.ops().active_document())
    doc = document_folder(od->session.save.path, od->session.source_path);
  return existing_folder({doc, cx.state<PickerFolders>().last});
}

// Both callers have checked that a document is active, which the dereference relies on. Its id
// ties the dialog to that document, and an older LUT dialog is closed first so that two never
// compete.
void open_dialog(Context& cx, std::unique_ptr<GradeLutDialog> d) {
  d->document_id = cx.ops().active_document()->id();
  cx.dialogs().close_all_of<GradeLutDialog>();
  cx.dialogs().open(std::move(d));
}

// The command's own step: the table on the active node, a node made first when there is none.
void store_as_command(Context& cx, const LutRef& ref) {
  // Pending edits are committed first so that they stay out of this step, and the step is pushed
  // before the node is made so that it covers both the new node and its table.
  cx.commands().commit_pending_edits();
  cx.commands().push_history("grade.h.lut");
  if (!active_adjustment(cx)) feature::ensure_grade_layer(cx);
  // Looked up afresh, since ensure_grade_layer may have added a layer and changed which one is
  // active.
  OpenDocument* doc = cx.ops().active_document();
  Layer* layer = doc ? doc->session.document.active_layer() : nullptr;
  if (!layer || !layer->is_adjust()) return;
  layer->adjustments()->grade.lut = ref;
  cx.ops().layer_edited();
}

// The tab's import: an edit of the node's grade written back as the panel writes any other.
void store_as_tab_edit(Context& cx, const LutRef& ref) {
  GradeEdit edit = begin_grade_edit(cx);
  edit.working.grade.lut = ref;
  finish_grade_edit(cx, edit);
}

// The "cmd.grade.lut" command: the panel opens on its LUT tab and the browser asks for the table.
void import_command(Context& cx) {
  feature::GradePanel& panel = cx.state<feature::GradePanel>();
  panel.open = true;
  panel.tab = feature::GradeTab::Lut;
  const Layer* node = active_adjustment(cx);
  // An existing node's choice of space carries over to the new table; without a node it starts as
  // sRGB.
  start_lut_import(cx, LutImportFrom::Command, node ? node->adjustments()->grade.lut.srgb : true);
}

}  // namespace

bool GradeLutDialog::draw(Context& cx) {
  const OpenDocument* doc = cx.ops().active_document();
  // Returning true ends the dialog. It also ends when another document comes to the front, so a
  // table is never stored in a document other than the one it was asked for.
  if (!doc || doc->id() != document_id) return true;
  FileBrowser& b = *browser;
  file_browser_ui(b, cx.lang());
  if (b.state() == FileBrowser::State::Open) return false;
  if (b.state() == FileBrowser::State::Cancelled || b.chosen().empty()) return true;
  const fs::path chosen = b.chosen().front();
  // The folder the file is in: a name typed with its folder saves outside the one shown.
  cx.state<PickerFolders>().last = chosen.has_parent_path() ? chosen.parent_path() : b.folder();
  if (kind == Kind::Export) {
    export_grade_lut(cx, chosen, grade, title);
    return true;
  }
  // A refused file closes the dialog as well; import_cube_lut has shown the reason by then.
  if (std::optional<LutRef> ref = import_cube_lut(cx, chosen, srgb)) {
    if (from == LutImportFrom::Command) store_as_command(cx, *ref);
    else store_as_tab_edit(cx, *ref);
  }
  return true;
}

void start_lut_import(Context& cx, LutImportFrom from, bool srgb) {
  if (!cx.ops().active_document()) return;
  auto d = std::make_unique<GradeLutDialog>();
  d->kind = GradeLutDialog::Kind::Import;
  d->from = from;
  d->srgb = srgb;
  FileBrowserOptions o = import_options(cx.lang());
  o.folder = start_folder(cx);
  d->browser = std::make_shared<FileBrowser>(std::move(o));
  open_dialog(cx, std::move(d));
}

void start_lut_export(Context& cx, const Grade& grade) {
  const OpenDocument* doc = cx.ops().active_document();
  if (!doc) return;
  const Session& s = doc->session;
  // A document without a save path takes its name from the source file instead.
  const std::string base = cube_export_base_name(s.save.path ? s.save.path : s.source_path);
  auto d = std::make_unique<GradeLutDialog>();
  d->kind = GradeLutDialog::Kind::Export;
  // The grade is copied here, so edits made while the browser is open do not reach the file.
  d->grade = grade;
  d->title = cube_export_title(base);
  FileBrowserOptions o = export_options(cx.lang(), base);
  o.folder = start_folder(cx);
  d->browser = std::make_shared<FileBrowser>(std::move(o));
  open_dialog(cx, std::move(d));
}

namespace {

std::string lut_refusal_text(uint8_t lang, const CubeFileError& error) {
  // A file or table refused for its size is no broken .cube: say what is wrong with it.
  if (error.kind == CubeFileError::Kind::TooLarge)
    return i18n::tr_args(lang, "grade.lut.too.large", {std::to_string(CUBE_FILE_MAX_BYTES >> 20)});
  // A nonzero over_size marks a table refused for its size, and the message names that number;
  // with 0 the error falls through to the general text.
  if (error.kind == CubeFileError::Kind::NoSize && error.over_size != 0)
    return i18n::tr_args(lang, error.over_3d ? "grade.lut.too.many.3d" : "grade.lut.too.many.1d",
                         {std::to_string(error.over_size)});
  return std::string(i18n::tr(lang, "grade.lut.failed"));
}

}  // namespace

std::optional<LutRef> import_cube_lut(Context& cx, const fs::path& path, bool srgb) {
  Result<Cube, CubeFileError> read = read_cube_file(path);
  if (!read) {
    logfile::log("LUT import failed (" + path.string() + "): " + read.error().log_text());
    cx.main_window().toast(lut_refusal_text(cx.lang(), read.error()), true);
    return std::nullopt;
  }
  // The title is copied out before the cube is moved into the registry, since the toast still
  // needs it.
  const std::string title = read->title;
  const uint64_t id = cube_registry_insert(std::move(read).value());
  cx.main_window().toast(i18n::tr_args(cx.lang(), "grade.lut.loaded", {title}), false);
  return LutRef{id, 1.0f, srgb};
}

bool export_grade_lut(Context& cx, const fs::path& chosen, const Grade& grade, const std::string& title) {
  // The path may gain ".cube" here, so the toast below names this path and not the chosen one.
  const fs::path path = cube_export_path(chosen);
  Result<void> written = write_file_atomic(path, grade_cube_text(grade, title));
  if (!written) {
    logfile::log("LUT export failed: " + written.error().message);
    cx.main_window().toast(std::string(i18n::tr(cx.lang(), "grade.export.failed")), true);
    return false;
  }
  cx.main_window().toast(i18n::tr_args(cx.lang(), "grade.exported", {path.filename().string()}), false);
  return true;
}

void install_grade_lut_files(feature::Registry& r) {
  r.add_command({.command = Command::GradeLut, .needs_document = true, .available = grading_document,
                 .run = import_command});
}
