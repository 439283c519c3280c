#pragma once
// A share of a job's progress handed to a step that only knows how far along it is itself (a decoder's own
// stages): while a span is open on a thread, fractions reported there land within it.
namespace job {

class ProgressSpan {
 public:
  // Opens [from, to] on the calling thread for as long as the object lives; spans do not nest.
  ProgressSpan(float from, float to);
  ~ProgressSpan();
  ProgressSpan(const ProgressSpan&) = delete;
  ProgressSpan& operator=(const ProgressSpan&) = delete;
};

// Stores from + (to - from) * clamp(fraction, 0, 1) into the progress of the thread's job, when the thread has
// an open span and a job; nothing otherwise.
void set_span_progress(float fraction);

}  // namespace job
