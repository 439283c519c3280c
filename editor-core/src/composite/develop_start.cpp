#include "composite/develop_start.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <string>
#include <utility>

#include "base/core_log.h"
#include "composite/develop_profiling.h"
#include "raster/job.h"

uint64_t scaled_side(uint64_t side, float scale) {
  const double v = std::round(double(float(side) * scale));
  if (!(v > 0)) return 1;
  if (v >= 18446744073709551615.0) return UINT64_MAX;
  return std::max<uint64_t>(1, static_cast<uint64_t>(v));
}

std::shared_ptr<const DecodedRaw> held_decode(const DevelopJobs& jobs, const RawLayer& raw) {
  return jobs.find_decoded(raw);
}

namespace {

// The photo brought to a preview's size, kept for the next preview of the same photo: made once, it keeps one
// serial, so the upload and the early passes' results of the last preview serve the next one (a slider move
// reruns only the passes it changes instead of resampling, sending up and sharpening the photo again). One photo
// at one size is kept: a few tens of megabytes at the sizes previews have.
struct ReducedLight {
  uint64_t photo = 0;
  bool dust = false;
  uint64_t width = 0, height = 0;
  uint64_t serial = 0;
  std::shared_ptr<const std::vector<Rgb>> rows;
};

std::mutex reduced_light_lock;
ReducedLight kept_reduced_light;

ReducedLight reduced_light(const DecodedRaw& decoded, bool dust, uint64_t w, uint64_t h) {
  {
    std::lock_guard lk(reduced_light_lock);
    const ReducedLight& k = kept_reduced_light;
    if (k.rows && k.photo == decoded.serial && k.dust == dust && k.width == w && k.height == h) return k;
  }
  ReducedLight made{decoded.serial, dust, w, h, DecodedRaw::next_serial(),
                    std::make_shared<const std::vector<Rgb>>(LinearImage::of(decoded, dust).at_size(w, h))};
  std::lock_guard lk(reduced_light_lock);
  kept_reduced_light = made;
  return made;
}

}  // namespace

DevelopJobMessage develop_at_scale(const RawLayer& raw, const DecodedRaw& decoded, float scale, Mode mode,
                                   Space space, uint64_t width, uint64_t height) {
  const bool dust = raw.develop.dust != 0;
  if (scale == 1.0f)
    return develop_gpu::develop_raw(raw, LinearImage::of(decoded, dust), decoded, 1.0f, mode, space, width, height);
  // A reduced development starts from the photo brought to its scale, not from every pixel of it.
  const uint64_t w = scaled_side(decoded.width, scale), h = scaled_side(decoded.height, scale);
  const ReducedLight small = reduced_light(decoded, dust, w, h);
  LinearImage image = LinearImage::of_rows(*small.rows, w, h);
  image.serial = small.serial;
  return develop_gpu::develop_raw(raw, image, decoded, scale, mode, space, width, height);
}

std::optional<DevelopJob> start_develop(DevelopJobs& jobs, Session& session, size_t index, bool full_size,
                                        uint64_t key, const JobNotify& repaint) {
  Document& d = full_size ? session.document : session.reduced.document;
  if (index >= d.layers.size()) return std::nullopt;
  const Layer& layer = d.layers[index];
  if (!layer.raw || !layer.is_pixels() || !jobs.may_develop(d.layers, index, key)) return std::nullopt;
  const auto target = develop_target_of(layer, d.mode, d.space);
  if (!target) return std::nullopt;
  std::shared_ptr<const DecodedRaw> decoded = held_decode(jobs, *layer.raw);
  if (!decoded) {
    jobs.start_raw_job(*layer.raw, repaint);
    return std::nullopt;
  }
  if (!jobs.spawn) return std::nullopt;
  const float scale = full_size ? 1.0f : session.reduced.scale;

  auto channel = std::make_shared<DevelopChannel>();
  auto sender = std::make_shared<ClosingSender<DevelopJobMessage>>(channel);
  std::shared_ptr<Job> job = Job::create();
  const RawLayer raw = *layer.raw;
  const Mode mode = d.mode;
  const Space space = d.space;
  const uint64_t tw = layer.pixels()->width, th = layer.pixels()->height;
  // The job holds the photo and the layer's record; this side keeps only the source's weak reference.
  jobs.spawn("raw", [sender, decoded, job, raw, mode, space, tw, th, scale, full_size, repaint]() mutable {
    const auto start = std::chrono::steady_clock::now();
    DevelopJobMessage result = job::run(job, false, [&]() -> DevelopJobMessage {
      return develop_at_scale(raw, *decoded, full_size ? 1.0f : scale, mode, space, tw, th);
    });
    if (develop_profiling()) {
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      core_log("RAW " + std::string(full_size ? "full size" : "preview") + ": " + std::to_string(tw) + "\u00d7" +
               std::to_string(th) + ", " + std::to_string(static_cast<long long>(std::llround(ms))) + " ms");
    }
    sender->channel->send(std::move(result));
    sender.reset();
    repaint();
  });
  return DevelopJob{std::move(channel), *target, std::move(job), session.id, layer.id, key, full_size};
}
