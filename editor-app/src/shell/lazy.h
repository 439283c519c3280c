#pragma once
// Values computed once per process on first use and then read without locks. A value that came out absent
// stays absent. The shared thread pool is pool::shared_pool() and the repaint hook platform::repaint_hook().
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit/commands.h"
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

// One keyboard shortcut as the frame's keyboard handling tests it.
struct ShortcutEntry {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_command = false;
  bool command_key = false;
  Key key = Key::A;
  Command command = Command::OpenPhoto;
  bool letter_or_digit = false;  // the key's name is one ASCII letter or digit
};

// Every command with a shortcut, tested in this order: the palette order followed by "search.actions", sorted
// stably so that shortcuts with both Alt and Shift come first, then those with one of them, then the rest. A
// shortcut that adds Shift or Alt to another is thus tried before it takes the key press.
const std::vector<ShortcutEntry>& shortcut_table();
