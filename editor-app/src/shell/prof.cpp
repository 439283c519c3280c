#include "shell/prof.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <atomic>

#include "shell/lazy.h"
#include "shell/logfile.h"
#include "platform/thread_owned.h"

namespace prof {

namespace {
std::string whole(double ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.0f", ms);
  return buf;
}

const Clock::time_point g_process_start = Clock::now();
std::atomic<bool> g_photo_drawn{false};
Milestones g_milestones;  // the window's thread only

std::mutex g_report_lock;
std::function<void()> g_memory_report;
}  // namespace

double millis(Clock::duration d) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  auto secs = ns / 1000000000;
  auto rest = ns % 1000000000;
  return static_cast<double>(secs) * 1000.0 + static_cast<double>(rest) / 1000000.0;
}

FrameProfile::FrameProfile(Clock::time_point created) : last_report_(created - std::chrono::seconds(5)) {}

std::optional<std::string> FrameProfile::frame_start(Clock::time_point now, bool pointer_down) {
  std::optional<std::string> line;
  if (previous_end_ && pointer_held_at_end_ && pointer_down && now - *previous_end_ >= std::chrono::milliseconds(100)) {
    line = "waited " + whole(millis(now - *previous_end_)) +
           " ms for the next frame while drawing (outside the app's frame: the GPU or the system)";
  }
  has_marks_ = true;
  marks_.clear();
  notes_.clear();
  frame_start_ = last_mark_ = now;
  previous_end_.reset();
  return line;
}

void FrameProfile::mark(const char* label, Clock::time_point now) {
  if (!has_marks_) return;
  marks_.emplace_back(label, millis(now - last_mark_));
  last_mark_ = now;
}

void FrameProfile::count(const char* label, uint64_t value) {
  if (!has_marks_) return;
  notes_.emplace_back(label, value);
}

FrameProfile::EndReport FrameProfile::frame_end(Clock::time_point now, bool pointer_down) {
  EndReport out;
  mark("rest", now);
  previous_end_ = now;
  pointer_held_at_end_ = pointer_down;
  const auto total = now - frame_start_;
  if (total >= std::chrono::milliseconds(40)) {
    std::string line = "slow frame " + whole(millis(total)) + " ms: ";
    bool first = true;
    for (const auto& [label, ms] : marks_) {
      if (ms < 1.0) continue;
      if (!first) line += ", ";
      first = false;
      line += label;
      line += ' ';
      line += whole(ms);
    }
    if (!notes_.empty()) {
      line += " (";
      for (size_t i = 0; i < notes_.size(); ++i) {
        if (i) line += ", ";
        line += notes_[i].first;
        line += ' ';
        line += std::to_string(notes_[i].second);
      }
      line += ')';
    }
    out.slow_frame = std::move(line);
  }
  if (now - last_report_ >= std::chrono::seconds(5)) {
    last_report_ = now;
    out.memory_report_due = true;
  }
  return out;
}

namespace {
FrameProfile& this_thread_profile() {
  thread_local FrameProfile* profile = nullptr;
  return platform::thread_owned(profile, [] { return new FrameProfile(Clock::now()); });
}
}  // namespace

bool enabled() { return profiling_enabled(); }

void mark(const char* label) {
  if (!enabled()) return;
  this_thread_profile().mark(label, Clock::now());
}

std::vector<std::string> frame_marks() {
  if (!enabled()) return {};
  return this_thread_profile().mark_labels();
}

void count(const char* label, uint64_t value) {
  if (!enabled()) return;
  this_thread_profile().count(label, value);
}

void log_long_call(const char* name, Clock::time_point started) {
  if (!enabled()) return;
  const double ms = millis(Clock::now() - started);
  if (ms >= 50.0) logfile::log(std::string(name) + ": " + whole(ms) + " ms");
}

void frame_start(bool pointer_down) {
  if (!enabled()) return;
  if (auto line = this_thread_profile().frame_start(Clock::now(), pointer_down)) logfile::log(*line);
}

void frame_end(bool pointer_down) {
  if (!enabled()) return;
  FrameProfile& p = this_thread_profile();
  if (!p.in_frame()) return;
  auto r = p.frame_end(Clock::now(), pointer_down);
  if (r.slow_frame) logfile::log(*r.slow_frame);
  if (r.memory_report_due) {
    std::function<void()> report;
    {
      std::lock_guard<std::mutex> g(g_report_lock);
      report = g_memory_report;
    }
    if (report) report();
  }
}

std::vector<std::string> Milestones::rendered(double ms, bool drawn) {
  std::vector<std::string> out;
  if (!frame_) {
    frame_ = true;
    out.push_back("first frame " + whole(ms) + " ms");
  }
  if (drawn && !view_) {
    view_ = true;
    out.push_back("first view " + whole(ms) + " ms");
  }
  return out;
}

void photo_drawn() {
  if (enabled()) g_photo_drawn.store(true, std::memory_order_relaxed);
}

void frame_rendered() {
  if (!enabled()) return;
  const bool drawn = g_photo_drawn.exchange(false, std::memory_order_relaxed);
  for (const std::string& line : g_milestones.rendered(millis(Clock::now() - g_process_start), drawn))
    logfile::log(line);
}

void set_memory_report(std::function<void()> report) {
  std::lock_guard<std::mutex> g(g_report_lock);
  g_memory_report = std::move(report);
}

}  // namespace prof
