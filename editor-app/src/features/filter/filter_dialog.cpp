/*
 * Registers the filter and Apply Image commands and leads their dialog from opening to its end.
 * Opening checks the target, snapshots the session and puts a FilterSession on the tab. Apply
 * keeps a finished full-size preview or hands the session to the computation, cancel restores the
 * snapshot, and repeat is an open followed by an apply. FilterMemory links the runs: apply writes
 * it, the defaults and repeat read it. A session taken off its tab goes to retire_session, which
 * stops its work and keeps the object alive until a later frame step destroys it.
 */
#include "features/filter/filter_dialog.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include "features/filter/filter_apply.h"
#include "features/filter/filter_session.h"
#include "features/filter/filter_steps.h"
#include "filters/defringe_settings.h"
#include "host/dialogs.h"
#include "host/feature.h"
#include "host/services/window/window_service.h"
#include "host/services/commands/commands_service.h"
#include "host/services/documents/document_ops.h"
#include "features/develop/shared/filter_fringe_frame.h"
#include "host/open_document.h"
#include "kit/i18n.h"

namespace filterui {

namespace {

// Indexed by the kind's number, so the order must follow FilterKind. A missing entry would still
// compile, as an empty key.
constexpr std::string_view NAME_KEYS[FILTER_KINDS] = {
    "filter.gaussian", "filter.motion",  "filter.highpass", "filter.unsharp",  "filter.noise",
    "filter.median",   "filter.minimum", "filter.maximum",  "filter.defringe",
};

// The dialog's state ending with the tab's dialog: kept until the next frame's step, so that a dialog ended by
// its own window is not destroyed while it draws.
struct Ending {
  std::vector<std::unique_ptr<FilterSession>> sessions;
};

// Takes the dialog off its tab; it is closed from now on.
std::unique_ptr<FilterSession> take_session(OpenDocument& od) {
  std::unique_ptr<FilterSession> out;
  for (auto& s : od.sessions)
    if (dynamic_cast<FilterSession*>(s.get())) {
      // Releasing leaves a null slot that is erased after the loop, so the vector does not change
      // while it is being walked.
      out.reset(static_cast<FilterSession*>(s.release()));
      break;
    }
  std::erase_if(od.sessions, [](const std::unique_ptr<feature::TabSession>& s) { return !s; });
  // Only the dialog that set the edit origin clears it; one that was there before the dialog
  // opened stays.
  if (out && out->owns_edit_origin) od.edit_origin.reset();
  return out;
}

uint8_t space_byte(const Document& d) { return static_cast<uint8_t>(d.space); }

}  // namespace

void retire_session(feature::Context& cx, std::unique_ptr<FilterSession> f) {
  // Null is accepted, so an opening can pass on take_session's result whether or not a dialog was
  // open.
  if (!f) return;
  f->end_work();
  cx.state<Ending>().sessions.push_back(std::move(f));
}

std::string_view kind_name_key(uint8_t kind) { return kind < FILTER_KINDS ? NAME_KEYS[kind] : "apply.image"; }

FilterOp filter_dialog_defaults(const feature::Context& cx, uint8_t kind) {
  const FilterMemory& m = cx.state<FilterMemory>();
  FilterParams p = filter_defaults(kind);
  // Remembered settings replace the defaults as a whole; what depends on the current document is
  // corrected below.
  if (auto it = m.per_kind.find(p.kind); it != m.per_kind.end()) p = it->second;
  if (p.kind == static_cast<uint8_t>(FilterKind::Defringe)) {
    const OpenDocument* od = cx.ops().active_document();
    // For Defringe this field carries the document's colour space. It is read anew at each opening
    // because the remembered value may come from a document in another space.
    p.noise_gaussian = od ? space_byte(od->session.document) : 0;
    p.defringe_toggle = false;
  }
  return FilterOp{p};
}

std::vector<std::pair<uint64_t, std::string>> list_open_documents(const feature::Context& cx) {
  std::vector<std::pair<uint64_t, std::string>> out;
  cx.ops().for_each_document([&](OpenDocument& od) { out.emplace_back(od.id(), od.name()); });
  return out;
}

std::vector<std::pair<uint64_t, std::string>> list_pixel_layers(const feature::Context& cx, uint64_t doc) {
  std::vector<std::pair<uint64_t, std::string>> out;
  const OpenDocument* od = cx.ops().find_document(doc);
  if (!od) return out;
  const auto& layers = od->session.document.layers;
  // Layers are stored from the bottom up, so walking backwards lists the top one first.
  for (auto it = layers.rbegin(); it != layers.rend(); ++it)
    if (it->is_pixels()) out.emplace_back(it->id, it->name);
  return out;
}

std::optional<FilterOp> apply_image_defaults(const feature::Context& cx) {
  const OpenDocument* od = cx.ops().active_document();
  if (!od) return std::nullopt;
  const FilterMemory& m = cx.state<FilterMemory>();
  ApplyImageSettings a;
  a.source_doc = od->id();
  if (m.apply_image) {
    a = *m.apply_image;
    // Remembered settings can outlive their source. With the document closed, both document and
    // kind fall back to the active document, merged; with only the layer gone or no longer a pixel
    // layer, the document is kept and its merged image is used.
    if (!cx.ops().find_document(a.source_doc)) {
      a.source_doc = od->id();
      a.source = ApplySourceKind::Merged;
    } else if (a.source == ApplySourceKind::Layer) {
      const auto layers = list_pixel_layers(cx, a.source_doc);
      if (std::none_of(layers.begin(), layers.end(), [&](const auto& l) { return l.first == a.layer_id; }))
        a.source = ApplySourceKind::Merged;
    }
  }
  return FilterOp{a};
}

bool valid_target(const feature::Context& cx) {
  const OpenDocument* od = cx.ops().active_document();
  if (!od) return false;
  const Layer* l = od->session.document.active_layer();
  if (!l) return false;
  // With the mask as paint target and no mask on the layer there is no target; the pixels are not
  // taken in its place.
  if (od->session.paint_target == 1) return l->mask.has_value();
  return l->is_pixels() && !l->raw;
}

std::pair<float, float> loupe_centre(const Session& s) {
  const float w = float(s.document.width), h = float(s.document.height);
  // An inverted selection covers what lies outside its shape, so the middle of the shape's bounds
  // would show an unselected spot.
  if (s.selection && !s.selection->invert) {
    const ShapeBounds b = Shape::bounds(*s.selection);
    // Bounds are rounded outwards, then cut to the image: x from -50.5 to 300.2 on a width of 800
    // becomes 0 to 301, centre 150.5.
    const float x0 = std::max(0.0f, std::floor(b.min_x)), y0 = std::max(0.0f, std::floor(b.min_y));
    const float x1 = std::min(w, std::ceil(b.max_x)), y1 = std::min(h, std::ceil(b.max_y));
    // A selection wholly outside the image leaves an empty range here and falls through to the
    // image's middle.
    if (x0 < x1 && y0 < y1) return {(x0 + x1) / 2.0f, (y0 + y1) / 2.0f};
  }
  return {w / 2.0f, h / 2.0f};
}

void draw_fringe_controls(feature::Context& cx, Defringe& defringe) {
  feature::FilterFringeFrame& frame = cx.state<feature::FilterFringeFrame>();
  // The panels find the settings through this shared pointer. It is set for the draw alone, since
  // the settings belong to the caller and may not outlive the call.
  frame.work = &defringe;
  cx.draw_panels("filter/fringes");
  frame.work = nullptr;
}

void open_filter_dialog(feature::Context& cx, FilterOp op) {
  // Comes before the document is read, so that edits still pending belong to the opening state and
  // not to the filter's step.
  cx.commands().commit_pending_edits();
  OpenDocument* od = cx.ops().active_document();
  if (!od) return;
  // Checked before the old dialog is taken off, so a refused opening leaves an open one as it is.
  if (!valid_target(cx)) {
    cx.main_window().toast(std::string(i18n::tr(cx.lang(), "filter.no.target")), true);
    return;
  }
  Session& s = od->session;
  const uint64_t layer = s.document.active_layer()->id;
  const bool mask = s.paint_target == 1;
  const auto [cx0, cy0] = loupe_centre(s);
  // The reduced document is cloned below as the dialog's own copy, so it must first match the full
  // one.
  s.sync_reduced();
  retire_session(cx, take_session(*od));  // a second opening replaces the first without restoring anything
  auto f = std::make_unique<FilterSession>(s.snapshot(), s.reduced.document.clone(), std::move(op), layer, mask, cx0,
                                           cy0);
  // Retiring an earlier dialog has cleared an origin it owned, so the new dialog sets its own
  // here. An origin held by something else is left alone, and so is its ownership.
  if (!od->edit_origin) {
    od->edit_origin = s.document.clone();
    f->owns_edit_origin = true;
  }
  // Taken before the pointer is moved into the list; the object itself keeps its address.
  FilterSession& opened = *f;
  od->sessions.push_back(std::move(f));
  timed_step("filter dialog: first preview", [&] { refresh_filter_preview(cx, *od, opened); });
}

void cancel_filter(feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  if (!od) return;
  std::unique_ptr<FilterSession> f = take_session(*od);
  if (!f) return;
  // The work stops before the snapshot is moved out from under it. retire_session calls end_work
  // again, so that must bear a second call.
  f->end_work();
  od->session.restore(std::move(f->snapshot));
  od->view_dirty[0] = od->view_dirty[1] = true;
  retire_session(cx, std::move(f));
}

void apply_filter_dialog(feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  FilterSession* open = od ? od->find<FilterSession>() : nullptr;
  if (!open) return;
  // The document can be kept as it stands only if the preview is on, the full-size result shown is
  // for the current settings and no other computation is running. A result for a radius of 5 does
  // not count once the slider says 6.
  const bool ready = open->preview && open->full.shown && *open->full.shown == open->op && !open->full.running();
  const FilterParams* fp = open->op.filter();
  std::string label(i18n::tr(cx.lang(), fp ? kind_name_key(fp->kind) : "apply.image"));
  FilterMemory& memory = cx.state<FilterMemory>();
  if (const ApplyImageSettings* a = open->op.apply_image()) {
    memory.apply_image = *a;
    // Tested while the dialog is still on its tab, so a source that does not fit leaves it open
    // for another choice. A ready result needs no source any more.
    if (!ready && !apply_image_source(cx, *od, *open, *a, true)) {
      cx.main_window().toast(std::string(i18n::tr(cx.lang(), "apply.size.mismatch")), true);
      return;
    }
  } else {
    // The operation holds either Apply Image settings or filter settings, so fp is set in this
    // branch.
    memory.last = *fp;
    memory.per_kind[fp->kind] = *fp;
    cx.commands().set_last_filter(fp->kind);
  }
  std::unique_ptr<FilterSession> f = take_session(*od);
  if (ready) {
    Session& s = od->session;
    // A kept mask result is the filtered raster alone, as a computed one is: its gradient parts no longer
    // describe it.
    if (f->target_mask)
      if (Layer* l = s.document.layer_by_id(f->target_layer)) l->mask_parts.clear();
    // The layer already holds the result; only the step is missing, and the snapshot from the
    // opening becomes its undo state.
    s.history.push(std::move(label), std::move(f->snapshot));
    s.sync_reduced();
    s.view_changed = s.panels_changed = true;
    od->view_dirty[0] = od->view_dirty[1] = true;
    retire_session(cx, std::move(f));
    return;
  }
  apply_by_computation(cx, *od, std::move(f), std::move(label));
}

void repeat_last_filter(feature::Context& cx) {
  // A copy, because applying writes the same memory again.
  const std::optional<FilterParams> last = cx.state<FilterMemory>().last;
  if (!last) return;
  open_filter_dialog(cx, FilterOp{*last});
  if (open_session(cx)) apply_filter_dialog(cx);
}

}  // namespace filterui

