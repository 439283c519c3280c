#pragma once
// Full-resolution previews: once the user lets go of a slider or a handle, the edit is computed again over the
// whole layer on a thread "full-preview", and the frame logic puts the result into the document when it
// still matches what the edit shows. One slot per kind of edit (filter, gradient, transform, liquify).
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "io/oneshot.h"
#include "shell/job_thread.h"

// Logs an exception that ended a worker's body the way the process's panic handler does, so that a thrown
// body never ends the process.
void log_worker_panic(const std::string& thread, const char* what);

// Starts a named worker thread; the seam through which tests make a start fail.
using ThreadSpawner = std::function<bool(const std::string& name, std::function<void()> body)>;
inline bool spawn_worker(const std::string& name, std::function<void()> body) {
  return spawn_named_job_thread(name, std::move(body));
}

enum class PreviewPoll : uint8_t { Waiting, Skipped, Stale, Result };

template <class Key, class Output>
struct FullPreviewSlot {
  // A result with the key it was computed for, or a skip (no output).
  struct Message {
    Key key;
    std::optional<Output> output;
  };
  using Channel = io::OneShot<Message>;

  std::optional<Key> requested;
  std::optional<typename Channel::Receiver> receiver;
  std::shared_ptr<std::atomic<bool>> stop_flag = std::make_shared<std::atomic<bool>>(false);
  std::optional<Key> shown;
  std::optional<Key> skipped;

  bool running() const { return requested.has_value(); }

  // Starts a job computing `work` (which reads the stop flag it is given) on the thread "full-preview". A
  // thread that cannot start leaves a closed channel, which the next poll reports as a skip.
  void start(Key key, std::function<std::optional<Output>(const std::atomic<bool>& stop)> work,
             const std::function<void()>& repaint_soon, const ThreadSpawner& spawn = spawn_worker) {
    stop_flag = std::make_shared<std::atomic<bool>>(false);
    auto [tx, rx] = Channel::make();
    auto cell = std::make_shared<std::optional<typename Channel::Sender>>(std::move(tx));
    auto stop = stop_flag;
    spawn("full-preview", [cell, stop, key, work = std::move(work)]() {
      std::optional<Output> out;
      try {
        if (!stop->load()) out = work(*stop);
      } catch (const std::exception& e) {
        log_worker_panic("full-preview", e.what());
        out.reset();
      } catch (...) {
        log_worker_panic("full-preview", "unknown error");
        out.reset();
      }
      (*cell)->send(Message{key, std::move(out)});
      cell->reset();
    });
    receiver.reset();
    requested = std::move(key);
    receiver.emplace(std::move(rx));
    if (repaint_soon) repaint_soon();
  }

  // Called each frame while a job is requested. The output is handed out only for a result of the current key.
  PreviewPoll poll(const Key& current, std::optional<Output>& out, const std::function<void()>& repaint_soon) {
    if (!receiver) return PreviewPoll::Stale;
    std::optional<Message> m = receiver->try_recv();
    if (!m && !receiver->closed()) {
      if (repaint_soon) repaint_soon();
      return PreviewPoll::Waiting;
    }
    receiver.reset();
    std::optional<Key> key = std::move(requested);
    requested.reset();
    if (!m || !m->output) {
      skipped = m ? m->key : key;
      return PreviewPoll::Skipped;
    }
    if (m->key == current) {
      shown = m->key;
      out = std::move(m->output);
      return PreviewPoll::Result;
    }
    return PreviewPoll::Stale;
  }

  // The owning session ended: a job that has not begun sends a skip; a computing one is not shown.
  void stop() { stop_flag->store(true); }
};

// Whether a full-resolution filter preview is made for a document of this many pixels.
inline bool filter_preview_at_full_size(uint64_t width, uint64_t height) { return width * height <= 24000000ull; }

// Whether a job of a slot may start now: none running, no pointer button held, and the key not shown yet (nor,
// for the filter, skipped).
template <class Key, class Output>
bool preview_may_start(const FullPreviewSlot<Key, Output>& slot, const Key& key, bool pointer_held,
                       bool check_skipped) {
  if (slot.running() || pointer_held) return false;
  if (slot.shown && *slot.shown == key) return false;
  if (check_skipped && slot.skipped && *slot.skipped == key) return false;
  return true;
}
