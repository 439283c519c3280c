#pragma once
// The develop job's slot: what a running development was made for, its channel and its cancel handle. Kept
// beside the coordinator (not in DevelopJobs) because its message carries GPU results, which the document layer
// does not know.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "color/mode.h"
#include "color/space.h"
#include "develop/raw_budget.h"
#include "develop/rawlayer.h"
#include "composite/one_message_channel.h"
#include "composite/part_job.h"
#include "develop_gpu/develop_raw.h"
#include "gpu/error.h"
#include "raster/job.h"

// The layer a development was made for: its source (held weakly), decode kind, size and the document's mode
// and space. A result is installed only while the layer still matches all of them.
struct DevelopTarget {
  std::weak_ptr<const RawSource> source;
  uint64_t identity = 0;
  DecodeKind kind;
  uint64_t width = 0, height = 0;
  Mode mode = Mode::Rgb;
  Space space = Space::Srgb;
};

struct Layer;
// The target a raw layer of that document gives now; none for a layer without a source or pixels.
std::optional<DevelopTarget> develop_target_of(const Layer& layer, Mode mode, Space space);
bool same_target(const DevelopTarget& a, const DevelopTarget& b);

using DevelopJobMessage = gpu::Result<develop_gpu::DevelopedLayer>;

// One message from a develop job.
using DevelopChannel = OneMessageChannel<DevelopJobMessage>;

struct DevelopJob {
  std::shared_ptr<DevelopChannel> receiver;
  DevelopTarget target;
  std::shared_ptr<Job> cancel;
  uint64_t session = 0;
  uint64_t layer_id = 0;
  uint64_t key = 0;
  bool full_size = false;
};

struct Session;

// The running development, a cancelled one still finishing, and the session wanting full size without a pause.
struct DevelopSlots {
  std::optional<uint64_t> full_size_for;
  std::optional<DevelopJob> develop;
  std::shared_ptr<DevelopChannel> detached;
  // The on-screen part of a zoomed raw photo: its job, the part shown and its GPU cache.
  PartSlots part;
  // Starts the develop job of the layer at the index (of the reduced copy for a preview, of the document at full
  // size) and returns its slot; none when nothing started (its photo is still being decoded, for one).
  std::function<std::optional<DevelopJob>(Session& session, size_t index, bool full_size, uint64_t key)> start_develop;
};
