#pragma once
// A channel that carries one message from a worker thread to the interface thread, which polls it without
// waiting, and the worker's end of it, which closes the channel however the job ends. The message sent, a close
// without one and the message taken each ask the window for a frame (see platform::request_repaint).
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/repaint_hook.h"

template <class M>
class OneMessage {
 public:
  void send(M m) {
    bool kept = false;
    {
      std::lock_guard<std::mutex> g(lock_);
      kept = !message_ && !closed_;
      if (kept) message_ = std::move(m);
    }
    if (kept) platform::request_repaint();
  }
  // Called when the sending end is dropped; a channel closed without a message is a job that gave nothing.
  void close() {
    bool silent = false;
    {
      std::lock_guard<std::mutex> g(lock_);
      silent = !closed_ && !message_;
      closed_ = true;
    }
    if (silent) platform::request_repaint();
  }
  enum class Poll { Empty, Message, Disconnected };
  // Non-blocking: the message once it has come (moved out), else whether the job still runs.
  Poll poll(M& out) {
    std::unique_lock<std::mutex> g(lock_);
    if (message_) {
      out = std::move(*message_);
      message_.reset();
      closed_ = true;  // one message per job
      g.unlock();
      platform::request_repaint();
      return Poll::Message;
    }
    return closed_ ? Poll::Disconnected : Poll::Empty;
  }

 private:
  std::mutex lock_;
  std::optional<M> message_;
  bool closed_ = false;
};

// The job's end: a job that dies without a message, or is dropped by a spawn that could not start its thread,
// reads as ended, never as still running.
template <class M>
struct OneMessageSender {
  std::shared_ptr<OneMessage<M>> channel;
  explicit OneMessageSender(std::shared_ptr<OneMessage<M>> c) : channel(std::move(c)) {}
  OneMessageSender(const OneMessageSender&) = delete;
  OneMessageSender& operator=(const OneMessageSender&) = delete;
  ~OneMessageSender() { channel->close(); }
};
