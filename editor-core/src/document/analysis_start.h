#pragma once
// The interface thread's calls that ask for an analysis of a raw layer every frame it is shown: each collects
// its running job's answer, gives the result it holds for the layer (current, or stale while a new one is being
// made) and starts a job when the key changed, at most one of each kind at a time. None is answered while the
// photo is not decoded; no job decodes on its own.
#include <cstdint>
#include <memory>

#include "document/develop_jobs.h"

// The haze of the photo, from the job "haze". Called while the canvas shows the haze of a raw layer that is not
// a film scan.
std::shared_ptr<const HazeView> start_haze_job(DevelopJobs& jobs, const RawLayer& layer, const JobNotify& repaint);

// Previews of the eleven black-and-white kinds, from the job "black and white types". width and height are the
// active layer's raster size (0 x 0 when it holds no pixels: then no job starts).
std::shared_ptr<const BwTypePreviews> start_bw_types_job(DevelopJobs& jobs, const RawLayer& layer, uint64_t width,
                                                         uint64_t height, const JobNotify& repaint);

// The coverage of the layer's mask at mask_index, from the job "mask"; none for an index past the masks.
std::shared_ptr<const MaskCoverage> start_mask_job(DevelopJobs& jobs, const RawLayer& layer, size_t mask_index,
                                                   const JobNotify& repaint);

// The reduced developed frame the black-and-white panel's on-photo tools sample, from the job "black and white";
// none while the layer has no black and white.
std::shared_ptr<const BwFrameResult> start_bw_job(DevelopJobs& jobs, const RawLayer& layer, const JobNotify& notify);

// The previews' key: the source, the prepared development without its black-and-white part, the geometry
// edits, the photo's recorded size and the layer's raster size. Black-and-white controls do not change it.
uint64_t bw_types_job_key(uint64_t source_identity, const RawLayer& layer, uint64_t width, uint64_t height);
