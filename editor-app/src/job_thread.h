#pragma once
// Worker threads of the application: named, with a 2 MiB stack, detached.
#include <functional>
#include <string>

// Starts the work on a thread of that name. When the thread cannot start, "could not start thread {}: {}" is
// logged, the work (and whatever it holds, such as a channel's sending end) is dropped and false is returned.
// An exception escaping the work is logged as a panic of that thread and ends only that work.
bool spawn_named_job_thread(const std::string& name, std::function<void()> work);
