/*
 * Builds descriptions of image-wide edits and runs them on a copy of the session's document. The
 * builders only fill in an ImageOpSpec; run_image_operation pushes the undo step, clones the
 * document and calls compute, either inline or in the operation slot. Both routes end in install,
 * which swaps the result into the session, or drops the undo step when the edit reports failure.
 * Closures in a spec hold their values themselves, because for a large document they run after the
 * caller has returned.
 */
#include "services/image_ops.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "document/crop_to.h"
#include "services/clipboard.h"
#include "document/image_edit.h"
#include "document/geometry_edits.h"
#include "document/perspective_apply.h"
#include "perspective/homography.h"
#include "kit/i18n.h"

namespace {

// When status reports failure, reduced was never built and document may be half edited, so install
// must look at status before it uses either.
struct OpResult {
  Document document;
  ReducedCopy reduced;
  gpu::Status status;
};

// The edit on the copy and its reduced copy at the session's side: the same on the interface thread and in
// the operation's pool.
OpResult compute(Document copy, const ImageOpSpec& spec, const std::optional<Shape>& selection,
                 uint64_t max_side) {
  OpResult r{std::move(copy), ReducedCopy{}, gpu::Status{}};
  r.status = spec.apply(r.document);
  if (!r.status) return r;
  r.reduced.max_side = max_side;
  // A geometry change clears the selection in install, so its reduced copy is built without one;
  // other edits keep the selection they started with.
  r.reduced.rebuild(r.document, spec.geometry ? std::nullopt : selection);
  return r;
}

void tell(OpHost& host, bool from_callback, std::string text, bool error) {
  if (from_callback)
    host.pending_toasts().emplace_back(std::move(text), error);
  else
    host.show_toast(std::move(text), error);
}

void install(OpHost& host, uint64_t id, const ImageOpSpec& spec, OpResult r, bool from_callback) {
  const uint8_t lang = host.language();
  // Looked up by id instead of through a kept pointer, since the tab may close while the
  // background work runs.
  Session* s = host.find_session(id);
  if (!r.status) {
    // The composite failed: the step pushed for the operation goes, the document was never touched. The user
    // is told even when the tab has closed meanwhile, since nothing was done.
    if (s) s->history.discard_last();
    tell(host, from_callback, std::string(i18n::tr(lang, "op.gpu.failed")), true);
    return;
  }
  // With the tab gone the result is dropped, but the view fit is still requested and changed
  // adjustment layers are still reported.
  if (!s) {
    host.set_fit_requested();
    if (spec.mode_follow_up && spec.adjustments_altered)
      tell(host, from_callback, std::string(i18n::tr(lang, "mode.adjust.changed")), false);
    return;
  }
  // The document and the reduced copy built from it go in together, so the two never describe
  // different pixels.
  s->document = std::move(r.document);
  s->reduced = std::move(r.reduced);
  s->apply_paint_target_rule();
  s->view_changed = true;
  s->panels_changed = true;
  if (spec.geometry) {
    // The session's points are still in the coordinates from before the edit, so this map must run
    // exactly once. Perspective leaves map_point empty and moves its knots in `after` instead.
    if (spec.map_point) edits::map_path_points(s->paths, spec.map_point);
    host.reset_after_resize(id);
    s->set_selection(std::nullopt);
    host.set_fit_requested();
  } else {
    host.reset_after_resize(id);
  }
  if (spec.after) spec.after(*s);
  if (spec.mode_follow_up) {
    host.after_mode_change(id);
    if (spec.adjustments_altered) tell(host, from_callback, std::string(i18n::tr(lang, "mode.adjust.changed")), false);
  }
}

// For edits that have no failure to report: a default Status counts as success, which compute
// needs before it builds the reduced copy.
gpu::Status done() { return gpu::Status{}; }

}  // namespace

