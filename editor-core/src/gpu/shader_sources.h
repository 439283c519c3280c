#pragma once
// The kernel sources under shaders/<folder>/, embedded at build time (the generated file defines them).
#include <cstddef>

namespace gpu::shader_sources {
struct Source {
  const char* name;    // file name without ".glsl"
  const char* folder;  // the kernel's family (shaders/<folder>/), or "lib" for a shared part
  const char* text;
};
extern const Source SOURCES[];
extern const size_t COUNT;
}  // namespace gpu::shader_sources
