/*
 * Follows a running merge from the interface's side. While the task is listed, poll asks for a
 * repaint and looks for the worker's message; once it has come, or the channel has closed, the
 * task is finished and a toast tells the outcome. The task and its callbacks share the FileJob or
 * parts of it.
 */
#include "features/merge/merge_task.h"

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "host/app_records.h"
#include "host/feature.h"
#include "host/services/window/window_service.h"
#include "host/services/files/files_service.h"
#include "kit/i18n.h"
#include "raster/job.h"
#include "shell/window.h"

namespace merge_task {

namespace {

// The merge's one message: the merged file, or the failure's text; a worker that ended without one was stopped.
void poll(feature::Context& cx, FileJob& job) {
  cx.window().request_repaint_after(0.1);
  std::optional<MergeMessage> msg = job.merge ? job.merge->try_recv() : std::nullopt;
  // An open channel without a message means the worker is still busy. A slot with no receiver
  // passes this test and is reported as stopped, so it cannot wait forever.
  if (!msg && job.merge && !job.merge->closed()) return;
  cx.tasks().finish(ID);
  const uint8_t lang = cx.lang();
  if (!msg) {
    cx.main_window().toast(std::string(i18n::tr(lang, "merge.err.stopped")), true);
  } else if (const std::filesystem::path* written = std::get_if<std::filesystem::path>(&*msg)) {
    cx.main_window().toast(i18n::tr_args(lang, "merge.done", {written->filename().string()}), false);
    cx.files().queue_open(*written);
  } else {
    cx.main_window().toast(std::get<std::string>(*msg), true);
  }
}

}  // namespace

tasks::Task make(std::shared_ptr<FileJob> job) {
  tasks::Task t{.id = std::string(ID), .label = job->status, .progress = tasks::job_progress(job->job), .quit = tasks::QuitWait::Refused,
                .row = tasks::ROW_MERGE};
  // Only raises the cancel signals and does not finish the task: poll does that when the worker's
  // answer arrives.
  t.stop = [cancel = job->cancel, progress = job->job] {
    cancel->store(true);
    if (progress) progress->cancel();
    return false;
  };
  t.poll = [job](feature::Context& cx) { poll(cx, *job); };
  // The pointer is moved last, since the label, the progress and both callbacks are built from it
  // above.
  t.record = std::move(job);
  return t;
}

}  // namespace merge_task
