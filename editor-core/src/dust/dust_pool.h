#pragma once
// The private pool of one dust repair: one thread per logical processor (2 when none is reported), named
// "dust-" and the thread's number. Parallel loops of the body stay in it.
#include <functional>

namespace dust {

// Runs body inside the pool; on the calling thread (its loops then use the shared pool) when no pool can be
// built. Exceptions of the body pass through.
void run_in_dust_pool(const std::function<void()>& body);

}  // namespace dust
