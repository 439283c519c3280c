/*
 * Sizes a named thread pool from the reported processor count and runs the body there.
 */
#include "dust/dust_pool.h"

#include "platform/threads.h"
#include "raster/job.h"

namespace dust {

void run_in_dust_pool(const std::function<void()>& body) {
  const unsigned reported = platform::processor_count();
  job::run_on_named_pool("dust-", reported == 0 ? 2u : reported, body);
}

}  // namespace dust
