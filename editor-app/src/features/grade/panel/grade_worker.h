#pragma once
// Starts a named worker thread of the grading panel (the scope's, the moods'), through the test's spawner when
// one is installed. A start that fails is logged "could not start thread {}: {}" once until a start works.
#include <functional>
#include <string>

namespace feature {
class Context;
}

bool start_grade_worker(const feature::Context& cx, const std::string& name, std::function<void()> body,
                        bool& failure_logged);
