// What the side column's sections read of the view and mark on the App through the frame's context.
#include <algorithm>

#include "canvas/canvas_view.h"
#include "gpu/histogram.h"
#include "gpu/reduce.h"
#include "gpu/submit.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/develop_copies.h"
#include "host/feature.h"
#include "color/mode_display.h"
#include "composite/gpu_composite.h"
#include "composite/develop_now.h"
#include "composite/develop_start.h"
#include "document/develop_jobs.h"
#include "shell/repaint.h"

namespace feature {

bool Context::begin_gesture_step() const { return !std::exchange(app_.gesture_step_pushed, true); }

void Context::document_view_changed() const {
  if (!app_.documents.active_tab) return;
  app_.documents.active_tab->session.view_changed = true;
  app_.documents.active_tab->view_dirty[0] = app_.documents.active_tab->view_dirty[1] = true;
}

}  // namespace feature

// ---- The raw development panel.

namespace feature {

std::shared_ptr<const DecodedRaw> DevelopService::raw_decode(const RawLayer& raw) {
  return app_.develop_jobs ? ::held_decode(*app_.develop_jobs, raw) : nullptr;
}

bool DevelopService::raw_source_read(const RawLayer& raw) {
  if (!app_.develop_jobs || !raw.source) return false;
  if (app_.develop_jobs->find_decoded(raw)) return true;
  const DecodeKind kind = decode_kind_for(raw.develop);
  for (const DecodeRequest& e : app_.develop_jobs->undecodable)
    if (decode_request_matches(e, raw.source, kind)) return true;
  return false;
}

bool DevelopService::development_busy() {
  const bool decoding = app_.develop_jobs && (app_.develop_jobs->decode || !app_.develop_jobs->waiting.empty() ||
                                              app_.develop_jobs->white_balance.pending);
  const bool developing = app_.develop_slots && (app_.develop_slots->develop || app_.develop_slots->detached);
  return decoding || developing;
}

void DevelopService::request_develop(const RawLayer& raw) {
  // The job wakes the window from its own thread when it has answered.
  if (app_.develop_jobs) app_.develop_jobs->start_raw_job(raw, JobNotify{[] { post_repaint(); }});
}

bool DevelopService::develop_active_raw_now() {
  OpenDocument* d = context().active_document();
  if (!app_.develop_jobs || !d) return false;
  const Layer* l = d->session.reduced.document.active_layer();
  return l && develop_reduced_now(*app_.develop_jobs, d->session, l->id);
}

std::optional<std::pair<float, float>> DevelopService::auto_white(const RawLayer& raw) {
  if (!app_.develop_jobs || !raw.source) return std::nullopt;
  const AnalysisSource source = AnalysisSource::of(raw);
  for (const WbRemembered& r : app_.develop_jobs->white_balance.remembered)
    if (r.source.matches(source) && r.answer.failed == 0) return std::make_pair(r.answer.x, r.answer.y);
  return std::nullopt;
}

bool DevelopService::develop_copied() { return context().state<DevelopCopies>().develop_clipboard.has_value(); }

}  // namespace feature
