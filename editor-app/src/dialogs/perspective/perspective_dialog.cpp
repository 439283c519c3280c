/*
 * Adds the open, apply and cancel commands of the perspective tool and builds the session they
 * share. Opening commits pending edits, pictures the reduced document and stores a
 * PerspectiveSession in the active document's session list. Apply and cancel look the session up
 * there, are available only while it exists, and drop it.
 */
#include "dialogs/perspective/perspective_dialog.h"

#include <memory>
#include <optional>
#include <vector>

#include "color/mode_display.h"
#include "composite/gpu_composite.h"
#include "dialogs/perspective/perspective_session.h"
#include "host/open_document.h"

namespace {

PerspectiveSession* open_session(const feature::Context& cx) {
  OpenDocument* od = cx.active_document();
  return od ? od->find<PerspectiveSession>() : nullptr;
}

// The reduced copy's composite as display bytes; a blank picture when it cannot be made.
std::vector<uint8_t> reduced_picture(const Document& r) {
  const std::vector<uint8_t> blank(static_cast<size_t>(r.width * r.height * 4), 0);
  // The range from 0 to layers.size() takes in the whole layer stack.
  const std::optional<DocumentComposite> c = gpu::composite_or_cpu(r, 0, r.layers.size());
  if (!c) return blank;
  std::vector<uint8_t> bytes = mode::display_rgba8_with(c->image, c->k ? &*c->k : nullptr, r.mode, r.space, false);
  // Callers can count on exactly width * height * 4 bytes, 80000 for a 200 x 100 copy; a result of
  // another size gives way to the blank picture.
  return bytes.size() == blank.size() ? bytes : blank;
}

void open_perspective(feature::Context& cx) {
  // Comes before the document and its reduced copy are read, so the session starts from what the
  // commit leaves.
  cx.commit_pending_edits();
  OpenDocument* od = cx.active_document();
  if (!od) return;
  const Document& reduced = od->session.reduced.document;
  // The full document gives the size and the remembered correction, the reduced copy only the
  // pixels and their own size.
  perspui::PerspectiveState state =
      perspui::open_state(od->session.document, reduced_picture(reduced), reduced.width, reduced.height);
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
                              // Looked up again when run, so without an open session the command
                              // does nothing. The settings are copied out because drop ends the
                              // session that holds them.
                              if (PerspectiveSession* p = open_session(cx)) {
                                // The session closes first: the warp may go on in the background.
                                const PerspectiveSettings settings = p->state().settings;
                                cx.active_document()->drop(TabMode::Perspective);
                                apply_perspective_correction(cx, settings);
                              }
                            }});
  registry.add_command({.command = Command::PerspectiveCancel,
                        .needs_document = true,
                        .available = [](const feature::Context& cx) { return open_session(cx) != nullptr; },
                        .run =
                            [](feature::Context& cx) {
                              if (open_session(cx)) cx.active_document()->drop(TabMode::Perspective);
                            }});
}
