// The development's jobs over the frame: the job record made at start-up, the frame's reading of the decode slot
// and of the white balance, the raw phase that installs developments and starts the next, and the write of a
// document's development to its photo's sidecar and catalog row.
#include <algorithm>
#include <chrono>
#include <utility>

#include "host/services/develop/development.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/services/develop/develop_tasks.h"
#include "host/services/develop/raw_jobs.h"
#include "shell/window.h"
#include "shell/repaint.h"
#include "composite/input_quiet.h"
#include "catalog/jobs.h"
#include "composite/develop_frame.h"
#include "composite/part_step.h"
#include "canvas/canvas_view.h"
#include "composite/develop_start.h"
#include "document/develop_jobs.h"
#include "document/white_balance_requests.h"
#include "host/raw_picks.h"
#include "develop_gpu/analysis_bodies.h"
#include "develop_gpu/pick_lens.h"
#include "kit/i18n.h"
#include "shell/job_thread.h"
#include "shell/logfile.h"
#include "raw_handover.h"

void Development::install() {
  jobs = std::make_shared<DevelopJobs>();
  // Jobs start through the App's spawner when one is installed (the tests'), else on a named thread of their own.
  // A job that cannot start is dropped, which closes its channel: the frame then reads a failed decode.
  jobs->spawn = [this](const std::string& name, std::function<void()> job) {
    if (app_.background.spawner) (void)app_.background.spawner(name, std::move(job));
    else (void)spawn_named_job_thread(name, std::move(job));
  };
  jobs->decode_steps = std::make_shared<const RawJobSteps>(raw_adapter::job_steps());
  jobs->analysis_steps = std::make_shared<const AnalysisSteps>(develop_gpu::analysis_steps());
  slots = std::make_shared<DevelopSlots>();
  slots->start_develop = [this](Session& s, size_t index, bool full_size, uint64_t key) {
    // Jobs answer from their own threads: the thread-safe repaint wakes the window.
    std::optional<DevelopJob> job = start_develop(*jobs, s, index, full_size, key, JobNotify{[] { post_repaint(); }});
    if (job) {
      app_.tasks.finish(develop_tasks::DEVELOP);
      app_.tasks.start(develop_tasks::development(slots, *job, s.name, app_.lang()));
    }
    return job;
  };
  app_.registry.state<feature::RawJobs>() = feature::RawJobs{jobs, slots};
}

void Development::run_coordinator(WindowContext& window) {
  if (!jobs || !slots) return;
  Documents& documents = app_.documents;
  DevelopView view;
  view.pointer_held = window.input().pointer_held;
  view.quiet = window.time() - app_.main_window.last_input_at() >= std::chrono::duration<double>(QUIET_AFTER).count();
  Session* session = documents.active_tab ? &documents.active_tab->session : nullptr;
  // The canvas's view as last drawn: what a zoomed raw photo's on-screen part is developed for.
  const std::shared_ptr<CanvasState>& canvas_state = app_.view.canvas_state();
  CanvasTab* tab = nullptr;
  if (documents.active_tab && canvas_state) {
    auto it = canvas_state->tabs.find(documents.active_tab->id());
    if (it != canvas_state->tabs.end()) tab = it->second.get();
  }
  if (tab && tab->view_valid) {
    view.known = true;
    view.x0 = tab->visible_rect.x0;
    view.y0 = tab->visible_rect.y0;
    view.x1 = tab->visible_rect.x1;
    view.y1 = tab->visible_rect.y1;
    view.zoom = tab->view_scale;
  }
  // A development that lands in this frame marks the session's view changed; the flag is read here alone.
  if (session) session->view_changed = false;
  const DevelopOutcome out = develop_frame_coordinator(*jobs, *slots, session, view, JobNotify{[] { post_repaint(); }});
  // The canvas composites the new pixels: without this the view kept the picture of the older settings.
  if (session && session->view_changed)
    documents.active_tab->view_dirty[0] = documents.active_tab->view_dirty[1] = true;
  if (canvas_state)
    for (auto& [id, t] : canvas_state->tabs) {
      const ShownPart* part = t.get() == tab && session ? part_to_show(slots->part, *session) : nullptr;
      // A new part (or none) is painted in the next frame.
      if ((part ? part->serial : 0) != (t->screen_part ? t->screen_part->serial : 0)) window.request_repaint();
      t->screen_part = part ? std::optional<ShownPart>(*part) : std::nullopt;
      t->screen_part_newer = part && part_is_newer(*part, *session);
    }
  for (int8_t code : out.codes)
    app_.main_window.push_toast(window, std::string(i18n::tr(app_.lang(), develop_code_text_key(code))), true);
  if (session && session->view_changed) window.request_repaint();
  if (out.wake) window.request_repaint_after(std::chrono::duration<double>(*out.wake).count());
}