namespace image_ops {

ImageOpSpec rotate(const Document& d, int turns) {
  ImageOpSpec s;
  s.undo_key = edits::rotate_label(turns);
  s.op_key = "op.image";
  s.geometry = true;
  // Made from the size before the turn, which is the space the path points are in when install
  // maps them.
  s.map_point = edits::rotate_after(d.width, d.height, turns).map_point;
  s.apply = [turns](Document& doc) {
    edits::rotate_document(doc, turns);
    return done();
  };
  return s;
}

ImageOpSpec flip(const Document& d, bool horizontal) {
  ImageOpSpec s;
  s.undo_key = edits::flip_image_label(horizontal);
  s.op_key = "op.image";
  s.geometry = true;
  s.map_point = edits::flip_image_after(d.width, d.height, horizontal).map_point;
  s.apply = [horizontal](Document& doc) {
    doc.flip(horizontal);
    return done();
  };
  return s;
}

// The rectangle is limited to the document first: a crop wholly outside it has nothing to do and pushes no step.
std::optional<ImageOpSpec> crop_to_rect(const Document& d, PixelRect rect) {
  const PixelRect r = edits::crop_within(d, rect);
  if (r.empty()) return std::nullopt;
  ImageOpSpec s;
  s.undo_key = edits::kCropLabel;
  s.op_key = "op.image";
  s.geometry = true;
  // The map and the crop both take the limited rectangle, so paths and pixels shift from the same
  // corner.
  s.map_point = edits::crop_after(r).map_point;
  s.apply = [r](Document& doc) {
    doc.crop_to_rect(r.x0, r.y0, r.x1, r.y1);
    return done();
  };
  return s;
}

std::optional<ImageOpSpec> crop_to_selection(const Session& session) {
  if (!session.selection) return std::nullopt;
  // Either step can answer none: copy_area for the selection's bounds, then crop_to_rect once they
  // are limited to the document.
  const std::optional<PixelRect> r = clipboard::copy_area(session);
  if (!r) return std::nullopt;
  return crop_to_rect(session.document, *r);
}

std::optional<ImageOpSpec> crop_to_frame(const Document& d, const GeomOp::CropRect& frame) {
  if (crop_is_whole_image(frame, d.width, d.height)) return std::nullopt;
  ImageOpSpec s;
  s.undo_key = edits::kCropLabel;
  s.op_key = "op.image";
  s.geometry = true;
  s.map_point = edits::crop_frame_after(frame).map_point;
  s.apply = [frame](Document& doc) {
    doc.crop_to(frame);
    return done();
  };
  return s;
}

// Sizes are limited to 1..30000 before the point map is made, as the document's resize limits its pixels.
ImageOpSpec resize_image(const Document& d, uint64_t width, uint64_t height, std::optional<float> resolution) {
  // A request for 0 by 40000 becomes 1 by 30000 here, and both the map and the edit use those
  // numbers.
  width = edits::image_side(width);
  height = edits::image_side(height);
  ImageOpSpec s;
  s.undo_key = edits::kImageSizeLabel;
  s.op_key = "op.image";
  s.geometry = true;
  s.map_point = edits::resize_image_after(d.width, d.height, width, height).map_point;
  s.apply = [width, height, resolution](Document& doc) {
    doc.resize_image(width, height);
    if (resolution) doc.set_resolution(*resolution);
    return done();
  };
  return s;
}

ImageOpSpec resize_canvas(uint64_t width, uint64_t height, int64_t off_x, int64_t off_y, CanvasFill fill,
                          std::string fill_name) {
  ImageOpSpec s;
  s.undo_key = edits::kCanvasSizeLabel;
  s.op_key = "op.image";
  s.geometry = true;
  s.map_point = edits::resize_canvas_after(off_x, off_y).map_point;
  // Captured by value, fill_name included, because the edit may run after the caller's arguments
  // are gone.
  s.apply = [=](Document& doc) {
    doc.resize_canvas(width, height, off_x, off_y, fill, fill_name);
    return done();
  };
  return s;
}

ImageOpSpec flatten(std::string layer_name, DocumentCompositor composite) {
  ImageOpSpec s;
  s.undo_key = edits::kFlattenLabel;
  s.op_key = "op.flatten";
  // The one edit here that can report failure. For a large document the compositor is called off
  // the interface thread, so it must be usable there.
  s.apply = [name = std::move(layer_name), composite = std::move(composite)](Document& doc) {
    return doc.flatten(name, composite);
  };
  return s;
}

ImageOpSpec convert_mode(Mode to, const std::string& undo_key, bool alters) {
  ImageOpSpec s;
  s.undo_key = undo_key;
  s.op_key = "op.mode";
  s.apply = [to](Document& doc) {
    edits::convert_document_mode(doc, to);
    return done();
  };
  s.mode_follow_up = true;
  // Decided by the caller beforehand, because install may have no session left to examine when it
  // shows the message.
  s.adjustments_altered = alters;
  return s;
}

ImageOpSpec reduce_to_8_bits() {
  ImageOpSpec s;
  s.undo_key = edits::kReduceTo8BitsLabel;
  s.op_key = "op.mode";
  s.apply = [](Document& doc) {
    doc.reduce_to_8_bits();
    return done();
  };
  // The flag belongs to the session, which apply cannot reach, so it is cleared only once the
  // reduced document is in.
  s.after = [](Session& session) { session.psd_16bit = false; };
  return s;
}

ImageOpSpec convert_profile(Space to, uint8_t intent) {
  ImageOpSpec s;
  s.undo_key = edits::kConvertProfileLabel;
  s.op_key = "op.profile";
  s.apply = [to, intent](Document& doc) {
    doc.convert_profile(to, intent);
    return done();
  };
  return s;
}

std::optional<ImageOpSpec> perspective(const Document& d, PerspectiveSettings settings) {
  // Refused before a step is pushed: the document keeps its pixels, its cache and its history.
  if (!is_identity(settings.params) &&
      !perspective::invert(perspective_homography_px(settings.params, d.width, d.height)))
    return std::nullopt;
  ImageOpSpec s;
  s.undo_key = edits::kPerspectiveLabel;
  s.op_key = "op.image";
  s.geometry = true;
  // The warp tells where the pixels went only once it ran; the paths follow after it, on the interface thread.
  auto moved = std::make_shared<Homography>(IDENTITY_HOMOGRAPHY);
  // Both closures share one matrix: apply writes it, `after` reads it later. If apply_perspective
  // returns nothing it stays the identity and the knots keep their places.
  s.apply = [settings = std::move(settings), moved](Document& doc) {
    if (auto m = ::apply_perspective(doc, settings)) *moved = *m;
    return done();
  };
  s.after = [moved](Session& session) { transform_knots_homography(session.paths, *moved); };
  return s;
}

}  // namespace image_ops

