#pragma once
// Large working planes on transparent huge pages. A fresh plane of a 24-megapixel photo is about 100 MB; touched
// 4 KiB page by page, its page faults (costly on virtual machines) can take longer than the pass that fills it.
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

namespace huge_pages {

// Blocks from this size on are 2 MiB aligned and advised to the kernel as huge-page memory.
inline constexpr size_t THRESHOLD = size_t{4} << 20;

// Uninitialised memory for `bytes`; throws std::bad_alloc when there is none. Large blocks come from the few kept
// by `release` when one of the same size is there: the planes of one photo all have one size, and memory used
// again needs no fresh pages from the kernel, which clears every page it hands out. When none is, kept blocks
// are given back until they cover the new one (the smallest that does alone, else the largest first), which
// then takes their pages.
void* allocate(size_t bytes);
void release(void* p, size_t bytes) noexcept;
// Gives the kept blocks back; the end of a decode calls it, so nothing stays held between photos.
void trim() noexcept;
// Bytes of the blocks kept for use again.
size_t kept_bytes() noexcept;
// Hands the whole pages inside [begin, begin + bytes) back to the system while their block lives on: a pass that
// reads a large plane once can give it back as it goes, instead of holding all of it until the end. The range
// must be memory of the caller's own that nothing reads again before writing it (the pages then read as zeros).
void discard(const void* begin, size_t bytes) noexcept;

// How a block goes back when its container frees it.
// Kept: into the few blocks held for use again within one decode (see `release`).
struct KeepForReuse {
  static void free(void* p, size_t bytes) noexcept { huge_pages::release(p, bytes); }
};
// Straight back to the system, never kept: for images that outlive the pass that makes them.
struct ReturnAtOnce {
  static void free(void* p, size_t) noexcept { std::free(p); }
};

// Allocator of uninitialised elements on huge pages (large blocks: a kept one when there is one of the size):
// every element is written by the pass that makes the plane, so a zero fill first would only double the memory
// traffic. `Free` says where a freed block goes.
template <class T, class Free>
struct BasicAllocator {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = BasicAllocator<U, Free>;
  };
  BasicAllocator() = default;
  template <class U>
  BasicAllocator(const BasicAllocator<U, Free>&) {}
  T* allocate(size_t n) {
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(huge_pages::allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { Free::free(p, n * sizeof(T)); }
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  template <class U>
  friend bool operator==(const BasicAllocator&, const BasicAllocator<U, Free>&) {
    return true;
  }
};

// Working planes of one decode: freed blocks are kept for the next plane of the same size.
template <class T>
using Allocator = BasicAllocator<T, KeepForReuse>;
// Images that outlive the pass that makes them: freed blocks go straight back.
template <class T>
using LastingAllocator = BasicAllocator<T, ReturnAtOnce>;

}  // namespace huge_pages
