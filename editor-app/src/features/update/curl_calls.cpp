/*
 * Loads libcurl at run time on the first call, looks up the six functions the download needs and
 * initialises the library once for the process. load() fills one Loaded record, whether it
 * succeeds or fails, and curl_calls() answers from that record from then on, so a failed load is
 * not tried again.
 */
#include "features/update/curl_calls.h"

#include <dlfcn.h>

#include <mutex>

namespace {

struct Loaded {
  CurlCalls calls{};
  bool ok = false;
  std::string error;
};

template <class F>
bool find(void* lib, const char* name, F& into, std::string& error) {
  into = reinterpret_cast<F>(::dlsym(lib, name));
  if (!into && error.empty()) error = std::string("libcurl has no ") + name;
  return into != nullptr;
}

Loaded load() {
  Loaded l;
  // Kept for the life of the process: the library's threads and handles must never outlive its code.
  void* lib = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!lib) {
    const char* e = ::dlerror();
    l.error = e ? e : "libcurl.so.4 could not be loaded";
    return l;
  }
  CurlCalls& c = l.calls;
  // The single & does not short-circuit, so all the lookups run even after one fails, and the
  // error keeps the name of whichever failed first.
  const bool all = find(lib, "curl_global_init", c.global_init, l.error) &
                   find(lib, "curl_easy_init", c.easy_init, l.error) &
                   find(lib, "curl_easy_setopt", c.easy_setopt, l.error) &
                   find(lib, "curl_easy_perform", c.easy_perform, l.error) &
                   find(lib, "curl_easy_getinfo", c.easy_getinfo, l.error) &
                   find(lib, "curl_easy_cleanup", c.easy_cleanup, l.error);
  if (!all) return l;
  if (CURLcode r = c.global_init(CURL_GLOBAL_DEFAULT); r != CURLE_OK) {
    l.error = "libcurl could not start (code " + std::to_string(static_cast<int>(r)) + ")";
    return l;
  }
  l.ok = true;
  return l;
}

}  // namespace

const CurlCalls* curl_calls(std::string* why) {
  static std::once_flag once;
  static Loaded* loaded = nullptr;
  // Concurrent first callers wait here for the one load. The record is never freed, so the table
  // handed out stays valid until the process ends.
  std::call_once(once, [] { loaded = new Loaded(load()); });
  if (loaded->ok) return &loaded->calls;
  if (why) *why = loaded->error;
  return nullptr;
}
