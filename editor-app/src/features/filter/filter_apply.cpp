/*
 * Ends a filter dialog by computing its result at full size and installing it as one undo step.
 * What the computation reads is first gathered into a request that no longer depends on the
 * dialog, then the dialog is retired, and the job runs in the background for a big document or
 * inline for a smaller one. Both ways finish in finish_filter, which installs the raster or puts
 * the opening state back. A full-size preview already running for the same settings is taken over
 * instead of being computed twice.
 */
#include "features/filter/filter_apply.h"

#include <chrono>
#include <memory>
#include <thread>
#include <utility>

#include "features/filter/filter_steps.h"
#include "document/layer_raster.h"
#include "host/background_op.h"
#include "host/open_document.h"
#include "host/services/background/background_service.h"
#include "host/services/documents/document_ops.h"
#include "kit/i18n.h"
#include "host/services/window/window_service.h"

namespace filterui {

namespace {

// Document and selection are cloned explicitly, which gives the undo step and the background
// operation's restore a state of their own each.
Snapshot copy_of(const Snapshot& s) {
  return Snapshot{s.document.clone(), s.paths, s.selection ? std::optional<Shape>(s.selection->clone()) : std::nullopt,
                  s.paint_target, s.psd_16bit};
}

}  // namespace

std::optional<LayerRaster> filter_full_size_job(FullSizeRequest rq) {
  if (rq.adopted) {
    // The full-size preview of these settings is still computing: its result is the apply's.
    for (;;) {
      std::optional<FullSlot::Message> m = rq.adopted->try_recv();
      if (m) {
        // A message without output ends the wait, and the filter is computed below.
        if (m->output) return std::move(m->output);
        break;
      }
      // A sender that ended without delivering would otherwise keep this loop waiting forever.
      if (rq.adopted->closed()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  std::optional<LayerRaster> out;
  timed_step("filter at full size", [&] {
    out = compute_filter_preview(rq.op, rq.unfiltered, rq.source ? &*rq.source : nullptr,
                                 rq.coverage ? &*rq.coverage : nullptr, 1.0f, rq.channels);
  });
  return out;
}

bool finish_filter(Session& s, Finishing fin, std::optional<LayerRaster> result) {
  // The layer is looked up again because it may have gone while the work ran; a missing layer is
  // treated like a failed computation.
  if (!result || !s.document.layer_by_id(fin.target_layer)) {
    s.restore(std::move(fin.snapshot));
    return false;
  }
  // The result replaces the whole mask, so parts describing the unfiltered one must not outlive
  // it.
  if (result->is_mask())
    if (Layer* l = s.document.layer_by_id(fin.target_layer)) l->mask_parts.clear();
  set_layer_raster_by_id(s.document, fin.target_layer, std::move(*result));
  s.sync_reduced();
  // The pushed state is the one from before the dialog opened, so undo skips past any preview
  // shown in between.
  s.history.push(std::move(fin.label), std::move(fin.snapshot));
  s.view_changed = s.panels_changed = true;
  return true;
}

void apply_by_computation(feature::Context& cx, OpenDocument& od, std::unique_ptr<FilterSession> f,
                          std::string label) {
  Session& s = od.session;
  const auto changed = [&od] { od.view_dirty[0] = od.view_dirty[1] = true; };
  // Read from the snapshot, not from the live document: that one may already hold a preview, and
  // the filter would then run on its own output.
  std::optional<LayerRaster> unfiltered = clone_layer_raster_by_id(f->snapshot.document, f->target_layer, f->target_mask);
  if (!unfiltered) {
    // The layer is gone or changed kind: back to the opening state, no step.
    s.restore(std::move(f->snapshot));
    changed();
    retire_session(cx, std::move(f));
    return;
  }
  FullSizeRequest rq{.adopted = std::nullopt,
                     .unfiltered = std::move(*unfiltered),
                     .source = std::nullopt,
                     .coverage = std::nullopt,
                     .op = f->op,
                     .channels = channel_mask_of(od)};
  // Only a computation still running for exactly the current settings is adopted. A result for
  // older settings would install something the user no longer sees in the dialog.
  if (f->full.running() && f->full.requested && *f->full.requested == f->op && f->full.receiver) {
    rq.adopted = std::move(f->full.receiver);
    f->full.receiver.reset();
    f->full.requested.reset();
    // The computation now belongs to the apply: ending the dialog must not stop it.
    f->full.stop_flag = std::make_shared<std::atomic<bool>>(false);
    f->cancel_flag = std::make_shared<std::atomic<bool>>(false);
  }
  // The source raster is copied into the request, since the session it was obtained through is
  // retired before the job runs.
  if (const ApplyImageSettings* a = f->op.apply_image())
    if (const RasterRgba16* src = apply_image_source(cx, od, *f, *a, true)) rq.source = *src;
  rq.coverage = s.selection_mask;
  // Has to come before the snapshot is moved out below, as it clones it.
  auto fin = std::make_shared<Finishing>(Finishing{copy_of(f->snapshot), std::move(label), f->target_layer,
                                                   f->target_mask});
  const uint64_t session_id = s.id;
  const bool big = bgop::runs_in_background(s.document.width, s.document.height);
  Snapshot restore = std::move(f->snapshot);
  retire_session(cx, std::move(f));
  if (big) {
    auto request = std::make_shared<FullSizeRequest>(std::move(rq));
    // The work captures shared data and the session's id, no reference to the session or the tab:
    // either may be gone by the time the result arrives.
    auto work = [request, fin, session_id]() -> ResultCallback {
      auto result = std::make_shared<std::optional<LayerRaster>>(filter_full_size_job(std::move(*request)));
      return [fin, result, session_id](OpHost& host) {
        Session* target = host.find_session(session_id);
        if (!target) return;  // its tab was closed meanwhile
        if (!finish_filter(*target, std::move(*fin), std::move(*result)))
          host.show_toast(std::string(i18n::tr(host.language(), "op.failed")), true);
      };
    };
    if (cx.background().start_operation(std::string(i18n::tr(cx.lang(), "op.filter")), std::move(work),
                           restore_op_snapshot(session_id, std::move(restore)))) {
      changed();
      return;
    }
  }
  if (!finish_filter(s, std::move(*fin), filter_full_size_job(std::move(rq))))
    cx.main_window().toast(std::string(i18n::tr(cx.lang(), "op.failed")), true);
  changed();
}

}  // namespace filterui
