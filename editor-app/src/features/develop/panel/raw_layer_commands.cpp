/*
 * Carries a raw layer's conversion to an image layer across frames, and runs the one-step edits of
 * its development. A conversion is a single pending record in the context's state: a command fills
 * it, and the frame step calls raw_image_layer_finish until the full-size development is shown,
 * the wait is given up or the target is gone. When the photo is found, its development is first
 * handed to the "developments" thread, whose failures come back through a locked list read on the
 * next frame. The process and black-and-white commands instead change a copy of the settings and
 * pass it to apply_develop_command.
 */
#include "features/develop/panel/raw_layer_commands.h"

#include <imgui.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "catalog/database.h"
#include "catalog/jobs.h"
#include "catalog/operations.h"
#include "document/crop_to.h"
#include "document/develop_jobs.h"
#include "document/white_balance_requests.h"
#include "host/library_seam.h"
#include "host/open_document.h"
#include "features/develop/shared/raw_availability.h"
#include "host/services/develop/raw_jobs.h"
#include "host/services/tools/tools_service.h"
#include "kit/i18n.h"
#include "kit/convert_question.h"
#include "kit/widgets.h"
#include "shell/repaint.h"
#include "shell/window.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"
#include "host/services/window/window_service.h"

namespace {

// The photos whose sidecar the "developments" thread could not write, told on the next frame.
struct SidecarReports {
  // Guards `failed`, which the save callback fills and report_sidecars empties.
  std::mutex m;
  std::vector<std::string> failed;
};

// Holds one conversion at a time: starting another replaces the one still waiting.
struct RawConversion {
  struct Pending {
    uint64_t document = 0, layer = 0;
    // Empty when the user chose to convert although the photo was not found; convert then sends no
    // development to the sidecar and shows another message.
    std::optional<std::filesystem::path> path;
  };
  std::optional<Pending> pending;
  // Shared, because a save callback may still hold the list after this state is gone.
  std::shared_ptr<SidecarReports> reports = std::make_shared<SidecarReports>();
};

// The key the development of the layer's present settings would have, at its present pixel size
// and in the document's mode and colour space. Comparing it with `developed_key` tells whether the
// pixels shown are up to date. Empty for a layer that is not raw or has no pixels.
std::optional<uint64_t> current_key(const Layer& l, const Document& d) {
  const RasterRgba16* px = l.pixels();
  if (!l.raw || !px) return std::nullopt;
  return develop_key(*l.raw, d.mode, d.space, px->width, px->height);
}

// The layer's development stays with its photo: written to the sidecar and the catalog row on the
// "developments" thread; a sidecar that cannot be written is told, naming the photo.
void keep_development(const Layer& layer, const std::filesystem::path& path, std::shared_ptr<SidecarReports> reports) {
  // The layer must still have its raw source here. Everything the save needs is copied into the
  // record now, so the layer may lose that source as soon as this returns. Without pixels the size
  // is given as 0 by 0.
  const RasterRgba16* px = layer.pixels();
  const RawSourceRecord record = snapshot_raw_source(*layer.raw, px ? px->width : 0, px ? px->height : 0);
  library::DevelopmentsSave save;
  save.path = path;
  save.develop = record.develop;
  save.geometry = record.geometry;
  save.width = record.width;
  save.height = record.height;
  // The callback holds only the list and the file name, never the context or the layer, since it
  // runs away from the frame that sent it.
  save.done = [reports = std::move(reports), name = path.filename().string()](
                  Result<void, IoError> sidecar, Result<void, catalog::CatalogError>) {
    if (sidecar) return;
    {
      std::lock_guard<std::mutex> l(reports->m);
      reports->failed.push_back(name);
    }
    // Asks for a frame even without input, as only the frame step turns the list into messages;
    // the lock is already released.
    post_repaint();
  };
  library::send_development(std::move(save));
}

void convert(feature::Context& cx, OpenDocument& doc, Layer& layer, const RawConversion::Pending& pending) {
  RawConversion& state = cx.state<RawConversion>();
  // Must come before drop_raw_source, as it reads the layer's raw data.
  if (pending.path) keep_development(layer, *pending.path, state.reports);
  Session& s = doc.session;
  // The history step is pushed while the layer is still raw, so that undo can bring the raw layer
  // back.
  cx.commands().push_history("h.raw.image.layer");
  state.pending.reset();
  // A copy, because cancel_source needs the raw data after the layer has lost it.
  const RawLayer raw = *layer.raw;
  DevelopJobs* jobs = cx.state<feature::RawJobs>().jobs.get();
  if (!drop_raw_source(s.document.layers, pending.layer)) {
    if (jobs) jobs->cancel_source(raw);
    return;
  }
  (void)drop_raw_source(s.reduced.document.layers, pending.layer);
  // Looked up afresh after the drop: the active layer need not be the converted one, and the paint
  // target follows the active layer.
  const Layer* active = s.document.active_layer();
  s.paint_target = active && active->is_pixels() ? 0 : 1;
  s.view_changed = s.panels_changed = true;
  doc.view_dirty[0] = doc.view_dirty[1] = true;
  if (jobs) jobs->cancel_source(raw);
  cx.main_window().toast(
      std::string(i18n::tr(cx.lang(), pending.path ? "raw.image.layer.done" : "raw.image.layer.done.alone")), false);
}

void apply_develop_command(feature::Context& cx, const Develop& develop, std::string_view label_key) {
  OpenDocument* doc = cx.ops().active_document();
  const Layer* layer = feature::active_raw_layer(cx);
  if (!doc || !layer) return;
  // Only an accepted change starts a new gesture step and refreshes the view; a refused one leaves
  // both alone.
  if (apply_layer_develop(doc->session, layer->id, develop, std::string(i18n::tr(cx.lang(), label_key)))) {
    (void)cx.tools().begin_gesture_step();
    cx.ops().document_view_changed();
  }
}

// Tells the sidecar writes that failed since the last frame.
void report_sidecars(feature::Context& cx) {
  // The names are swapped out under the lock and told after it is released, so a callback never
  // waits for the messages, and each failure is told once.
  std::vector<std::string> failed;
  {
    SidecarReports& r = *cx.state<RawConversion>().reports;
    std::lock_guard<std::mutex> l(r.m);
    failed.swap(r.failed);
  }
  for (const std::string& name : failed)
    cx.main_window().toast(i18n::tr_args(cx.lang(), "sidecar.failed", {name}), true);
}

}  // namespace

