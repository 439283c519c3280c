/*
 * Wraps a running export's file write as a task and polls its one-shot receiver until an answer
 * comes or the channel closes. Each poll asks for a repaint in 0.1 seconds, so an idle window
 * still notices the end. Either ending finishes the task, takes any waiting quit and shows a
 * toast; only a written file lets that quit go on.
 */
#include "host/services/files/file_tasks.h"

#include <utility>

#include "base/file_error.h"
#include "host/feature.h"
#include "host/services/window/window_service.h"
#include "host/raw_output.h"
#include "host/services/files/files_service.h"
#include "kit/i18n.h"
#include "shell/logfile.h"
#include "shell/window.h"

namespace file_tasks {

namespace {

// The export write's one answer: the file's name, or what failed.
void poll_export(feature::Context& cx, ExportTask& task) {
  const uint8_t lang = cx.lang();
  cx.window().request_repaint_after(0.1);
  if (auto r = task.receiver.try_recv()) {
    // Moved out before finish, so nothing below reads the task's record once the task has ended.
    const std::vector<std::string> raw_kept = std::move(task.raw_kept);
    cx.tasks().finish(EXPORT);
    // A quit asked for while the file was written waits for it, then goes on when it was written.
    const bool resume_quit = cx.files().take_quit_after_write();
    if (const std::string* name = std::get_if<std::string>(&*r)) {
      cx.main_window().toast(i18n::tr_args(lang, "exported", {*name}), false);
      if (!raw_kept.empty()) cx.main_window().toast(raw_output_kept_text(lang, raw_kept), true);
      if (resume_quit) cx.files().request_quit();
    } else {
      // The waiting quit was already taken above and is dropped here, so after a failed write the
      // program stays open until a quit is asked for again.
      const auto& [failed, e] = std::get<1>(*r);
      logfile::log(failed + ": " + e.message);
      cx.main_window().toast(
          i18n::tr_args(lang, "err.file", {failed, std::string(i18n::tr(lang, file_error_key(e.kind)))}), true);
    }
  } else if (task.receiver.closed()) {
    cx.tasks().finish(EXPORT);
    // The result is ignored on purpose: the call clears the wait, and no quit follows.
    cx.files().take_quit_after_write();
    logfile::log(": worker stopped");
    cx.main_window().toast(
        i18n::tr_args(lang, "err.file",
                      {std::string(), std::string(i18n::tr(lang, file_error_key(FileErrorKind::WriteFailed)))}),
        true);
  }
}

}  // namespace

tasks::Task export_write(std::shared_ptr<ExportTask> task) {
  tasks::Task t{.id = std::string(EXPORT), .label = task->label, .progress = tasks::job_progress(task->job),
                .quit = tasks::QuitWait::AfterIt, .row = tasks::ROW_WRITE};
  // The poll copies the shared pointer, so it has to be made before the record is moved from on
  // the next line.
  t.poll = [task](feature::Context& cx) { poll_export(cx, *task); };
  t.record = std::move(task);
  return t;
}

}  // namespace file_tasks
