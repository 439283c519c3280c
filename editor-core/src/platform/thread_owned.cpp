#include "platform/thread_owned.h"

#include <pthread.h>

#include <vector>

namespace platform {

namespace {

struct Releases {
  std::vector<std::pair<void (*)(void*), void*>> list;
};

// A release that registers another one (a destructor using a per-thread object) has it run in the system's next
// round of the thread's key destructors.
void run_releases(void* p) {
  auto* r = static_cast<Releases*>(p);
  for (auto it = r->list.rbegin(); it != r->list.rend(); ++it) it->first(it->second);
  delete r;
}

pthread_key_t releases_key() {
  static const pthread_key_t key = [] {
    pthread_key_t k{};
    pthread_key_create(&k, run_releases);
    return k;
  }();
  return key;
}

}  // namespace

void at_thread_exit(void (*release)(void*), void* object) {
  const pthread_key_t key = releases_key();
  auto* r = static_cast<Releases*>(pthread_getspecific(key));
  if (!r) {
    r = new Releases;
    pthread_setspecific(key, r);
  }
  r->list.emplace_back(release, object);
}

}  // namespace platform