void raw_image_layer_command(feature::Context& cx) {
  OpenDocument* doc = cx.ops().active_document();
  const Layer* layer = doc ? doc->session.document.active_layer() : nullptr;
  if (!layer || !layer->raw) return;
  const std::shared_ptr<const RawSource>& source = layer->raw->source;
  std::optional<std::filesystem::path> found;
  // A source without a fingerprint cannot be searched for, so it goes straight to the question
  // even if it remembers a path.
  if (source && !source->fingerprint.empty()) {
    std::optional<std::filesystem::path> remembered;
    if (source->path) remembered = std::filesystem::path(*source->path);
    found = catalog::locate_by_fingerprint(catalog::global_catalog(), source->fingerprint, remembered);
  }
  if (found) {
    raw_image_layer_start(cx, layer->id, std::move(found));
    return;
  }
  // Closes an earlier question first, so that one at most is open. The new one keeps ids and a
  // name rather than pointers, since it stays up over many frames while the document can change.
  cx.dialogs().close_all_of<RawConvertQuestion>();
  cx.dialogs().open(std::make_unique<RawConvertQuestion>(doc->session.id, layer->id, layer->name));
}

void raw_image_layer_start(feature::Context& cx, uint64_t layer_id, std::optional<std::filesystem::path> path) {
  OpenDocument* doc = cx.ops().active_document();
  if (!doc) return;
  // The record has to be in place before raw_image_layer_finish is tried below. If the pixels are
  // already up to date, that call converts at once and no waiting message appears; otherwise the
  // frame step goes on trying.
  cx.state<RawConversion>().pending = RawConversion::Pending{doc->session.id, layer_id, std::move(path)};
  cx.state<feature::RawJobs>().develop_full_size(doc->session.id);
  if (!raw_image_layer_finish(cx)) {
    cx.main_window().toast(std::string(i18n::tr(cx.lang(), "raw.image.layer.wait")), false);
    cx.window().request_repaint();
  }
}

bool raw_image_layer_finish(feature::Context& cx) {
  RawConversion& state = cx.state<RawConversion>();
  if (!state.pending) return true;
  // The conversion belongs to its tab: it waits while another one is shown.
  OpenDocument* doc = cx.ops().active_document();
  if (!doc) return true;
  // With another tab in front, a target that is still open keeps the conversion waiting, and a
  // closed one ends it.
  if (doc->session.id != state.pending->document) {
    if (cx.ops().find_document(state.pending->document)) return false;
    state.pending.reset();
    return true;
  }
  // A copy, because convert resets the state's record and goes on reading the layer id and path
  // from this one.
  const RawConversion::Pending pending = *state.pending;
  Document& d = doc->session.document;
  Layer* layer = d.layer_by_id(pending.layer);
  if (!layer || !layer->raw) {
    state.pending.reset();
    return true;
  }
  // Without pixels there is nothing an image layer could hold, so the conversion ends without a
  // message.
  if (!layer->pixels()) {
    state.pending.reset();
    return true;
  }
  const std::optional<uint64_t> key = current_key(*layer, d);
  // A photo that cannot be decoded again keeps the pixels it shows; one that can waits for the development of
  // its present settings at full size.
  if (layer->raw->source_can_decode() && key && *key != layer->raw->developed_key) {
    // Waits while the scheduler may still develop some outdated layer of the document, not just
    // this one, or while a job is running. Once neither holds and the key still differs, the
    // development is not coming: the layer stays raw and the failure is told.
    const feature::RawJobs& raw_jobs = cx.state<feature::RawJobs>();
    if (DevelopJobs* jobs = raw_jobs.jobs.get())
      for (size_t i = 0; i < d.layers.size(); ++i) {
        const std::optional<uint64_t> k = current_key(d.layers[i], d);
        // A key exists only for a layer with raw data, so `raw` can be dereferenced here.
        if (k && *k != d.layers[i].raw->developed_key && jobs->may_develop(d.layers, i, *k)) return false;
      }
    if (raw_jobs.in_flight()) return false;
    state.pending.reset();
    cx.main_window().toast(std::string(i18n::tr(cx.lang(), "raw.image.layer.failed")), true);
    return true;
  }
  convert(cx, *doc, *layer, pending);
  return true;
}

