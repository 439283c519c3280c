#pragma once
// Starting a merge from the dialog's choice: the output name worked out beside the first photo, a new job and
// a channel for its one message, the worker on the thread "merge", and the running merge put on the
// application's task list (also when the thread could not start: its poll then reports the silent end).
#include <string>

#include "features/merge/merge_photos.h"
#include "host/feature.h"
#include "merge/merge_job.h"

namespace merge_start {

// The answer's text in the language (each placeholder filled with the answer's values).
std::string answer_text(const merge::MergeAnswer& answer, uint8_t language);

// A merge runs (at most one at a time).
bool running(const feature::Context& cx);

// Starts the merge of the choice (at least two photos; none while a merge runs). A thread that cannot start is
// logged once until a start succeeds.
void start(feature::Context& cx, const MergeChoice& choice);

}  // namespace merge_start
