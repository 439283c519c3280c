#pragma once
// How short of memory the computer is, measured at most once a second, and the memory report that profiling
// writes every 5 seconds.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

inline constexpr uint8_t PRESSURE_NORMAL = 0;
inline constexpr uint8_t PRESSURE_WARNING = 1;
inline constexpr uint8_t PRESSURE_CRITICAL = 2;
inline constexpr uint8_t PRESSURE_UNKNOWN = 255;

struct MemoryStatus {
  uint64_t total = 0;      // physical memory, bytes
  uint64_t available = 0;  // memory that can be had without swapping, bytes
};

// The machine's memory status from a meminfo text ("MemTotal:", "MemAvailable:" in kB); absent when the text
// lacks them.
std::optional<MemoryStatus> parse_meminfo(const std::string& text);
std::optional<MemoryStatus> read_memory_status();

// The level of a status: none when absent or the total is 0; else by the whole percentage in use, 95 or more
// critical, 90 or more warning, normal below.
uint8_t pressure_level(const std::optional<MemoryStatus>& status);
// "?", "normal", "warning", "critical".
const char* pressure_name(uint8_t level);

// A level read through a status reader, kept for one second.
class PressureMeter {
 public:
  using Reader = std::function<std::optional<MemoryStatus>()>;
  explicit PressureMeter(Reader reader) : reader_(std::move(reader)) {}
  uint8_t level(std::chrono::steady_clock::time_point now);

 private:
  Reader reader_;
  std::mutex m_;
  std::optional<std::chrono::steady_clock::time_point> measured_at_;
  uint8_t level_ = PRESSURE_UNKNOWN;
};

// The process-wide level; any thread.
uint8_t memory_pressure();

// Private bytes and resident bytes of this process; absent when they cannot be read.
struct ProcessMemory {
  uint64_t private_bytes = 0;
  uint64_t working_set = 0;
};
std::optional<ProcessMemory> read_process_memory();
// Resident bytes of this process from its page counts: cheap enough for the interface thread, unlike the page
// summary above.
std::optional<uint64_t> read_resident_bytes();

// "memory: process {} MB in all ({} MB in memory), device textures {} MB (spare {} MB); computer {} MB, swap
// used {} MB, pressure {}".
std::string memory_report_text(const std::optional<ProcessMemory>& process, uint64_t texture_bytes,
                               uint64_t spare_texture_bytes, const std::optional<uint64_t>& computer_mib,
                               uint8_t level);
// The same with the figures of this process and machine now.
std::string memory_report_line();
// Logs the memory report line, then `then`, from a thread of its own: the process's page summary walks every
// mapping and takes tens of milliseconds once gigabytes are in use, too long for the interface thread. A report
// asked for while the last one is still being read is skipped.
void log_memory_report_async(std::string then);
// Waits for a report being written (before the log goes away at exit).
void wait_memory_report();
