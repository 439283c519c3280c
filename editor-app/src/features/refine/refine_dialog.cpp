/*
 * Registers the commands that open, apply and cancel an edge refinement, whose state is a
 * RefineSession kept among the active document's sessions. Opening needs a selection, its mask at
 * the reduced size and a source image; applying and cancelling are available only while that
 * session exists. Closing means dropping the Refine mode from the document.
 */
#include "features/refine/refine_dialog.h"

#include <memory>
#include <string>

#include "features/refine/refine_session.h"
#include "host/open_document.h"
#include "kit/i18n.h"
#include "settings/settings.h"
#include "host/services/documents/document_ops.h"
#include "host/services/window/window_service.h"

namespace {

RefineSession* open_session(const feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  return od ? od->find<RefineSession>() : nullptr;
}

void open_refine(feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  if (!od) return;
  Session& s = od->session;
  if (!s.selection) {
    cx.main_window().toast(std::string(i18n::tr(cx.lang(), "refine.no.selection")), true);
    return;
  }
  // Without the reduced mask there is nothing to preview on, and the command ends without a
  // message.
  if (!s.reduced.selection_mask) return;
  const bool all_layers = cx.settings().refine.all_layers;
  // Taken before the old session is dropped: if no source can be made, a session already open
  // stays as it is.
  std::optional<refineui::Source> source = refineui::take_source(s.reduced.document, all_layers);
  if (!source) return;
  od->drop(TabMode::Refine);  // a second opening replaces the first
  // Capped at 1, so the working image is never treated as larger than the document.
  const float scale = std::min(s.reduced.scale, 1.0f);
  od->sessions.push_back(std::make_unique<RefineSession>(std::move(*source), *s.reduced.selection_mask, scale,
                                                         all_layers, s.document.mode, s.document.space));
}

void apply_refine(feature::Context& cx) {
  RefineSession* r = open_session(cx);
  if (!r) return;
  // A refusal is a text key: it is shown and the session stays open with its strokes. An empty
  // answer goes on to close it.
  if (std::optional<std::string> refused = r->apply(cx, *cx.ops().active_document())) {
    cx.main_window().toast(std::string(i18n::tr(cx.lang(), *refused)), true);
    return;
  }
  cx.ops().active_document()->drop(TabMode::Refine);
}

}  // namespace

void install_refine_dialog(feature::Registry& registry) {
  const auto is_open = [](const feature::Context& cx) { return open_session(cx) != nullptr; };
  registry.add_command({.command = Command::Refine, .needs_document = true, .run = open_refine});
  registry.add_command({.command = Command::RefineApply, .needs_document = true, .available = is_open, .run = apply_refine});
  registry.add_command({.command = Command::RefineCancel,
                        .needs_document = true,
                        .available = is_open,
                        .run = [](feature::Context& cx) {
                          if (open_session(cx)) cx.ops().active_document()->drop(TabMode::Refine);
                        }});
}
