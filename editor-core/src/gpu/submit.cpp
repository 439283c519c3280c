/*
 * Tracks errors, waits and completion around the device. An error scope is an entry on the stack
 * from scope_stack() and its handle keeps only the index, so nested scopes must be popped from the
 * top down. The flush and notice functions take the device guard, open the three scopes, do their
 * work, then read the errors and the lost flag; they go round a second time at most, when the
 * first context was lost.
 */
#include "gpu/submit.h"

#include <condition_variable>
#include <thread>

#include "base/core_log.h"
#include "gpu/done.h"
#include "gpu/fmt.h"

namespace gpu {

ErrorScope::ErrorScope(const GpuContext& ctx, ErrorFilter filter) {
  auto& stack = scope_stack();
  device_id_ = ctx.device->id();
  index_ = static_cast<uint32_t>(stack.size());
  stack.push_back({device_id_, filter, std::nullopt});
  popped_ = false;
}

// The source is marked popped, so its destructor leaves the entry alone and just one handle owns
// it.
ErrorScope::ErrorScope(ErrorScope&& o) noexcept
    : device_id_(o.device_id_), index_(o.index_), popped_(std::exchange(o.popped_, true)) {}

ErrorScope::~ErrorScope() { (void)pop(); }

std::optional<std::string> ErrorScope::pop() {
  if (popped_) return std::nullopt;
  popped_ = true;
  auto& stack = scope_stack();
  // A scope further down, popped earlier, has already cut this entry off the stack, and with it
  // any error it held.
  if (index_ >= stack.size()) return std::nullopt;
  std::optional<std::string> e = std::move(stack[index_].error);
  // Scopes pushed after this one and never popped go with it.
  stack.resize(index_);
  return e;
}

ErrorScopes::ErrorScopes(const GpuContext& ctx)
    : validation_(ctx, ErrorFilter::Validation),
      oom_(ctx, ErrorFilter::OutOfMemory),
      internal_(ctx, ErrorFilter::Internal) {}

bool ErrorScopes::pop_and_log() {
  bool any = false;
  // The reverse of the push order: popping validation first would shrink the stack to its index
  // and drop what the other two caught.
  for (ErrorScope* s : {&internal_, &oom_, &validation_}) {
    if (auto e = s->pop()) {
      core_log(detail::fmt("GPU: {}", *e));
      any = true;
    }
  }
  return any;
}

Status map_read_wait(const GpuContext& ctx, const Buffer& buffer) {
  struct Channel {
    std::mutex m;
    std::condition_variable cv;
    std::optional<bool> outcome;
    bool closed = false;
  };
  // Shared with the callback, which can still run after this function has given up and returned.
  auto ch = std::make_shared<Channel>();
  auto mapped = std::make_shared<std::atomic<bool>>(false);
  ctx.device->map_read_async(buffer, [ch, mapped](bool ok) {
    {
      std::lock_guard lk(ch->m);
      ch->outcome = ok;
    }
    mapped->store(true);
    ch->cv.notify_all();
  });
  Device& d = *ctx.device;
  if (ctx.poll_only) {
    for (;;) {
      PollStatus s = d.poll_nonblocking();
      if (s == PollStatus::Error) return fail(GpuDevelopError::Failed);
      if (s == PollStatus::QueueEmpty || mapped->load()) break;
      std::this_thread::sleep_for(std::chrono::nanoseconds(200000));
    }
  } else {
    // An empty submission gives an index to wait for that comes after the work already submitted.
    const uint64_t index = d.submit(nullptr);
    for (;;) {
      PollStatus s = d.poll_wait(index, 2000000);
      if (s == PollStatus::Error) return fail(GpuDevelopError::Failed);
      if (s == PollStatus::Done || s == PollStatus::QueueEmpty) break;
      if (mapped->load()) break;
    }
  }
  // The queue has passed the copy, so the mapping callback is due; another thread's poll may be running it
  // right now, so wait for its message rather than assume it is lost.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::unique_lock lk(ch->m);
  while (!ch->outcome) {
    // Unlocked while polling because the callback takes the same mutex; a poll that ran it on this
    // thread would otherwise deadlock.
    lk.unlock();
    if (d.poll_nonblocking() == PollStatus::Error) return fail(GpuDevelopError::Failed);
    lk.lock();
    if (ch->outcome || std::chrono::steady_clock::now() > give_up) break;
    ch->cv.wait_for(lk, std::chrono::milliseconds(2));
  }
  if (!ch->outcome || !*ch->outcome) return fail(GpuDevelopError::Failed);
  return {};
}

Status wait_submitted(const GpuContext& ctx) {
  ctx.wait_idle();
  if (ctx.device->lost()) return fail(GpuDevelopError::Failed);
  return {};
}

std::optional<uint8_t> ReadbackBytes::next() {
  while (left_ == 0) {
    if (next_row_ >= end_row_) return std::nullopt;
    // With width 3 and stride 256, row 2 starts at byte 512 and yields 12 bytes, then row 3 starts
    // at 768.
    cur_ = mapped_ + next_row_ * stride_;
    left_ = row_bytes_;
    ++next_row_;
    if (row_bytes_ == 0) return std::nullopt;
  }
  --left_;
  return *cur_++;
}

void mark_gpu_work_done(const std::shared_ptr<std::atomic<bool>>& done) { done->store(true); }

void flush_checked() {
  bool first = true;
  for (;;) {
    auto ctx = context();
    if (!ctx) return;
    ContextRef c = *ctx;
    bool retry = false;
    {
      auto guard = c->device_guard();
      ErrorScopes scopes(*c);
      c->wait_idle();
      scopes.pop_and_log();
      retry = first && c->lost->load();
    }
    if (!retry) return;
    first = false;
  }
}

Result<DoneNotice> submit_with_done_notice() {
  bool first = true;
  for (;;) {
    auto ctx = context();
    if (!ctx) return fail(ctx.error());
    ContextRef c = *ctx;
    bool failed = false;
    bool lost = false;
    DoneNotice notice;
    {
      auto guard = c->device_guard();
      ErrorScopes scopes(*c);
      notice.done = std::make_shared<std::atomic<bool>>(false);
      notice.finished_at = std::make_shared<FinishedAt>();
      // The callback holds its own reference to the flag, so the notice may be dropped before the
      // GPU finishes.
      c->device->on_submitted_work_done([done = notice.done] { mark_gpu_work_done(done); });
      if (!c->poll_only) {
        const uint64_t index = c->device->submit(nullptr);
        hand_to_done_thread(index, notice.finished_at);
      }
      failed = scopes.pop_and_log();
      lost = c->lost->load();
    }
    if (!failed && !lost) return notice;
    // Only a lost device earns the second pass; an error without a loss fails at once.
    if (first && lost) {
      first = false;
      continue;
    }
    return fail(GpuDevelopError::Failed);
  }
}

}  // namespace gpu
