/*
 * Starts background analyses of a raw layer and answers at once with whatever result is already
 * held. The haze, black-and-white types and mask calls build a key from the settings, ask their
 * slot whether a job is due, look up the decoded photo and hand a copied input to a named thread.
 * That thread sends its answer back through a channel and then asks for a repaint, so a later call
 * can pick it up. The black-and-white frame call instead passes its hooks to a shared starter.
 */
#include "document/analysis_start.h"

#include <string>
#include <utility>

#include "document/geom_text.h"

namespace {

// Runs the body on a thread of that name and sends its answer; the sender closes the channel however the job
// ends, and the repaint comes after the send so the next frame finds the answer.
template <class T, class Input, class Body>
void spawn_analysis(DevelopJobs& jobs, const std::string& name, std::shared_ptr<AnalysisChannel<T>> channel,
                    Input input, Body body, const JobNotify& repaint) {
  auto sender = std::make_shared<AnalysisSender<T>>(std::move(channel));
  jobs.spawn(name, [sender, input = std::move(input), body = std::move(body), repaint]() mutable {
    // The answer carries the key it was made for, so it can be told apart from one made for other
    // settings.
    const uint64_t key = input.key;
    std::shared_ptr<const T> result;
    // A job that throws answers as one that failed: its thread must not end the program.
    try {
      result = body(input);
    } catch (...) {
      // A null result is still sent below, so the receiver hears of the failure.
      result.reset();
    }
    input.decoded.reset();  // the photo is let go before the interface is woken
    sender->channel->send(AnalysisMessage<T>{key, std::move(result)});
    // Let go here rather than when the closure is destroyed, so this thread's hold on the channel
    // ends before the repaint.
    sender.reset();
    repaint();
  });
}

}  // namespace

std::shared_ptr<const HazeView> start_haze_job(DevelopJobs& jobs, const RawLayer& layer, const JobNotify& repaint) {
  if (!layer.source) return nullptr;
  const AnalysisSource source = AnalysisSource::of(layer);
  const uint64_t key = haze_job_key(source.identity, layer.develop);
  auto ask = jobs.haze.ask(source, 0, key);
  // A missing spawner or analysis step leaves the held answer standing; calling an empty
  // std::function would throw.
  if (!ask.start || !jobs.spawn || !jobs.analysis_steps || !jobs.analysis_steps->haze) return ask.answer;
  std::shared_ptr<const DecodedRaw> decoded = jobs.find_decoded(layer);
  // Tested before begin is called below, so no job is marked as begun for a photo that isn't
  // decoded. A later call asks again.
  if (!decoded) return ask.answer;
  // The input owns copies of the shot and settings, so the layer may be edited while the thread
  // runs.
  HazeJobInput input{std::move(decoded), layer.shot, layer.develop, key};
  spawn_analysis<HazeView>(jobs, "haze", jobs.haze.begin(source, 0), std::move(input), jobs.analysis_steps->haze,
                           repaint);
  return ask.answer;
}

uint64_t bw_types_job_key(uint64_t identity, const RawLayer& layer, uint64_t width, uint64_t height) {
  // The geometry edits enter the key as text, so two layers whose edits give the same text share
  // that part of the key.
  return bw_types_job_key(identity, layer.develop, geom_ops_text(layer.geometry), layer.width, layer.height, width,
                          height);
}

std::shared_ptr<const BwTypePreviews> start_bw_types_job(DevelopJobs& jobs, const RawLayer& layer, uint64_t width,
                                                         uint64_t height, const JobNotify& repaint) {
  if (!layer.source) return nullptr;
  const AnalysisSource source = AnalysisSource::of(layer);
  const uint64_t key = bw_types_job_key(source.identity, layer, width, height);
  auto ask = jobs.bw_types.ask(source, 0, key);
  // A layer without pixels has no size to preview at: whatever is held for the photo is still answered.
  if (width == 0 || height == 0) return jobs.bw_types.held_for(source, 0);
  if (!ask.start || !jobs.spawn || !jobs.analysis_steps || !jobs.analysis_steps->bw_types) return ask.answer;
  std::shared_ptr<const DecodedRaw> decoded = jobs.find_decoded(layer);
  if (!decoded) return ask.answer;
  // The whole layer is copied in, unlike the haze input, which takes its shot and develop
  // settings.
  BwTypesJobInput input{std::move(decoded), layer, width, height, key};
  spawn_analysis<BwTypePreviews>(jobs, "black and white types", jobs.bw_types.begin(source, 0), std::move(input),
                                 jobs.analysis_steps->bw_types, repaint);
  return ask.answer;
}

std::shared_ptr<const MaskCoverage> start_mask_job(DevelopJobs& jobs, const RawLayer& layer, size_t mask_index,
                                                   const JobNotify& repaint) {
  // Runs ahead of the early return, so a finished answer is collected even when the layer has no
  // such mask now.
  jobs.mask.collect();
  if (!layer.source || !layer.develop.masks.list || mask_index >= layer.develop.masks.list->size()) return nullptr;
  const AnalysisSource source = AnalysisSource::of(layer);
  const auto& parts = (*layer.develop.masks.list)[mask_index].parts;
  const uint64_t key = mask_job_key(source.identity, mask_index, parts, layer.develop);
  // The mask's index serves as the slot, where the haze and types jobs pass 0: mask 2 is asked for
  // and begun under slot 2.
  auto ask = jobs.mask.ask(source, mask_index, key);
  if (!ask.start || !jobs.spawn || !jobs.analysis_steps || !jobs.analysis_steps->mask) return ask.answer;
  std::shared_ptr<const DecodedRaw> decoded = jobs.find_decoded(layer);
  if (!decoded) return ask.answer;
  MaskJobInput input{std::move(decoded), layer.shot, layer.develop, mask_index, key};
  spawn_analysis<MaskCoverage>(jobs, "mask", jobs.mask.begin(source, mask_index), std::move(input),
                               jobs.analysis_steps->mask, repaint);
  return ask.answer;
}

std::shared_ptr<const BwFrameResult> start_bw_job(DevelopJobs& jobs, const RawLayer& layer, const JobNotify& notify) {
  BwJobHost host;
  // The arguments are ignored: the lookup goes by the layer this call was made for.
  host.decoded = [&jobs, &layer](const std::shared_ptr<const RawSource>&, DecodeKind) {
    return jobs.find_decoded(layer);
  };
  host.spawn = [&jobs](std::function<void()> job) {
    if (jobs.spawn) jobs.spawn("black and white", std::move(job));
  };
  // Without analysis steps, the host's frame hook keeps its default.
  if (jobs.analysis_steps) host.frame = jobs.analysis_steps->bw_frame;
  host.notify = notify.notify;
  return start_bw_job(jobs.bw, layer, host);
}
