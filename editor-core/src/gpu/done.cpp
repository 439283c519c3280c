#include "gpu/done.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <deque>

#include "gpu/helper_context.h"
#include "platform/repaint_hook.h"
#include "platform/threads.h"

namespace gpu {

namespace {


// An unbounded channel with one receiver; the sender is never dropped.
struct DoneChannel {
  std::mutex m;
  std::condition_variable cv;
  std::deque<std::pair<uint64_t, std::shared_ptr<FinishedAt>>> queue;
  bool receiver_alive = false;
};

struct DoneSender {
  std::mutex lock;
  std::shared_ptr<DoneChannel> channel;
};

std::atomic<bool> g_thread_started{false};

void wait_and_stamp(std::pair<uint64_t, std::shared_ptr<FinishedAt>>& item);

void done_thread_loop(std::shared_ptr<DoneChannel> ch) {
  for (;;) {
    std::pair<uint64_t, std::shared_ptr<FinishedAt>> item;
    {
      std::unique_lock lk(ch->m);
      ch->cv.wait(lk, [&] { return !ch->queue.empty(); });
      item = std::move(ch->queue.front());
      ch->queue.pop_front();
    }
    try {
      wait_and_stamp(item);
    } catch (...) {
      // A failed wait must not end the thread: later notices still need it.
    }
    item.second.reset();
  }
}

void wait_and_stamp(std::pair<uint64_t, std::shared_ptr<FinishedAt>>& item) {
  if (auto ctx = context(); ctx) {
    ContextRef c = *ctx;
    if (c->poll_only) {
      c->wait_idle();
    } else {
      for (;;) {
        // A pair queued before a device loss names a submission of the old device: the new one has nothing
        // to wait for beyond its own latest submission.
        const uint64_t index = std::min(item.first, c->device->last_submitted());
        PollStatus s = c->device->poll_wait(index, 2000000);
        if (s == PollStatus::Timeout || s == PollStatus::Polled) continue;
        break;
      }
    }
  }
  {
    std::lock_guard lk(item.second->lock);
    item.second->instant = std::chrono::steady_clock::now();
  }
  if (const auto* hook = platform::repaint_hook(); hook && *hook) {
    try {
      (*hook)();
    } catch (...) {
    }
  }
}

DoneSender& done_sender() {
  static DoneSender* s = [] {
    auto* sender = new DoneSender();
    auto ch = std::make_shared<DoneChannel>();
    try {
      platform::NamedThread t("gpu-done", [ch] { done_thread_loop(ch); }, 2u << 20);
      if (t.joinable()) {
        ch->receiver_alive = true;
        g_thread_started.store(true);
        t.detach();
      }
    } catch (...) {
    }
    sender->channel = ch;
    return sender;
  }();
  return *s;
}

std::mutex g_caches_mutex;
std::array<std::function<void()>, static_cast<size_t>(CachedGpuImages::Count)> g_caches;

void empty_cache(CachedGpuImages which) {
  std::function<void()> fn;
  {
    std::lock_guard lk(g_caches_mutex);
    fn = g_caches[static_cast<size_t>(which)];
  }
  if (fn) fn();
}

// Dropped images are destroyed by a poll of the device once the GPU is done with them; an idle program polls
// nothing, so without this what was let go stayed allocated until the next piece of work. The helper device
// too: it works only while a photo develops in pieces, and what its last pieces let go (a gigabyte and more for
// a 24-megapixel photo on a software device) waited for a next development that might never come. A destruction
// may let go of more (a submission's kept objects, then an image), which only a further poll destroys: with the
// queue done every poll runs all that waits, so it polls again while something new waits.
void destroy_retired() {
  for (const ContextRef& c : {peek_context(), peek_helper_context()}) {
    if (!c || !c->device) continue;
    for (int round = 0; round < 8 && c->device->waiting_for_poll() > 0; ++round)
      if (c->device->poll_nonblocking() != PollStatus::QueueEmpty) break;
  }
}

}  // namespace


bool done_thread_started() { return g_thread_started.load(); }

void hand_to_done_thread(uint64_t index, std::shared_ptr<FinishedAt> finished_at) {
  DoneSender& s = done_sender();
  std::lock_guard lk(s.lock);
  if (!s.channel->receiver_alive) return;  // no receiver: the pair is dropped
  {
    std::lock_guard clk(s.channel->m);
    s.channel->queue.emplace_back(index, std::move(finished_at));
  }
  s.channel->cv.notify_one();
}

bool done_notices_active() {
  if (!platform::repaint_hook()) return false;
  ContextRef c = peek_context();
  return c && !c->poll_only;
}

MemoryReport memory_report() {
  MemoryReport r;
  for (const ContextRef& c : {peek_context(), peek_helper_context()}) {
    if (!c) continue;
    std::lock_guard lk(c->texture_pool_mutex);
    for (const GpuTexture& t : c->texture_pool) r.pool_idle_bytes += t.bytes();
  }
  r.live_bytes = GPU_BYTES_LIVE.load();
  return r;
}

void register_cached_gpu_images(CachedGpuImages which, std::function<void()> empty) {
  if (which >= CachedGpuImages::Count) return;
  std::lock_guard lk(g_caches_mutex);
  g_caches[static_cast<size_t>(which)] = std::move(empty);
}

void trim() {
  for (const ContextRef& c : {peek_context(), peek_helper_context()}) {
    if (!c) continue;
    std::vector<GpuTexture> idle;
    {
      std::lock_guard lk(c->texture_pool_mutex);
      idle.swap(c->texture_pool);
    }
    idle.clear();
    std::vector<std::pair<Buffer, uint64_t>> staging;
    {
      std::lock_guard lk(c->staging_mutex);
      staging.swap(c->staging);
    }
    staging.clear();
    c->texture_pool_budget.store(DEFAULT_TEXTURE_POOL_BUDGET);
    std::lock_guard lk(c->reserved_textures_mutex);
    c->reserved_textures.clear();
  }
  empty_cache(CachedGpuImages::PassSequenceImage);
  empty_cache(CachedGpuImages::RecentDevelopSources);
  destroy_retired();
}

void release_cached_resources() {
  trim();
  if (ContextRef c = peek_context()) {
    {
      std::vector<std::pair<uint64_t, SharedTexture>> gone;
      std::lock_guard lk(c->develop_sources_mutex);
      gone.swap(c->develop_sources);
    }
    std::vector<DevelopKept> gone;
    std::lock_guard lk(c->develop_kept_mutex);
    gone.swap(c->develop_kept);
  }
  for (size_t i = static_cast<size_t>(CachedGpuImages::ReducedFrameMaps);
       i < static_cast<size_t>(CachedGpuImages::Count); ++i)
    empty_cache(static_cast<CachedGpuImages>(i));
  destroy_retired();
}

}  // namespace gpu
