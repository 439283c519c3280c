#pragma once
// The App's raw development jobs as the features that wait for a development reach them: the jobs and the
// scheduler's slots, shared with the App, which fills this record once it has made them.
#include <memory>

#include "composite/develop_slot.h"
#include "document/develop_jobs.h"

namespace feature {

struct RawJobs {
  std::shared_ptr<DevelopJobs> jobs;
  std::shared_ptr<DevelopSlots> slots;

  // The scheduler develops that document's raw layers at full size now, without waiting for the user to pause.
  void develop_full_size(uint64_t document_id) const {
    if (slots) slots->full_size_for = document_id;
  }
  // A decode, a development or a request waiting for its photo is under way.
  bool in_flight() const {
    if (jobs && (jobs->decode || !jobs->waiting.empty())) return true;
    return slots && (slots->develop || slots->detached);
  }
};

}  // namespace feature
