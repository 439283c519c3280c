#pragma once
// Values computed once per process on first use and then read without locks. A value that came out absent
// stays absent. The shared thread pool is pool::shared_pool() and the repaint hook platform::repaint_hook().
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/marker.h"

struct RunningMarker {
  std::filesystem::path path;
  platform::HeldFile file;
};

// The marker "<process id>.running" created in the folder given at the first call (later folders are
// ignored), held open and locked for the life of the process; absent when it could not be made.
const std::optional<RunningMarker>& running_marker(const std::filesystem::path& folder);
// The marker if it was made, without making it.
const RunningMarker* running_marker_if_made();

// Physical memory in MiB, rounded down; absent when unknown.
const std::optional<uint64_t>& total_ram_mib();

// Streamed composites of very large documents: on unless EDITOR_STREAM is exactly "0".
bool stream_enabled();
bool stream_enabled_from(const std::optional<std::string>& editor_stream);

// Profiling: on when EDITOR_PROFILE is set (even empty), else when EDITOR_GPU_PROFILE is set.
bool profiling_enabled();
bool profiling_enabled_from(const std::optional<std::string>& editor_profile,
                            const std::optional<std::string>& editor_gpu_profile);
