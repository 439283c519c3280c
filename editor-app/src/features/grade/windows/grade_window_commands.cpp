/*
 * Turns the window and qualifier commands into edits of the active document and registers each
 * with the rule for when it can run. Circle, rectangle, gradient and selection windows are built
 * here and handed to feature::add_window, which makes the undo step and, if needed, the layer. The
 * radial and linear layer commands make both themselves. The polygon and eyedropper commands
 * mainly leave state in GradeWindows, which the photo's input handlers act on in later frames.
 */
#include "features/grade/windows/grade_window_commands.h"

#include "document/edits.h"
#include "host/feature.h"
#include "host/services/window/window_service.h"
#include "host/services/commands/commands_service.h"
#include "features/grade/grade_panel_state.h"
#include "features/grade/windows/grade_windows.h"
#include "host/open_document.h"
#include "host/raw_picks.h"
#include "host/services/documents/document_ops.h"
#include "kit/i18n.h"
#include "selection/mask_window.h"

namespace {

using feature::Context;

// Windows are kept in pixels of the full document, so its size is passed here and not that of the
// reduced copy.
void add_window_of_kind(Context& cx, WindowKind kind) {
  const OpenDocument* doc = cx.ops().active_document();
  if (!doc) return;
  const Document& d = doc->session.document;
  feature::add_window(cx, window_of_kind(kind, d.width, d.height));
}

void add_window_from_selection(Context& cx) {
  const OpenDocument* doc = cx.ops().active_document();
  if (!doc) return;
  const Session& s = doc->session;
  // Stays empty without a selection and also when window_from_selection gives no part. Both end in
  // the toast, before any layer or undo step is made.
  std::optional<MaskPart> part;
  if (s.selection) part = window_from_selection(*s.selection, s.document.width, s.document.height);
  if (!part) {
    cx.main_window().toast(std::string(i18n::tr(cx.lang(), "window.selection.none")), true);
    return;
  }
  feature::add_window(cx, std::move(*part));
}

// One command starts and cancels: a second run throws away the corners clicked so far and adds no
// window.
void toggle_polygon(Context& cx) {
  feature::GradeWindows& st = cx.state<feature::GradeWindows>();
  if (st.polygon) {
    st.polygon.reset();
    return;
  }
  feature::start_window_polygon(cx);
}

// A new adjustment layer limited by one window: an ellipse round the middle or a sky from the top edge.
void add_gradient_mask_layer(Context& cx, bool radial) {
  // Pending edits are settled first to keep them out of this command's undo step. The history
  // entry then comes before the new layer, so one undo takes back the layer and its window
  // together.
  cx.commands().commit_pending_edits();
  OpenDocument* doc = cx.ops().active_document();
  if (!doc) return;
  Document& d = doc->session.document;
  cx.commands().push_history(radial ? "h.radial" : "h.linear");
  d.add_adjustment_layer(cx.ops().layer_name(radial ? "layer.radial" : "layer.linear"));
  cx.ops().layer_edited();
  feature::GradeWindows& st = cx.state<feature::GradeWindows>();
  // The new layer gets exactly one window, so 0 is the only valid index; one left from the
  // previous layer could point past the list.
  st.selected = 0;
  feature::set_active_windows(cx, {window_of_kind(radial ? WindowKind::Circle : WindowKind::Linear, d.width, d.height)},
                              true);
  st.mask_pending = false;
}

// False without a document. qualifier_armed in the photo code tests the same two modes, so change
// both together.
bool grading_mode(const Context& cx) {
  const OpenDocument* doc = cx.ops().active_document();
  return doc && (doc->session.document.mode == Mode::Rgb || doc->session.document.mode == Mode::Lab);
}

// Arming the qualifier's eyedropper ends the raw panel's.
void toggle_qualifier_pick(Context& cx) {
  // The grading panel shows the qualifier being picked.
  feature::GradePanel& panel = cx.state<feature::GradePanel>();
  panel.open = true;
  panel.tab = feature::GradeTab::Qualifier;
  feature::GradeWindows& st = cx.state<feature::GradeWindows>();
  st.qualifier_pick = !st.qualifier_pick;
  // Disarming ends here and leaves the raw panel's picks as they are.
  if (!st.qualifier_pick) return;
  feature::RawPicks& picks = cx.state<feature::RawPicks>();
  picks.wb_pick.reset();
  picks.fringe_pick.reset();
}

// The view of what the active grading layer's qualifier selects (grey where the grade does not act), on or off.
void toggle_qualifier_matte(Context& cx) {
  OpenDocument* doc = cx.ops().active_document();
  if (!doc) return;
  cx.state<feature::GradePanel>().open = true;
  Session& s = doc->session;
  const Layer* layer = s.document.active_layer();
  std::optional<uint64_t> shown;
  // Toggles by layer id: with layer 7 active, an empty value or 3 becomes 7, and 7 becomes empty.
  // An active layer that is not an adjustment also clears the view.
  if (layer && layer->is_adjust() && s.document.shown_selection != layer->id) shown = layer->id;
  s.document.shown_selection = shown;
  // The reduced copy has its own field, so both are written to keep the two documents showing the
  // same thing.
  s.reduced.document.shown_selection = shown;
  cx.ops().document_view_changed();
}

}  // namespace

void install_grade_window_commands(feature::Registry& r) {
  r.add_command({.command = Command::WindowCircle, .needs_document = true,
                 .run = [](Context& cx) { add_window_of_kind(cx, WindowKind::Circle); }});
  r.add_command({.command = Command::WindowRect, .needs_document = true,
                 .run = [](Context& cx) { add_window_of_kind(cx, WindowKind::Rect); }});
  r.add_command({.command = Command::WindowLinear, .needs_document = true,
                 .run = [](Context& cx) { add_window_of_kind(cx, WindowKind::Linear); }});
  r.add_command({.command = Command::WindowPolygon, .needs_document = true, .run = toggle_polygon});
  r.add_command({.command = Command::WindowSelection,
                 .needs_document = true,
                 .available = [](const Context& cx) {
                   // add_window_row enables its selection button by this same test.
                   const OpenDocument* doc = cx.ops().active_document();
                   return doc && doc->session.selection.has_value();
                 },
                 .run = add_window_from_selection});
  r.add_command({.command = Command::Radial, .needs_document = true,
                 .run = [](Context& cx) { add_gradient_mask_layer(cx, true); }});
  r.add_command({.command = Command::Linear, .needs_document = true,
                 .run = [](Context& cx) { add_gradient_mask_layer(cx, false); }});
  r.add_command({.command = Command::GradeQualifier, .needs_document = true, .available = grading_mode,
                 .run = toggle_qualifier_pick});
  r.add_command({.command = Command::GradeMatte, .needs_document = true, .available = grading_mode,
                 .run = toggle_qualifier_matte});
}
