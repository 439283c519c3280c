// Selection and path commands.
#include "commands/select_commands.h"

#include "commands/command_state.h"
#include "host/library_seam.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"
#include "kit/i18n.h"
#include "selection/paths.h"
#include "selection/shape.h"
#include "host/services/window/window_service.h"

using commands::session;
using commands::tab_state;
using feature::Context;
using C = Command;

namespace {

bool has_selection(const Context& cx) { return tab_state(cx).selection; }
// A path without knots does not count, so a list of empty paths leaves both path commands off.
bool has_path(const Context& cx) {
  for (const Path& p : session(cx).paths)
    if (!p.knots.empty()) return true;
  return false;
}
// In the library view Select all and Deselect act on its photos, unless a text field takes the keys.
bool keys_free(const Context& cx) { return !cx.main_window().text_focus(); }

}  // namespace

void install_select_commands(feature::Registry& r) {
  r.add_command({.command = C::SelectAll,
                 .needs_document = true,
                 .run =
                     [](Context& cx) {
                       // One command serves both views: in the library it selects photos and
                       // returns before touching the document's selection.
                       if (cx.library().shown()) return cx.library().select(true);
                       const Document& d = session(cx).document;
                       // For a document of 6000 by 4000 the rectangle runs from 0, 0 to 6000,
                       // 4000, the whole canvas.
                       cx.ops().replace_selection(Shape{Shape::Rect{0, 0, float(d.width), float(d.height)}});
                     },
                 .in_library = keys_free});
  r.add_command({.command = C::Deselect,
                 .needs_document = true,
                 .available = has_selection,
                 .run =
                     [](Context& cx) {
                       if (cx.library().shown()) return cx.library().select(false);
                       // An empty optional clears the selection; the same call with a shape sets
                       // one.
                       cx.ops().replace_selection(std::nullopt);
                     },
                 .in_library = keys_free});
  r.add_command({.command = C::SelectInvert, .needs_document = true, .available = has_selection, .run = [](Context& cx) {
                   // The history entry is pushed before the selection changes; pushed afterwards,
                   // it would come when the inversion is already in place.
                   cx.commands().push_history("h.select.invert");
                   Session& s = session(cx);
                   if (s.selection) {
                     // The outline stays and only its flag flips, so inverting twice brings back
                     // the first state. The flip is made on a clone and handed over through
                     // set_selection, not written into the session's shape directly.
                     Shape inverted = s.selection->clone();
                     inverted.invert = !inverted.invert;
                     s.set_selection(std::move(inverted));
                   }
                 }});
  r.add_command({.command = C::SelectDelete,
                 .needs_document = true,
                 .available =
                     [](const Context& cx) {
                       const auto t = tab_state(cx);
                       // The active layer is tested before it is dereferenced. A layer qualifies
                       // through its mask even when it is not a pixel layer, but a locked raw or a
                       // missing selection turns the command off.
                       return t.active && !t.raw_locked && t.selection && (t.active->mask || t.active->is_pixels());
                     },
                 .run = [](Context& cx) { cx.ops().delete_selected_area(); }});
  r.add_command({.command = C::PathSelect,
                 .needs_document = true,
                 .available = has_path,
                 .run = [](Context& cx) {
                   std::optional<Shape> shape = Shape::from_paths(session(cx).paths);
                   if (!shape) {
                     // Every path was too short or too flat: the selection stays as it was.
                     cx.main_window().toast(std::string(i18n::tr(cx.lang(), "path.too.small")), true);
                     return;
                   }
                   // Clears the flag so that the area of the paths is selected and not everything
                   // around it.
                   shape->invert = false;
                   cx.ops().replace_selection(std::move(shape));
                 }});
  r.add_command({.command = C::PathDelete,
                 .needs_document = true,
                 .available = has_path,
                 .run = [](Context& cx) {
                   cx.commands().push_history("h.path.delete");
                   Session& s = session(cx);
                   s.paths.clear();
                   // The paths are cleared directly in the session, so the change of view is
                   // flagged by hand.
                   s.view_changed = true;
                 }});
}
