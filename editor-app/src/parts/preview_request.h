#pragma once
// The live preview of a dialog that works beside the canvas (feather, refine edge): one computation at a time
// on a named worker thread, started with the inputs it answers for. A request replaced or dropped is never
// read again: its worker runs to its end and its answer goes nowhere.
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "io/oneshot.h"
#include "shell/full_preview.h"

namespace preview {

// Starts `body` on a thread of the name through `spawn` (the program's own threads when empty). A start that
// fails is logged "could not start thread {}: {}" once; `failure_logged` keeps it quiet until a start works.
bool start_thread(const std::string& name, std::function<void()> body, const ThreadSpawner& spawn,
                  bool& failure_logged);

template <class Inputs, class Output>
class Request {
 public:
  enum class Poll : uint8_t {
    Idle,      // none in flight
    Waiting,   // in flight, no answer yet
    Ended,     // the worker ended without an answer (or never started): the request is gone
    Answered,  // the answer and the inputs it was computed for are handed out; the request is gone
  };

  bool in_flight() const { return receiver_.has_value(); }
  // The inputs of the request in flight.
  const Inputs* inputs() const { return receiver_ ? &inputs_ : nullptr; }

  Poll poll(std::optional<Output>& answer, Inputs& answered_for) {
    if (!receiver_) return Poll::Idle;
    if (std::optional<Output> got = receiver_->try_recv()) {
      answer = std::move(got);
      answered_for = inputs_;
      receiver_.reset();
      return Poll::Answered;
    }
    if (receiver_->closed()) {
      receiver_.reset();
      return Poll::Ended;
    }
    return Poll::Waiting;
  }

  // Replaces any request in flight. `work` gives nothing when it has no answer; a throw is logged as the
  // thread's panic and counts as no answer. A worker that cannot start leaves a request that ends at the next
  // poll.
  void start(const std::string& name, Inputs inputs, std::function<std::optional<Output>()> work,
             const ThreadSpawner& spawn) {
    auto [sender, receiver] = io::OneShot<Output>::make();
    auto cell = std::make_shared<typename io::OneShot<Output>::Sender>(std::move(sender));
    receiver_.emplace(std::move(receiver));
    inputs_ = std::move(inputs);
    start_thread(
        name,
        [name, cell, work = std::move(work)]() mutable {
          std::optional<Output> out;
          try {
            out = work();
          } catch (const std::exception& e) {
            log_worker_panic(name, e.what());
          } catch (...) {
            log_worker_panic(name, "unknown error");
          }
          if (out) cell->send(std::move(*out));
        },
        spawn, failure_logged_);
  }

  // Forgets the request in flight; its answer is never read.
  void drop() { receiver_.reset(); }

 private:
  std::optional<typename io::OneShot<Output>::Receiver> receiver_;
  Inputs inputs_{};
  bool failure_logged_ = false;
};

}  // namespace preview
