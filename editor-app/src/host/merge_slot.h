#pragma once
// The application's one running merge of photos, kept among the features' states: the merge dialog puts a
// started merge here; the frame's poll, the bottom bar's busy line with its Stop and the quit's wait read it.
#include <memory>

struct FileJob;

namespace feature {

struct MergeSlot {
  std::shared_ptr<FileJob> job;  // none while no merge runs
};

}  // namespace feature
