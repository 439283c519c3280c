#pragma once
// Pages of a buffer that the system backs with memory now: what a buffer really costs, as opposed to its size.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace test_support {

inline size_t page_bytes() { return size_t(::sysconf(_SC_PAGESIZE)); }

// Resident pages among those that [p, p + bytes) touches.
inline size_t resident_pages(const void* p, size_t bytes) {
  const size_t page = page_bytes();
  const uintptr_t begin = reinterpret_cast<uintptr_t>(p) & ~uintptr_t(page - 1);
  const size_t span = reinterpret_cast<uintptr_t>(p) + bytes - begin;
  std::vector<unsigned char> in((span + page - 1) / page);
  if (::mincore(reinterpret_cast<void*>(begin), span, in.data()) != 0) return SIZE_MAX;
  size_t n = 0;
  for (unsigned char c : in) n += c & 1;
  return n;
}

}  // namespace test_support
