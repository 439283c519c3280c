/*
 * Keeps at most one helper context in a slot with its own mutex, tied to the generation of the
 * shared context. helper_context checks the shared context, empties a slot of another generation,
 * then returns, refuses or opens a helper.
 */
#include "gpu/helper_context.h"

#include <mutex>

#include "base/core_log.h"
#include "gpu/fmt.h"

namespace gpu {

namespace {

struct HelperSlot {
  std::mutex lock;
  uint64_t for_generation = 0;  // the shared context it was opened beside
  ContextRef helper;
  bool refused = false;
};

HelperSlot& helper_slot() {
  static HelperSlot* s = new HelperSlot();
  return *s;
}

}  // namespace

ContextRef peek_helper_context() {
  HelperSlot& s = helper_slot();
  std::lock_guard lk(s.lock);
  return s.helper;
}

Result<ContextRef> helper_context() {
  Result<ContextRef> shared = context();
  if (!shared) return fail(shared.error());
  const GpuContext& main = **shared;
  if (!main.processor_run || !main.device) return fail(GpuDevelopError::Unavailable);
  HelperSlot& s = helper_slot();
  std::lock_guard lk(s.lock);
  if (s.for_generation != main.generation) {
    s.for_generation = main.generation;
    s.helper.reset();
    s.refused = false;
  }
  // A lost helper falls through to a new opening, even within the same generation.
  if (s.helper && !s.helper->lost->load()) return s.helper;
  if (s.refused) return fail(GpuDevelopError::Unavailable);
  // Opened with the slot still locked, so two threads asking at once cannot each open a device.
  Result<ContextRef> opened = open_device(describe_adapter(main.device->phys()));
  if (!opened || !(*opened)->processor_run) {
    s.refused = true;
    s.helper.reset();
    return fail(GpuDevelopError::Unavailable);
  }
  s.helper = *opened;
  core_log(detail::fmt("GPU: a helper device on {}, for developing two pieces at once", s.helper->description));
  return s.helper;
}

}  // namespace gpu
