/*
 * Reads and writes the windows of the active layer and keeps the full document and its reduced
 * copy in step. Every change goes through set_active_windows, which either renders at once or,
 * during a gesture, hands the reduced mask to a worker. take_window_mask collects that render in a
 * later frame and checks that it still fits. Adding a window or finishing a polygon ends in the
 * same path with a full render.
 */
#include "features/grade/windows/grade_windows.h"

#include <algorithm>

#include "document/edits.h"
#include "features/grade/windows/grade_windows_render.h"
#include "host/open_document.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"
#include "kit/i18n.h"
#include "host/services/window/window_service.h"

namespace feature {

// Returns a copy, so callers can edit their list freely; the layer changes only when it is passed
// to set_active_windows.
std::vector<MaskPart> active_windows(const Context& cx) {
  const OpenDocument* doc = cx.ops().active_document();
  if (!doc) return {};
  const Layer* layer = doc->session.document.active_layer();
  return layer ? layer->mask_parts : std::vector<MaskPart>{};
}

void set_active_windows(Context& cx, std::vector<MaskPart> windows, bool full) {
  OpenDocument* doc = cx.ops().active_document();
  if (!doc) return;
  GradeWindows& st = cx.state<GradeWindows>();
  Session& s = doc->session;
  Layer* reduced = s.reduced.document.active_layer();
  Layer* layer = s.document.active_layer();
  // An empty list has no mask to wait for and takes the direct path below, as does a full render.
  if (!full && reduced && layer && !windows.empty()) {
    if (!st.reduced_render) st.reduced_render = std::make_shared<WindowMaskRenderer>();
    // The windows stay in document pixels and the scale fits them to the reduced copy: 1500 of
    // 6000 pixels gives 0.25. The max keeps a width of 0 from causing a division by zero.
    const WindowMaskTarget target{doc->id(), reduced->id, s.reduced.document.width, s.reduced.document.height,
                                  static_cast<float>(s.reduced.document.width) /
                                      static_cast<float>(std::max<uint64_t>(s.document.width, 1))};
    // The request gets its own copy, so `windows` is still whole for both layers, or for the
    // direct path when no worker starts.
    if (st.reduced_render->request(target, windows)) {
      // The outlines follow at once; the masks keep their pixels until the render lands.
      reduced->mask_parts = windows;
      layer->mask_parts = std::move(windows);
      s.panels_changed = true;
      return;
    }
  }
  // Outdates any worker render first, so an older mask cannot land later on top of the one made
  // here.
  if (st.reduced_render) st.reduced_render->forget();
  edits::set_gradient_mask_parts(s, std::move(windows), full);
  doc->view_dirty[0] = true;
  if (full) doc->view_dirty[1] = true;
}

void take_window_mask(Context& cx) {
  GradeWindows& st = cx.state<GradeWindows>();
  if (!st.reduced_render) return;
  // Taken before the checks, so a render that no longer fits is used up and dropped.
  std::optional<WindowMaskDone> done = st.reduced_render->take();
  OpenDocument* doc = cx.ops().active_document();
  if (!done || !doc || doc->id() != done->target.document) return;
  Session& s = doc->session;
  Layer* reduced = s.reduced.document.active_layer();
  // An undo, another layer or a new reduced copy since the request: the render belongs to nothing shown.
  if (!reduced || reduced->id != done->target.layer || s.reduced.document.width != done->target.width ||
      s.reduced.document.height != done->target.height || !(reduced->mask_parts == done->parts))
    return;
  reduced->mask = std::move(done->mask);
  s.view_changed = true;
  doc->view_dirty[0] = true;
}

void ensure_grade_layer(Context& cx) {
  OpenDocument* doc = cx.ops().active_document();
  if (!doc) return;
  doc->session.document.add_adjustment_layer(cx.ops().layer_name("grade.layer.name"));
  // The reduced copy, the mask as the paint target (the layer has no pixels) and the changed flags.
  cx.ops().layer_edited();
}

void add_window(Context& cx, MaskPart window) {
  cx.commands().commit_pending_edits();
  // Pushed before a layer may be made, so one undo removes the window together with that layer.
  cx.commands().push_history("h.window.add");
  OpenDocument* doc = cx.ops().active_document();
  const Layer* layer = doc ? doc->session.document.active_layer() : nullptr;
  if (!layer || !layer->is_adjust()) ensure_grade_layer(cx);
  doc = cx.ops().active_document();
  if (!doc) return;
  // Read only now, because a grading layer made above is the active one and the previous layer's
  // windows must not be copied to it.
  std::vector<MaskPart> windows = active_windows(cx);
  windows.push_back(std::move(window));
  GradeWindows& st = cx.state<GradeWindows>();
  st.selected = windows.size() - 1;
  set_active_windows(cx, std::move(windows), true);
  st.mask_pending = false;
}

void start_window_polygon(Context& cx) {
  cx.commands().commit_pending_edits();
  GradeWindows& st = cx.state<GradeWindows>();
  st.polygon.emplace();
  st.qualifier_pick = false;
  cx.main_window().toast(std::string(i18n::tr(cx.lang(), "window.polygon.hint")), false);
}

void finish_window_polygon(Context& cx) {
  GradeWindows& st = cx.state<GradeWindows>();
  if (!st.polygon) return;
  std::vector<std::pair<float, float>> corners = std::move(*st.polygon);
  st.polygon.reset();
  // Drawing has already ended here. Too few corners give no part, and then no window and no undo
  // step are made.
  if (std::optional<MaskPart> part = polygon_window(std::move(corners))) add_window(cx, std::move(*part));
}

}  // namespace feature