namespace {

using namespace filterui;

// Runs as a frame step, outside the dialog's own drawing, which may be what ended the session.
void end_retired(feature::Context& cx) { cx.state<Ending>().sessions.clear(); }

// Each filter kind's command, in the kinds' order.
constexpr Command KIND_COMMANDS[] = {Command::FilterGaussian, Command::FilterMotion,  Command::FilterHighpass,
                                     Command::FilterUnsharp,  Command::FilterNoise,   Command::FilterMedian,
                                     Command::FilterMinimum,  Command::FilterMaximum, Command::FilterDefringe};
// Guards the count only; the order must be kept by hand, since a kind's number picks its command.
static_assert(std::size(KIND_COMMANDS) == FILTER_KINDS, "every filter kind has its command");

}  // namespace

void install_filter_dialog(feature::Registry& registry) {
  const auto target = [](const feature::Context& cx) { return valid_target(cx); };
  for (uint8_t kind = 0; kind < FILTER_KINDS; ++kind) {
    feature::CommandRow row{.command = KIND_COMMANDS[kind], .needs_document = true, .available = target};
    if (kind == static_cast<uint8_t>(FilterKind::Defringe))
      row.available = [](const feature::Context& cx) {
        // valid_target comes first because it also proves that there is an active document, which
        // is dereferenced right after.
        return valid_target(cx) && cx.ops().active_document()->session.document.mode == Mode::Rgb;
      };
    // The defaults are read when the command runs, not at registration, so they follow the latest
    // applied settings and the document active then.
    row.run = [kind](feature::Context& cx) { open_filter_dialog(cx, filter_dialog_defaults(cx, kind)); };
    registry.add_command(std::move(row));
  }
  registry.add_command({.command = Command::ApplyImage, .needs_document = true, .available = target,
                        .run = [](feature::Context& cx) {
                          if (std::optional<FilterOp> op = apply_image_defaults(cx)) open_filter_dialog(cx, *op);
                        }});
  registry.add_command({.command = Command::FilterRepeat, .needs_document = true,
                        .available = [](const feature::Context& cx) {
                          return valid_target(cx) && cx.state<FilterMemory>().last.has_value();
                        },
                        .run = repeat_last_filter});
  // Apply and cancel act on an open dialog only, so both commands are unavailable without one.
  const auto is_open = [](const feature::Context& cx) { return open_session(cx) != nullptr; };
  registry.add_command({.command = Command::FilterApply, .needs_document = true, .available = is_open,
                        .run = apply_filter_dialog});
  registry.add_command({.command = Command::FilterCancel, .needs_document = true, .available = is_open,
                        .run = cancel_filter});
  registry.add_frame_step(end_retired, feature::FrameStage::Jobs);
}
