#pragma once
// The job "black and white": the reduced developed frame of a raw layer as the black-and-white model sees it,
// made in the background for the on-photo tools, and the slot that starts it, collects it and hands it out.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "develop/bw_model.h"
#include "develop/raw_budget.h"

struct BwFrameResult {
  std::shared_ptr<const std::vector<std::array<float, 3>>> pixels;
  uint64_t key = 0;
  uint64_t width = 0, height = 0;
};

// The job key: the source's identity and the prepared development with a fixed black-and-white part, so that
// moving any black-and-white control keeps the frame.
uint64_t bw_job_key(uint64_t source_identity, const Develop& develop);

// One message per job: the frame's pixels (none after a failure), its key and size.
struct BwFrameMessage {
  std::optional<std::vector<std::array<float, 3>>> pixels;
  uint64_t key = 0, width = 0, height = 0;
};
// A one-message channel between the job and the slot.
struct BwChannel {
  std::mutex lock;
  std::optional<BwFrameMessage> message;
  bool closed = false;  // the sender is gone
};

struct BwJobSlot {
  // Running job.
  DecodeKind running_kind;
  std::weak_ptr<const RawSource> running_source;
  uint64_t running_identity = 0;
  std::shared_ptr<BwChannel> receiver;
  // Last frame received.
  DecodeKind last_kind;
  std::weak_ptr<const RawSource> last_source;
  uint64_t last_identity = 0;
  std::shared_ptr<const BwFrameResult> last_frame;
  // The key of the last job that ended without pixels: not started again until the key changes.
  std::optional<uint64_t> failed_key;
};

// The environment of the slot: the decoded photo of a source held by a development in flight, and the spawn hook
// that runs the job's body on a thread named "black and white".
struct BwJobHost {
  std::function<std::shared_ptr<const DecodedRaw>(const std::shared_ptr<const RawSource>&, DecodeKind)> decoded;
  std::function<void(std::function<void()>)> spawn;
  // The frame's development on the GPU (masks' brush references, dehaze result, reduced frame).
  std::function<Result<bw::ModelFrame, gpu::GpuDevelopError>(const DecodedRaw&, const ShotInfo&, const Develop&)> frame;
  std::function<void()> notify;
};

std::shared_ptr<const BwFrameResult> start_bw_job(BwJobSlot& slot, const RawLayer& layer, const BwJobHost& host);
