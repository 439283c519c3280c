/*
 * Runs work on a detached, named thread; an exception while starting it becomes a log line and a
 * false result.
 */
#include "job_thread.h"

#include <exception>

#include "logfile.h"
#include "platform/threads.h"

bool spawn_named_job_thread(const std::string& name, std::function<void()> work) {
  try {
    platform::NamedThread t(name, std::move(work), 2u << 20);
    t.detach();
    return true;
  } catch (const std::exception& e) {
    logfile::log("could not start thread " + name + ": " + e.what());
    return false;
  }
}
