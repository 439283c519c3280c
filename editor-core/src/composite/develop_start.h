#pragma once
// The develop job "raw": starts the development of a raw layer from its decoded photo (a preview in the reduced
// copy at the copy's scale, or full size in the document) on a thread of its own, answering through a channel.
#include <cstdint>
#include <optional>

#include "composite/develop_slot.h"
#include "document/develop_jobs.h"
#include "document/session.h"

// Starts the job for the layer at the index and returns its slot; none when the layer cannot develop now: no
// raw layer there, its source undecodable or the key failed, or its photo not decoded yet (then its decode is
// started).
std::optional<DevelopJob> start_develop(DevelopJobs& jobs, Session& session, size_t index, bool full_size,
                                        uint64_t key, const JobNotify& repaint);

// The layer's development from its photo at a scale of the full-size development (1: full size), resampled to
// width x height; the job above runs it on its thread, callers that need it at once run it where they are.
DevelopJobMessage develop_at_scale(const RawLayer& raw, const DecodedRaw& decoded, float scale, Mode mode,
                                   Space space, uint64_t width, uint64_t height);

// The decoded photo held for the layer's source and decode kind, if any.
std::shared_ptr<const DecodedRaw> held_decode(const DevelopJobs& jobs, const RawLayer& raw);

// The development's size: max(1, round(side x scale)), halves away from zero.
uint64_t scaled_side(uint64_t side, float scale);
