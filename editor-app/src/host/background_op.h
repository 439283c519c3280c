#pragma once
// The one background operation of the application: a long image-wide edit runs on the thread "operation" over
// a copy of the document, its work inside a private pool whose threads carry the operation's Job, while the
// window keeps drawing. The worker answers with a result callback that the next frame runs on the interface
// thread; a failure or a Stop leaves the document as it was.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kit/commands.h"
#include "document/session.h"
#include "parts/tasks.h"
#include "io/oneshot.h"
#include "raster/job.h"

// What background operations need of the application. The application implements it; tests use a fake.
class OpHost {
 public:
  virtual ~OpHost() = default;
  // The session with that identity number: the active tab first, then the other tabs in list order, only tabs
  // that hold a document; null when none matches.
  virtual Session* find_session(uint64_t session_id) = 0;
  // Asks the next frame to fit the view to the document.
  virtual void set_fit_requested() = 0;
  // The list that result callbacks put their toasts on (they run without the interface context).
  virtual std::vector<std::pair<std::string, bool>>& pending_toasts() = 0;
  // Shows a toast now (already translated text).
  virtual void show_toast(std::string text, bool error) = 0;
  virtual uint8_t language() const = 0;
  virtual void request_repaint_after(double seconds) = 0;
  // The tab around the session after its document was replaced (view state, caches); nothing when gone.
  virtual void reset_after_resize(uint64_t session_id) = 0;
  // After a mode change: a shown channel the new mode lacks goes back to the composite.
  virtual void after_mode_change(uint64_t session_id) = 0;
  // Appends a command to the application's command queue.
  virtual void queue_command(Command c) = 0;
};

// Run on the interface thread with the application; a one-shot callable.
using ResultCallback = std::function<void(OpHost&)>;
using FailureCallback = std::function<void(OpHost&)>;
// The operation's work: runs inside the pool and returns the result callback.
using OpWork = std::function<ResultCallback()>;
using OpChannel = io::OneShot<ResultCallback>;
// Starts a named thread with the body; false when it cannot start (the body is then dropped).
using ThreadSpawner = std::function<bool(const std::string& name, std::function<void()> body)>;

namespace bgop {

// Documents up to this many pixels are edited inline on the interface thread.
inline constexpr uint64_t INLINE_PIXELS = 4'000'000;
// The panel shows once the operation has run this long.
inline constexpr double PANEL_DELAY = 0.25;
inline constexpr double POLL_REPAINT = 0.05;
inline constexpr double HIDDEN_PANEL_REPAINT = 0.06;

// width x height, as an unsigned 64-bit product, above INLINE_PIXELS.
bool runs_in_background(uint64_t width, uint64_t height);

}  // namespace bgop

// The operation slot.
struct BackgroundOp {
  int64_t state = -1;  // -1 empty, 0 started (not yet seen by the frame), 1 running
  double started_at = 0.0;
  std::optional<OpChannel::Receiver> receiver;
  std::string label;  // translated
  std::shared_ptr<Job> job;
  FailureCallback on_failure;
  // Run once each start has filled the slot: the App lists the operation's task then.
  std::function<void(BackgroundOp&)> on_start;

  bool filled() const { return state != -1; }

  // Fills the slot and starts the thread "operation" running the work in a private pool. A thread that cannot
  // start leaves the slot filled: the next poll finds the channel closed and reports the failure.
  void start(std::string translated_label, OpWork work, FailureCallback on_failure,
             const ThreadSpawner& spawn = {});

  // Once per frame: notes when the frame first saw the operation, runs an arrived result callback and then the
  // pending toasts, or reports a dead worker with "op.failed" after its failure callback.
  void poll(OpHost& host, double now);

  // Whether the panel (and the dimming) shows at this frame time.
  bool panel_shown(double now) const;

  // The part of the overlay that decides: with the panel shown, a Stop click or Escape stops the operation.
  // Without it nothing happens and a repaint is asked after 60 ms. Returns whether the operation was stopped.
  bool panel_step(OpHost& host, double now, bool stop_clicked, bool escape_pressed);

  // A quit request while the slot is filled: refused with the toast "op.quit.wait" (not an error) and the
  // operation goes on. Returns whether it was refused.
  bool refuse_quit(OpHost& host) const;

  // Empties the slot, sets the Job's cancel flag and runs the failure callback; no toast.
  void stop(OpHost& host);

 private:
  void clear();
};

// The body of the thread "operation": runs the work on a private pool carrying the job, then sends the result
// callback unless the job was stopped. An exception in the work is logged as a panic and the sender dropped.
void operation_thread_body(OpChannel::Sender sender, std::shared_ptr<Job> job, const OpWork& work,
                           const std::string& timing_name);

// Failure callbacks: the undo step pushed before the operation is removed, or the snapshot taken before it is
// put back, in the session found by its identity number.
FailureCallback discard_op_undo_step(uint64_t session_id);
FailureCallback restore_op_snapshot(uint64_t session_id, Snapshot snapshot);

namespace bgop {

// The operation's name in the task list.
inline constexpr std::string_view TASK = "operation";

// The running operation of the slot as a task: its label and progress, a quit refused while it runs, and `stop`
// (the document as it was before it, the job told to end; the result never applied). It has no row in the busy
// line: the operation's own panel covers the window with its label, progress and Stop, which runs the same stop.
// Its poll ends it once the slot is empty (the result applied, failed or stopped from the panel).
tasks::Task task(std::shared_ptr<BackgroundOp> slot, std::function<void()> stop);

}  // namespace bgop

// Draws the dimming layer and the panel (label, progress or "op.working", the "cancel" button) while the slot
// is filled, and stops the operation on a click or Escape once the panel shows. Interface thread, inside a
// frame of the interface toolkit.
void operation_overlay(BackgroundOp& op, OpHost& host, double now, bool escape_pressed);
