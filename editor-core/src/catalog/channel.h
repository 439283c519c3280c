#pragma once
// An unbounded first-in-first-out channel between threads. Senders can be copied; the channel closes for the
// receiver when every sender is gone, and for senders when the receiver is gone.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace library {

template <class T>
class Channel {
  struct State {
    std::mutex m;
    std::condition_variable cv;
    std::deque<T> queue;
    size_t senders = 0;
    bool receiver_alive = true;
  };

 public:
  class Sender {
   public:
    Sender() = default;
    explicit Sender(std::shared_ptr<State> s) : s_(std::move(s)) {
      if (!s_) return;
      std::lock_guard<std::mutex> l(s_->m);
      ++s_->senders;
    }
    Sender(const Sender& o) : Sender(o.s_) {}
    Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
    Sender& operator=(Sender o) noexcept {
      std::swap(s_, o.s_);
      return *this;
    }
    ~Sender() { reset(); }
    void reset() {
      if (!s_) return;
      {
        std::lock_guard<std::mutex> l(s_->m);
        --s_->senders;
      }
      s_->cv.notify_all();
      s_.reset();
    }
    // False when the receiver is gone (the message is dropped).
    bool send(T v) const {
      if (!s_) return false;
      {
        std::lock_guard<std::mutex> l(s_->m);
        if (!s_->receiver_alive) return false;
        s_->queue.push_back(std::move(v));
      }
      s_->cv.notify_one();
      return true;
    }

   private:
    std::shared_ptr<State> s_;
  };

  class Receiver {
   public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<State> s) : s_(std::move(s)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& o) noexcept {
      close();
      s_ = std::move(o.s_);
      return *this;
    }
    ~Receiver() { close(); }
    void close() {
      if (!s_) return;
      std::lock_guard<std::mutex> l(s_->m);
      s_->receiver_alive = false;
      s_->queue.clear();
    }
    // Blocks for the next message; none once the queue is empty and every sender is gone.
    std::optional<T> recv() {
      std::unique_lock<std::mutex> l(s_->m);
      s_->cv.wait(l, [&] { return !s_->queue.empty() || s_->senders == 0; });
      if (s_->queue.empty()) return std::nullopt;
      T v = std::move(s_->queue.front());
      s_->queue.pop_front();
      return v;
    }
    // The next message when one is waiting.
    std::optional<T> try_recv() {
      std::lock_guard<std::mutex> l(s_->m);
      if (s_->queue.empty()) return std::nullopt;
      T v = std::move(s_->queue.front());
      s_->queue.pop_front();
      return v;
    }
    // No message waiting and no sender left.
    bool disconnected() {
      std::lock_guard<std::mutex> l(s_->m);
      return s_->queue.empty() && s_->senders == 0;
    }

   private:
    std::shared_ptr<State> s_;
  };

  static std::pair<Sender, Receiver> make() {
    auto s = std::make_shared<State>();
    return {Sender(s), Receiver(s)};
  }
};

}  // namespace library
