#pragma once
// A channel that carries one message from a worker to the UI thread, polled without blocking; a channel closed
// without a message reads as a worker that ended with nothing to say. The message sent, a close without one and
// the message taken each ask the window for a frame (see platform::request_repaint).
#include <memory>
#include <mutex>
#include <optional>

#include "platform/repaint_hook.h"

template <class T>
class OneMessageChannel {
 public:
  void send(T message) {
    bool kept = false;
    {
      std::lock_guard<std::mutex> g(lock_);
      kept = !message_ && !closed_;
      if (kept) message_ = std::move(message);
    }
    if (kept) platform::request_repaint();
  }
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
  Poll poll(std::optional<T>& out) {
    std::unique_lock<std::mutex> g(lock_);
    if (message_) {
      out = std::move(message_);
      message_.reset();
      closed_ = true;
      g.unlock();
      platform::request_repaint();
      return Poll::Message;
    }
    return closed_ ? Poll::Disconnected : Poll::Empty;
  }

 private:
  std::mutex lock_;
  std::optional<T> message_;
  bool closed_ = false;
};

// The sending end a worker holds: closes the channel however the worker ends, so one that dies without a message
// reads as disconnected.
template <class T>
struct ClosingSender {
  std::shared_ptr<OneMessageChannel<T>> channel;
  explicit ClosingSender(std::shared_ptr<OneMessageChannel<T>> c) : channel(std::move(c)) {}
  ClosingSender(const ClosingSender&) = delete;
  ClosingSender& operator=(const ClosingSender&) = delete;
  ~ClosingSender() { channel->close(); }
};
