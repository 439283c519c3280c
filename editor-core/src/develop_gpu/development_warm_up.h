#pragma once
// The start-up warm-up's development: a small photo developed with default settings builds the kernel variants
// (each kernel's settings compiled in) a first development dispatches, and on a software device the machine
// code it runs, so the first development of a photo does not build them on its way.
namespace develop_gpu {

// Develops the small photo with and without a camera profile, in each document space, on the shared context;
// nothing is kept beyond the context's caches. False when a development failed.
bool warm_up_default_development();

}  // namespace develop_gpu
