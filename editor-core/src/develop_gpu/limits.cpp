#include "develop_gpu/limits.h"

#include <mutex>

namespace develop_gpu {

namespace {
std::mutex g_lock;
Limits g_limits;
}  // namespace

Limits limits() {
  std::lock_guard lk(g_lock);
  return g_limits;
}

uint64_t texture_side(uint64_t device_side) {
  const Limits l = limits();
  return l.texture_side ? std::min<uint64_t>(*l.texture_side, device_side) : device_side;
}

ScopedLimits::ScopedLimits(Limits l) {
  std::lock_guard lk(g_lock);
  saved_ = g_limits;
  g_limits = l;
}

ScopedLimits::~ScopedLimits() {
  std::lock_guard lk(g_lock);
  g_limits = saved_;
}

}  // namespace develop_gpu
