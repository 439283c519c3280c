/*
 * Runs named bodies on pthreads, either on a new thread or on one started earlier and left
 * waiting. Both ways end in thread_entry, which sets the name, runs the body and hands an escaped
 * exception to report_thread_panic. The list of waiting threads and the panic handler are shared,
 * each behind its own mutex; the name is kept per thread.
 */
#include "platform/threads.h"

#include <cstring>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "base/core_log.h"
#include "platform/thread_owned.h"

namespace platform {

namespace {
constexpr size_t DEFAULT_STACK = 2u << 20;
// Null until the thread is named; current_thread_name reads it without creating the string.
thread_local std::string* t_name = nullptr;
std::string& name_slot() { return thread_owned(t_name); }
std::mutex g_panic_mutex;
ThreadPanicHandler g_panic_handler;

// Heap-allocated by the NamedThread constructor; thread_entry frees it once the thread runs.
struct StartData {
  std::string name;
  std::function<void()> body;
};

void* thread_entry(void* arg);

// A prestarted thread waiting for its body.
struct Parked {
  pthread_t handle{};
  std::mutex lock;
  std::condition_variable wake;
  // Null while the thread waits. This is the wake condition, guarded by lock.
  StartData* data = nullptr;
};
std::mutex g_parked_lock;
std::vector<Parked*> g_parked;

void* parked_entry(void* arg) {
  auto* p = static_cast<Parked*>(arg);
  StartData* data = nullptr;
  {
    std::unique_lock<std::mutex> g(p->lock);
    // The predicate covers spurious wake-ups and a body handed over before the thread got here,
    // when the notify finds nobody waiting.
    p->wake.wait(g, [p] { return p->data != nullptr; });
    data = p->data;
  }
  // The guard's scope has ended, so the mutex is not held when it is destroyed with p.
  delete p;
  return thread_entry(data);
}

// Hands the body to a prestarted thread; false when none waits.
bool start_parked(StartData* data, unsigned long& handle) {
  Parked* p = nullptr;
  {
    std::lock_guard<std::mutex> g(g_parked_lock);
    if (g_parked.empty()) return false;
    // Popped under the list lock, so no two callers get the same thread.
    p = g_parked.back();
    g_parked.pop_back();
  }
  handle = static_cast<unsigned long>(p->handle);
  // Told under the lock: the thread deletes p once it has the body, so nothing here touches p after the unlock.
  std::lock_guard<std::mutex> g(p->lock);
  p->data = data;
  p->wake.notify_one();
  return true;
}

void* thread_entry(void* arg) {
  std::unique_ptr<StartData> data(static_cast<StartData*>(arg));
  set_current_thread_name(data->name);
  try {
    data->body();
  } catch (const std::exception& e) {
    report_thread_panic(e.what());
  } catch (...) {
    report_thread_panic("unknown error");
  }
  return nullptr;
}
}  // namespace

unsigned processor_count() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  if (n > 0) return static_cast<unsigned>(n);
  return std::thread::hardware_concurrency();
}

unsigned usable_processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return processor_count();
}

const std::string& current_thread_name() {
  static const std::string main_name = "main";
  return !t_name || t_name->empty() ? main_name : *t_name;
}

void set_current_thread_name(const std::string& name) {
  name_slot() = name;
  // The kernel's limit is 15 bytes plus the terminator, and a longer name is refused, not cut.
  // "editor-thumbnails" becomes "editor-thumbnai".
  std::string short_name = name.substr(0, 15);
  pthread_setname_np(pthread_self(), short_name.c_str());
}

void lower_current_thread_priority() {
  pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  int now = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
  // Linux applies the nice value to the single thread given by tid. A thread at 0 goes to 10; one
  // already at 15 stays there.
  if (now < 10) setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 10);
}

int current_thread_nice() {
  pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  // -1 is also a valid nice value, so only errno tells it from a failure.
  errno = 0;
  return getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
}

void prestart_threads(unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    auto* p = new Parked;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, DEFAULT_STACK);
    const int rc = pthread_create(&p->handle, &attr, parked_entry, p);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
      delete p;
      return;
    }
    // Listed only after pthread_create has filled in the handle, which start_parked copies. If a
    // creation fails, the threads made before it stay available.
    std::lock_guard<std::mutex> g(g_parked_lock);
    g_parked.push_back(p);
  }
}

NamedThread::NamedThread(std::string name, std::function<void()> body, size_t stack_bytes) {
  auto* data = new StartData{std::move(name), std::move(body)};
  // Waiting threads have the default stack, so a body asking for another size gets a new thread.
  if (stack_bytes == DEFAULT_STACK && start_parked(data, handle_)) {
    started_ = true;
    return;
  }
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t t;
  int rc = pthread_create(&t, &attr, thread_entry, data);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread took the data over, so it is freed here.
    delete data;
    throw std::runtime_error(std::string(std::strerror(rc)) + " (os error " + std::to_string(rc) + ")");
  }
  handle_ = static_cast<unsigned long>(t);
  started_ = true;
}

NamedThread::NamedThread(NamedThread&& o) noexcept : handle_(o.handle_), started_(o.started_) {
  o.started_ = false;
}

NamedThread& NamedThread::operator=(NamedThread&& o) noexcept {
  if (this != &o) {
    // The thread held so far runs on by itself; the assignment does not wait for it.
    if (started_) detach();
    handle_ = o.handle_;
    started_ = o.started_;
    o.started_ = false;
  }
  return *this;
}

NamedThread::~NamedThread() {
  if (started_) detach();
}

void NamedThread::join() {
  if (!started_) return;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  started_ = false;
}

bool NamedThread::try_join() {
  if (!started_) return true;
  // Fails with EBUSY while the thread still runs, which leaves it joinable.
  if (pthread_tryjoin_np(static_cast<pthread_t>(handle_), nullptr) != 0) return false;
  started_ = false;
  return true;
}

void NamedThread::detach() {
  if (!started_) return;
  pthread_detach(static_cast<pthread_t>(handle_));
  started_ = false;
}

void set_thread_panic_handler(ThreadPanicHandler handler) {
  std::lock_guard<std::mutex> lock(g_panic_mutex);
  g_panic_handler = std::move(handler);
}

void report_thread_panic(const std::string& message) {
  ThreadPanicHandler handler;
  {
    std::lock_guard<std::mutex> lock(g_panic_mutex);
    // Copied so that the handler runs without the lock and may itself install another one.
    handler = g_panic_handler;
  }
  if (handler) {
    try {
      handler(current_thread_name(), message);
      return;
    } catch (...) {
    }
  }
  core_log("PANIC in thread '" + current_thread_name() + "': " + message);
}

}  // namespace platform
