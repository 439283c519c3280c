#pragma once
// Helpers of the matting tests: running a computation on a one-thread pool to compare with the shared pool.
#include <tbb/task_arena.h>

#include "raster/pool.h"

namespace matting_fixture {

template <class F>
auto on_one_thread(F&& f) {
  tbb::task_arena arena(1);
  decltype(f()) out{};
  arena.execute([&] {
    pool::set_in_pool(true);
    out = f();
    pool::set_in_pool(false);
  });
  return out;
}

}  // namespace matting_fixture