void run_image_operation(OpHost& host, BackgroundOp& slot, Session* active, ImageOpSpec spec,
                         const ThreadSpawner& spawn) {
  if (!active) {
    host.set_fit_requested();
    return;
  }
  const uint8_t lang = host.language();
  const uint64_t id = active->id;
  // Exactly one step is pushed here, and the failure routes each remove one; a second push would
  // leave a stray step behind.
  active->history.push(std::string(i18n::tr(lang, spec.undo_key)), active->snapshot());
  Document copy = active->document.clone();
  std::optional<Shape> selection = active->selection;
  const uint64_t max_side = active->reduced.max_side;
  // The size before the edit decides: 2000 by 2000 is exactly 4,000,000 pixels and runs inline,
  // 2001 by 2000 goes to the background.
  if (!bgop::runs_in_background(copy.width, copy.height)) {
    install(host, id, spec, compute(std::move(copy), spec, selection, max_side), false);
    return;
  }
  auto shared = std::make_shared<const ImageOpSpec>(std::move(spec));
  // Read through `shared`, as spec has just been moved from.
  std::string label(i18n::tr(lang, shared->op_key));
  OpWork work = [copy = std::move(copy), shared, selection = std::move(selection), max_side, id]() -> ResultCallback {
    auto result = std::make_shared<OpResult>(compute(copy, *shared, selection, max_side));
    // Moves the document out of the result, so this callback can deliver it only once.
    return [result, shared, id](OpHost& h) { install(h, id, *shared, std::move(*result), true); };
  };
  // The discard callback covers work that fails without a result; a failed status still comes back
  // through install, which drops the step itself.
  slot.start(std::move(label), std::move(work), discard_op_undo_step(id), spawn);
}
