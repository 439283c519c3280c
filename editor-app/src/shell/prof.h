#pragma once
// Frame profiling: sections of the UI frame, slow frames and long waits between frames, written to the log
// while EDITOR_PROFILE or EDITOR_GPU_PROFILE is set.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace prof {

using Clock = std::chrono::steady_clock;

// Milliseconds of a duration as a 64-bit float.
double millis(Clock::duration d);

// One thread's profile. The free functions below use the calling thread's; tests drive one directly.
class FrameProfile {
 public:
  explicit FrameProfile(Clock::time_point created);
  // Starts a frame; returns the "waited ..." line when the previous frame ended with a pointer button held, the
  // button is still held and 100 ms or more passed since.
  std::optional<std::string> frame_start(Clock::time_point now, bool pointer_down);
  void mark(const char* label, Clock::time_point now);
  void count(const char* label, uint64_t value);
  struct EndReport {
    std::optional<std::string> slow_frame;  // the "slow frame ..." line for frames of 40 ms or more
    bool memory_report_due = false;         // 5 seconds passed since the last report
  };
  EndReport frame_end(Clock::time_point now, bool pointer_down);
  bool in_frame() const { return has_marks_; }
  std::vector<std::string> mark_labels() const {
    std::vector<std::string> out;
    for (const auto& m : marks_) out.emplace_back(m.first);
    return out;
  }

 private:
  bool has_marks_ = false;
  std::vector<std::pair<const char*, double>> marks_;
  std::vector<std::pair<const char*, uint64_t>> notes_;
  Clock::time_point frame_start_{}, last_mark_{}, last_report_{};
  std::optional<Clock::time_point> previous_end_;
  bool pointer_held_at_end_ = false;
};

// Whether profiling is on (read once from the environment).
bool enabled();

void mark(const char* label);
// The labels marked so far in the calling thread's current frame, in order (empty while profiling is off).
std::vector<std::string> frame_marks();
void count(const char* label, uint64_t value);
// While profiling, logs "{name}: {ms} ms" for work begun at `started` that took 50 ms or more.
void log_long_call(const char* name, Clock::time_point started);
// At the very beginning of the logic method, and at the "rest" mark that ends the drawing method.
void frame_start(bool pointer_down);
void frame_end(bool pointer_down);

// Start-up milestones, each written once while profiling, in milliseconds since the process started: "first frame
// {} ms" after the window rendered its first frame, "first view {} ms" after the first rendered frame in which the
// canvas drew a photo's pixels. The canvas calls `photo_drawn`, the window `frame_rendered` after each frame.
void photo_drawn();
void frame_rendered();
// The lines due after a frame rendered `ms` after start; `drawn`: the canvas drew a photo in it.
class Milestones {
 public:
  std::vector<std::string> rendered(double ms, bool drawn);

 private:
  bool frame_ = false, view_ = false;
};

// The memory report written every 5 seconds while profiling (installed by the memory report's owner).
void set_memory_report(std::function<void()> report);

}  // namespace prof
