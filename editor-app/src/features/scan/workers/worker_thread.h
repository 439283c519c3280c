#pragma once
// Starting a film-scan worker thread: the test's spawner when one is installed, else a named thread of the
// program's own; a thread that cannot start is logged and its body (with the channel's sending end) dropped.
#include <functional>
#include <string>

#include "host/feature.h"

namespace scanui {

bool start_worker(const feature::Context& cx, const std::string& name, std::function<void()> body);

}  // namespace scanui
