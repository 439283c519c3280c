/*
 * Keeps the list of running tasks and calls back into each one's own functions. Those callables
 * may start, stop or finish tasks, which moves or destroys list entries, so `stop` and `poll` run
 * them from copies and `end_for_quit` empties the list first. `poll` also stamps the time that
 * `row_due` and `rows` compare with, so delayed rows depend on it running each frame.
 */
#include "parts/tasks.h"

#include <algorithm>
#include <utility>

#include "host/feature.h"
#include "raster/job.h"
#include "shell/window.h"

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
  // The name is copied too, since `id` may view the string of a task that the stop itself removes.
  const std::string named = t->id;
  if (stop()) finish(named);
}

void TaskList::finish(std::string_view id) {
  auto it = std::find_if(tasks_.begin(), tasks_.end(), [&](const Task& t) { return t.id == id; });
  if (it != tasks_.end()) tasks_.erase(it);
  // Without this, a later task of the same id would inherit the old first poll time and show its
  // row too early.
  std::erase_if(first_polled_, [&](const auto& p) { return p.first == id; });
}

bool TaskList::row_due(const Task& t) const {
  if (!t.shown) return false;
  if (t.show_after <= 0.0) return true;
  for (const auto& [id, at] : first_polled_)
    if (id == t.id) return polled_at_ - at >= t.show_after;
  // A task that was never polled has no start time yet, so its row is not due.
  return false;
}

void TaskList::poll(feature::Context& cx) {
  // A poll changes the list (it finishes its task, starts others): the ids are taken first, and each poll runs
  // from a copy while its task is still listed.
  std::vector<const Task*> order;
  // These pointers hold only while `tasks_` is unchanged, so they are not used once the polls run.
  for (const Task& t : tasks_) order.push_back(&t);
  std::stable_sort(order.begin(), order.end(), [](const Task* a, const Task* b) { return a->row < b->row; });
  std::vector<std::string> ids;
  for (const Task* t : order) ids.push_back(t->id);
  // A row that waits to show is drawn by a frame asked for when it is due.
  polled_at_ = cx.window().time();
  for (const Task* t : order) {
    if (!t->shown || t->show_after <= 0.0) continue;
    auto seen = std::find_if(first_polled_.begin(), first_polled_.end(), [&](const auto& p) { return p.first == t->id; });
    if (seen == first_polled_.end()) seen = first_polled_.insert(first_polled_.end(), {t->id, polled_at_});
    // First polled at 10.0 with a delay of 0.5, a task seen at 10.2 asks for a frame in 0.3
    // seconds.
    const double left = seen->second + t->show_after - polled_at_;
    if (left > 0.0) cx.window().request_repaint_after(left);
  }
  for (const std::string& id : ids) poll(id, cx);
}

void TaskList::poll(std::string_view only, feature::Context& cx) {
  // Looked up afresh, because an earlier poll of the same frame may have finished this task.
  const Task* t = find(only);
  if (!t || !t->poll) return;
  const std::function<void(feature::Context&)> poll = t->poll;
  poll(cx);
}

std::vector<const Task*> TaskList::rows() const {
  std::vector<const Task*> rows;
  for (const Task& t : tasks_)
    if (row_due(t)) rows.push_back(&t);
  std::stable_sort(rows.begin(), rows.end(), [](const Task* a, const Task* b) { return a->row < b->row; });
  return rows;
}

QuitWait TaskList::quit_wait() const {
  QuitWait wait = QuitWait::None;
  // Relies on the order of `QuitWait`, weakest to strongest.
  for (const Task& t : tasks_) wait = std::max(wait, t.quit);
  return wait;
}

void TaskList::end_for_quit() {
  std::vector<Task> ending = std::move(tasks_);
  tasks_.clear();
  first_polled_.clear();
  std::stable_sort(ending.begin(), ending.end(), [](const Task& a, const Task& b) { return a.row < b.row; });
  for (Task& t : ending)
    if (t.at_quit) t.at_quit();
}

std::function<uint32_t()> job_progress(std::shared_ptr<Job> job) {
  if (!job) return {};
  // The closure shares ownership of the job, so the counter stays readable as long as the task
  // holds it.
  return [job = std::move(job)] { return job->progress.load(std::memory_order_relaxed); };
}

}  // namespace tasks
