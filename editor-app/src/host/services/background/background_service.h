#pragma once
// What the features ask of the background work (background.h), as the frame's context offers it
// (`Context::background()`): whether the user is free to start something, the application's one slot for a long
// image-wide operation, and what starts named worker threads.
#include <functional>
#include <string>

class OpHost;

namespace feature {

class BackgroundService {
 public:
  virtual ~BackgroundService() = default;
  // No background operation runs and no dialog holds the user.
  virtual bool is_free() const = 0;
  // A long image-wide operation runs (its own modal shows it).
  virtual bool operation_running() const = 0;
  // Starts `work` as the background operation under the translated label, in the application's one slot; false
  // (nothing started, the work dropped) while an operation runs. The work returns what the next frame runs
  // with the host; `on_failure` runs when it fails or is stopped.
  virtual bool start_operation(std::string label, std::function<std::function<void(OpHost&)>()> work,
                               std::function<void(OpHost&)> on_failure) = 0;
  // What starts named worker threads: empty for the program's own, else the one a test installed.
  virtual const std::function<bool(const std::string& name, std::function<void()> body)>& thread_spawner() const = 0;
};

}  // namespace feature
