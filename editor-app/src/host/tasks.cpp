/*
 * Keeps the running background tasks in one list, at most one for each id, from start until
 * finish. A task's callbacks may change that list while they run, so stop, poll and end_for_quit
 * copy or move out what they need before calling them. The pointers that find and rows give point
 * into the vector and must not be kept across a start or finish.
 */
#include "host/tasks.h"

#include <algorithm>
#include <utility>

#include "raster/job.h"

namespace tasks {

bool TaskList::start(Task task) {
  if (running(task.id)) return false;
  tasks_.push_back(std::move(task));
  return true;
}

bool TaskList::running(std::string_view id) const { return find(id) != nullptr; }

const Task* TaskList::find(std::string_view id) const {
  for (const Task& t : tasks_)
    if (t.id == id) return &t;
  return nullptr;
}

void TaskList::stop(std::string_view id) {
  const Task* t = find(id);
  if (!t || !t->stop) return;
  // The stop may reach back into the list: it is run from a copy.
  const std::function<bool()> stop = t->stop;
  // The id is copied as well, since finish needs it after the callback may have removed the task
  // it came from.
  const std::string named = t->id;
  if (stop()) finish(named);
}

void TaskList::finish(std::string_view id) {
  auto it = std::find_if(tasks_.begin(), tasks_.end(), [&](const Task& t) { return t.id == id; });
  if (it != tasks_.end()) tasks_.erase(it);
}

void TaskList::poll(feature::Context& cx) {
  // A poll changes the list (it finishes its task, starts others): the ids are taken first, and each poll runs
  // from a copy while its task is still listed.
  std::vector<const Task*> order;
  for (const Task& t : tasks_) order.push_back(&t);
  // Stable, so tasks with the same row keep the order they were started in.
  std::stable_sort(order.begin(), order.end(), [](const Task* a, const Task* b) { return a->row < b->row; });
  std::vector<std::string> ids;
  for (const Task* t : order) ids.push_back(t->id);
  // An id whose task an earlier poll finished is no longer found and is skipped.
  for (const std::string& id : ids) poll(id, cx);
}

void TaskList::poll(std::string_view only, feature::Context& cx) {
  const Task* t = find(only);
  if (!t || !t->poll) return;
  const std::function<void(feature::Context&)> poll = t->poll;
  poll(cx);
}

std::vector<const Task*> TaskList::rows() const {
  std::vector<const Task*> rows;
  for (const Task& t : tasks_)
    if (t.shown) rows.push_back(&t);
  std::stable_sort(rows.begin(), rows.end(), [](const Task* a, const Task* b) { return a->row < b->row; });
  return rows;
}

QuitWait TaskList::quit_wait() const {
  // std::max relies on QuitWait running from weakest to strongest: None and AfterIt together give
  // AfterIt.
  QuitWait wait = QuitWait::None;
  for (const Task& t : tasks_) wait = std::max(wait, t.quit);
  return wait;
}

void TaskList::end_for_quit() {
  // The list is emptied before the first at_quit runs, so a callback that asks finds none of these
  // tasks running.
  std::vector<Task> ending = std::move(tasks_);
  tasks_.clear();
  std::stable_sort(ending.begin(), ending.end(), [](const Task& a, const Task& b) { return a.row < b.row; });
  for (Task& t : ending)
    if (t.at_quit) t.at_quit();
}

// The returned function shares ownership of the job; without a job it is empty and must be tested
// before a call.
std::function<uint32_t()> job_progress(std::shared_ptr<Job> job) {
  if (!job) return {};
  return [job = std::move(job)] { return job->progress.load(std::memory_order_relaxed); };
}

}  // namespace tasks
