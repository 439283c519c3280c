#pragma once
// A channel for one message from a worker thread to the UI thread: the receiver polls without blocking and
// learns when the sender went away without sending (the worker died or was never started). Either end asks the
// window for a frame: the message's arrival and the sender's end without one wake the idle frame loop, and the
// message taken asks for the frame that shows it (the one that took it may have drawn its part already).
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/repaint_hook.h"

namespace io {

template <class T>
class OneShot {
  struct State {
    std::mutex m;
    std::optional<T> value;
    bool sent = false;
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
      if (!s_) return;
      bool unanswered = false;
      {
        std::lock_guard<std::mutex> l(s_->m);
        s_->sender_gone = true;
        unanswered = !s_->sent && !s_->receiver_gone;
      }
      if (unanswered) platform::request_repaint();
    }
    // False when nobody listens any more (the message is dropped).
    bool send(T v) {
      {
        std::lock_guard<std::mutex> l(s_->m);
        if (s_->receiver_gone) return false;
        s_->value = std::move(v);
        s_->sent = true;
      }
      platform::request_repaint();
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
      std::optional<T> v = [&] {
        std::lock_guard<std::mutex> l(s_->m);
        std::optional<T> taken = std::move(s_->value);
        s_->value.reset();
        return taken;
      }();
      if (v) platform::request_repaint();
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
