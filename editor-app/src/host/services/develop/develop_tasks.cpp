/*
 * Builds the busy-line tasks for a development, a decode and a white balance; the work itself is
 * not started here. Each task remembers the channel of the one job it was made for, and its poll
 * finishes it once the slot is gone, empty or holding another channel. The slot therefore has to
 * be filled before the task is first polled, or that poll ends it.
 */
#include "host/services/develop/develop_tasks.h"

#include <filesystem>

#include "composite/develop_slot.h"
#include "document/develop_jobs.h"
#include "host/feature.h"
#include "kit/i18n.h"

namespace develop_tasks {

tasks::Task development(std::shared_ptr<DevelopSlots> slots, const DevelopJob& job, std::string_view name,
                        uint8_t lang) {
  tasks::Task t{.id = std::string(DEVELOP), .label = i18n::tr_args(lang, "busy.developing", {std::string(name)}),
                .progress = tasks::job_progress(job.cancel), .shown = job.full_size, .show_after = SHOW_AFTER};
  // Copies the cancel handle, since `job` is only a reference and may be gone by the time this
  // runs.
  t.at_quit = [cancel = job.cancel] {
    if (cancel) cancel->cancel();
  };
  // Held weakly: the task keeps neither the job's channel nor the slots alive.
  t.poll = [weak = std::weak_ptr<DevelopSlots>(slots), receiver = std::weak_ptr<DevelopChannel>(job.receiver)](
               feature::Context& cx) {
    const std::shared_ptr<DevelopSlots> s = weak.lock();
    const std::shared_ptr<DevelopChannel> mine = receiver.lock();
    if (!s || !mine || !s->develop || s->develop->receiver != mine) cx.tasks().finish(DEVELOP);
  };
  return t;
}

tasks::Task decode(std::shared_ptr<DevelopJobs> jobs, const DecodeSlot& slot, uint8_t lang) {
  // Stays empty when the source has been released or has no path; the label is then built with an
  // empty name.
  std::string file;
  if (const std::shared_ptr<const RawSource> source = slot.request.source.lock(); source && source->path)
    file = std::filesystem::path(*source->path).filename().string();
  tasks::Task t{.id = std::string(DECODE), .label = i18n::tr_args(lang, "busy.decoding", {file}),
                .show_after = SHOW_AFTER};
  t.poll = [weak = std::weak_ptr<DevelopJobs>(jobs), receiver = std::weak_ptr<DecodeChannel>(slot.receiver)](
               feature::Context& cx) {
    const std::shared_ptr<DevelopJobs> j = weak.lock();
    const std::shared_ptr<DecodeChannel> mine = receiver.lock();
    if (!j || !mine || !j->decode || j->decode->receiver != mine) cx.tasks().finish(DECODE);
  };
  return t;
}

namespace {

// The jobs' pending request is the one the task was made for.
bool pending_is(const std::shared_ptr<DevelopJobs>& jobs, const std::weak_ptr<AnalysisChannel<WbOutcome>>& receiver) {
  // An expired channel locks to null, and without the null test it would equal a pending request
  // whose receiver is null.
  const std::shared_ptr<AnalysisChannel<WbOutcome>> mine = receiver.lock();
  return jobs && mine && jobs->white_balance.pending && jobs->white_balance.pending->receiver == mine;
}

}  // namespace

tasks::Task white_balance(std::shared_ptr<DevelopJobs> jobs, uint8_t lang) {
  tasks::Task t{.id = std::string(WHITE_BALANCE), .label = std::string(i18n::tr(lang, "busy.wb")),
                .show_after = SHOW_AFTER};
  std::weak_ptr<AnalysisChannel<WbOutcome>> receiver;
  // Read once, here: with nothing pending it stays empty, so Stop drops nothing and the first poll
  // finishes the task.
  if (jobs && jobs->white_balance.pending) receiver = jobs->white_balance.pending->receiver;
  const std::weak_ptr<DevelopJobs> weak = jobs;
  t.stop = [weak, receiver] {
    const std::shared_ptr<DevelopJobs> j = weak.lock();
    // A newer request that has since taken the slot has another channel and is left pending.
    if (pending_is(j, receiver)) j->white_balance.pending.reset();
    return true;
  };
  t.poll = [weak, receiver](feature::Context& cx) {
    if (!pending_is(weak.lock(), receiver)) cx.tasks().finish(WHITE_BALANCE);
  };
  return t;
}

}  // namespace develop_tasks
