/*
 * Reads memory figures from Linux's /proc, turns the machine's share in use into a pressure level
 * and builds the report line. A figure that cannot be read travels as an empty optional and ends
 * as an unknown level or a "?", not as an error. One process-wide meter caches the level. The
 * asynchronous report takes the device figures and the level on the caller's thread, then leaves
 * the slow process summary and the logging to one background thread, which starting and waiting
 * guard with the same lock.
 */
#include "host/memory_pressure.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "gpu/done.h"
#include "shell/lazy.h"
#include "shell/logfile.h"

namespace {

// The key must stand at the start of a line and be followed by a colon; the first such line
// decides, even when its number does not parse. The figure is taken as kB: "Rss: 2048 kB" gives
// 2097152.
std::optional<uint64_t> kb_field(const std::string& text, const char* key) {
  std::istringstream in(text);
  std::string line;
  const std::string k = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(k, 0) != 0) continue;
    std::istringstream fields(line.substr(k.size()));
    uint64_t v = 0;
    if (!(fields >> v)) return std::nullopt;
    return v * 1024;
  }
  return std::nullopt;
}

// A file that cannot be opened gives an empty text, in which kb_field then finds no key.
std::string read_all(const char* path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Rounds down to whole MB: 1572864 bytes print as "1".
std::string mb(const std::optional<uint64_t>& bytes) {
  return bytes ? std::to_string(*bytes / 1048576u) : std::string("?");
}

}  // namespace

std::optional<MemoryStatus> parse_meminfo(const std::string& text) {
  auto total = kb_field(text, "MemTotal");
  auto available = kb_field(text, "MemAvailable");
  if (!total || !available) return std::nullopt;
  return MemoryStatus{*total, *available};
}

std::optional<MemoryStatus> read_memory_status() { return parse_meminfo(read_all("/proc/meminfo")); }

uint8_t pressure_level(const std::optional<MemoryStatus>& s) {
  if (!s || s->total == 0) return PRESSURE_UNKNOWN;
  // The subtraction is unsigned, so available at or above total counts as nothing used instead of
  // wrapping to a huge number.
  const uint64_t used = s->available >= s->total ? 0 : s->total - s->available;
  // The 128-bit product cannot overflow, and the division drops the fraction: 15100 used of 16000
  // is 94.375, so 94 and a warning, not critical.
  const uint64_t percent = static_cast<uint64_t>(static_cast<unsigned __int128>(used) * 100 / s->total);
  if (percent >= 95) return PRESSURE_CRITICAL;
  if (percent >= 90) return PRESSURE_WARNING;
  return PRESSURE_NORMAL;
}

const char* pressure_name(uint8_t level) {
  switch (level) {
    case PRESSURE_NORMAL: return "normal";
    case PRESSURE_WARNING: return "warning";
    case PRESSURE_CRITICAL: return "critical";
    default: return "?";
  }
}

uint8_t PressureMeter::level(std::chrono::steady_clock::time_point now) {
  std::lock_guard<std::mutex> lock(m_);
  // A time before the last measurement counts as stale, so the level is read again. The lock stays
  // held during the reading, so callers arriving together wait and share one result.
  if (measured_at_ && now >= *measured_at_ && now - *measured_at_ < std::chrono::seconds(1)) return level_;
  level_ = pressure_level(reader_());
  measured_at_ = now;
  return level_;
}

uint8_t memory_pressure() {
  static PressureMeter meter(read_memory_status);
  return meter.level(std::chrono::steady_clock::now());
}

std::optional<ProcessMemory> read_process_memory() {
  const std::string rollup = read_all("/proc/self/smaps_rollup");
  auto clean = kb_field(rollup, "Private_Clean");
  auto dirty = kb_field(rollup, "Private_Dirty");
  auto rss = kb_field(rollup, "Rss");
  if (!clean || !dirty || !rss) return std::nullopt;
  return ProcessMemory{*clean + *dirty, *rss};
}

std::optional<uint64_t> read_resident_bytes() {
  std::ifstream in("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  // The figures are page counts; the first is read only to reach the second, the resident pages.
  if (!(in >> size >> resident)) return std::nullopt;
  return resident * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
}

std::string memory_report_text(const std::optional<ProcessMemory>& process, uint64_t texture_bytes,
                               uint64_t spare_texture_bytes, const std::optional<uint64_t>& computer_mib,
                               uint8_t level) {
  std::string out = "memory: process ";
  out += process ? mb(process->private_bytes) : "?";
  out += " MB in all (";
  out += process ? mb(process->working_set) : "?";
  out += " MB in memory), device textures " + mb(texture_bytes) + " MB (spare " + mb(spare_texture_bytes) +
         " MB); computer ";
  out += computer_mib ? std::to_string(*computer_mib) : "?";
  out += " MB, swap used ? MB, pressure ";
  out += pressure_name(level);
  return out;
}

std::string memory_report_line() {
  const gpu::MemoryReport gpu_memory = gpu::memory_report();
  return memory_report_text(read_process_memory(), gpu_memory.live_bytes, gpu_memory.pool_idle_bytes, total_ram_mib(),
                            memory_pressure());
}

namespace {
struct AsyncReport {
  std::mutex lock;
  std::thread thread;
  std::atomic<bool> busy{false};
  // Destroying a std::thread that is still joinable ends the program, so the static's destructor
  // joins it first.
  ~AsyncReport() {
    if (thread.joinable()) thread.join();
  }
};
AsyncReport& async_report() {
  static AsyncReport r;
  return r;
}
}  // namespace

void log_memory_report_async(std::string then) {
  AsyncReport& r = async_report();
  std::lock_guard lk(r.lock);
  // A skipped report drops its `then` text too.
  if (r.busy.load()) return;
  // A finished thread stays joinable until joined, and assigning over a joinable one would
  // terminate the program. With busy already cleared, this join has next to nothing to wait for.
  if (r.thread.joinable()) r.thread.join();
  // The figures the interface thread owns are taken now; only the process's own summary is read later.
  const gpu::MemoryReport device = gpu::memory_report();
  const uint8_t level = memory_pressure();
  // Set before the thread starts; set afterwards, it could overwrite the thread's own clearing and
  // block later reports.
  r.busy = true;
  r.thread = std::thread([&r, device, level, then = std::move(then)] {
    logfile::log(memory_report_text(read_process_memory(), device.live_bytes, device.pool_idle_bytes, total_ram_mib(),
                                    level));
    if (!then.empty()) logfile::log(then);
    r.busy = false;
  });
}

void wait_memory_report() {
  AsyncReport& r = async_report();
  std::lock_guard lk(r.lock);
  // The worker never takes this lock, so joining under it cannot deadlock, and no new report can
  // start meanwhile.
  if (r.thread.joinable()) r.thread.join();
}
