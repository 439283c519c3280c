/*
 * Registers the commands that open, apply and cancel a perspective correction. Opening builds a
 * source picture from the document's reduced copy and stores a PerspectiveSession among the
 * document's own sessions. Apply and cancel look that session up on the active document, are
 * available only while it exists, and drop it; apply then passes its settings on to the
 * correction.
 */
#include "features/perspective/perspective_dialog.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "composite/develop_start.h"
#include "features/perspective/perspective_session.h"
#include "features/perspective/perspective_source.h"
#include "host/open_document.h"
#include "host/services/develop/develop_service.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"

namespace {

// Looked up anew on each call, since the active document can change between commands. The pointer
// belongs to the document and must not be used after the session is dropped; null means no
// document or no open session.
PerspectiveSession* open_session(const feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  return od ? od->find<PerspectiveSession>() : nullptr;
}

// Raw layers of the reduced copy developed at its scale from their photos, found among the decoded ones or
// decoded now.
perspui::RawDevelop reduced_development(const feature::Context& cx, const Session& session) {
  // Scale, mode and space are read out now, so the returned function does not refer to the
  // session. It does hold `cx` by reference and must not outlive it.
  const float scale = session.reduced.scale;
  const Mode mode = session.reduced.document.mode;
  const Space space = session.reduced.document.space;
  return [&cx, scale, mode, space](const RawLayer& raw, uint64_t w, uint64_t h)
             -> Result<develop_gpu::DevelopedLayer, std::string> {
    // The shared pointer keeps the decoded photo alive while it is developed. A failed decode and
    // a failed development both come back as text.
    const std::shared_ptr<const DecodedRaw> decoded = cx.develop().decoded_photo(raw);
    if (!decoded) return fail(std::string("the photo could not be decoded"));
    DevelopJobMessage developed = develop_at_scale(raw, *decoded, scale, mode, space, w, h);
    if (!developed) return fail(std::string(gpu::to_string(developed.error())));
    return std::move(*developed);
  };
}

void open_perspective(feature::Context& cx) {
  // Pending edits are committed before the document is read, so that the source picture is made
  // with them included.
  cx.commands().commit_pending_edits();
  OpenDocument* od = cx.ops().active_document();
  if (!od) return;
  const Document& reduced = od->session.reduced.document;
  // Made here, on the interface thread: a development at the reduced copy's size is short, and only raw layers
  // under an earlier correction need one.
  std::vector<uint8_t> source =
      perspui::source_picture(od->session.document, reduced, reduced_development(cx, od->session));
  // The state takes the full document along with the reduced width and height, because the source
  // picture has the reduced copy's size.
  perspui::PerspectiveState state =
      perspui::open_state(od->session.document, std::move(source), reduced.width, reduced.height);
  od->drop(TabMode::Perspective);  // a second opening replaces the first
  od->sessions.push_back(std::make_unique<PerspectiveSession>(std::move(state)));
}

}  // namespace

void install_perspective_dialog(feature::Registry& registry) {
  registry.add_command({.command = Command::Perspective, .needs_document = true, .run = open_perspective});
  registry.add_command({.command = Command::PerspApply,
                        .needs_document = true,
                        .available = [](const feature::Context& cx) { return open_session(cx) != nullptr; },
                        .run =
                            [](feature::Context& cx) {
                              // The lookup is repeated here rather than relying on `available`,
                              // and it also yields the session whose settings are needed.
                              if (PerspectiveSession* p = open_session(cx)) {
                                // The session closes first: the warp may go on in the background.
                                const PerspectiveSettings settings = p->state().settings;
                                // `p` is not used past this line; the settings were copied by
                                // value above for that reason.
                                cx.ops().active_document()->drop(TabMode::Perspective);
                                apply_perspective_correction(cx, settings);
                              }
                            }});
  registry.add_command({.command = Command::PerspectiveCancel,
                        .needs_document = true,
                        .available = [](const feature::Context& cx) { return open_session(cx) != nullptr; },
                        .run =
                            [](feature::Context& cx) {
                              // Cancelling reads no settings: they go with the session.
                              if (open_session(cx)) cx.ops().active_document()->drop(TabMode::Perspective);
                            }});
}
