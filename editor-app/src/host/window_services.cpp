#include "host/window_services.h"

#include "dialogs/export_flow.h"
#include "host/app.h"
#include "host/merge_slot.h"
#include "panels/recent_files.h"

namespace {

// A task without a progress count shows a spinner.
constexpr uint32_t NO_PROGRESS = 0xFFFFFFFFu;

uint32_t progress_of(const std::shared_ptr<Job>& job) { return job ? job->progress.load() : NO_PROGRESS; }

}  // namespace

std::vector<BusyTask> busy_tasks(const App& app) {
  std::vector<BusyTask> tasks;
  if (app.file_write_job)
    tasks.push_back({0, app.file_write_job->status, progress_of(app.file_write_job->job),
                     app.file_write_job->kind == FileJob::Kind::Save});
  else if (const ExportFeature* e = app.registry.find_state<ExportFeature>(); e && e->task)
    tasks.push_back({0, e->task->label, progress_of(e->task->job), false});
  if (app.opening_job) tasks.push_back({1, app.opening_job->busy_label, progress_of(app.opening_job->job), true});
  if (const feature::MergeSlot* m = app.registry.find_state<feature::MergeSlot>(); m && m->job) {
    tasks.push_back({2, m->job->status, progress_of(m->job->job), true});
  }
  return tasks;
}

void stop_busy_task(App& app, uint8_t slot) {
  if (slot == 0 && app.file_write_job && app.file_write_job->kind == FileJob::Kind::Save) {
    // The save's answer still comes (a failure of the cancelled kind), so the slot stays until then.
    app.file_write_job->stop_word->store(1);
    app.file_write_job->cancel->store(true);
  } else if (slot == 1 && app.opening_job) {
    app.opening_job->cancel->store(true);
    // Dropping the slot drops the receiver: a result that still comes is never applied.
    app.opening_job.reset();
  } else if (FileJob* merge = app.registry.state<feature::MergeSlot>().job.get(); slot == 2 && merge) {
    // The merge's loops read its job; the answer still comes (cancelled), so the slot stays until then.
    merge->cancel->store(true);
    if (merge->job) merge->job->cancel();
  }
}

void recent_files_menu_body(App& app) {
  const auto chosen = recent_files::menu_body(app.settings.recent, recent_files::existence_cache(),
                                              recent_files::ExistenceCache::Clock::now());
  if (chosen) app.open_path(*chosen);
}