void Development::poll_decode(WindowContext& window) {
  if (!jobs) return;
  // Decodes of sources no layer holds any more are let go, so their photos are freed.
  jobs->prune_dead();
  if (!jobs->decode) return;
  // A decode the scheduler started is listed from the frame after; its task ends itself with the slot.
  if (!app_.tasks.running(develop_tasks::DECODE))
    app_.tasks.start(develop_tasks::decode(jobs, *jobs->decode, app_.lang()));
  std::shared_ptr<const DecodedRaw> decoded;
  if (jobs->decode->receiver->poll(decoded) == DecodeChannel::Poll::Empty) return;
  DecodeRequest request = std::move(jobs->decode->request);
  jobs->decode.reset();
  if (!decoded) {
    // Not decoded again: the layers of this source stop asking for a development they cannot get.
    jobs->remember_undecodable(request);
    app_.main_window.push_toast(window, std::string(i18n::tr(app_.lang(), "raw.decode.failed")), true);
  } else {
    // The photo joins the decodes held for its source: a later request of the same kind finds it there and
    // decodes nothing again.
    jobs->retire(std::move(request), std::move(decoded));
  }
  window.request_repaint();
}

namespace {

// Applies or tells what an answer of the job "white balance" comes to, on the document it was asked for.
void settle_white_balance(App& app, WindowContext& window, const WbArrival& arrival) {
  OpenDocument* doc = app.documents.active_tab ? &*app.documents.active_tab : nullptr;
  if (!doc) return;
  const WbVerdict v = judge_white_balance(arrival, doc->session.id, doc->session.document);
  if (v.kind == WbVerdict::Kind::Toast) {
    app.main_window.push_toast(window, std::string(i18n::tr(app.lang(), v.text_key)), true);
    // A failed pick leaves the eyedropper armed on the same layer, so the next click tries again.
    if (arrival.asked.request.kind == 1)
      app.registry.state<feature::RawPicks>().wb_pick = feature::PickTarget{arrival.asked.document, v.layer_id};
  } else if (v.kind == WbVerdict::Kind::Apply &&
             apply_layer_develop(doc->session, v.layer_id, v.develop, std::string(i18n::tr(app.lang(), v.text_key)))) {
    app.tools.begin_gesture_step();
    doc->view_dirty[0] = doc->view_dirty[1] = true;
    window.request_repaint();
  }
}

}  // namespace

void Development::white_balance(const WbRequest& request) {
  if (!jobs || !app_.documents.active_tab) return;
  const Session& s = app_.documents.active_tab->session;
  const Layer* layer = s.document.active_layer();
  if (!layer) return;
  const WbAsk ask = ::request_white_balance(*jobs, s.id, *layer, request, develop_gpu::pick_lens_correct(),
                                          JobNotify{[] { post_repaint(); }});
  if (ask.start == WbStart::Started) {
    app_.tasks.finish(develop_tasks::WHITE_BALANCE);
    app_.tasks.start(develop_tasks::white_balance(jobs, app_.lang()));
  }
  if (ask.start == WbStart::Waiting)
    app_.main_window.push_toast(window(), std::string(i18n::tr(app_.lang(), "raw.wb.wait")), false);
  else if (ask.answer)
    settle_white_balance(app_, window(), *ask.answer);
}

void Development::poll_white_balance(WindowContext& window) {
  if (!jobs) return;
  if (std::optional<WbArrival> arrival = ::poll_white_balance(jobs->white_balance))
    settle_white_balance(app_, window, *arrival);
}

void Development::flush_pending(uint64_t document_id) {
  OpenDocument* doc = app_.documents.find_document(document_id);
  if (!doc) return;
  std::optional<PendingDevelopment> pending = doc->session.pending_raw_develop();
  if (!pending) return;
  doc->session.mark_developed(pending->record);
  library::DevelopmentsSave save;
  save.path = pending->source_path.path;
  save.develop = pending->record.develop;
  save.geometry = pending->record.geometry;
  save.width = pending->record.width;
  save.height = pending->record.height;
  save.done = [path = save.path](Result<void, IoError> sidecar, Result<void, catalog::CatalogError> stored) {
    if (!sidecar) logfile::log("development not saved: " + path.string() + ": " + sidecar.error().message);
    if (!stored && !stored.error().is_closed())
      logfile::log("development not stored: " + path.string() + ": " + catalog::to_string(stored.error()));
  };
  library::send_development(std::move(save));
  // The writes are in arrival order, so the flush's answer comes once this development is written.
  auto [tx, rx] = library::Channel<bool>::make();
  library::send_development(library::DevelopmentsFlush{std::move(tx)});
  (void)rx.recv();
}
