#pragma once
// Handing work to the device and learning how it went: error scopes, waits, buffer read-back, and the two
// per-update entry points of the canvas and the window.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "gpu/context.h"

namespace gpu {

// One pushed scope; dropping it unpopped pops it and discards what it caught.
class ErrorScope {
 public:
  ErrorScope(const GpuContext& ctx, ErrorFilter filter);
  ErrorScope(ErrorScope&& o) noexcept;
  ErrorScope& operator=(ErrorScope&&) = delete;
  ~ErrorScope();
  // The first error the scope caught.
  std::optional<std::string> pop();

 private:
  uint64_t device_id_ = 0;
  uint32_t index_ = 0;
  bool popped_ = true;
};

// The three scopes of every GPU operation, pushed validation, out of memory, internal.
class ErrorScopes {
 public:
  explicit ErrorScopes(const GpuContext& ctx);
  // Pops internal, out of memory, validation; logs each error as "GPU: {}"; true when one occurred.
  bool pop_and_log();

 private:
  ErrorScope validation_;
  ErrorScope oom_;
  ErrorScope internal_;
};

struct FinishedAt {
  std::mutex lock;
  std::optional<std::chrono::steady_clock::time_point> instant;
};

// Turns true when the GPU has finished the work submitted before it was made.
struct DoneNotice {
  std::shared_ptr<std::atomic<bool>> done;
  std::shared_ptr<FinishedAt> finished_at;
  bool is_done() const { return done && done->load(); }
};

// Maps the buffer for reading once the work submitted so far is done; blocks until then.
Status map_read_wait(const GpuContext& ctx, const Buffer& buffer);
// Blocks until the work submitted so far (queue writes included) is done, before the processor touches the
// texels of a mapped image.
Status wait_submitted(const GpuContext& ctx);

// The bytes of the rows first..end of a mapped read-back, width x 4 bytes of each, padding skipped.
class ReadbackBytes {
 public:
  ReadbackBytes(const uint8_t* mapped, uint64_t stride, uint64_t width, uint64_t first_row, uint64_t end_row)
      : mapped_(mapped), stride_(stride), row_bytes_(width * 4), next_row_(first_row), end_row_(end_row) {}
  std::optional<uint8_t> next();

 private:
  const uint8_t* mapped_;
  uint64_t stride_;
  uint64_t row_bytes_;
  uint64_t next_row_;
  uint64_t end_row_;
  const uint8_t* cur_ = nullptr;
  uint64_t left_ = 0;
};

// Waits for everything submitted so far, logging errors; retries once on a fresh context after a loss.
void flush_checked();
// A notice for the work submitted so far (never waits).
Result<DoneNotice> submit_with_done_notice();

// The callback registered against the queue: sets the notice's flag.
void mark_gpu_work_done(const std::shared_ptr<std::atomic<bool>>& done);

}  // namespace gpu
