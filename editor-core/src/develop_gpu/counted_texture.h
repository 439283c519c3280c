#pragma once
// A texture behind a reference count of our own, so that "nobody else holds it" is one compare-exchange of the
// count from 1 to 0 rather than a read of a count that may change right after (no weak references exist).
#include <atomic>
#include <optional>
#include <utility>

#include "gpu/texture.h"

namespace develop_gpu {

class CountedTexture {
 public:
  CountedTexture() = default;
  explicit CountedTexture(gpu::GpuTexture t) : box_(new Box{{1}, std::move(t)}) {}
  CountedTexture(const CountedTexture& o) : box_(o.box_) {
    if (box_) box_->count.fetch_add(1, std::memory_order_relaxed);
  }
  CountedTexture(CountedTexture&& o) noexcept : box_(std::exchange(o.box_, nullptr)) {}
  CountedTexture& operator=(CountedTexture o) noexcept {
    std::swap(box_, o.box_);
    return *this;
  }
  ~CountedTexture() { reset(); }

  void reset() {
    Box* b = std::exchange(box_, nullptr);
    if (b && b->count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete b;
  }
  explicit operator bool() const { return box_ != nullptr; }
  const gpu::GpuTexture* get() const { return box_ ? &box_->texture : nullptr; }
  const gpu::GpuTexture& operator*() const { return box_->texture; }
  const gpu::GpuTexture* operator->() const { return &box_->texture; }

  // The texture when this is its only handle; otherwise none and this handle is dropped.
  std::optional<gpu::GpuTexture> take_if_sole() {
    Box* b = std::exchange(box_, nullptr);
    if (!b) return std::nullopt;
    uint32_t one = 1;
    if (b->count.compare_exchange_strong(one, 0, std::memory_order_acq_rel)) {
      std::optional<gpu::GpuTexture> t(std::move(b->texture));
      delete b;
      return t;
    }
    if (b->count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete b;
    return std::nullopt;
  }

 private:
  struct Box {
    std::atomic<uint32_t> count;
    gpu::GpuTexture texture;
  };
  Box* box_ = nullptr;
};

}  // namespace develop_gpu
