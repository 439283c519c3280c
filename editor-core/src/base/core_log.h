#pragma once
// The log sink of the core subsystems: set once at start-up to the application's log writer; before that,
// lines go to standard error.
#include <functional>
#include <string_view>

using CoreLogSink = std::function<void(std::string_view)>;

// Installs the sink unless one is already set; returns whether this call set it.
bool set_core_log_sink(CoreLogSink sink);
bool core_log_sink_set();
// Writes one line through the sink (standard error when none is set). Never throws.
void core_log(std::string_view message);
