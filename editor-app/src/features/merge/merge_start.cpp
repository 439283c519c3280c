/*
 * Turns the dialog's choice into a background job and an entry on the task list. The choice is
 * copied into the job, and a channel for one message is split: the receiver goes into a shared
 * FileJob for the task, the sender to the worker thread. The worker sends the merged file's path
 * or a failure text, which the task's poll picks up. Job and task share one progress object,
 * through which a Stop reaches the worker.
 */
#include "features/merge/merge_start.h"

#include <memory>
#include <utility>
#include <vector>

#include "host/services/background/background_service.h"
#include "host/services/documents/document_ops.h"
#include "parts/preview_request.h"
#include "host/app_records.h"
#include "features/merge/merge_task.h"
#include "parts/tasks.h"
#include "io/oneshot.h"
#include "kit/i18n.h"
#include "merge/dng_output.h"
#include "merge_dng.h"
#include "raster/job.h"

namespace merge_start {

namespace {

// Between starts: whether the last start's failure was logged (a refused start is logged once).
struct StartLog {
  bool failure_logged = false;
};

}  // namespace

std::string answer_text(const merge::MergeAnswer& answer, uint8_t language) {
  std::vector<i18n::Arg> args(answer.args.begin(), answer.args.end());
  return i18n::fill_placeholders(i18n::tr(language, answer.key), args);
}

bool running(const feature::Context& cx) { return cx.tasks().running(merge_task::ID); }

void start(feature::Context& cx, const MergeChoice& choice) {
  // The count also covers front() below, which must not be called on an empty list.
  if (running(cx) || choice.photos.size() < 2) return;
  const uint8_t lang = cx.lang();
  merge::MergeJob job;
  job.photos = choice.photos;
  job.output = merge::output_path(choice.photos.front(), choice.mode);
  job.progress = merge::MergeProgress::create();
  job.align = choice.align;
  job.ghost = choice.ghost;
  job.crop = choice.crop;
  job.projection = choice.projection;
  job.mode = choice.mode;

  auto [sender, receiver] = io::OneShot<MergeMessage>::make();
  auto slot = std::make_shared<FileJob>();
  slot->merge.emplace(std::move(receiver));
  // Progress and path are taken from the job here because the job is moved into the worker's body
  // further down.
  slot->job = job.progress;
  slot->path = job.output;
  slot->status = i18n::tr_args(lang, "busy.merging", {choice.photos.size()});

  // The worker owns the sender: a thread that never starts drops it, and the slot's poll sees the channel
  // closed without a message.
  auto cell = std::make_shared<io::OneShot<MergeMessage>::Sender>(std::move(sender));
  // The language is captured by value, so a failure is worded in the one in use when the merge was
  // started.
  auto body = [job = std::move(job), cell, lang] {
    const merge::MergeAnswer answer = merge::run_merge_job(job, raw_adapter::merge_steps());
    if (answer.ok) cell->send(MergeMessage(answer.path));
    else cell->send(MergeMessage(answer_text(answer, lang)));
  };
  preview::start_thread("merge", std::move(body), cx.background().thread_spawner(), cx.state<StartLog>().failure_logged);
  cx.tasks().start(merge_task::make(std::move(slot)));
}

}  // namespace merge_start
