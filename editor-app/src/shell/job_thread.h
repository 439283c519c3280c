#pragma once
// Named worker threads of the interface: detached, with a 2 MiB stack; a thread that cannot start is logged
// and its job dropped (so a receiver waiting on the job's channel sees it closed).
#include <cstddef>
#include <functional>
#include <string>

// Returns whether the thread started.
bool spawn_named_job_thread(const std::string& name, std::function<void()> job, size_t stack_bytes = 2u << 20);
