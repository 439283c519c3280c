#pragma once
// A channel that carries one message from a worker to the UI thread, polled without blocking; a channel closed
// without a message reads as a worker that ended with nothing to say.
#include <memory>
#include <mutex>
#include <optional>

template <class T>
class OneMessageChannel {
 public:
  void send(T message) {
    std::lock_guard<std::mutex> g(lock_);
    if (!message_ && !closed_) message_ = std::move(message);
  }
  void close() {
    std::lock_guard<std::mutex> g(lock_);
    closed_ = true;
  }
  enum class Poll { Empty, Message, Disconnected };
  Poll poll(std::optional<T>& out) {
    std::lock_guard<std::mutex> g(lock_);
    if (message_) {
      out = std::move(message_);
      message_.reset();
      closed_ = true;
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
