// A library whose loading takes a while: its constructor sleeps while the dynamic loader holds its lock, as a
// large library's load (the graphics driver's) does.
#include <time.h>

namespace {
__attribute__((constructor)) void load_slowly() {
  timespec t{1, 500000000};
  nanosleep(&t, nullptr);
}
}  // namespace
