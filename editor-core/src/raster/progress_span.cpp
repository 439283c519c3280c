/*
 * Maps a step's own 0 to 1 fraction into the range held in one thread-local span, which the
 * constructor sets and the destructor resets.
 */
#include "raster/progress_span.h"

#include <algorithm>

#include "raster/job.h"

namespace job {

namespace {

struct Span {
  bool open = false;
  float from = 0, to = 0;
};
thread_local Span span;

}  // namespace

ProgressSpan::ProgressSpan(float from, float to) { span = Span{true, from, to}; }

ProgressSpan::~ProgressSpan() { span = Span{}; }

void set_span_progress(float fraction) {
  // The self-comparison drops NaN, which clamp would let through.
  if (!span.open || !(fraction == fraction)) return;
  set_progress(span.from + (span.to - span.from) * std::clamp(fraction, 0.0f, 1.0f));
}

}  // namespace job
