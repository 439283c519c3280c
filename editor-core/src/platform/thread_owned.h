#pragma once
// Per-thread objects that are not trivially destructible, made on a thread's first use and deleted when it ends.
// A thread_local object of such a type registers its destructor with the C++ runtime on first use, and that
// registration takes the dynamic loader's lock: a thread that touched one while another thread loaded a library
// waited for the whole load (the graphics driver's took over 100 ms at start-up, and stalled every thread the
// start-up made, the pool's included). Here the slot is a plain pointer and the deletion goes through a
// thread-specific key, which takes no such lock.
#include <utility>

namespace platform {

// Has `release(object)` run when the calling thread ends, after the thread's C++ thread_local destructors and in
// the reverse order of the calls. Not on the process's main thread, whose objects the exit leaves to the system.
void at_thread_exit(void (*release)(void*), void* object);

// The calling thread's object of the slot (a `thread_local T* slot = nullptr` of its own), made by `make` (a
// callable returning a new T*) on the thread's first use.
template <class T, class Make>
T& thread_owned(T*& slot, Make&& make) {
  if (!slot) {
    slot = std::forward<Make>(make)();
    at_thread_exit([](void* p) { delete static_cast<T*>(p); }, slot);
  }
  return *slot;
}
template <class T>
T& thread_owned(T*& slot) {
  return thread_owned(slot, [] { return new T(); });
}

}  // namespace platform
