// Apply of the liquify: the full-resolution render (a finished preview reused, a running one awaited), inline
// or as the background operation, and its end in the tab's session; and the full-resolution preview's frame step.
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "document/layer_planes.h"
#include "host/background_op.h"
#include "host/open_document.h"
#include "host/services/background/background_service.h"
#include "host/services/documents/document_ops.h"
#include "kit/frame_input.h"
#include "kit/i18n.h"
#include "shell/window.h"
#include "features/liquify/liquify_tool.h"

namespace {

// At least one node moved by 0.01 or more along x or y.
bool mesh_moved(const LiquifyMesh& m) {
  return std::any_of(m.nodes.begin(), m.nodes.end(),
                     [](const MeshOffset& d) { return std::fabs(d.dx) >= 0.01f || std::fabs(d.dy) >= 0.01f; });
}

void mark_changed(OpenDocument& od) {
  od.session.view_changed = true;
  od.session.panels_changed = true;
  od.view_dirty[0] = od.view_dirty[1] = true;
}

std::optional<RasterU16> full_selection(const Session& s) {
  if (s.selection && s.selection_mask) return *s.selection_mask;
  return std::nullopt;
}

// The render as the background operation; false when the slot is taken (the caller renders inline).
bool spawn_liquify_operation(feature::Context& cx, uint64_t session_id, LiquifyFinishing& finishing,
                             LiquifyApplyRequest& request) {
  struct Pending {
    LiquifyFinishing finishing;
    LiquifyApplyRequest request;
  };
  auto pending = std::make_shared<Pending>(Pending{std::move(finishing), std::move(request)});
  auto work = [pending, session_id]() -> std::function<void(OpHost&)> {
    auto planes = std::make_shared<std::optional<LiquifyPlanes>>(liquify_apply_job(std::move(pending->request)));
    return [pending, planes, session_id](OpHost& host) {
      // The tab closed meanwhile: its result goes with it.
      Session* s = host.find_session(session_id);
      if (!s) return;
      finish_liquify_operation(*s, std::move(pending->finishing), std::move(*planes));
      host.reset_after_resize(session_id);
    };
  };
  auto on_failure = [pending, session_id](OpHost& host) {
    if (Session* s = host.find_session(session_id)) s->restore(pending->finishing.snapshot);
    host.reset_after_resize(session_id);
  };
  if (cx.background().start_operation(std::string(i18n::tr(cx.lang(), "op.liquify")), std::move(work), std::move(on_failure)))
    return true;
  finishing = std::move(pending->finishing);
  request = std::move(pending->request);
  return false;
}

}  // namespace

LiquifyRenderInput liquify_full_preview_input(const LiquifySession& ls, std::optional<RasterU16> selection,
                                              std::array<bool, 4> flags) {
  LiquifyRenderInput in;
  in.mesh = ls.mesh;
  // The layer as liquify found it: the document's own may already hold a preview of an earlier mesh.
  if (const Layer* l = ls.before.document.layer_by_id(ls.layer_id); l && l->is_pixels()) {
    in.pixels = *l->pixels();
    if (l->k_plane && flags[3]) in.k_plane = l->k_plane;
  }
  in.selection = std::move(selection);
  in.channels = {flags[0], flags[1], flags[2]};
  return in;
}

void finish_liquify_operation(Session& session, LiquifyFinishing finishing, std::optional<LiquifyPlanes> planes) {
  // No planes, or no layer left to take them: the session goes back and no step is recorded, so Undo never
  // meets a step over pixels that were not warped.
  if (!planes || !install_liquify_planes(session.document.layers, finishing.layer_id, std::move(*planes))) {
    session.restore(std::move(finishing.snapshot));
    return;
  }
  session.history.push(std::move(finishing.label), std::move(finishing.snapshot));
  session.sync_reduced();
  session.view_changed = true;
  session.panels_changed = true;
}

void LiquifyTool::apply(feature::Context& cx, bool threaded) {
  OpenDocument* od = cx.ops().active_document();
  LiquifySession* found = od ? od->find<LiquifySession>() : nullptr;
  if (!found) return;
  std::string label(i18n::tr(cx.lang(), "h.liquify"));
  end_stroke(*found);
  // The liquify leaves the tab now; what follows works on the taken state.
  std::unique_ptr<feature::TabSession> owned;
  for (auto& s : od->sessions)
    if (s.get() == found) owned = std::move(s);
  std::erase_if(od->sessions, [](const std::unique_ptr<feature::TabSession>& s) { return !s; });
  od->edit_origin.reset();
  LiquifySession& ls = *found;
  Session& s = od->session;
  const Layer* now = s.document.layer_by_id(ls.layer_id);

  if (ls.generation != 0 && now && mesh_moved(ls.mesh)) {
    if (ls.full_preview.shown == ls.generation && now->is_pixels()) {
      // The layer already holds this mesh at full resolution.
      s.history.push(std::move(label), std::move(ls.before));
      s.sync_reduced();
      mark_changed(*od);
    } else {
      LiquifyApplyRequest request;
      if (ls.full_preview.running() && ls.full_preview.requested == ls.generation && ls.full_preview.receiver) {
        request.preview = std::move(ls.full_preview.receiver);
        ls.full_preview.receiver.reset();
        ls.full_preview.requested.reset();
        // The preview now belongs to the apply: stopping the slot below must not stop it.
        ls.full_preview.stop_flag = std::make_shared<std::atomic<bool>>(false);
      }
      request.input = liquify_full_preview_input(ls, full_selection(s), liquify_channel_flags(*od));
      LiquifyFinishing finishing{std::move(ls.before), std::move(label), ls.layer_id};
      mark_changed(*od);
      if (!threaded || !spawn_liquify_operation(cx, s.id, finishing, request)) {
        finish_liquify_operation(s, std::move(finishing), liquify_apply_job(std::move(request)));
        mark_changed(*od);
      }
    }
  } else {
    s.restore(std::move(ls.before));
    mark_changed(*od);
  }
  ls.full_preview.stop();
}

void liquify_full_preview_step(feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  LiquifySession* ls = od ? od->find<LiquifySession>() : nullptr;
  if (!ls) return;
  const auto repaint = [&cx] { cx.window().request_repaint_after(0.03); };
  LiquifyPreviewSlot& slot = ls->full_preview;
  if (slot.running()) {
    std::optional<LiquifyPlanes> out;
    const PreviewPoll p = slot.poll(ls->generation, out, repaint);
    if (p == PreviewPoll::Waiting) return;
    if (p == PreviewPoll::Result && ls->generation != 0 && out) {
      if (install_liquify_planes(od->session.document.layers, ls->layer_id, std::move(*out)))
        mark_changed(*od);
      else
        slot.shown.reset();
    }
  }
  if (ls->generation == 0 || ls->stroking) return;
  if (!preview_may_start(slot, ls->generation, cx.window().input().pointer_held, true)) return;
  LiquifyRenderInput input =
      liquify_full_preview_input(*ls, full_selection(od->session), liquify_channel_flags(*od));
  auto work = [input = std::move(input)](const std::atomic<bool>&) { return liquify_render_layer(input); };
  const auto& spawn = cx.background().thread_spawner();
  slot.start(ls->generation, std::move(work), repaint, spawn ? spawn : ThreadSpawner(spawn_worker));
}
