#pragma once
// The on-screen part job "raw": develops the visible region of a zoomed raw photo on a thread of its own and
// answers through a channel; and the coordinator's record of it, the part shown and the keys that gave no part.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "composite/one_message_channel.h"
#include "composite/screen_part.h"
#include "document/develop_jobs.h"
#include "raster/job.h"

using PartChannel = OneMessageChannel<PartMessage>;

struct PartJob {
  std::shared_ptr<PartChannel> receiver;
  std::shared_ptr<Job> cancel;
  uint64_t session = 0;
  uint64_t layer_id = 0;
  uint64_t key = 0;
  // What the part was asked for beyond the settings (develop_request_hash); the step fills it.
  uint64_t request_hash = 0;
  Space space = Space::Srgb;
  // Made ahead of a drag, for its cache and kernels only: its answer is not shown.
  bool warm = false;
};

// What a part job is started with (the layer's record is copied into the job).
struct PartStart {
  RawLayer raw;
  std::shared_ptr<const DecodedRaw> decoded;
  uint64_t width = 0, height = 0;  // the layer's size
  LayerRegion region;              // full-size layer pixels, 32-pixel aligned
  float scale = 1.0f;
  Space space = Space::Srgb;
  uint64_t session = 0, layer_id = 0, key = 0;
  // The part is presented at its own pixels and copied back on the job's thread too (a slider drag's).
  bool present = false;
};

// A part the canvas may draw, with what it was made for.
struct ShownPart {
  ScreenPart part;
  uint64_t session = 0, layer_id = 0, key = 0;
  uint64_t serial = 0;
  uint64_t request_hash = 0;
  Space space = Space::Srgb;  // the encoding of its pixels
  // The layer's developed keys in the document and the reduced copy when the part came: while they stay, the
  // part is the newest development of the layer on screen.
  uint64_t layer_key = 0, reduced_key = 0;
};

inline constexpr size_t FAILED_PART_KEYS_KEPT = 16;

struct PartSlots {
  std::optional<PartJob> job;
  std::optional<ShownPart> shown;
  uint64_t serial = 0;
  // The (session, layer, scale) a warm part was made for: each once. On a software device the first part of a
  // size builds its kernels' machine code and its cache's light and early passes, a second or more: a drag that
  // began with it showed nothing until its release.
  std::vector<std::array<uint64_t, 3>> warmed;
  // Keys that gave no part (nothing or a failure), newest first: not tried again with these settings.
  std::vector<uint64_t> failed_keys;
  // The view wants a part this frame: previews wait while the pointer is held, and the last part stays drawn
  // while the next one is made.
  bool wanted = false;
  std::shared_ptr<develop_gpu::SharedPartCache> cache = std::make_shared<develop_gpu::SharedPartCache>();
  // The parts of a slider drag, at their own coarser scale: kept apart so that neither scale's light and early
  // passes push out the other's (the release's part at the view's scale, the next drag's first change).
  std::shared_ptr<develop_gpu::SharedPartCache> drag_cache = std::make_shared<develop_gpu::SharedPartCache>();
  // Starts a part job; unset: start_part_job on a thread of DevelopJobs::spawn. Tests put a stand-in here.
  std::function<std::optional<PartJob>(DevelopJobs& jobs, PartStart start, const JobNotify& repaint)> start;

  bool key_failed(uint64_t key) const;
  void remember_failed(uint64_t key);
  // Empties the GPU caches unless a finishing job holds them.
  void release_cache();
};

// Starts the job on a thread named "raw"; none when the jobs cannot spawn.
std::optional<PartJob> start_part_job(DevelopJobs& jobs, PartStart start,
                                      std::shared_ptr<develop_gpu::SharedPartCache> cache, const JobNotify& repaint);
