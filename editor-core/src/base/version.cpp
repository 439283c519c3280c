/*
 * Names the processor architecture, chosen by the preprocessor at build time.
 */
#include "base/version.h"
namespace version {
const char* architecture() {
#if defined(__x86_64__) || defined(_M_X64)
  return "x86_64";
#elif defined(__aarch64__)
  return "aarch64";
#else
  return "unknown";
#endif
}
}
