/*
 * Runs one part development on a spawned thread and keeps the list of keys that gave no part. The
 * caller gets a PartJob sharing the channel and the cancel handle with the thread, and polls it
 * for the answer. The cache's lock is held for the development alone, not for the presenting after
 * it.
 */
#include "composite/part_job.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

#include "base/core_log.h"
#include "composite/develop_profiling.h"

namespace {

std::string shortest(float v) {
  char buf[32];
  // Nine significant digits bring any finite float back exactly, so the loop ends with a match:
  // 0.5 stops at one digit, 0.328125 needs six.
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(v));
    if (std::strtof(buf, nullptr) == v) break;
  }
  return buf;
}

}  // namespace

bool PartSlots::key_failed(uint64_t key) const {
  return std::find(failed_keys.begin(), failed_keys.end(), key) != failed_keys.end();
}

void PartSlots::remember_failed(uint64_t key) {
  if (key_failed(key)) return;
  // At 16 keys the list is cut to 15, dropping the oldest, so the insert brings it back to 16.
  if (failed_keys.size() >= FAILED_PART_KEYS_KEPT) failed_keys.resize(FAILED_PART_KEYS_KEPT - 1);
  failed_keys.insert(failed_keys.begin(), key);
}

void PartSlots::release_cache() {
  for (const auto& c : {cache, drag_cache}) {
    if (!c) continue;
    // A running job holds this lock for its whole development; waiting would stall the caller, so
    // a busy cache keeps its contents until a later call.
    std::unique_lock<std::mutex> held(c->lock, std::try_to_lock);
    if (held.owns_lock()) c->cache.clear();
  }
}

std::optional<PartJob> start_part_job(DevelopJobs& jobs, PartStart in,
                                      std::shared_ptr<develop_gpu::SharedPartCache> cache, const JobNotify& repaint) {
  if (!jobs.spawn || !in.decoded || !cache) return std::nullopt;
  auto channel = std::make_shared<PartChannel>();
  auto sender = std::make_shared<ClosingSender<PartMessage>>(channel);
  std::shared_ptr<Job> job = Job::create();
  // Filled before the lambda moves `in` away.
  PartJob slot{channel, job, in.session, in.layer_id, in.key, 0, in.space};
  jobs.spawn("raw", [sender, job, cache, repaint, in = std::move(in)]() mutable {
    const auto start = std::chrono::steady_clock::now();
    PartMessage answer = job::run(job, false, [&]() {
      std::lock_guard<std::mutex> held(cache->lock);
      return develop_screen_part(cache->cache, in.raw, *in.decoded, in.space, in.width, in.height, in.scale,
                                 in.region);
    });
    const auto developed = std::chrono::steady_clock::now();
    // Without its frame the part is still shown: the interface presents it itself.
    if (in.present && answer.part && job->cancelled.load(std::memory_order_relaxed) == 0)
      if (auto presented = present_part(*answer.part, in.space)) answer.part->presented = std::move(*presented);
    if (develop_profiling()) {
      const auto now = std::chrono::steady_clock::now();
      const auto whole_ms = [](auto d) {
        return std::to_string(std::llround(std::chrono::duration<double, std::milli>(d).count()));
      };
      core_log("RAW part on screen: " + std::to_string(in.region.x1 - in.region.x0) + "\u00d7" +
               std::to_string(in.region.y1 - in.region.y0) + " at " + shortest(in.scale) + ", " +
               whole_ms(now - start) + " ms" +
               (answer.part && answer.part->presented ? " (its frame " + whole_ms(now - developed) + " ms)" : ""));
    }
    sender->channel->send(std::move(answer));
    // Closing after the send asks for no second frame: the message is still waiting, or poll has
    // already closed the channel.
    sender.reset();
    repaint();
    in.decoded.reset();
  });
  return slot;
}
