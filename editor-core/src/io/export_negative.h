#pragma once
// The export's fourth job: the monochrome negative of a raw layer's black-and-white development, developed at
// full size and written as a linear DNG on the thread "export-negative". Its passes run on a private pool whose
// threads carry the request's Job, so that what the development checks between pieces sees that job. The
// decoders and the DNG writer sit above this layer and come in with the request.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "develop/rawlayer.h"
#include "develop_gpu/mono_negative.h"
#include "io/export_jobs.h"
#include "io/oneshot.h"
#include "platform/threads.h"

struct Job;

namespace io {

struct NegativeRequest {
  std::optional<OneShot<ExportResult>::Sender> result;
  RawLayer raw;                                   // a copy of the active layer's raw record
  std::vector<develop_gpu::HeldDecode> decodes;  // the decodes the application holds, used instead of a new one
  std::filesystem::path path;
  std::string display_name;
  std::shared_ptr<Job> job;  // cancel flag and progress, shared with the file task
  std::function<void()> repaint;
  develop_gpu::NegativeSteps steps;
};

// Develops and writes the negative on a private pool of "operation-" threads carrying the request's job, sends
// its one result (Ok(display name) or Err(display name, error)), then asks for a repaint. Blocks the caller.
void export_negative_job(NegativeRequest request);

// The job on its own thread "export-negative", handed back joinable; a thread that could not start is logged,
// the request dropped (the receiver sees the channel closed) and nothing returned.
platform::NamedThread start_export_negative_job(NegativeRequest request);

}  // namespace io
