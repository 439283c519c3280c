// Undo, the clipboard, content-aware fill, layer flips, the swatches, adjustment reset and settings.
#include "commands/edit_commands.h"

#include <string>

#include "commands/command_state.h"
#include "host/services/documents/document_ops.h"
#include "host/services/tools/tools_service.h"
#include "host/services/commands/commands_service.h"
#include "kit/i18n.h"
#include "host/services/window/window_service.h"

using commands::session;
using commands::tab_state;
using feature::Context;
using C = Command;

namespace {

// The active tab's session that answers Undo itself, if one is open.
feature::TabSession* session_taking_undo(const Context& cx) {
  // The sessions are asked in their stored order and the first that takes undo wins. The tab keeps
  // ownership of the one returned.
  const OpenDocument* od = cx.ops().active_document();
  if (!od) return nullptr;
  for (const auto& s : od->sessions)
    if (s->takes_undo()) return s.get();
  return nullptr;
}

// The key names the reason for a refusal; an empty optional means there is nothing to report and
// shows no toast.
void refuse(Context& cx, const std::optional<std::string>& key) {
  if (key) cx.main_window().toast(std::string(i18n::tr(cx.lang(), *key)), true);
}

}  // namespace

void install_edit_commands(feature::Registry& r) {
  // An open session that takes undo makes the row available even when the document's own history
  // is empty. The test asks it first, in the same order as the run below.
  r.add_command({.command = C::Undo,
                 .needs_document = true,
                 .available =
                     [](const Context& cx) { return session_taking_undo(cx) || !session(cx).history.undo.empty(); },
                 .run = [](Context& cx) {
                   // A session that keeps steps of its own (liquify strokes, the fill's sampling strokes) takes
                   // back its last one.
                   if (feature::TabSession* t = session_taking_undo(cx)) {
                     // Returning here keeps it to one step per command: the document's history is
                     // not touched while a session answers.
                     t->undo_step(cx);
                     return;
                   }
                   session(cx).undo();
                   // The view composites the restored layers (a removed adjustment layer included).
                   cx.ops().document_view_changed();
                 }});
  // Redo reads the document's history alone; unlike Undo, it does not ask the tab's sessions.
  r.add_command({.command = C::Redo,
                 .needs_document = true,
                 .available = [](const Context& cx) { return !session(cx).history.redo.empty(); },
                 .run = [](Context& cx) {
                   session(cx).redo();
                   cx.ops().document_view_changed();
                 }});

  // The clipboard is decided before the tab's modes: it never reaches into a pending edit.
  r.add_command({.command = C::Cut,
                 .needs_document = true,
                 .available =
                     [](const Context& cx) {
                       // Cut needs a selection as well as an editable pixel layer, while Copy
                       // below does without the selection. A RAW layer whose pixels are the target
                       // fails on editable.
                       const auto t = tab_state(cx);
                       return t.selection && !cx.main_window().text_focus() && t.editable && !t.transform;
                     },
                 .run = [](Context& cx) { cx.ops().copy_to_clipboard(false, true); },
                 .decides_first = true});
  // Of the two flags of copy_to_clipboard, the first is true only for the merged copy and the
  // second only for Cut; a plain Copy passes false for both.
  r.add_command({.command = C::Copy,
                 .needs_document = true,
                 .available =
                     [](const Context& cx) {
                       const auto t = tab_state(cx);
                       return !cx.main_window().text_focus() && t.editable && !t.transform;
                     },
                 .run = [](Context& cx) { cx.ops().copy_to_clipboard(false, false); },
                 .decides_first = true});
  // The active layer is not tested here, so a merged copy is also available while a group or an
  // adjustment layer is active.
  r.add_command(
      {.command = C::CopyMerged,
       .needs_document = true,
       .available = [](const Context& cx) { return !cx.main_window().text_focus() && !tab_state(cx).transform; },
       .run = [](Context& cx) { cx.ops().copy_to_clipboard(true, false); },
       .decides_first = true});
  r.add_command({.command = C::Paste,
                 .available =
                     [](const Context& cx) {
                       // The row does not ask for a document, so the tab may be null; that passes
                       // the test, and Paste is available with nothing open.
                       const OpenDocument* tab = cx.ops().active_document();
                       // Not while a session of the tab or a live gradient waits.
                       return !cx.main_window().text_focus() && (!tab || !tab->edit_in_progress());
                     },
                 .run = [](Context& cx) { cx.ops().paste_from_clipboard(); },
                 .decides_first = true});

  // The loop variable is captured by value because the row runs long after the loop has ended.
  for (const C c : {C::FlipLayerH, C::FlipLayerV})
    r.add_command({.command = c,
                   .needs_document = true,
                   .available =
                       [](const Context& cx) {
                         // A flip takes a RAW layer whose pixels are the target too, although
                         // editable is false for it.
                         const auto t = tab_state(cx);
                         return t.editable || t.raw_locked;
                       },
                   .run = [c](Context& cx) { refuse(cx, cx.ops().flip_layer(c == C::FlipLayerH)); }});

  r.add_command({.command = C::SwapColors, .run = [](Context& cx) { cx.tools().swap_colours(); }});
  r.add_command({.command = C::DefaultColors, .run = [](Context& cx) { cx.tools().default_colours(); }});

  // The film-scan settings are kept: they are a conversion of the photo, not an adjustment to take back.
  r.add_command({.command = C::ResetAdjust,
                 .needs_document = true,
                 .available =
                     [](const Context& cx) {
                       // The order of the tests matters: a null layer or one of another kind stops
                       // the chain before adjustments() is dereferenced.
                       const Layer* a = tab_state(cx).active;
                       return a && a->is_adjust() && a->adjustments()->differs_from_default();
                     },
                 .run = [](Context& cx) {
                   // The history step is pushed first, while the layer still holds its old
                   // adjustments.
                   cx.commands().push_history("h.reset");
                   Session& s = session(cx);
                   Layer* a = s.document.active_layer();
                   if (Adjustments* adj = a ? a->adjustments() : nullptr) {
                     // The scan lives inside the struct that the next line overwrites, so it is
                     // moved out before the reset and back in after it. Without this pair of moves
                     // the reset would drop the film-scan settings too.
                     std::optional<Scan> scan = std::move(adj->scan);
                     *adj = Adjustments{};
                     adj->scan = std::move(scan);
                     s.sync_reduced();
                     s.view_changed = true;
                     // Both views are marked by hand, as this row does not go through
                     // document_view_changed as Undo and Redo do.
                     cx.ops().active_document()->view_dirty[0] = cx.ops().active_document()->view_dirty[1] = true;
                   }
                 }});
}
