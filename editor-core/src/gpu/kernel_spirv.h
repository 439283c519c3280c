#pragma once
// The kernels compiled to SPIR-V at build time (the generated file defines them; empty without glslc).
#include <cstddef>
#include <cstdint>

namespace gpu::kernel_spirv {
struct Module {
  const char* name;      // the kernel's name in the table
  uint64_t source_hash;  // source_hash of the source it was compiled from
  const uint32_t* words;
  size_t count;
};
extern const Module MODULES[];
extern const size_t COUNT;
}  // namespace gpu::kernel_spirv
