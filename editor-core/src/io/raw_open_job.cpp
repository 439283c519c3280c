/*
 * Opens a raw photo for an open request by one of two routes. A photo within the longest side is
 * decoded and developed whole; a larger one is shown from a half-size decode while a second thread
 * decodes it whole and sends the result through a one-shot channel. Both routes share the read,
 * the checks and the saved settings. Progress is counted in thousandths, and the job's cancel flag
 * reaches the decoders on either route.
 */
#include "io/raw_open_job.h"

#include <algorithm>

#include "io/raw_load_job.h"
#include "io/raw_reduced.h"
#include "raster/progress_span.h"

namespace io {

namespace {

// Relaxed order is enough for a bare number that publishes no other data.
void progress(const OpenRequest& req, uint32_t thousandths) {
  if (req.job) req.job->progress.store(thousandths, std::memory_order_relaxed);
}

FileError cancelled() { return FileError{"cancelled", FileErrorKind::Cancelled}; }

RawOpened opened(OpenedRawPair pair, const std::string& name) {
  RawOpened out;
  out.document = std::move(pair.full);
  out.reduced = std::move(pair.reduced);
  out.scale = pair.scale;
  out.name = name;
  // Read before the next line moves `source` away; without a source it is 0.
  out.damaged = pair.source ? pair.source->decoder_count : 0;
  out.source = std::move(pair.source);
  return out;
}

}  // namespace

OpenOutcome open_raw_road(const OpenRequest& req) {
  if (!req.raw_steps)
    return FileError{"camera raw files are not read here: " + req.file_name, FileErrorKind::Unsupported};
  const RawJobSteps& steps = *req.raw_steps;
  const std::atomic<uint32_t>* cancel = req.job ? &req.job->cancelled : nullptr;
  auto read = read_raw_file(req.path);
  if (!read) return std::move(read).error();
  auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(*read));
  progress(req, 50);
  auto info = open_raw_with_settings(req.path, *bytes, steps, req.saved_develop);
  if (!info) return std::move(info).error();
  // The bytes are shared only once the photo has passed the size and memory checks.
  if (req.raw_bytes_read) req.raw_bytes_read(bytes);
  // Catches a cancel made during the read or the lookup, before a decode starts.
  if (req.job && req.job->cancelled.load()) return cancelled();
  progress(req, 100);
  const uint8_t process = std::clamp<uint8_t>(info->saved ? info->saved->develop.process : 4, 1, 4);
  const uint64_t limit = req.raw_longest_side;
  // A photo that fits gets the reduced copy every document gets.
  const uint64_t reduced_side = preview_target.load(std::memory_order_relaxed);

  // With a limit of 4096, 4000 x 3000 is opened whole and 6000 x 4000 goes on to the preview.
  // Without a way to start a thread, every size is opened whole.
  if (limit == 0 || std::max(info->width, info->height) <= limit || !req.spawn) {
    // The decoder's stages fill the progress from a tenth to six tenths.
    auto decoded = with_job(req.job, [&] {
      job::ProgressSpan span(0.1f, 0.6f);
      return decode_raw_image(bytes, req.file_name, process, steps, cancel);
    });
    if (!decoded) return std::move(decoded).error();
    progress(req, 600);
    // Drops this function's hold on the file; build_raw_layer then drops the layer's, so neither
    // keeps the bytes through the development.
    bytes.reset();
    RawLayer& layer = decoded->layer;
    const auto size = build_raw_layer(layer, req.path, info->saved, layer.width, layer.height);
    const uint64_t w = size.first, h = size.second;
    auto pair = with_job(req.job, [&] {
      return open_raw_document_reduced(std::move(layer), std::move(decoded->finished), w, h, req.background_name,
                                       reduced_side);
    });
    if (!pair) return gpu::file_error_from_gpu(pair.error());
    progress(req, 1000);
    return opened(std::move(*pair), req.file_name);
  }

  // Large: the preview from half the pixels now, the whole image on the load job's thread.
  auto half = with_job(req.job, [&] {
    job::ProgressSpan span(0.1f, 0.4f);
    return finish_raw_bytes(*bytes, process, steps, cancel, true);
  });
  if (!half) return std::move(half).error();
  progress(req, 400);
  // The layer gets the full size from the metadata, not the half decode's, so saved edits are
  // checked in whole-photo pixels: a crop reaching x = 5000 on a 6000 wide photo survives although
  // the decode is about 3000 wide.
  RawLayer layer = new_raw_source(info->fingerprint, req.file_name, process, *half->raw, half->shot, info->width,
                                  info->height);
  const auto size = build_raw_layer(layer, req.path, info->saved, info->width, info->height);
  const uint64_t w = size.first, h = size.second;
  auto pair = with_job(req.job, [&] {
    return open_raw_document_reduced(std::move(layer), half->raw, w, h, req.background_name, limit);
  });
  if (!pair) return gpu::file_error_from_gpu(pair.error());
  progress(req, 1000);
  RawOpened out = opened(std::move(*pair), req.file_name);
  // The half-size decode serves the preview only; the full-size development waits for the whole one.
  out.source.reset();
  auto [sender, receiver] = OneShot<WholeRaw>::make();
  // Held by pointer so that copies of the thread's closure share the one sender.
  auto state = std::make_shared<RawLoadState>();
  state->sender.emplace(std::move(sender));
  state->expected = half->shot;
  state->repaint = req.repaint;
  std::shared_ptr<const RawJobSteps> held_steps = req.raw_steps;
  std::shared_ptr<Job> job = req.job;
  // Captures owning pointers by value, because the decode runs after this function has returned;
  // holding the job keeps its cancel flag alive.
  state->decode = [bytes, process, held_steps, job] {
    return finish_raw_bytes(*bytes, process, *held_steps, job ? &job->cancelled : nullptr, false);
  };
  // A thread that cannot start drops its state, and with it the sender: the frame reads an ended job.
  if (req.spawn("raw-load", [state] { raw_load_job(std::move(*state)); }))
    out.whole = std::make_shared<OneShot<WholeRaw>::Receiver>(std::move(receiver));
  // `whole` stays null when the thread did not start, and the preview is still returned.
  return out;
}

}  // namespace io
