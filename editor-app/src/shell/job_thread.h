#pragma once
// Named worker threads of the interface: detached, with a 2 MiB stack; a thread that cannot start is logged
// and its job dropped (so a receiver waiting on the job's channel sees it closed).
#include <cstddef>
#include <functional>
#include <string>

#include "base/result.h"

// Returns whether the thread started.
bool spawn_named_job_thread(const std::string& name, std::function<void()> job, size_t stack_bytes = 2u << 20);
// The same without the log line: the system's reason when the thread could not start, for callers that log a
// repeated failure once.
Result<void, std::string> try_spawn_named_job_thread(const std::string& name, std::function<void()> job,
                                                     size_t stack_bytes = 2u << 20);
