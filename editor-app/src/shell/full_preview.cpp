/*
 * Logs the exception that ended a worker, even without a message.
 */
#include "shell/full_preview.h"

#include "shell/logfile.h"

void log_worker_panic(const std::string& thread, const char* what) {
  logfile::log("PANIC in thread '" + thread + "': " + (what ? what : "unknown error"));
}
