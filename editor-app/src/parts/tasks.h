#pragma once
// The background jobs the window shows and waits for. Each is a value started into the App's one list: its
// name, its busy line text and progress, what a quit does while it runs, its Stop and its poll. The bottom bar's
// busy line, its Stop and the quit read the list; each frame runs the polls, and a poll takes its own task off.
// Every long job of the program is one: the file writes and openings, a merge, the image-wide operation, the
// library's job, the raw developments and decodes, the white balance measure and the recovery copy.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct Job;
namespace feature {
class Context;
}

namespace tasks {

// What a quit does while the task runs.
enum class QuitWait : uint8_t {
  None,     // the quit goes on; its `at_quit` (if any) stops the job first, which writes nothing half
  AfterIt,  // the quit waits for the task's end, then goes on
  Refused,  // the quit is refused until the task ends
};

// The busy line's rows, first to last: a file being written (a save's or an export's, they never run together)
// before an opening, an opening before a merge; what comes later in the list after them.
inline constexpr int ROW_WRITE = 0;
inline constexpr int ROW_OPENING = 1;
inline constexpr int ROW_MERGE = 2;
inline constexpr int ROW_LAST = 3;

struct Task {
  std::string id;                 // one task of an id runs at a time; Stop and the owner's reads name it
  std::string label;              // translated, shown in the busy line
  // Thousandths done, or job::NO_PROGRESS; none: the busy line shows a spinner.
  std::function<uint32_t()> progress;
  QuitWait quit = QuitWait::None;
  // Run when a quit goes on past the task (it waits for none): stops its job so that nothing of it runs on into
  // the program's end. None: the job has nothing to stop (it ends with its answer's channel).
  std::function<void()> at_quit;
  int row = ROW_LAST;  // the busy line's place; equal places keep the order the tasks started in
  bool shown = true;   // has a row in the busy line; a wait the user need not see has none (nor a Stop there)
  // A shown task's row waits until the task has run this many seconds (from its first poll): a job that is
  // often over at once (a development, a measure) does not flash a row each time.
  double show_after = 0.0;
  // The busy line's Stop; none: the row has no Stop. Gives whether the task ends with it (it is dropped, so a
  // result that still comes is never applied) or stays until its answer comes.
  std::function<bool()> stop;
  // Run once a frame while the task is listed: takes the job's answer and applies it, ending the task with
  // `finish` first (what it then starts or asks, a quit for one, sees the task gone). None: it is ended by its
  // owner.
  std::function<void(feature::Context&)> poll;
  // The job's own record for those who read it while it runs (the opening preview, the tests); the type its
  // starter put in, read back through `record<T>`, never cast blind.
  std::any record;
};

class TaskList {
 public:
  // Adds the task; one of the id already running is kept and the new one refused (false).
  bool start(Task task);
  // A task of the id was started and has not finished.
  bool running(std::string_view id) const;
  const Task* find(std::string_view id) const;
  // The record of the running task of the id, when it holds a `std::shared_ptr<T>`; null otherwise.
  template <class T>
  std::shared_ptr<T> record(std::string_view id) const {
    const Task* t = find(id);
    const std::shared_ptr<T>* r = t ? std::any_cast<std::shared_ptr<T>>(&t->record) : nullptr;
    return r ? *r : nullptr;
  }
  // Stop from the busy line: runs the task's own stop; nothing for a task without one or one that does not run.
  void stop(std::string_view id);
  // Takes the task off the list (its job has answered, or it is given up); its record and callables go with it.
  void finish(std::string_view id);
  // Runs the poll of every listed task (shown or not) in the busy line's order, or of the one task of `only`.
  // A task a poll starts is polled from the next frame (or by a later call).
  void poll(feature::Context& cx);
  void poll(std::string_view only, feature::Context& cx);
  // The running tasks the busy line shows, in its order.
  std::vector<const Task*> rows() const;
  // The strongest wait any running task asks of a quit.
  QuitWait quit_wait() const;
  // The quit goes on: each task's `at_quit` runs (in the busy line's order) and the list is emptied.
  void end_for_quit();
  // No task was started that has not finished.
  bool empty() const { return tasks_.empty(); }

 private:
  // Whether a task's row is due: it shows at once, or it has run its `show_after`.
  bool row_due(const Task& t) const;

  std::vector<Task> tasks_;
  // When each task that waits to show was first polled, and the last poll's time.
  std::vector<std::pair<std::string, double>> first_polled_;
  double polled_at_ = 0.0;
};

// A worker's own progress counter (thousandths) as the busy line reads it; none without a job.
std::function<uint32_t()> job_progress(std::shared_ptr<Job> job);

}  // namespace tasks
