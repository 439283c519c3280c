// Per-thread objects made on first use and deleted when their thread ends; threads made before a library began
// loading, and the pool, doing their work while it loads.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/thread_owned.h"
#include "platform/threads.h"
#include "raster/job.h"
#include "raster/pool.h"
#include "raster/resample.h"

namespace {

std::vector<std::string> g_deleted;
std::mutex g_deleted_lock;

struct Noted {
  std::string name;
  explicit Noted(std::string n) : name(std::move(n)) {}
  ~Noted() {
    std::lock_guard<std::mutex> g(g_deleted_lock);
    g_deleted.push_back(name);
  }
};

thread_local Noted* t_first = nullptr;
thread_local Noted* t_second = nullptr;

TEST(ThreadOwned, MadeOncePerThreadAndDeletedWhenItEndsLastFirst) {
  g_deleted.clear();
  std::vector<const Noted*> seen;
  std::thread a([&] {
    Noted& first = platform::thread_owned(t_first, [] { return new Noted("first"); });
    platform::thread_owned(t_second, [] { return new Noted("second"); });
    seen.push_back(&first);
    seen.push_back(&platform::thread_owned(t_first, [] { return new Noted("again"); }));
  });
  a.join();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], seen[1]) << "a second use takes the thread's object";
  EXPECT_EQ(g_deleted, (std::vector<std::string>{"second", "first"}));
  // Another thread has its own.
  std::thread b([&] { platform::thread_owned(t_first, [] { return new Noted("b"); }); });
  b.join();
  EXPECT_EQ(g_deleted.back(), "b");
  EXPECT_EQ(t_first, nullptr) << "this thread never used its slot";
}

// The constructor of a library being loaded holds the loader's lock; a thread's first thread_local object with a
// destructor (a name, a job slot, a resample's scratch) used to wait for that lock, so for the whole load.
TEST(ThreadsDuringALibraryLoad, PrestartedThreadsAndThePoolWorkWhileALibraryLoads) {
  platform::prestart_threads(1);
  pool::start_shared_threads();
  std::atomic<bool> loaded{false};
  std::atomic<bool> loading{false};
  std::thread loader([&] {
    loading = true;
    void* h = dlopen(KESTRAVA_SLOW_LOAD_MODULE, RTLD_NOW | RTLD_LOCAL);
    loaded = true;
    if (h) dlclose(h);
  });
  while (!loading) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // well inside the load of 1.5 s
  ASSERT_FALSE(loaded) << "the library loaded too fast for this test";

  std::atomic<bool> named_ran{false}, loaded_when_named{true};
  platform::NamedThread t("probe", [&] {
    (void)job::current();
    named_ran = true;
    loaded_when_named = loaded.load();
  });
  // The pool's threads resample (a per-thread scratch) and read their job slot.
  const RasterRgba16 big = RasterRgba16::filled(2048, 1024, Rgba16{1000, 2000, 3000, 65535});
  const RasterRgba16 small = resampled_rgba16(big, 512, 256);
  pool::parallel_for(64, [](size_t) { (void)job::current(); });
  const bool loaded_after_pool = loaded;
  t.join();
  loader.join();
  EXPECT_TRUE(named_ran);
  EXPECT_FALSE(loaded_when_named) << "the prestarted thread waited for the library's load";
  EXPECT_FALSE(loaded_after_pool) << "the pool waited for the library's load";
  EXPECT_EQ(small.width, 512u);
}

}  // namespace
