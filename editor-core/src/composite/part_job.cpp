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
  if (failed_keys.size() >= FAILED_PART_KEYS_KEPT) failed_keys.resize(FAILED_PART_KEYS_KEPT - 1);
  failed_keys.insert(failed_keys.begin(), key);
}

void PartSlots::release_cache() {
  for (const auto& c : {cache, drag_cache}) {
    if (!c) continue;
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
  PartJob slot{channel, job, in.session, in.layer_id, in.key, 0, in.space};
  jobs.spawn("raw", [sender, job, cache, repaint, in = std::move(in)]() mutable {
    const auto start = std::chrono::steady_clock::now();
    PartMessage answer = job::run(job, false, [&]() {
      std::lock_guard<std::mutex> held(cache->lock);
      return develop_screen_part(cache->cache, in.raw, *in.decoded, in.space, in.width, in.height, in.scale,
                                 in.region);
    });
    if (develop_profiling()) {
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      core_log("RAW part on screen: " + std::to_string(in.region.x1 - in.region.x0) + "\u00d7" +
               std::to_string(in.region.y1 - in.region.y0) + " at " + shortest(in.scale) + ", " +
               std::to_string(static_cast<long long>(std::llround(ms))) + " ms");
    }
    sender->channel->send(std::move(answer));
    sender.reset();
    repaint();
    in.decoded.reset();
  });
  return slot;
}
