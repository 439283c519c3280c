#pragma once
// Develops a raw layer of the reduced copy on the calling thread, for changes whose first frame must already
// show the new development (a film conversion turning the photo into its linear negative, for one).
#include <cstdint>

#include "document/develop_jobs.h"
#include "document/session.h"

// The reduced copy's layer with that id, a raw layer holding pixels, gets its development at the copy's scale
// from the photo the jobs hold (and their smaller copy for that scale when one is kept). False, with the layer
// untouched, when there is no such layer, no decoded photo or the development fails.
bool develop_reduced_now(const DevelopJobs& jobs, Session& session, uint64_t layer_id);
