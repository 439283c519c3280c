#pragma once
// A fake application for the background operation and the commands built on it: tabs as a list of sessions,
// toasts and view requests recorded.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "host/background_op.h"
#include "kit/i18n.h"

// Identities of every tile of the session's document and of every state of its history: equal lists mean
// nothing was changed, copied or pushed.
inline std::vector<uint64_t> identities(const Session& s) {
  std::vector<uint64_t> ids;
  auto visit = [&](uint64_t id, uint64_t) { ids.push_back(id); };
  s.document.visit_tiles(visit);
  for (const HistoryEntry& e : s.history.undo) e.snapshot.document.visit_tiles(visit);
  ids.push_back(s.history.state_id);
  ids.push_back(s.history.undo.size());
  return ids;
}

template <class Base>
struct FakeHostOf : Base {
  std::vector<std::unique_ptr<Session>> sessions;
  std::vector<std::pair<std::string, bool>> pending;
  std::vector<std::pair<std::string, bool>> shown;
  std::vector<double> repaints;
  std::vector<uint64_t> resets, mode_checks;
  std::vector<Command> commands;
  bool fit = false;
  uint8_t lang = i18n::ENGLISH;

  Session& add(Document d) {
    sessions.push_back(std::make_unique<Session>(std::move(d), "tab"));
    return *sessions.back();
  }
  Session* find_session(uint64_t id) override {
    for (auto& s : sessions)
      if (s->id == id) return s.get();
    return nullptr;
  }
  void set_fit_requested() override { fit = true; }
  std::vector<std::pair<std::string, bool>>& pending_toasts() override { return pending; }
  void show_toast(std::string text, bool error) override { shown.emplace_back(std::move(text), error); }
  uint8_t language() const override { return lang; }
  void request_repaint_after(double s) override { repaints.push_back(s); }
  void reset_after_resize(uint64_t id) override { resets.push_back(id); }
  void after_mode_change(uint64_t id) override { mode_checks.push_back(id); }
  void queue_command(Command c) override { commands.push_back(c); }
};
using FakeOpHost = FakeHostOf<OpHost>;

// Polls the slot until it is empty (the worker answered or died), up to a few seconds.
inline bool poll_until_done(BackgroundOp& op, OpHost& host, double& now) {
  for (int i = 0; i < 2000 && op.filled(); ++i) {
    op.poll(host, now);
    if (!op.filled()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    now += 0.005;
  }
  return !op.filled();
}

// A spawner whose threads wait for release() before running; wait_finished() joins them.
struct GatedSpawner {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::vector<std::thread> threads;
  ThreadSpawner spawner() {
    return [this](const std::string&, std::function<void()> body) {
      threads.emplace_back([this, body = std::move(body)] {
        {
          std::unique_lock<std::mutex> l(m);
          cv.wait(l, [this] { return open; });
        }
        body();
      });
      return true;
    };
  }
  void release() {
    {
      std::lock_guard<std::mutex> l(m);
      open = true;
    }
    cv.notify_all();
  }
  void wait_finished() {
    release();
    for (auto& t : threads) t.join();
    threads.clear();
  }
  ~GatedSpawner() { wait_finished(); }
};
