#include "host/tasks.h"

#include <algorithm>
#include <utility>

namespace tasks {

int row_order(Kind kind) {
  switch (kind) {
    case Kind::FileWrite:
    case Kind::Export: return 0;
    case Kind::Opening: return 1;
    case Kind::Merge: return 2;
    case Kind::Operation:
    case Kind::LibraryExport: break;
  }
  return 3;
}

bool TaskList::start(Task task) {
  if (running(task.kind)) return false;
  tasks_.push_back(std::move(task));
  return true;
}

void TaskList::watch(Kind kind, QuitWait quit, std::function<bool()> running) {
  watched_.push_back({kind, quit, std::move(running)});
}

bool TaskList::running(Kind kind) const {
  if (find(kind)) return true;
  for (const Watched& w : watched_)
    if (w.kind == kind && w.running()) return true;
  return false;
}

const Task* TaskList::find(Kind kind) const {
  for (const Task& t : tasks_)
    if (t.kind == kind) return &t;
  return nullptr;
}

void TaskList::stop(Kind kind) {
  const Task* t = find(kind);
  if (!t || !t->stop) return;
  // The stop may reach back into the list: it is run from a copy.
  const std::function<bool()> stop = t->stop;
  if (stop()) finish(kind);
}

std::shared_ptr<void> TaskList::finish(Kind kind) {
  auto it = std::find_if(tasks_.begin(), tasks_.end(), [&](const Task& t) { return t.kind == kind; });
  if (it == tasks_.end()) return nullptr;
  std::shared_ptr<void> record = std::move(it->record);
  tasks_.erase(it);
  return record;
}

std::vector<const Task*> TaskList::rows() const {
  std::vector<const Task*> rows;
  for (const Task& t : tasks_) rows.push_back(&t);
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Task* a, const Task* b) { return row_order(a->kind) < row_order(b->kind); });
  return rows;
}

QuitWait TaskList::quit_wait() const {
  QuitWait wait = QuitWait::None;
  for (const Task& t : tasks_) wait = std::max(wait, t.quit);
  for (const Watched& w : watched_)
    if (w.quit > wait && w.running()) wait = w.quit;
  return wait;
}

}  // namespace tasks
