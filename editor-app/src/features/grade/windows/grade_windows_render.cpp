/*
 * Renders window masks on a worker thread and keeps only the result of the latest request. Each
 * request takes a new serial number; a result whose serial is no longer current is dropped. The
 * interface thread and the worker meet only in Shared, under its lock, while the rendering itself
 * runs outside it.
 */
#include "features/grade/windows/grade_windows_render.h"

#include <mutex>
#include <utility>

#include "shell/job_thread.h"
#include "shell/repaint.h"

namespace feature {

struct WindowMaskRenderer::Shared {
  struct Request {
    uint64_t serial = 0;
    WindowMaskTarget target;
    std::vector<MaskPart> parts;
  };
  std::mutex lock;
  uint64_t serial = 0;  // of the latest request
  bool busy = false;    // a worker is running
  std::optional<Request> waiting;
  std::optional<std::pair<uint64_t, WindowMaskDone>> done;
};

namespace {

// The worker: renders its request, then whatever request came in meanwhile, until none waits.
void run(const std::shared_ptr<WindowMaskRenderer::Shared>& s, WindowMaskRenderer::Shared::Request r) {
  for (;;) {
    RasterU16 mask = render_gradient_mask(r.parts, r.target.width, r.target.height, r.target.scale);
    {
      std::lock_guard g(s->lock);
      // If requests 2 and 3 arrive while 1 renders, 3 replaces 2, the result of 1 is dropped and 3
      // is rendered next. A waiting request is always newer, so a result is stored only when none
      // waits and one repaint after the loop is enough.
      if (r.serial == s->serial) s->done.emplace(r.serial, WindowMaskDone{r.target, std::move(r.parts), std::move(mask)});
      if (!s->waiting) {
        // Cleared under the lock that request() takes, so a request either reaches this worker or
        // starts a new one.
        s->busy = false;
        break;
      }
      r = std::move(*s->waiting);
      s->waiting.reset();
    }
  }
  post_repaint();
}

}  // namespace

WindowMaskRenderer::WindowMaskRenderer() : shared_(std::make_shared<Shared>()) {}

WindowMaskRenderer::~WindowMaskRenderer() { forget(); }

bool WindowMaskRenderer::request(const WindowMaskTarget& target, std::vector<MaskPart> parts) {
  Shared::Request r;
  {
    std::lock_guard g(shared_->lock);
    r = {++shared_->serial, target, std::move(parts)};
    if (shared_->busy) {
      shared_->waiting = std::move(r);
      return true;
    }
    shared_->busy = true;
  }
  // The worker holds the shared state, so it may finish after the renderer is gone.
  auto s = shared_;
  if (try_spawn_named_job_thread("mask", [s, r]() mutable { run(s, std::move(r)); })) return true;
  std::lock_guard g(shared_->lock);
  // Otherwise later requests would wait for a worker that never started.
  shared_->busy = false;
  return false;
}

std::optional<WindowMaskDone> WindowMaskRenderer::take() {
  std::lock_guard g(shared_->lock);
  if (!shared_->done || shared_->done->first != shared_->serial) return std::nullopt;
  std::optional<WindowMaskDone> out(std::move(shared_->done->second));
  shared_->done.reset();
  return out;
}

void WindowMaskRenderer::forget() {
  std::lock_guard g(shared_->lock);
  ++shared_->serial;
  shared_->waiting.reset();
  shared_->done.reset();
}

}  // namespace feature
