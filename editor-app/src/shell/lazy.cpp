#include "shell/lazy.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/folders.h"
#include "platform/memory.h"

namespace fs = std::filesystem;

namespace {
std::atomic<const std::optional<RunningMarker>*> g_marker{nullptr};
}

const std::optional<RunningMarker>& running_marker(const fs::path& folder) {
  static const std::optional<RunningMarker> marker = [&]() -> std::optional<RunningMarker> {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::nullopt;
    fs::path path = folder / (std::to_string(::getpid()) + ".running");
    auto file = platform::create_held_file(path);
    if (!file) return std::nullopt;
    return RunningMarker{std::move(path), std::move(*file)};
  }();
  g_marker.store(&marker, std::memory_order_release);
  return marker;
}

const RunningMarker* running_marker_if_made() {
  const auto* m = g_marker.load(std::memory_order_acquire);
  return m && *m ? &**m : nullptr;
}

const std::optional<uint64_t>& total_ram_mib() {
  static const std::optional<uint64_t> value = []() -> std::optional<uint64_t> {
    auto bytes = platform::total_physical_memory();
    if (!bytes || *bytes == 0) return std::nullopt;
    return *bytes / 1048576u;
  }();
  return value;
}

bool stream_enabled_from(const std::optional<std::string>& v) { return !(v && *v == "0"); }

bool stream_enabled() {
  static const bool value = stream_enabled_from(platform::env("EDITOR_STREAM"));
  return value;
}

bool profiling_enabled_from(const std::optional<std::string>& p, const std::optional<std::string>& g) {
  return p.has_value() || g.has_value();
}

bool profiling_enabled() {
  static const bool value = profiling_enabled_from(platform::env("EDITOR_PROFILE"), platform::env("EDITOR_GPU_PROFILE"));
  return value;
}

const std::vector<ShortcutEntry>& shortcut_table() {
  // Made again once a feature defines another command row (every row is defined at start-up).
  static size_t made_at = SIZE_MAX;
  static std::vector<ShortcutEntry> table;
  if (made_at == command::generation()) return table;
  made_at = command::generation();
  table = [] {
    // The rows in the order defined: the built-in ones in palette order, the palette's own last, then the
    // features' own.
    std::vector<Command> order = command::defined();
    auto weight = [](Command c) {
      const auto s = command::shortcut(c);
      return s ? s->alt_shift_count() : 0;
    };
    std::stable_sort(order.begin(), order.end(), [&](Command a, Command b) { return weight(a) > weight(b); });
    std::vector<ShortcutEntry> out;
    for (Command c : order) {
      const auto s = command::shortcut(c);
      if (!s) continue;
      out.push_back({s->alt, s->ctrl, s->shift, s->mac_command, s->command_key, s->key, c,
                     command::letter_or_digit(s->key)});
    }
    return out;
  }();
  return table;
}
