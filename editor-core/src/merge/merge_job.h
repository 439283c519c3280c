#pragma once
// The merge worker's work, from the request to the answer: read every photo file (the first unreadable one
// ends it), refuse a list whose files the memory cannot hold, run the entry on a pool of its own carrying the
// progress record, and publish the DNG beside the first photo under a name no entry holds yet. It never throws:
// anything thrown is reported through the thread panic path and answered as an error.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "merge/dng_output.h"
#include "merge/hdr_merge.h"
#include "merge/records.h"

namespace merge {

// What the dialog hands its worker (the result channel and the interface handle stay with the application).
struct MergeJob {
  std::vector<std::filesystem::path> photos;
  std::filesystem::path output;
  std::shared_ptr<MergeProgress> progress;
  bool align = true;
  GhostLevel ghost = GhostLevel::Medium;
  bool crop = true;
  PanoProjection projection = PanoProjection::Spherical;
  MergeMode mode = MergeMode::Hdr;
};

// The answer: the path written, or a UI text key with the values of its placeholders.
struct MergeAnswer {
  bool ok = false;
  std::filesystem::path path;
  std::string key;
  std::vector<std::string> args;
};

MergeAnswer run_merge_job(const MergeJob& job, const DngSteps& steps);

}  // namespace merge