void raw_process_update(feature::Context& cx) {
  const Layer* layer = feature::active_raw_layer(cx);
  if (!layer) return;
  // The settings are changed in a copy; apply_develop_command writes it to the layer under the
  // given history label.
  Develop next = layer->raw->develop;
  next.process = 4;
  apply_develop_command(cx, next, "h.raw.process");
}

void raw_to_bw_command(feature::Context& cx) {
  const Layer* layer = feature::active_raw_layer(cx);
  if (!layer || feature::raw_is_scan(*layer) || !layer->raw->source_can_decode()) return;
  // A shot from a monochrome camera that is already black and white has no colour to go back to.
  if (layer->raw->shot.mono && layer->raw->develop.bw) return;
  Develop next = layer->raw->develop;
  // Either mark counts as black and white, so going back to colour clears both. With `bw` set and
  // the Monochrome look, the result is no `bw` and the Standard look; with `bw` set and any other
  // look, that look is kept.
  if (next.bw || next.look == Look::Monochrome) {
    next.bw.reset();
    if (next.look == Look::Monochrome) next.look = Look::Standard;
  } else {
    next.bw = Bw{};
  }
  apply_develop_command(cx, next, "cmd.raw.bw");
}

// True closes the dialog, false keeps it for the next frame.
bool RawConvertQuestion::draw(feature::Context& cx) {
  const OpenDocument* doc = cx.ops().active_document();
  // Asked about a document the user left or closed: dropped unseen.
  if (cx.library().shown() || !doc || doc->session.id != document_) return true;
  const uint8_t lang = cx.lang();
  const ConvertAnswer answer =
      convert_or_cancel(std::string(modal_id()).c_str(), 420.0f, cx.main_window().modal_frame(), cx.window().input(),
                        lang, "raw.convert.missing.title", "raw.convert.anyway", [&] {
                          widgets::text(i18n::tr_args(lang, "raw.convert.missing.body", {layer_name_}), 13.0f,
                                        widgets::HINT, false, true);
                        });
  if (answer == ConvertAnswer::None) return false;
  // The check above made sure that the active document is the one asked about, which matters
  // because raw_image_layer_start works on the active document. No path is given, as none was
  // found.
  if (answer == ConvertAnswer::Convert) raw_image_layer_start(cx, layer_, std::nullopt);
  return true;
}

void install_raw_layer_commands(feature::Registry& r) {
  r.add_command({.command = Command::RawImageLayer,
                 .needs_document = true,
                 .available = [](const feature::Context& cx) { return feature::active_raw_layer(cx) != nullptr; },
                 .run = raw_image_layer_command});
  r.add_command({.command = Command::RawProcess,
                 .needs_document = true,
                 .available = feature::raw_process_available,
                 .run = raw_process_update});
  r.add_command({.command = Command::RawBw,
                 .needs_document = true,
                 .available = feature::raw_bw_available,
                 .run = raw_to_bw_command});
  // A black-and-white copy beside the colour one: offered only for a colour development that is not a film scan.
  r.add_command({.command = Command::RawDuplicateBw,
                 .needs_document = true,
                 .available =
                     [](const feature::Context& cx) {
                       const OpenDocument* doc = cx.ops().active_document();
                       const Layer* l = doc ? doc->session.document.active_layer() : nullptr;
                       return l && l->raw && !l->raw->develop.bw && !feature::raw_is_scan(*l);
                     },
                 .run = [](feature::Context& cx) {
                   // Pushed before the copy is made, so that undo removes the new layer.
                   cx.commands().push_history("cmd.raw.duplicate.bw");
                   OpenDocument* doc = cx.ops().active_document();
                   if (!doc) return;
                   doc->session.duplicate_raw_as_bw(std::string(i18n::tr(cx.lang(), "layer.bw.suffix")));
                   cx.ops().layer_edited();
                 }});
  // The conversion waits for its development frame by frame; sidecar failures of earlier ones are told.
  r.add_frame_step([](feature::Context& cx) {
    report_sidecars(cx);
    // `pending` is tested first because raw_image_layer_finish also answers true when nothing is
    // pending, which would ask for a repaint on every frame.
    if (cx.state<RawConversion>().pending && raw_image_layer_finish(cx)) cx.window().request_repaint();
  });
}
