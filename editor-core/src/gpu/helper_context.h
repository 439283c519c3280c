#pragma once
// A second context on the shared context's adapter, for a device that runs its kernels on the processor. Such a
// device runs one pass at a time on its worker threads, each taking a fixed share of the pass, so the workers
// that end first wait for the last one; a second device's queue feeds the same workers, and work given to it
// fills those waits.
#include "gpu/context.h"

namespace gpu {

// The helper for the shared context, opened on first use and again after the shared context or the helper
// changed or was lost; Unavailable when the shared context's device is not processor-run or no second device
// can be opened (then not asked again for that shared context).
Result<ContextRef> helper_context();
// The helper as it is, without opening one (null when none).
ContextRef peek_helper_context();

}  // namespace gpu
