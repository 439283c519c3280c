#pragma once
// The background jobs the window shows and waits for. Each is started through the App's one list; the bottom
// bar's busy line, its Stop and the quit read the list, and each job's own poll finds its record there.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct Job;

namespace tasks {

// What a task is; one of each runs at a time. The values name a task to Stop; the busy line's rows follow
// `row_order` (a file write and an export never run together, they share the first row). The background
// operation and the library's export are watched, not started here (see `watch`).
enum class Kind : uint8_t { FileWrite = 0, Opening = 1, Merge = 2, Export = 3, Operation = 4, LibraryExport = 5 };

// What a quit does while the task runs.
enum class QuitWait : uint8_t {
  None,     // the quit goes on
  AfterIt,  // the quit waits for the task's end, then goes on
  Refused,  // the quit is refused until the task ends
};

struct Task {
  Kind kind = Kind::FileWrite;
  std::string label;              // translated, shown in the busy line
  std::shared_ptr<Job> progress;  // none: the busy line shows a spinner
  QuitWait quit = QuitWait::None;
  // The busy line's Stop; none: the row has no Stop. Gives whether the task ends with it (its record dropped,
  // so a result that still comes is never applied) or stays until its answer comes.
  std::function<bool()> stop;
  std::shared_ptr<void> record;  // the job's own record, for its poll
};

class TaskList {
 public:
  // Adds the task; a kind already running is kept and the new one refused (false).
  bool start(Task task);
  // A job whose record its owner keeps (read in many places) but which holds a quit while `running` says so;
  // it has no row in the busy line and no Stop there.
  void watch(Kind kind, QuitWait quit, std::function<bool()> running);
  // A task of the kind was started and has not finished, or a watched job of the kind runs.
  bool running(Kind kind) const;
  const Task* find(Kind kind) const;
  // The record of a running task of the kind, as the type that kind's starter put in; null when none runs.
  template <class T>
  std::shared_ptr<T> record(Kind kind) const {
    const Task* t = find(kind);
    return t ? std::static_pointer_cast<T>(t->record) : nullptr;
  }
  // Stop from the busy line: does nothing for a task without a Stop or one that does not run.
  void stop(Kind kind);
  // Takes the task off the list (its job has answered, or it is given up); gives its record.
  std::shared_ptr<void> finish(Kind kind);
  // The running tasks in the busy line's order.
  std::vector<const Task*> rows() const;
  // The strongest wait any running task or watched job asks of a quit.
  QuitWait quit_wait() const;
  // No task was started that has not finished (watched jobs aside).
  bool empty() const { return tasks_.empty(); }

 private:
  struct Watched {
    Kind kind;
    QuitWait quit;
    std::function<bool()> running;
  };
  std::vector<Task> tasks_;
  std::vector<Watched> watched_;
};

// The busy line's position of a kind.
int row_order(Kind kind);

}  // namespace tasks
