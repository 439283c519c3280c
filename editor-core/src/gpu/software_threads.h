#pragma once
// How many threads the software device (Mesa's, on the processor) runs kernels on.
#include <cstdint>

namespace gpu {

// The threads asked for on a machine with `cores` hardware threads: two a core, at most the device's 32. The
// device hands each of its threads a fixed share of a pass at the start, so with one thread a core the pass ends
// when the slowest share does (a core another program holds, a thread woken late); with two a core the system
// gives a core whose thread is done to one still waiting, and the pass ends about when the work does.
uint32_t software_device_threads(uint32_t cores);

// Before any Vulkan or OpenGL driver loads (the device reads it once): sets LP_NUM_THREADS to the count above for
// this machine unless it is set already to something. Changes the environment: call it before other threads read
// it.
void set_software_device_threads();

}  // namespace gpu
