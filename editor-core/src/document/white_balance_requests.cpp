/*
 * Turns a request for a layer's white into a remembered answer, a wait for the decode or a
 * background job, then collects the result and decides what it does to the document.
 * request_white_balance fills the single pending slot and poll_white_balance empties it once the
 * channel reports anything. judge_white_balance compares the answer with the document as it is by
 * then, so one that outlived its layer or its settings is dropped.
 */
#include "document/white_balance_requests.h"

#include <utility>


namespace {

// The point and layer size count only for a Pick (kind 1); two Auto requests for the same layer
// are equal whatever their x and y hold.
bool same_request(const WbPending& p, uint64_t document, uint64_t layer_id, const WbRequest& r) {
  if (p.document != document || p.layer_id != layer_id || (p.request.kind == 1) != (r.kind == 1)) return false;
  if (r.kind != 1) return true;
  return p.request.x == r.x && p.request.y == r.y && p.request.layer_width == r.layer_width &&
         p.request.layer_height == r.layer_height;
}

}  // namespace

WbAsk request_white_balance(DevelopJobs& jobs, uint64_t document, const Layer& layer, const WbRequest& request,
                            const LensCorrect& lens, const JobNotify& wake) {
  if (!layer.raw || !layer.is_pixels() || !layer.raw->source) return {};
  const RawLayer& raw = *layer.raw;
  WhiteBalanceRequests& wb = jobs.white_balance;
  const AnalysisSource source = AnalysisSource::of(raw);
  WbPending asked{request, document, layer.id, raw.develop.temperature, raw.develop.tint, source, nullptr};
  if (request.kind != 1)
    for (const WbRemembered& r : wb.remembered)
      if (r.source.matches(source)) return {WbStart::Answered, WbArrival{std::move(asked), r.answer}};
  if (wb.pending && same_request(*wb.pending, document, layer.id, request)) return {WbStart::Same, std::nullopt};
  std::shared_ptr<const DecodedRaw> decoded = jobs.find_decoded(raw);
  // Nothing is recorded as pending on this path, so the request has to be made again once the
  // decode is there.
  if (!decoded) {
    jobs.start_raw_job(raw, wake);
    return {WbStart::Waiting, std::nullopt};
  }
  if (!jobs.spawn) return {WbStart::Waiting, std::nullopt};
  auto channel = std::make_shared<AnalysisChannel<WbOutcome>>();
  auto sender = std::make_shared<AnalysisSender<WbOutcome>>(channel);
  auto job = std::make_shared<WbJob>();
  job->layer = raw;
  job->request = request;
  job->raw = std::move(decoded);
  job->lens = lens;
  job->send = [sender](WbOutcome o) {
    sender->channel->send(AnalysisMessage<WbOutcome>{0, std::make_shared<const WbOutcome>(o)});
  };
  job->wake = wake.notify;
  // The job owns its input and drops it (the sender with it) when it ends; a job never started closes the
  // channel when the spawn drops it, which reads as a failed answer.
  jobs.spawn("white balance", [job]() mutable {
    auto owned = std::make_unique<WbJob>(std::move(*job));
    job.reset();
    white_balance_job_body(std::move(owned));
  });
  asked.receiver = std::move(channel);
  // Overwriting the slot drops the receiver of an earlier request, so its answer can no longer be
  // collected.
  wb.pending = std::move(asked);
  return {WbStart::Started, std::nullopt};
}

std::optional<WbArrival> poll_white_balance(WhiteBalanceRequests& wb) {
  if (!wb.pending) return std::nullopt;
  AnalysisMessage<WbOutcome> m;
  const auto polled = wb.pending->receiver->poll(m);
  if (polled == AnalysisChannel<WbOutcome>::Poll::Empty) return std::nullopt;
  // Whatever is not Empty ends the request; if no result came with it, the answer becomes a
  // failure.
  WbOutcome outcome = m.result ? *m.result : WbOutcome::failure(WbReason::None);
  WbArrival arrival{std::move(*wb.pending), outcome};
  wb.pending.reset();
  arrival.asked.receiver.reset();
  // Remembers only a successful Auto answer whose photo still exists; the search keeps the list to
  // one entry per source.
  if (outcome.failed == 0 && arrival.asked.request.kind != 1 && !arrival.asked.source.source.expired()) {
    bool known = false;
    for (const WbRemembered& r : wb.remembered) known = known || r.source.matches(arrival.asked.source);
    if (!known) wb.remembered.push_back(WbRemembered{arrival.asked.source, outcome});
  }
  return arrival;
}

WbVerdict judge_white_balance(const WbArrival& arrival, uint64_t document, const Document& doc) {
  WbVerdict v;
  const Layer* layer = doc.active_layer();
  if (arrival.asked.document != document || !layer || layer->id != arrival.asked.layer_id || !layer->raw) return v;
  const Develop& d = layer->raw->develop;
  // The stored values are copies of the layer's, so an untouched layer compares exactly equal.
  if (d.temperature != arrival.asked.temperature || d.tint != arrival.asked.tint) return v;
  const WbOutcome& o = arrival.outcome;
  v.layer_id = layer->id;
  if (o.failed != 0) {
    static constexpr const char* REASONS[3] = {"raw.wb.pick.outside", "raw.wb.pick.clipped", "raw.wb.pick.dark"};
    // Also guards the table index: reasons 0 to 2 have a text, while 255 leaves the verdict at
    // Drop.
    if (o.reason > 2) return v;  // nothing to tell
    v.kind = WbVerdict::Kind::Toast;
    v.text_key = REASONS[o.reason];
    return v;
  }
  v.kind = WbVerdict::Kind::Apply;
  v.text_key = arrival.asked.request.kind == 1 ? "raw.h.wb.pick" : "raw.h.wb.auto";
  v.develop = develop_with_white_balance(d, layer->raw->shot.shot_tint, o.x, o.y);
  return v;
}

bool apply_layer_develop(Session& session, uint64_t layer_id, const Develop& develop, const std::string& label) {
  const Layer* found = session.document.layer_by_id(layer_id);
  // Tested before the push, so a failed call leaves no undo step behind.
  if (!found || !found->raw) return false;
  // The snapshot has to be taken before the loop below overwrites the settings, or undo would
  // restore the new ones.
  session.history.push(label, session.snapshot());
  // The reduced copy is developed again by the scheduler: its key no longer matches the new settings.
  for (Document* d : {&session.document, &session.reduced.document})
    for (Layer& l : d->layers)
      if (l.id == layer_id && l.raw) l.raw->develop = develop;
  session.view_changed = true;
  session.panels_changed = true;
  return true;
}
