#pragma once
// Threads and processors on Linux: named threads with a chosen stack size, the thread's full name for logs,
// processor count and lowered priority.
#include <cstddef>
#include <functional>
#include <string>

namespace platform {

// Logical processors as the system reports them (0 when it cannot tell).
unsigned processor_count();
// Processors the calling thread may run on (a pinned process sees fewer than processor_count()).
unsigned usable_processor_count();

// The calling thread's full name ("main" when it was never named); the kernel keeps only 15 bytes.
const std::string& current_thread_name();
void set_current_thread_name(const std::string& name);

// Lowers the calling thread's priority below normal; failures are ignored.
void lower_current_thread_priority();
// Current nice value of the calling thread (for tests of the priority drop).
int current_thread_nice();

// A joinable thread with its own stack size and name. The body must not throw; if it does, the exception is
// caught and passed to the panic handler installed with set_thread_panic_handler.
class NamedThread {
 public:
  NamedThread() = default;
  NamedThread(std::string name, std::function<void()> body, size_t stack_bytes = 2u << 20);
  NamedThread(NamedThread&& o) noexcept;
  NamedThread& operator=(NamedThread&& o) noexcept;
  NamedThread(const NamedThread&) = delete;
  NamedThread& operator=(const NamedThread&) = delete;
  ~NamedThread();  // detaches when still joinable
  bool joinable() const { return started_; }
  void join();
  void detach();
  // Joins the thread when its body has already returned, without waiting; true when nothing is left to join.
  bool try_join();

 private:
  unsigned long handle_ = 0;
  bool started_ = false;
};

// Starts `count` threads that wait for the next NamedThreads of the default stack size to take them. A thread
// cannot start while another thread loads a library, so those that a start-up needs while the graphics driver
// loads are made before it begins.
void prestart_threads(unsigned count);

// Called with (thread name, message) when an exception escapes a named thread's body.
using ThreadPanicHandler = std::function<void(const std::string&, const std::string&)>;
void set_thread_panic_handler(ThreadPanicHandler handler);
void report_thread_panic(const std::string& message);

}  // namespace platform
