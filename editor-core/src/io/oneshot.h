#pragma once
// A channel for one message from a worker thread to the UI thread: the receiver polls without blocking and
// learns when the sender went away without sending (the worker died or was never started).
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace io {

template <class T>
class OneShot {
  struct State {
    std::mutex m;
    std::optional<T> value;
    bool sender_gone = false;
    bool receiver_gone = false;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> s) : s_(std::move(s)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) noexcept = default;
    ~Sender() {
      if (s_) {
        std::lock_guard<std::mutex> l(s_->m);
        s_->sender_gone = true;
      }
    }
    // False when nobody listens any more (the message is dropped).
    bool send(T v) {
      std::lock_guard<std::mutex> l(s_->m);
      if (s_->receiver_gone) return false;
      s_->value = std::move(v);
      return true;
    }

   private:
    std::shared_ptr<State> s_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver() {
      if (s_) {
        std::lock_guard<std::mutex> l(s_->m);
        s_->receiver_gone = true;
      }
    }
    // The message when it has come.
    std::optional<T> try_recv() {
      std::lock_guard<std::mutex> l(s_->m);
      std::optional<T> v = std::move(s_->value);
      s_->value.reset();
      return v;
    }
    // No message and none can come any more.
    bool closed() {
      std::lock_guard<std::mutex> l(s_->m);
      return s_->sender_gone && !s_->value;
    }

   private:
    std::shared_ptr<State> s_;
  };

  static std::pair<Sender, Receiver> make() {
    auto s = std::make_shared<State>();
    return {Sender(s), Receiver(s)};
  }
};

}  // namespace io
